// SPDX-License-Identifier: MIT
#include "ui/header_view.h"

#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

namespace {

TEST(HeaderView, ShowsTheTitleBesideTheLogoWithTheirPaddings)
{
    HeaderView header;
    EXPECT_EQ(header.title()->text(), "Teensy Firmware Updater");
    header.show(); // the paddings must outlive the style's polish at the first showing
    EXPECT_EQ(header.logo()->geometry(), QRect(10, 10, 64, 64));
    EXPECT_EQ(header.title()->y(), 36);
    EXPECT_EQ(header.height(), 10 + 64 + 10);
}

TEST(HeaderView, DrawsTheLogoAtHalfSizeWithRoundedCornersInItsFrame)
{
    HeaderView header;
    header.show();
    // Without the window's background, so that what the logo leaves clear shows.
    QImage logo(64, 64, QImage::Format_ARGB32_Premultiplied);
    logo.fill(Qt::transparent);
    header.logo()->render(&logo, QPoint(), QRegion(), QWidget::RenderFlags());
    const auto alpha = [&](int x, int y) { return qAlpha(logo.pixel(x, y)); };

    // 32 by 32 in the middle of the frame, nothing around it.
    EXPECT_EQ(alpha(32, 32), 255);
    EXPECT_EQ(alpha(17, 32), 255);
    EXPECT_EQ(alpha(46, 32), 255);
    EXPECT_EQ(alpha(14, 32), 0);
    EXPECT_EQ(alpha(49, 32), 0);
    EXPECT_EQ(alpha(32, 14), 0);
    // The corners are cut with a radius of 10 (20 before the scaling): the logo covers
    // what a rounded square of that radius covers, edge pixels included.
    EXPECT_EQ(alpha(16, 16), 0);
    EXPECT_EQ(alpha(47, 47), 0);
    EXPECT_EQ(alpha(19, 19), 255);
    QImage shape(64, 64, QImage::Format_ARGB32_Premultiplied);
    shape.fill(Qt::transparent);
    QPainter painter(&shape);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath square;
    square.addRoundedRect(QRectF(16, 16, 32, 32), 10, 10);
    painter.fillPath(square, Qt::black);
    painter.end();
    int worst = 0;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            worst = std::max(worst, std::abs(alpha(x, y) - qAlpha(shape.pixel(x, y))));
    EXPECT_LE(worst, 8);
}

} // namespace
