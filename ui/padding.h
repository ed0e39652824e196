// SPDX-License-Identifier: MIT
#pragma once

#include <QMargins>
#include <QWidget>

// The content inside a plain widget that keeps the given padding around it. A label
// cannot keep padding of its own: as a frame it resets its contents margins whenever
// its style changes, and it is polished when first shown.
QWidget* withPadding(QWidget* content, const QMargins& padding, QWidget* parent);
