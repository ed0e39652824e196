// SPDX-License-Identifier: MIT
#pragma once

#include <QColor>
#include <QPalette>

class QStyleOptionViewItem;

// Contrast of colours as WCAG 2 measures it, and the text colour of a selected item that
// follows from it.
namespace contrast {

// Body text needs 4.5:1 against its background to be read comfortably (WCAG 2, AA).
inline constexpr double READABLE_TEXT = 4.5;

// The relative luminance of an opaque colour, 0 for black to 1 for white.
double relativeLuminance(const QColor& color);
// From 1 (the same luminance) to 21 (black against white); symmetric.
double ratio(const QColor& a, const QColor& b);

// The text colour of a selected item: the palette's highlighted-text colour where it
// reads on the highlight, else black or white, whichever contrasts more (one of the two
// always reaches 4.58:1). Common palettes pair a mid-tone blue with white text at about
// 3.6:1, and a status colour on the selection can fall near 1:1.
QColor selectedTextColor(const QPalette& palette, QPalette::ColorGroup group);

// The colour group the style paints an item view cell in.
QPalette::ColorGroup colorGroupOf(const QStyleOptionViewItem& option);

} // namespace contrast
