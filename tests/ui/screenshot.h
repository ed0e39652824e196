// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

class QWidget;

namespace uirig {

// Saves what the widget shows as <build tree>/screenshots/<name>.png, for a person to
// look at; nothing compares it. Returns the file's path, empty when it could not be
// written.
QString saveScreenshot(QWidget& widget, const QString& name);

} // namespace uirig
