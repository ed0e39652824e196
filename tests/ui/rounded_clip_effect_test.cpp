// SPDX-License-Identifier: MIT
#include "ui/rounded_clip_effect.h"

#include <QImage>
#include <QVBoxLayout>
#include <QWidget>
#include <gtest/gtest.h>

namespace {

// A window of one colour holding a clipped widget whose opaque child (as the table's
// viewport is) fills it but for a 10-point margin, as the device table is laid out.
struct ClippedWindow {
    static constexpr QRgb BACKGROUND = 0xff3366aa;
    QWidget window;
    QWidget* clip = new QWidget;
    QWidget* content = new QWidget;

    ClippedWindow()
    {
        QPalette palette = window.palette();
        palette.setColor(QPalette::Window, QColor::fromRgb(BACKGROUND));
        window.setPalette(palette);
        window.resize(300, 200);
        clip->setGraphicsEffect(new RoundedClipEffect(45, clip));
        auto* clipLayout = new QVBoxLayout(clip);
        clipLayout->setContentsMargins(10, 10, 10, 10);
        content->setAutoFillBackground(true);
        palette.setColor(QPalette::Window, Qt::white);
        content->setPalette(palette);
        clipLayout->addWidget(content);
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(clip);
        window.show();
    }

    // Rendered over a colour of its own, so that a pixel nothing paints shows as such.
    QImage render()
    {
        QImage shot(window.size(), QImage::Format_ARGB32_Premultiplied);
        shot.fill(Qt::magenta);
        window.render(&shot);
        return shot;
    }
};

TEST(RoundedClipEffect, TheCutCornersOfAnOpaqueChildShowTheWindowBackground)
{
    ClippedWindow rig;
    const QImage shot = rig.render();
    // The 45-point curve runs inside the margin: the content's corner pixels lie outside
    // it, a pixel further in lies within.
    const QRect box = rig.content->geometry();
    ASSERT_EQ(box, QRect(10, 10, 280, 180));
    const std::pair<QPoint, QPoint> corners[]
        = { { box.topLeft(), { 1, 1 } }, { box.topRight(), { -1, 1 } },
              { box.bottomLeft(), { 1, -1 } }, { box.bottomRight(), { -1, -1 } } };
    for (const auto& [corner, inward] : corners) {
        const QString where = QStringLiteral("%1,%2").arg(corner.x()).arg(corner.y());
        EXPECT_EQ(shot.pixel(corner), ClippedWindow::BACKGROUND) << where.toStdString();
        EXPECT_EQ(shot.pixel(corner + inward * 20), 0xffffffff) << where.toStdString();
        // Antialiased: along the diagonal, the edge blends the content into the background.
        bool blended = false;
        for (int step = 0; step <= 10; ++step) {
            const int red = qRed(shot.pixel(corner + inward * step));
            blended = blended || (red > qRed(ClippedWindow::BACKGROUND) && red < 0xff);
        }
        EXPECT_TRUE(blended) << where.toStdString();
    }
    // The margin between the edges and the content shows the background too.
    EXPECT_EQ(shot.pixel(150, 5), ClippedWindow::BACKGROUND);
    EXPECT_EQ(shot.pixel(150, 100), 0xffffffff);
}

} // namespace
