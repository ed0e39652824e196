// SPDX-License-Identifier: MIT
#include "ui/wrapping_label.h"

#include <algorithm>

WrappingLabel::WrappingLabel(QWidget* parent)
    : QLabel(parent)
{
    setWordWrap(true);
}

QSize WrappingLabel::sizeHint() const
{
    if (hint_.isEmpty() || hintText_ != text() || hintFont_ != font()
        || hintMargins_ != contentsMargins()) {
        hintText_ = text();
        hintFont_ = font();
        hintMargins_ = contentsMargins();
        const int width = unwrappedWidth();
        hint_ = QSize(width, heightForWidth(width));
    }
    return hint_;
}

// The narrowest width at which the text is no taller than with no limit on its width,
// found through the label's own layout, so that the heights it gives agree with it.
int WrappingLabel::unwrappedWidth() const
{
    const int unwrapped = heightForWidth(QWIDGETSIZE_MAX);
    const auto fitsIn = [&](int width) { return heightForWidth(width) <= unwrapped; };
    int fits = std::max(minimumSizeHint().width(), 1);
    if (fitsIn(fits))
        return fits;
    int tooNarrow = fits;
    while (!fitsIn(fits) && fits < QWIDGETSIZE_MAX / 2) {
        tooNarrow = fits;
        fits *= 2;
    }
    while (fits - tooNarrow > 1) {
        const int middle = tooNarrow + (fits - tooNarrow) / 2;
        (fitsIn(middle) ? fits : tooNarrow) = middle;
    }
    return fits;
}
