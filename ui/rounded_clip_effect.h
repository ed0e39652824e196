// SPDX-License-Identifier: MIT
#pragma once

#include <QGraphicsEffect>

class QWidget;

// Clips a widget and its children to a rounded rectangle with antialiased edges: the
// widget is rendered into a pixmap, which is drawn through a coverage mask of the
// rounded shape. A QWidget mask or a painter clip would leave the corners jagged.
class RoundedClipEffect : public QGraphicsEffect {
    Q_OBJECT

public:
    // `widget` is the widget the effect is set on; the background under the cut corners
    // is the one its ancestors fill.
    RoundedClipEffect(qreal radius, QWidget* widget);

    qreal radius() const { return radius_; }

protected:
    void draw(QPainter* painter) override;

private:
    void paintBackdrop(QPainter* painter, const QRectF& bounds) const;

    qreal radius_;
    QWidget* widget_;
};
