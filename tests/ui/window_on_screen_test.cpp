// SPDX-License-Identifier: MIT
// The window on the screen it opens on. Built twice: on a desktop screen, where the window
// has room for its natural size, and on a 1280 by 800 screen at a scale factor of 2,
// where it has not.
#include "tests/support/event_loop.h"
#include "tests/ui/screenshot.h"
#include "tests/ui/table_rig.h"
#include "tests/ui/window_rig.h"
#include "ui/content_view.h"
#include "ui/device_list_view.h"
#include "ui/device_table_model.h"
#include "ui/zumrel_app.h"

#include <QHeaderView>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTableView>
#include <QTest>
#include <algorithm>
#include <gtest/gtest.h>
#include <vector>

namespace {

using webservice::Answer;

QRect globalRect(const QWidget& widget, const QRect& rect)
{
    return QRect(widget.mapToGlobal(rect.topLeft()), rect.size());
}

// The label shows all its lines: it is at least as tall as its text needs at its width.
bool showsAllItsLines(const QLabel& label)
{
    return label.height() >= label.heightForWidth(label.width());
}

class WindowOnScreen : public webservice::WebServiceTest {
protected:
    void SetUp() override
    {
        WebServiceTest::SetUp();
        const std::vector<uirig::Row> rows
            = { { .serial = "1001", .sequenceNumber = 1, .firmwareName = "Varnoth Main" },
                  { .serial = "1002", .sequenceNumber = 2, .firmwareName = "Varnoth Expander" } };
        web().setDescriptorAnswer(Answer::json(uirig::answer(rows)));
        w.equipment.addBoard({ .serialNumber = "1001", .productName = "Varnoth Main Board" });
        w.equipment.addBoard({ .serialNumber = "1002",
            .productName = "Varnoth Expander Module with a Long Name, Rev. C" });
    }

    // A screenshot's name, after the screen's size in logical pixels.
    static QString shotName(const ContentView& window, const char* what)
    {
        const QSize screen = window.screen()->size();
        return QStringLiteral("window_%1x%2_%3")
            .arg(screen.width())
            .arg(screen.height())
            .arg(QLatin1String(what));
    }

    // Opens the window and waits until it lists the boards and has taken its size.
    ContentView& open()
    {
        ContentView& window = app.openWindow();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        EXPECT_TRUE(support::processEventsUntil(
            [&] { return window.deviceListView()->model()->rowCount() == 2; }));
        QTest::qWait(20);
        return window;
    }

    // Every button, the Status column's title and the whole instruction show in the
    // window as it stands, with nothing scrolled. Returns where they show on the screen.
    static std::vector<QRect> expectEveryControlShown(ContentView& window)
    {
        std::vector<QRect> shown;
        const QRect inWindow = globalRect(window, window.rect());
        for (const QPushButton* button :
            { window.uploadButton(), window.refreshButton(), window.syncButton() }) {
            EXPECT_TRUE(button->isVisible()) << button->accessibleName().toStdString();
            shown.push_back(globalRect(*button, button->rect()));
            EXPECT_TRUE(inWindow.contains(shown.back())) << button->accessibleName().toStdString();
        }

        QTableView& table = *window.deviceListView()->table();
        EXPECT_EQ(table.horizontalScrollBar()->value(), 0);
        const QHeaderView& header = *table.horizontalHeader();
        const QRect title(header.sectionViewportPosition(DeviceTableModel::StatusColumn), 0,
            header.sectionSize(DeviceTableModel::StatusColumn), header.height());
        EXPECT_TRUE(header.rect().contains(title)) << "the Status title";
        shown.push_back(globalRect(header, title));
        EXPECT_TRUE(showsAllItsLines(*window.instruction()));
        return shown;
    }

    rig::Window w;
    ZUMRELApp app { w.platform, w.notificationCenter };
};

TEST_F(WindowOnScreen, EveryButtonAndTheStatusTitleLieInsideTheScreen)
{
    ContentView& window = open();
    EXPECT_FALSE(uirig::saveScreenshot(window, shotName(window, "opened")).isEmpty());
    const QRect screen = window.screen()->availableGeometry();
    EXPECT_TRUE(screen.contains(window.frameGeometry()))
        << "a window of " << window.frameGeometry().width() << "x"
        << window.frameGeometry().height() << " on a screen of " << screen.width() << "x"
        << screen.height();
    for (const QRect& shown : expectEveryControlShown(window))
        EXPECT_TRUE(screen.contains(shown));
    EXPECT_FALSE(uirig::saveScreenshot(window, shotName(window, "status_in_view")).isEmpty());

    // The user can make the window narrower still: the instruction wraps onto more lines,
    // and the window grows taller to show them.
    const int narrowest = window.minimumSizeHint().width();
    window.resize(narrowest, window.minimumHeight());
    QTest::qWait(20);
    EXPECT_EQ(window.width(), narrowest);
    EXPECT_LT(narrowest, window.sizeHint().width() / 2);
    EXPECT_GT(window.instruction()->height(), window.instruction()->sizeHint().height());
    EXPECT_FALSE(uirig::saveScreenshot(window, shotName(window, "narrowest")).isEmpty());
    expectEveryControlShown(window);
}

// The window opens at the size its content asks for, as far as the screen's free area
// holds it. Where the screen has the room nothing changes: the instruction keeps its two
// lines. Where it has not, the window takes all the room there is.
TEST_F(WindowOnScreen, OpensAtItsNaturalSizeWithinTheScreen)
{
    // No board, so that no list widens the window.
    web().setDescriptorAnswer(Answer::json("[]"));
    ContentView& window = app.openWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_FALSE(uirig::saveScreenshot(window, shotName(window, "natural")).isEmpty());
    const QSize natural = window.sizeHint();
    const QRect screen = window.screen()->availableGeometry();
    const QSize frame = window.frameGeometry().size() - window.size();
    EXPECT_EQ(
        window.frameGeometry().width(), std::min(natural.width() + frame.width(), screen.width()));
    const int height = window.layout()->totalHeightForWidth(window.width());
    EXPECT_EQ(window.frameGeometry().height(), std::min(height + frame.height(), screen.height()));

    const QLabel& instruction = *window.instruction();
    EXPECT_TRUE(showsAllItsLines(instruction));
    if (window.size() == natural) {
        EXPECT_EQ(instruction.size(), instruction.sizeHint());
        EXPECT_EQ(instruction.height(), instruction.heightForWidth(QWIDGETSIZE_MAX));
    }
}

} // namespace
