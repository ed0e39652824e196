// SPDX-License-Identifier: MIT
#include "ui/rounded_clip_effect.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QWidget>
#include <algorithm>

RoundedClipEffect::RoundedClipEffect(qreal radius, QWidget* widget)
    : QGraphicsEffect(widget)
    , radius_(radius)
    , widget_(widget)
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
    const QRectF bounds = sourceBoundingRect(Qt::LogicalCoordinates);
    QPainterPath shape;
    shape.addRoundedRect(bounds, radius_, radius_);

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
    paintBackdrop(painter, bounds);
    painter->drawImage(offset, clipped);
}

void RoundedClipEffect::paintBackdrop(QPainter* painter, const QRectF& bounds) const
{
    // Qt paints no ancestor's background under an opaque child (the table's viewport),
    // although the clip makes that child's corners transparent: they would show whatever
    // the backing store held. Paint the background there as the nearest ancestor that
    // fills one would.
    const QWidget* filler = widget_ ? widget_->parentWidget() : nullptr;
    while (filler && !filler->autoFillBackground() && !filler->isWindow())
        filler = filler->parentWidget();
    if (!filler)
        return;
    const QPalette::ColorRole role
        = filler->autoFillBackground() ? filler->backgroundRole() : QPalette::Window;

    // Only the corner squares reach outside the rounded shape.
    const qreal side = std::min({ radius_, bounds.width() / 2, bounds.height() / 2 });
    const QSizeF corner(side, side);
    painter->save();
    painter->setBrushOrigin(widget_->mapFrom(filler, QPoint()));
    const QBrush brush = filler->palette().brush(role);
    painter->fillRect(QRectF(bounds.topLeft(), corner), brush);
    painter->fillRect(QRectF(QPointF(bounds.right() - side, bounds.top()), corner), brush);
    painter->fillRect(QRectF(QPointF(bounds.left(), bounds.bottom() - side), corner), brush);
    painter->fillRect(
        QRectF(QPointF(bounds.right() - side, bounds.bottom() - side), corner), brush);
    painter->restore();
}
