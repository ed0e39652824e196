// SPDX-License-Identifier: MIT
#include "ui/contrast.h"

#include <QStyleOptionViewItem>
#include <algorithm>
#include <cmath>

namespace contrast {

namespace {

// Turns one sRGB channel, 0 to 1, into linear light, which the luminance weights need: 0.5 becomes
// about 0.214.
double linear(double channel)
{
    return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
}

} // namespace

double relativeLuminance(const QColor& color)
{
    // The weights add up to 1, so white gives 1. Alpha is not read.
    return 0.2126 * linear(color.redF()) + 0.7152 * linear(color.greenF())
        + 0.0722 * linear(color.blueF());
}

double ratio(const QColor& a, const QColor& b)
{
    const double first = relativeLuminance(a);
    const double second = relativeLuminance(b);
    // Lighter over darker makes the order of the arguments irrelevant, and 0.05 keeps the divisor
    // above zero: white and black give 1.05 / 0.05 = 21.
    return (std::max(first, second) + 0.05) / (std::min(first, second) + 0.05);
}

QColor selectedTextColor(const QPalette& palette, QPalette::ColorGroup group)
{
    const QColor background = palette.color(group, QPalette::Highlight);
    const QColor preferred = palette.color(group, QPalette::HighlightedText);
    if (ratio(preferred, background) >= READABLE_TEXT)
        return preferred;
    const QColor black(Qt::black);
    const QColor white(Qt::white);
    // On a mid grey of 128, luminance about 0.216, black reaches about 5.3 and white about 3.9, so
    // black is taken.
    return ratio(black, background) >= ratio(white, background) ? black : white;
}

QPalette::ColorGroup colorGroupOf(const QStyleOptionViewItem& option)
{
    // As QCommonStyle chooses it for an item view cell's text.
    if (!(option.state & QStyle::State_Enabled))
        return QPalette::Disabled;
    return option.state & QStyle::State_Active ? QPalette::Normal : QPalette::Inactive;
}

} // namespace contrast
