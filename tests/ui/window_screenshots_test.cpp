// SPDX-License-Identifier: MIT
// Pictures of the window for review, written into the build tree (never compared), and
// the window's parts working together on the way there.
#include "tests/support/event_loop.h"
#include "tests/ui/screenshot.h"
#include "tests/ui/table_rig.h"
#include "tests/ui/window_rig.h"
#include "ui/content_view.h"
#include "ui/device_explorer_view.h"
#include "ui/device_list_view.h"
#include "ui/device_table_model.h"
#include "ui/zumrel_app.h"

#include <QPushButton>
#include <QScreen>
#include <QTableView>
#include <QTest>

#include <gtest/gtest.h>

#include <vector>

namespace {

using webservice::Answer;

// Drives the real window over simulated equipment and the local web service, saving pictures at
// fixed states. SetUp gives the service's rows and the equipment's boards the same three serials,
// so each listed device has a present board. Both tests then open the window, wait until it is
// exposed and run the event loop until an expected state shows before they take a picture. The
// rows stay in the fixture so that a test can extend them and publish the list again.
class WindowPictures : public webservice::WebServiceTest {
protected:
    void SetUp() override
    {
        WebServiceTest::SetUp();
        rows = {
            {.serial = "1001", .sequenceNumber = 1, .firmwareName = "Varnoth Main",
             .currentVersion = "2.1", .firmwareVersion = "2.1"},
            {.serial = "1002", .sequenceNumber = 2, .firmwareName = "Varnoth Expander",
             .currentVersion = "1.9", .firmwareVersion = "2.1"},
            {.serial = "1003", .sequenceNumber = 3, .firmwareName = "Varnoth Pads",
             .currentVersion = "2.0", .firmwareVersion = "2.1"}};
        web().setDescriptorAnswer(Answer::json(uirig::answer(rows)));
        w.equipment.addBoard({.serialNumber = "1001", .productName = "Varnoth Main Board"});
        w.equipment.addBoard({.serialNumber = "1002",
                              .productName = "Varnoth Expander Module with a Long Name, Rev. C"});
        w.equipment.addBoard({.serialNumber = "1003", .productName = "Pads"});
    }

    rig::Window w;
    std::vector<uirig::Row> rows;
};

TEST_F(WindowPictures, TheWindowWithThreeBoardsAndTheFirstSelected)
{
    ZUMRELApp app(w.platform, w.notificationCenter);
    ContentView& window = app.openWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    DeviceTableModel& model = *window.deviceListView()->model();
    ASSERT_TRUE(support::processEventsUntil([&] { return model.rowCount() == 3; }));
    // The first list widens the window until the long board name shows whole (or the
    // window is as wide as the screen).
    QTableView& table = *window.deviceListView()->table();
    // QTableView makes sizeHintForColumn protected, while its base class has it public, so the
    // call goes through a base reference.
    const QAbstractItemView& cells = table;
    const auto nameFits = [&] {
        return table.columnWidth(DeviceTableModel::DeviceColumn)
            >= cells.sizeHintForColumn(DeviceTableModel::DeviceColumn);
    };
    const int screenWidth = window.screen()->availableGeometry().width();
    // Two ends are accepted because on a narrow screen the name may never fit; waiting for
    // nameFits alone would then time out.
    EXPECT_TRUE(support::processEventsUntil(
        [&] { return nameFits() || window.frameGeometry().width() >= screenWidth; }));
    // On a screen 640 wide the bound is 808, on one 1920 wide it is 1920.
    EXPECT_LE(window.frameGeometry().width(), std::max(screenWidth, 808));
    QTest::qWait(20);
    EXPECT_FALSE(uirig::saveScreenshot(window, "main_window").isEmpty());

    // A click on the first row, whose board is present, makes Upload Firmware available.
    const QRect firstRow = table.visualRect(model.index(0, 0));
    // visualRect gives viewport coordinates, so the click goes to the viewport and not to the
    // table itself.
    QTest::mouseClick(table.viewport(), Qt::LeftButton, {}, firstRow.center());
    EXPECT_TRUE(window.uploadButton()->isEnabled());
    EXPECT_TRUE(window.refreshButton()->isEnabled());
    EXPECT_FALSE(uirig::saveScreenshot(window, "main_window_selected").isEmpty());

    // Later lists leave the size to the user, even where a name would need more room.
    const int chosen = window.width();
    rows.push_back({.serial = "1004", .sequenceNumber = 4, .firmwareName = "Varnoth Keys"});
    // The service holds its own copy of the answer, so the longer list must be set again before
    // the refresh click asks for it.
    web().setDescriptorAnswer(Answer::json(uirig::answer(rows)));
    w.equipment.addBoard(
        {.serialNumber = "1004",
         .productName = "Varnoth Keyboard Controller with an Even Longer Name, Revision D"});
    QTest::mouseClick(window.refreshButton(), Qt::LeftButton);
    ASSERT_TRUE(support::processEventsUntil([&] { return model.rowCount() == 4; }));
    QTest::qWait(20);
    // Shows that the new name really lacks room; without this the unchanged width below would
    // prove nothing.
    EXPECT_FALSE(nameFits());
    EXPECT_EQ(window.width(), chosen);
}

TEST_F(WindowPictures, TheSheetAtRestAndWhileItSyncs)
{
    ZUMRELApp app(w.platform, w.notificationCenter);
    ContentView& window = app.openWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QTest::mouseClick(window.syncButton(), Qt::LeftButton);
    DeviceExplorerView* sheet = window.deviceExplorerView();
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet));
    EXPECT_FALSE(uirig::saveScreenshot(*sheet, "sync_sheet").isEmpty());

    Answer held = Answer::json("OK");
    // A held answer is recorded before its handler waits, so the sync can be counted while the
    // sheet is still loading, and the busy picture does not depend on timing.
    held.held = true;
    web().setDeviceExplorerAnswer(held);
    QTest::mouseClick(sheet->clickMeButton(), Qt::LeftButton);
    ASSERT_TRUE(support::processEventsUntil([&] { return web().syncs().size() == 1; }));
    EXPECT_TRUE(sheet->isLoading());
    EXPECT_FALSE(uirig::saveScreenshot(*sheet, "sync_sheet_busy").isEmpty());
    // The handler records the request and notes the release count under one lock, so once syncs()
    // shows it, this release cannot come too early.
    web().release();
    ASSERT_TRUE(support::processEventsUntil([&] { return !window.showDeviceExplorer(); }));
}

} // namespace
