// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

// A fixed text of the window in its formatted form, as rich text for a label: a pair of
// asterisks marks emphasis ("*DO NOT*" shows DO NOT emphasised, without the asterisks),
// a line break stays a line break, and everything else shows as written. An asterisk
// without a partner stays an asterisk. The text is a translation key, so the markup is
// read after translation.
QString formattedTextToHtml(const QString& text);
