// SPDX-License-Identifier: MIT
#pragma once

#include "engine/status_manager.h"

#include <QColor>
#include <QPalette>

// The window's standard colours (gray, white, orange, green, red) in the shades the
// desktop's usual system palettes give them; Qt's own named colours are the pure
// RGB primaries, far brighter than text colours should be.
namespace standard_colors {

inline const QColor GRAY { 0x8E, 0x8E, 0x93 };
inline const QColor WHITE { 0xFF, 0xFF, 0xFF };
inline const QColor ORANGE { 0xFF, 0x95, 0x00 };
inline const QColor GREEN { 0x28, 0xCD, 0x41 };
inline const QColor RED { 0xFF, 0x3B, 0x30 };

// The colour a status look is drawn in on a background of the palette's base colour.
// White stays white on a dark base; on a light one it takes the palette's text colour,
// since white text on a white row cannot be read. None (codes without a text) takes the
// text colour too.
QColor forStatus(StatusColor color, const QPalette& palette);

} // namespace standard_colors
