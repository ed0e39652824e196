// SPDX-License-Identifier: MIT
#include "ui/standard_colors.h"

namespace standard_colors {

// Turns a status look into a colour, reading the palette only for White and None. A base of
// lightness 30 keeps White white; from 128 up it becomes the palette's text colour.
QColor forStatus(StatusColor color, const QPalette& palette)
{
    switch (color) {
    case StatusColor::Gray:
        return GRAY;
    case StatusColor::White:
        return palette.color(QPalette::Base).lightness() < 128 ? WHITE
                                                               : palette.color(QPalette::Text);
    case StatusColor::Orange:
        return ORANGE;
    case StatusColor::Green:
        return GREEN;
    case StatusColor::Red:
        return RED;
    case StatusColor::None:
        break;
    }
    return palette.color(QPalette::Text);
}

} // namespace standard_colors
