// SPDX-License-Identifier: MIT
#pragma once

#include <QGraphicsEffect>

// Clips a widget and its children to a rounded rectangle with antialiased edges: the
// widget is rendered into a pixmap, which is drawn through a coverage mask of the
// rounded shape. A QWidget mask or a painter clip would leave the corners jagged.
class RoundedClipEffect : public QGraphicsEffect {
    Q_OBJECT

public:
    explicit RoundedClipEffect(qreal radius, QObject* parent = nullptr);

    qreal radius() const { return radius_; }

protected:
    void draw(QPainter* painter) override;

private:
    qreal radius_;
};
