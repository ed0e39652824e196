// SPDX-License-Identifier: MIT
#pragma once

#include <QColor>
#include <QIcon>
#include <QIconEngine>
#include <QString>

// A one-colour SVG drawing (the bundled button icons) tinted, at every paint, with the
// application palette's colour for the icon's mode: the button text colour, its disabled
// shade when disabled, the highlighted text colour when selected. So the icon stands out
// on light and dark palettes alike and follows a palette change at run time. Only the
// drawing's shape (its alpha) is kept; its own colours are ignored.
class PaletteIconEngine final : public QIconEngine {
public:
    explicit PaletteIconEngine(QString svgPath);

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override;
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override;
    QIconEngine* clone() const override;
    QString key() const override;
    bool isNull() override;

    // The colour an icon of that mode takes from the application palette now.
    static QColor colorFor(QIcon::Mode mode);

private:
    QString svgPath_;
};
