// SPDX-License-Identifier: MIT
#pragma once

#include <QIcon>
#include <QString>

// The window's bundled assets (resources/zumrel.qrc), compiled into this library.

// The desktop theme's icon of that freedesktop name, else the project's own drawing of it,
// in the colours of the application palette (PaletteIconEngine).
QIcon themedIcon(const QString& name);

// The resource path of the "zumrel-logo" artwork (SVG, 64 by 64).
QString logoResourcePath();
