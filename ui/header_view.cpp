// SPDX-License-Identifier: MIT
#include "ui/header_view.h"

#include "ui/padding.h"
#include "ui/ui_resources.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QSvgRenderer>

namespace {

constexpr int LOGO_FRAME = 64;
constexpr qreal LOGO_CORNER_RADIUS = 20;
constexpr qreal LOGO_SCALE = 0.5;

// The logo clipped to its rounded rectangle in a 64 by 64 frame, then drawn at half
// size about the frame's centre: the frame keeps its 64 by 64 place in the layout.
class LogoView final : public QWidget {
public:
    explicit LogoView(QWidget* parent) : QWidget(parent), renderer_(logoResourcePath())
    {
        setFixedSize(LOGO_FRAME, LOGO_FRAME);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const qreal side = LOGO_FRAME * LOGO_SCALE;
        const qreal ratio = devicePixelRatioF();
        if (image_.isNull() || image_.devicePixelRatio() != ratio)
            image_ = render(side, ratio);
        QPainter painter(this);
        const qreal offset = (LOGO_FRAME - side) / 2;
        painter.drawImage(QPointF(offset, offset), image_);
    }

private:
    // Drawn once per pixel ratio into an image whose alpha is the rounded rectangle, so
    // that the corners are smooth (a painter's clip path has hard edges).
    QImage render(qreal side, qreal ratio)
    {
        const int pixels = qRound(side * ratio);
        QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(ratio);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.scale(LOGO_SCALE, LOGO_SCALE);
        const QRectF frame(0, 0, LOGO_FRAME, LOGO_FRAME);
        QPainterPath clip;
        clip.addRoundedRect(frame, LOGO_CORNER_RADIUS, LOGO_CORNER_RADIUS);
        painter.fillPath(clip, Qt::black);
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        renderer_.render(&painter, frame);
        return image;
    }

    QSvgRenderer renderer_;
    QImage image_;
};

} // namespace

HeaderView::HeaderView(QWidget* parent)
    : QWidget(parent), logo_(new LogoView(this)), title_(new QLabel(tr("Teensy Firmware Updater"), this))
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 10, 10, 10);
    row->addWidget(logo_, 0, Qt::AlignVCenter);
    row->addWidget(withPadding(title_, QMargins(0, 36, 0, 0), this), 0, Qt::AlignVCenter);
}
