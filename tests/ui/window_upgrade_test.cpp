// SPDX-License-Identifier: MIT
// One whole upgrade through the window as a user does it: a click on the first row,
// Upload Firmware, the rows turning "Success", the completion alert and its OK, over the
// simulated equipment and the local web service.
#include "tests/e2e/upgrade_rig.h"
#include "tests/ui/screenshot.h"
#include "ui/content_view.h"
#include "ui/device_list_view.h"
#include "ui/device_table_model.h"
#include "ui/zumrel_app.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

// Runs an upgrade from first click to closed alert and checks it from the window, the boards'
// flash and the web service. Boards and descriptors are set up before the window opens, because
// its first list is expected to show all three. After that the test acts by mouse clicks only and
// waits through the rig for each result that comes later.
class WindowUpgrade : public webservice::WebServiceTest {
protected:
    void TearDown() override
    {
        if (HasFailure())
            rig.printTranscript();
    }
    // Built before SetUp resets the service, so answers for the test have to be set in its body.
    e2e::UpgradeRig rig{web()};
};

TEST_F(WindowUpgrade, ByClicksFromTheFirstRowToTheCompletionAlert)
{
    rig.addBoard("7770001", "TEENSY2", 200);
    rig.addBoard("7770002", "TEENSY2PP", 0);
    rig.addBoard("7770003", "TEENSY40", 300);
    rig.publishDescriptors();

    ZUMRELApp app(rig.platform, rig.center);
    ContentView& window = app.openWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    DeviceListView& list = *window.deviceListView();
    QTableView& table = *list.table();
    ASSERT_TRUE(rig.waitFor([&] { return list.model()->rowCount() == 3; }));
    EXPECT_FALSE(window.uploadButton()->isEnabled());

    const QRect firstRow = table.visualRect(list.model()->index(0, 0));
    QTest::mouseClick(table.viewport(), Qt::LeftButton, {}, firstRow.center());
    ASSERT_TRUE(window.uploadButton()->isEnabled());
    QTest::mouseClick(window.uploadButton(), Qt::LeftButton);
    // Checked with no wait in between: the buttons must already be off when the click returns.
    EXPECT_FALSE(window.uploadButton()->isEnabled());
    EXPECT_FALSE(window.refreshButton()->isEnabled());
    EXPECT_FALSE(window.syncButton()->isEnabled());

    const auto statusText = [&](int row) {
        return list.model()->index(row, 5).data(Qt::AccessibleTextRole).toString();
    };
    ASSERT_TRUE(rig.waitFor(
        [&] { return list.shownAlert() == DeviceListView::Alert::ProcedureComplete; }, 30000));
    for (int row = 0; row < 3; ++row)
        EXPECT_EQ(statusText(row), "Success") << row;
    // The status text is only the window's view; this confirms that each board's flash holds its
    // image.
    for (const auto& entry : rig.boards())
        EXPECT_TRUE(rig.flashHoldsImage(entry)) << entry.board->serialNumber();
    EXPECT_FALSE(window.uploadButton()->isEnabled());
    EXPECT_TRUE(window.refreshButton()->isEnabled());
    EXPECT_TRUE(window.syncButton()->isEnabled());
    // The finished run clears the selection, which fits Upload Firmware staying off while the
    // other two buttons come back.
    EXPECT_TRUE(table.selectionModel()->selectedRows().isEmpty());

    QMessageBox* alert = list.alertBox(DeviceListView::Alert::ProcedureComplete);
    uirig::saveScreenshot(window, "window_after_upgrade");
    // value(0) yields null when the alert has no button, which the next check catches.
    QAbstractButton* ok = alert->buttons().value(0);
    ASSERT_NE(ok, nullptr);
    QTest::mouseClick(ok, Qt::LeftButton);
    ASSERT_TRUE(rig.waitFor([&] { return !list.shownAlert(); }));
    EXPECT_FALSE(list.engine().runState().procedureComplete());
    // Reports reach the service on its own threads, so their number is waited for: three boards,
    // three reports.
    ASSERT_TRUE(rig.waitFor([&] { return web().completionReports().size() == 3; }));
}

} // namespace
