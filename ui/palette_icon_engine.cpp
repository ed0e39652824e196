// SPDX-License-Identifier: MIT
#include "ui/palette_icon_engine.h"

#include <QFile>
#include <QGuiApplication>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <QPixmapCache>
#include <QSvgRenderer>
#include <utility>

// Renders an SVG into a pixmap, recolours it from the application palette and keeps the result in
// QPixmapCache. paint() converts its rectangle to device pixels and goes through pixmap(), which
// asks colorFor() for the tint. The path is the only state, so clone() needs nothing else.
PaletteIconEngine::PaletteIconEngine(QString svgPath)
    : svgPath_(std::move(svgPath))
{
}

QColor PaletteIconEngine::colorFor(QIcon::Mode mode)
{
    const QPalette palette = QGuiApplication::palette();
    switch (mode) {
    case QIcon::Disabled:
        return palette.color(QPalette::Disabled, QPalette::ButtonText);
    case QIcon::Selected:
        return palette.color(QPalette::Active, QPalette::HighlightedText);
    case QIcon::Normal:
    case QIcon::Active:
        break;
    }
    return palette.color(QPalette::Active, QPalette::ButtonText);
}

QPixmap PaletteIconEngine::pixmap(const QSize& size, QIcon::Mode mode, QIcon::State)
{
    // An empty size would give a null image, which no QPainter can draw on.
    if (size.isEmpty())
        return {};
    const QColor color = colorFor(mode);
    // The colour is part of the key, so a palette change misses the old entry and draws anew;
    // opaque black at 16 by 16 ends in "16x16:ff000000".
    const QString cacheKey = QStringLiteral("palette-icon:%1:%2x%3:%4")
                                 .arg(svgPath_)
                                 .arg(size.width())
                                 .arg(size.height())
                                 .arg(color.rgba(), 8, 16);
    QPixmap cached;
    if (QPixmapCache::find(cacheKey, &cached))
        return cached;

    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    QSvgRenderer renderer(svgPath_);
    renderer.render(&painter, QRectF(QPointF(0, 0), size));
    // Keep the drawing's coverage, in the palette's colour.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(image.rect(), color);
    // Painting must end before the image is moved into the pixmap.
    painter.end();
    cached = QPixmap::fromImage(std::move(image));
    QPixmapCache::insert(cacheKey, cached);
    return cached;
}

void PaletteIconEngine::paint(
    QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state)
{
    const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    // At a ratio of 2, a 16 by 16 rectangle asks for 32 by 32 pixels, which keeps the icon sharp.
    QPixmap image = pixmap(rect.size() * ratio, mode, state);
    image.setDevicePixelRatio(ratio);
    painter->drawPixmap(rect, image);
}

QIconEngine* PaletteIconEngine::clone() const
{
    return new PaletteIconEngine(svgPath_);
}

QString PaletteIconEngine::key() const
{
    return QStringLiteral("PaletteIconEngine");
}

bool PaletteIconEngine::isNull()
{
    return !QFile::exists(svgPath_);
}
