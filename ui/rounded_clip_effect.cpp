// SPDX-License-Identifier: MIT
#include "ui/rounded_clip_effect.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>

RoundedClipEffect::RoundedClipEffect(qreal radius, QObject* parent)
    : QGraphicsEffect(parent)
    , radius_(radius)
{
}

void RoundedClipEffect::draw(QPainter* painter)
{
    QPoint offset;
    const QPixmap source = sourcePixmap(Qt::LogicalCoordinates, &offset, NoPad);
    if (source.isNull())
        return;

    // The shape follows the whole widget, also when the source is only the part of it
    // that needs painting now.
    QPainterPath shape;
    shape.addRoundedRect(sourceBoundingRect(Qt::LogicalCoordinates), radius_, radius_);

    QImage clipped(source.size(), QImage::Format_ARGB32_Premultiplied);
    clipped.setDevicePixelRatio(source.devicePixelRatio());
    clipped.fill(Qt::transparent);
    {
        QPainter mask(&clipped);
        mask.setRenderHint(QPainter::Antialiasing);
        mask.fillPath(shape.translated(-offset), Qt::black);
        mask.setCompositionMode(QPainter::CompositionMode_SourceIn);
        mask.drawPixmap(0, 0, source);
    }
    painter->drawImage(offset, clipped);
}
