// SPDX-License-Identifier: MIT
#pragma once

#include <QFont>
#include <QLabel>
#include <QMargins>
#include <QSize>
#include <QString>

// A label that shows its text as written while it has the room, and wraps it onto more
// lines only when it is given less: its size hint is the text's unwrapped size, its
// minimum the widest word. A plain word-wrapping label asks for a width of its own
// choosing instead, and would wrap the text even where the window has room for it.
class WrappingLabel : public QLabel {
    Q_OBJECT

public:
    explicit WrappingLabel(QWidget* parent = nullptr);

    QSize sizeHint() const override;

private:
    int unwrappedWidth() const;

    // The hint is worked out anew only when what it depends on changes.
    mutable QString hintText_;
    mutable QFont hintFont_;
    mutable QMargins hintMargins_;
    mutable QSize hint_;
};
