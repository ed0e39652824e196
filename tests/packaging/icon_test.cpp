// SPDX-License-Identifier: MIT
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <gtest/gtest.h>

namespace {

// The desktop icon draws at the sizes a desktop shows it: square and mostly opaque.
TEST(DesktopIcon, RendersAsASquareOpaqueIcon)
{
    QSvgRenderer renderer(QStringLiteral(ZUMREL_ICON_PATH));
    ASSERT_TRUE(renderer.isValid());
    EXPECT_EQ(renderer.defaultSize(), QSize(128, 128));
    for (const int size : {16, 48, 256}) {
        QImage image(size, size, QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        renderer.render(&painter);
        painter.end();
        int opaque = 0;
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x)
                opaque += qAlpha(image.pixel(x, y)) == 255;
        EXPECT_GT(opaque, size * size * 2 / 3) << size;
        EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0) << "rounded corners";
    }
}

} // namespace
