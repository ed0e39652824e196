// SPDX-License-Identifier: MIT
#pragma once

#include "ui/contrast.h"

#include <QColor>
#include <QHash>
#include <QImage>
#include <QRect>
#include <algorithm>
#include <cstdlib>
#include <tuple>
#include <utility>

namespace uirig {

// The colour most pixels of the area have: the background of a cell, say, or of a row
// across a button.
inline QColor commonestColour(const QImage& image, const QRect& area)
{
    QHash<QRgb, int> counts;
    const QRect inside = area & image.rect();
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            ++counts[image.pixel(x, y)];
    QRgb commonest = 0;
    int most = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > most)
            std::tie(commonest, most) = std::pair(it.key(), it.value());
    return QColor::fromRgb(commonest);
}

// The colour of the ink drawn over the background in the area (a text or an icon): the
// pixel farthest from the background in RGB. Antialiasing blends each edge pixel along
// the line from the background to the ink, so the pixels that the ink covers whole are
// the farthest (a darkest or lightest pixel would not do: a blend of red and blue can be
// darker than both). The background itself when nothing is drawn.
inline QColor inkColour(const QImage& image, const QRect& area, const QColor& background)
{
    const auto distance = [&](const QColor& c) {
        const int r = c.red() - background.red();
        const int g = c.green() - background.green();
        const int b = c.blue() - background.blue();
        return r * r + g * g + b * b;
    };
    QColor ink = background;
    const QRect inside = area & image.rect();
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            if (const QColor pixel = image.pixelColor(x, y); distance(pixel) > distance(ink))
                ink = pixel;
    return ink;
}

inline bool nearColour(const QColor& a, const QColor& b, int tolerance = 2)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
        && std::abs(a.blue() - b.blue()) <= tolerance;
}

inline bool hasColour(const QImage& image, const QRect& area, const QColor& colour)
{
    const QRect inside = area & image.rect();
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            if (nearColour(image.pixelColor(x, y), colour))
                return true;
    return false;
}

} // namespace uirig
