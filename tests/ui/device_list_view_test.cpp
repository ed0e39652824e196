// SPDX-License-Identifier: MIT
#include "devices/serial_port_management.h"
#include "tests/e2e/upgrade_rig.h"
#include "tests/ui/pixels.h"
#include "tests/ui/screenshot.h"
#include "ui/device_list_view.h"
#include "ui/device_table_model.h"
#include "ui/rounded_clip_effect.h"
#include "ui/standard_colors.h"
#include "ui/status_cell_delegate.h"

#include <QAbstractButton>
#include <QHeaderView>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>
#include <QTranslator>
#include <functional>
#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using Alert = DeviceListView::Alert;

// The device table of one window over the simulated equipment and the local service.
class TableView : public webservice::WebServiceTest {
protected:
    // The base class goes first, as the rig is built on the service that web() returns.
    void SetUp() override
    {
        WebServiceTest::SetUp();
        rig = std::make_unique<e2e::UpgradeRig>(web());
    }
    void TearDown() override
    {
        // The transcript is printed while the rig still exists, and just for a failed test.
        if (HasFailure())
            rig->printTranscript();
        // The view was given references to the rig's members, so it has to go before the rig.
        view.reset();
        rig.reset();
    }

    // Builds the view without showing it, so that a test can add boards, attach a spy or raise
    // flags before the first scan. The tick is handed to the view; 1 ms keeps runs short, and a
    // long one holds a run in progress.
    void make(std::chrono::milliseconds tick = 1ms)
    {
        rig->midi->start();
        view = std::make_unique<DeviceListView>(rig->platform, rig->center,
            rig->notificationManager, *rig->midi, rig->loading, nullptr, tick);
        view->resize(980, 320);
        // Connected before the view is shown, so the initial scan is counted as well. Both wait
        // helpers rest on this counter.
        QObject::connect(&view->engine(), &UpgradeEngine::taskFinished, [this] { ++tasksDone; });
    }

    // Shows the table and waits for its initial scan, which may also end while the window
    // is being exposed.
    bool show(std::chrono::milliseconds tick = 1ms)
    {
        // The tick has an effect just when the view is made here; after an earlier make() it is
        // ignored.
        if (!view)
            make(tick);
        // Taken before show(). With no task done the target is 1, which a scan that ends during
        // the exposure wait still meets. A target taken after that wait would be 2, and the wait
        // would time out.
        const int target = tasksDone + 1;
        view->show();
        if (!QTest::qWaitForWindowExposed(view.get()))
            return false;
        return waitForTaskCount(target);
    }

    // Counts from the moment of the call, so it suits a task that cannot have ended yet. Where a
    // task may already be over, use waitForTaskCount() with a total.
    bool waitForTasks(int count) { return waitForTaskCount(tasksDone + count); }
    bool waitForTaskCount(int target)
    {
        // At or above the target is enough, so an extra task goes unnoticed here. A test that
        // needs the exact number compares tasksDone afterwards.
        return support::processEventsUntil([&] { return tasksDone >= target; });
    }

    QTableView& table() { return *view->table(); }

    // The listed board with that serial number.
    const BootableDevice* listed(const std::string& serial)
    {
        // The returned pointer points into this member copy, so it holds until the next call of
        // listed(), idOf() or rowStatus() replaces the list.
        listCopy = view->engine().deviceManager().managedDevices();
        for (const auto& device : listCopy)
            if (device.portSerialNumber == serial)
                return &device;
        return nullptr;
    }
    // Gives a null id for a board that is not listed. A rescan gives the boards new ids, so look
    // the id up again after one instead of keeping it.
    QUuid idOf(const std::string& serial)
    {
        const BootableDevice* device = listed(serial);
        return device ? device->id : QUuid();
    }
    std::uint32_t rowStatus(const std::string& serial)
    {
        const BootableDevice* device = listed(serial);
        // This value stands for a board that is not listed, which lets a wait for a status go on
        // until the board appears.
        return device ? device->status : 0xFFFFFFFF;
    }
    UpgradeRunState& state() { return view->engine().runState(); }

    void clickRow(int row, Qt::KeyboardModifiers modifiers = {})
    {
        // visualRect() works in the viewport's coordinates, so the click goes to the viewport and
        // not to the table. The row has to be in view.
        const QRect cell = table().visualRect(view->model()->index(row, 0));
        QTest::mouseClick(table().viewport(), Qt::LeftButton, modifiers, cell.center());
    }

    // The highlighted row; -1 when none.
    int highlightedRow()
    {
        const QModelIndexList rows = table().selectionModel()->selectedRows();
        // More than one selected row gives -2, so a broken single selection cannot pass for a row
        // number or for "none".
        return rows.size() == 1 ? rows.first().row() : (rows.isEmpty() ? -1 : -2);
    }

    // Selects the first row and presses Upload Firmware, as the window's button does.
    void upload()
    {
        // The selection comes first, so that a board is chosen when the loading flag starts the
        // run.
        clickRow(0);
        rig->loading.setLoadingInProgress(true);
    }

    // Declared before the view, so that it is destroyed after it: members go in reverse order.
    std::unique_ptr<e2e::UpgradeRig> rig;
    std::unique_ptr<DeviceListView> view;
    // Runs on for the whole test and is not set back, so totals such as tasksBeforeOk include the
    // first scan.
    int tasksDone = 0;
    QList<BootableDevice> listCopy;
};

TEST_F(TableView, ShowsSixFixedColumnsInARoundedClipWithItsMargin)
{
    ASSERT_TRUE(show());
    // No board was added, so the initial scan ends with an empty table.
    EXPECT_EQ(view->model()->rowCount(), 0);
    const QStringList titles = { "Device", "Serial Number", "Firmware Name", "Current Version",
        "Target Version", "Status" };
    QHeaderView* header = table().horizontalHeader();
    ASSERT_EQ(header->count(), titles.size());
    for (int i = 0; i < titles.size(); ++i)
        EXPECT_EQ(view->model()->headerData(i, Qt::Horizontal).toString(), titles[i]);

    EXPECT_EQ(header->sectionSize(DeviceTableModel::StatusColumn), 180);
    EXPECT_EQ(header->sectionResizeMode(DeviceTableModel::StatusColumn), QHeaderView::Fixed);
    EXPECT_EQ(header->sectionResizeMode(DeviceTableModel::DeviceColumn), QHeaderView::Stretch);
    EXPECT_FALSE(table().isSortingEnabled());
    EXPECT_EQ(table().selectionMode(), QAbstractItemView::SingleSelection);
    EXPECT_EQ(table().selectionBehavior(), QAbstractItemView::SelectRows);
    EXPECT_FALSE(table().accessibleName().isEmpty());

    // The margin lies inside the clip.
    QWidget* clip = table().parentWidget();
    auto* effect = qobject_cast<RoundedClipEffect*>(clip->graphicsEffect());
    // The cast gives null for no effect and for one of another type, so the test stops here before
    // it reads the radius.
    ASSERT_NE(effect, nullptr);
    EXPECT_EQ(effect->radius(), 45);
    // The table's geometry is relative to the clip. At the 980 by 320 set in make(), the table is
    // 960 by 300 and starts at (10, 10).
    EXPECT_EQ(table().geometry(), clip->rect().adjusted(10, 10, -10, -10));
    EXPECT_EQ(clip->geometry(), view->rect());
}

TEST_F(TableView, TheFirstShowingSelectsNothingAndAClickOnTheSelectedRowCallsNothing)
{
    rig->addBoard("1111", "TEENSY40", 0);
    rig->addBoard("2222", "TEENSY40", 0);
    rig->publishDescriptors();
    // Made before it is shown, so that the spy below already listens during the first scan.
    make();
    QSignalSpy selections(&state(), &UpgradeRunState::selectedDeviceIdChanged);
    ASSERT_TRUE(show());
    // Gaining the focus can make a table's first cell the current one. That must not turn into a
    // selection.
    table().setFocus();
    QCoreApplication::processEvents();
    ASSERT_EQ(view->model()->rowCount(), 2);
    EXPECT_EQ(selections.count(), 0);
    EXPECT_EQ(highlightedRow(), -1);
    EXPECT_TRUE(rig->idle());

    // A click: the handler runs, and the board's serial interface enables Upload Firmware.
    clickRow(1);
    EXPECT_EQ(state().selectedDeviceId(), idOf("2222"));
    EXPECT_EQ(selections.count(), 1);
    EXPECT_FALSE(rig->loading.isUploadButtonDisabled());

    // The same row again: nothing is called, so the flags stay as they were set here.
    rig->loading.resetToIdle();
    clickRow(1);
    QCoreApplication::processEvents();
    EXPECT_EQ(selections.count(), 1);
    EXPECT_TRUE(rig->loading.isUploadButtonDisabled());
    EXPECT_EQ(highlightedRow(), 1);

    // Ctrl and a click take the selection away; a selection of none does nothing more.
    clickRow(1, Qt::ControlModifier);
    // The cleared selection reaches the run state as a null id, while the button shows that the
    // handler did nothing for it.
    EXPECT_TRUE(state().selectedDeviceId().isNull());
    EXPECT_EQ(highlightedRow(), -1);
    EXPECT_TRUE(rig->loading.isUploadButtonDisabled());
}

// One board's row, for a text of each colour the row can show.
struct RowColourCase {
    const char* name;
    std::uint32_t status;
    std::string currentVersion; // the target version is "2.0"
    int column; // the cell whose colour the case is about
};

void PrintTo(const RowColourCase& c, std::ostream* os)
{
    *os << c.name;
}

class SelectedRow : public TableView, public ::testing::WithParamInterface<RowColourCase> {
protected:
    // Where the cell's text is drawn in the grabbed image, in its pixels.
    QRect textArea(const QImage& image, int column)
    {
        // A status cell also holds the dot, so its text box is taken from the delegate's own
        // layout. In the other columns the whole cell is used.
        QRect cell = table().visualRect(view->model()->index(0, column));
        if (column == DeviceTableModel::StatusColumn) {
            QStyleOptionViewItem option;
            cell = StatusCellDelegate::layout(cell, StatusCellDelegate::spacing(option)).textBox;
        }
        // The cell is in widget coordinates and the image in device pixels: at a ratio of 2, a
        // left edge of 100 lies at pixel 200. The 2 pixels taken off all round keep the cell's
        // edges out of the colour search.
        const qreal ratio = image.devicePixelRatio();
        return QRect(QPoint(int(cell.left() * ratio), int(cell.top() * ratio)),
            QPoint(int(cell.right() * ratio), int(cell.bottom() * ratio)))
            .adjusted(2, 2, -2, -2);
    }
};

// Unselected, the row shows the colour of its status or version; selected, every text of
// the row reads on the selection at 4.5:1 or more.
TEST_P(SelectedRow, ShowsItsColoursAndReadsOnTheSelection)
{
    const RowColourCase& c = GetParam();
    // The descriptor is changed before publishDescriptors(), so the first scan already gets this
    // version.
    rig->addBoard("1111", "TEENSY40", 0).descriptor["currentVersion"] = c.currentVersion;
    rig->publishDescriptors();
    ASSERT_TRUE(show());
    ASSERT_EQ(view->model()->rowCount(), 1);
    // The status is written straight to the manager, so the row takes its colour without an
    // upgrade run.
    view->engine().deviceManager().setDeviceStatus(idOf("1111"), c.status);
    QCoreApplication::processEvents();

    const QPalette& palette = table().palette();
    // The expected colour follows the column under test: from the status for the status column,
    // otherwise green for version "2.0", which equals the target, and red for "1.0".
    const QColor colour = c.column == DeviceTableModel::StatusColumn
        ? standard_colors::forStatus(StatusManager::statusColor(c.status), palette)
        : (c.currentVersion == "2.0" ? standard_colors::GREEN : standard_colors::RED);
    // Grabbed before the click, while the row still has its own colours.
    const QImage unselected = table().viewport()->grab().toImage();
    EXPECT_TRUE(uirig::hasColour(unselected, textArea(unselected, c.column), colour));

    clickRow(0);
    ASSERT_EQ(highlightedRow(), 0);
    QCoreApplication::processEvents();
    const QImage selected = table().viewport()->grab().toImage();
    // Goes over all the columns and not just the case's own, because the selection lies behind the
    // whole row.
    for (int column = 0; column < DeviceTableModel::ColumnCount; ++column) {
        const QRect area = textArea(selected, column);
        // The focused cell's selection may differ by a shade: each text against its own.
        const QColor selection = uirig::commonestColour(selected, area);
        // The selection itself has to stand out from the table's normal background, here by a
        // contrast above 2.
        EXPECT_GT(contrast::ratio(selection, palette.color(QPalette::Base)), 2) << column;
        EXPECT_GE(contrast::ratio(uirig::inkColour(selected, area, selection), selection), 4.5)
            << view->model()->headerData(column, Qt::Horizontal).toString().toStdString();
    }
    // The offline dot keeps its colour.
    const QRect statusCell
        = table().visualRect(view->model()->index(0, DeviceTableModel::StatusColumn));
    QStyleOptionViewItem option;
    const QPoint dot
        = StatusCellDelegate::layout(statusCell, StatusCellDelegate::spacing(option)).dot.center();
    // The dot's centre is in widget coordinates, hence the scaling by the image's ratio.
    EXPECT_EQ(selected.pixelColor(dot * selected.devicePixelRatio()), standard_colors::GREEN);
    EXPECT_FALSE(uirig::saveScreenshot(*view, QStringLiteral("selected_row_") + c.name).isEmpty());
}

// The first five cases keep version "2.0" and vary the status. The last two keep the idle status
// and vary the version, so one thing changes at a time.
INSTANTIATE_TEST_SUITE_P(EachColour, SelectedRow,
    ::testing::Values(
        RowColourCase { "IdleGray", LOAD_STATUS_IDLE, "2.0", DeviceTableModel::StatusColumn },
        RowColourCase {
            "ImportingFileWhite", LOAD_STATUS_IMPORT_FILE, "2.0", DeviceTableModel::StatusColumn },
        RowColourCase {
            "ProgrammingOrange", LOAD_STATUS_PROGRAMMING, "2.0", DeviceTableModel::StatusColumn },
        RowColourCase {
            "SuccessGreen", LOAD_STATUS_SUCCESS, "2.0", DeviceTableModel::StatusColumn },
        RowColourCase {
            "ProgramErrorRed", LOAD_STATUS_ERROR_WRITE, "2.0", DeviceTableModel::StatusColumn },
        RowColourCase {
            "VersionRed", LOAD_STATUS_IDLE, "1.0", DeviceTableModel::CurrentVersionColumn },
        RowColourCase {
            "VersionGreen", LOAD_STATUS_IDLE, "2.0", DeviceTableModel::CurrentVersionColumn }),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(TableView, ASelectionWrittenByTheSequenceMovesTheHighlightAndCallsTheHandler)
{
    rig->addBoard("1111", "TEENSY40", 0);
    rig->addBoard("2222", "TEENSY40", 0);
    rig->addBoard("3333", "TEENSY40", 0);
    rig->publishDescriptors();
    ASSERT_TRUE(show());
    clickRow(0);
    // Clears what the click enabled, so that an enabled button further down proves the handler ran
    // for the engine's selection.
    rig->loading.resetToIdle();
    // Attached after the click, so the count starts at 0 and the engine's selection makes it 1.
    QSignalSpy selections(&state(), &UpgradeRunState::selectedDeviceIdChanged);

    view->engine().selectDevice(idOf("3333"));
    // Read before events are processed: the highlight moves within the call.
    EXPECT_EQ(highlightedRow(), 2);
    EXPECT_FALSE(rig->loading.isUploadButtonDisabled()); // the handler ran
    QCoreApplication::processEvents();
    EXPECT_EQ(selections.count(), 1); // the moved highlight wrote nothing back

    // A status change keeps the row and its highlight; a list in another order moves the
    // highlight with the board.
    auto& manager = view->engine().deviceManager();
    manager.setDeviceStatus(idOf("3333"), LOAD_STATUS_PROGRAMMING);
    EXPECT_EQ(highlightedRow(), 2);
    auto reversed = manager.managedDevices();
    // The board in row 2 of three comes to row 0, and the highlight has to follow its id, not its
    // row number.
    std::reverse(reversed.begin(), reversed.end());
    manager.setManagedDevices(reversed);
    EXPECT_EQ(highlightedRow(), 0);
    EXPECT_EQ(state().selectedDeviceId(), idOf("3333"));

    // A rebuild gives every board a new id: the old selection highlights nothing.
    rig->center.post(scanDevicesNotification());
    ASSERT_TRUE(waitForTasks(1));
    EXPECT_EQ(view->model()->rowCount(), 3);
    EXPECT_EQ(highlightedRow(), -1);
    // The count is still 1, so the rebuild did not write to the selection. The old id stays in the
    // run state and matches no row.
    EXPECT_EQ(selections.count(), 1);
}

TEST_F(TableView, AClickDuringARunLeavesTheHighlightOnTheRunningBoard)
{
    rig->addBoard("1111", "TEENSY40", 0);
    rig->addBoard("2222", "TEENSY40", 0);
    rig->publishDescriptors();
    // No tick comes during the test: the run stays in progress.
    ASSERT_TRUE(show(1h));
    upload();
    // The click has to fall within the run, so the test waits until the first board is being
    // programmed.
    ASSERT_TRUE(rig->waitFor([&] { return rowStatus("1111") == LOAD_STATUS_PROGRAMMING; }));
    ASSERT_TRUE(view->engine().runInProgress());

    clickRow(1);
    // The click may move the highlight for a moment, so the test waits for row 0 to be highlighted
    // again instead of checking at once.
    ASSERT_TRUE(support::processEventsUntil([&] { return highlightedRow() == 0; }));
    EXPECT_EQ(state().selectedDeviceId(), idOf("1111"));

    // The loader's worker uses the rig's services: let it end before they go.
    EXPECT_TRUE(rig->waitFor([] { return getLoadStatus() == LOAD_STATUS_SUCCESS; }));
}

// One alert: what brings it up, and what it says.
struct AlertCase {
    const char* name;
    Alert alert;
    // Called after the descriptors are published and before the table is shown. Empty where the
    // alert needs no fault, as for ProcedureComplete.
    std::function<void(e2e::UpgradeRig&, e2e::RigBoard&)> arrange;
    bool upload; // the alert comes from an upgrade of the first board, not the first scan
    QString title;
    QString message;
    bool rescans; // its OK starts a rescan
    // The engine's tasks that have ended once the alert is up and nothing runs: the first
    // scan, the upgrade task, and what the failure starts itself (a rescan, the report).
    int tasksBeforeOk;
    bool clearsErrorText = false; // its OK empties the port error text before that
};

void PrintTo(const AlertCase& c, std::ostream* os)
{
    *os << c.name;
}

// Stands above alertCases(), which appends it to the error text. Constants of one source file are
// initialized in order, so it is ready when the cases are built.
const QString UPLOAD_TAIL = "\nRefresh list then restart upgrade procedure.\n"
                            "If the problem persists Power-Down then Power-Up your equipment\n"
                            "and restart upgrade procedure.";

std::vector<AlertCase> alertCases()
{
    return {
        { "HalfkayModeDetected", Alert::HalfkayModeDetected,
            [](e2e::UpgradeRig& rig, e2e::RigBoard& board) {
                // A port manager of the test's own puts the board in programming mode, so the
                // window's first scan already finds it there.
                SerialPortManagement ports(rig.equipment.serialPorts(), rig.recorder.log);
                // In a lambda, a failed ASSERT leaves just the lambda: the test is marked as
                // failed but runs on.
                ASSERT_TRUE(ports.requestHalfkayMode(board.board->portName()));
            },
            false, "Device already in programming mode",
            "One of the devices of the equipment is already in programming mode.\n"
            "Click on OK to restore initial state. If the problem persists \n"
            "power-down your device, then click on OK, then power-up your device.\n"
            "Quit and re-launch ZUMREL application. Then restart upload procedure.",
            true, 1 },
        { "ProcedureComplete", Alert::ProcedureComplete, {}, true, "Upgrade Procedure Complete",
            "All devices have been upgraded.\nYou can now close this application.", false, 3 },
        { "UploadError", Alert::UploadError,
            [](e2e::UpgradeRig&, e2e::RigBoard& board) { board.board->neverEnterBootloader(true); },
            true, "An error occurred during upload", "Error - Could not open Teensy" + UPLOAD_TAIL,
            true, 2 },
        { "PortBusy", Alert::PortBusy,
            [](e2e::UpgradeRig&, e2e::RigBoard& board) {
                // The port counts as held by another program, so the upgrade cannot have it for
                // itself.
                board.board->holdPortByOtherProgram(true);
            },
            true, "Device Port currently in use! ",
            "One or more application(s) currently active on your system prevents\n"
            "exclusive access to the serial port required for upgrading the device firmware.\n"
            "Please shutdown all applications (e.g. serial monitor, midi monitor,\n"
            "DAW monitoring tools, etc.) that may interfer with the device before continuing.\n"
            "Then restart upgrade procedure.",
            true, 2 },
        { "DownloadError", Alert::DownloadError,
            [](e2e::UpgradeRig& rig, e2e::RigBoard& board) {
                // Points the firmware's address at a port where nothing listens, so the scan
                // succeeds and the download fails.
                board.descriptor["serverURL"] = "http://127.0.0.1:"
                    + std::to_string(webservice::LocalWebService::unusedPort());
                // Published again, because the test has already published the descriptor with its
                // former address.
                rig.publishDescriptors();
            },
            true, "Could not download Firmware file",
            "            An error occurred during the attempt\n"
            "            to download one firmware file.\n"
            "            \n"
            "            Check your internet connection and retry the upload procedure.",
            true, 3 },
        { "HalfkayModeFailed", Alert::HalfkayModeFailed,
            [](e2e::UpgradeRig&, e2e::RigBoard& board) {
                // The same words come back at the end of the expected message, which shows that
                // the port's error text reaches the user.
                board.board->refuseLineSettings("Invalid argument");
            },
            true, "Could not switch device to programming mode",
            "An error occurred during an attempt to put the device in programming mode.\n"
            "Try to switch power-off, then power-on and retry procedure.\n"
            "If the problem persists notify your dealer with the following info: Invalid argument",
            true, 2, true },
    };
}

class Alerts : public TableView, public ::testing::WithParamInterface<AlertCase> { };

TEST_P(Alerts, SaysItsTextsAndItsOkActsOnceAndForAll)
{
    const AlertCase& c = GetParam();
    auto& board = rig->addBoard("1111", "TEENSY40", 0);
    rig->publishDescriptors();
    // An empty function tests false. Calling it would throw.
    if (c.arrange)
        c.arrange(*rig, board);
    ASSERT_TRUE(show());
    if (c.upload)
        upload();
    // The box can be had before its alert is up, so the wait below is on its visibility.
    QMessageBox* box = view->alertBox(c.alert);
    ASSERT_TRUE(support::processEventsUntil([&] { return box->isVisible(); }));
    EXPECT_EQ(view->shownAlert(), c.alert);

    EXPECT_EQ(box->windowTitle(), c.title);
    EXPECT_EQ(box->text(), c.title);
    EXPECT_EQ(box->informativeText(), c.message);
    EXPECT_EQ(view->alertMessage(c.alert), c.message);
    EXPECT_EQ(box->windowModality(), Qt::WindowModal);
    ASSERT_EQ(box->buttons().size(), 1);
    QAbstractButton* ok = box->buttons().first();
    EXPECT_EQ(ok->text(), "OK");
    EXPECT_EQ(ok->accessibleName(), "OK");
    // Goes over the remaining alerts, as no other box may be open beside this one.
    for (int i = 0; i < DeviceListView::ALERT_COUNT; ++i) {
        if (static_cast<Alert>(i) != c.alert) {
            EXPECT_FALSE(view->alertBox(static_cast<Alert>(i))->isVisible()) << i;
        }
    }

    // The failure's own tasks end before the OK, so that the task awaited after it is the
    // OK's rescan.
    ASSERT_TRUE(waitForTaskCount(c.tasksBeforeOk));
    QTest::qWait(20);
    // The wait above is met by more tasks than expected too. After 20 ms for a late one, the exact
    // count shows that none is left to be mistaken for the rescan.
    ASSERT_EQ(tasksDone, c.tasksBeforeOk);

    // What the rescan finds when it starts: it empties the list first.
    struct AtRescan {
        // Filled once by the slot below, so it keeps the state at the start of the rescan and not
        // at its end.
        bool seen = false;
        bool idle = false;
        bool flagsDown = false;
        QString errorText;
    } atRescan;
    QObject::connect(&view->engine().deviceManager(), &BootableDeviceManager::managedDevicesChanged,
        [&](const QList<BootableDevice>& devices) {
            // The rescan first announces an empty list and later the filled one. Just the first
            // empty list is recorded.
            if (!devices.isEmpty() || atRescan.seen)
                return;
            // The flags have to be down by now. One still raised when the rescan starts could
            // bring its alert up again.
            atRescan = { true, rig->idle(),
                !state().halfkayModeDetected() && !state().uploadErrorShowModal()
                    && !state().portBusyError() && !state().downloadErrorShowModal()
                    && !state().halfkayModeFailed(),
                view->engine().serialPortMgr().errorText() };
        });
    // Kept for an OK that starts no rescan, which must leave these three flags as they are.
    const auto flagsBefore = std::make_tuple(rig->loading.isUploadButtonDisabled(),
        rig->loading.loadingInProgress(), rig->loading.actionButtonsDisabled());
    // A scan asks for the descriptors once, so this number shows how many rescans the OK started.
    const auto queriesBefore = web().descriptorQueries().size();

    QTest::mouseClick(ok, Qt::LeftButton);
    EXPECT_FALSE(box->isVisible());
    EXPECT_EQ(view->shownAlert(), std::nullopt);
    if (c.rescans) {
        // Counts from now, which works because no task was left over before the click.
        ASSERT_TRUE(waitForTasks(1));
        EXPECT_TRUE(atRescan.seen);
        EXPECT_TRUE(atRescan.idle);
        EXPECT_TRUE(atRescan.flagsDown);
        if (c.clearsErrorText) {
            EXPECT_EQ(atRescan.errorText, "");
        }
        // Exactly one more query: a single press must not start two rescans.
        EXPECT_EQ(web().descriptorQueries().size(), queriesBefore + 1);
        // The board is listed again after the failure, so the upgrade can be tried once more.
        EXPECT_EQ(view->model()->rowCount(), 1);
    } else {
        // An absence cannot be waited for, so a rescan gets 50 ms to show itself before the
        // checks.
        QTest::qWait(50);
        EXPECT_FALSE(atRescan.seen);
        EXPECT_EQ(web().descriptorQueries().size(), queriesBefore);
        EXPECT_EQ(std::make_tuple(rig->loading.isUploadButtonDisabled(),
                      rig->loading.loadingInProgress(), rig->loading.actionButtonsDisabled()),
            flagsBefore);
    }
    // Gone for good: neither the OK's own writes nor the rescan bring it back.
    QTest::qWait(50);
    EXPECT_EQ(view->shownAlert(), std::nullopt);
    for (int i = 0; i < DeviceListView::ALERT_COUNT; ++i)
        EXPECT_FALSE(view->alertBox(static_cast<Alert>(i))->isVisible()) << i;
}

INSTANTIATE_TEST_SUITE_P(EachAlert, Alerts, ::testing::ValuesIn(alertCases()),
    [](const ::testing::TestParamInfo<AlertCase>& param) { return std::string(param.param.name); });

TEST_F(TableView, TheResetOfAWaitingBoardIsLoggedAndTheBoardListedAgain)
{
    auto& board = rig->addBoard("1111", "TEENSY40", 0);
    rig->publishDescriptors();
    SerialPortManagement ports(rig->equipment.serialPorts(), rig->recorder.log);
    // Done before the table is shown, so the first scan meets a board that is already in
    // programming mode.
    ASSERT_TRUE(ports.requestHalfkayMode(board.board->portName()));
    ASSERT_TRUE(show());
    QMessageBox* box = view->alertBox(Alert::HalfkayModeDetected);
    // Checked without a wait: the alert is up by the time the first scan has ended.
    ASSERT_TRUE(box->isVisible());

    QTest::mouseClick(box->buttons().first(), Qt::LeftButton);
    ASSERT_TRUE(waitForTasks(1));
    EXPECT_TRUE(rig->recorder.contains(
        fakes::RecordedLine::Sink::Log, "> ZUMREL : Resetting first Halfkay board found"));
    EXPECT_TRUE(
        rig->recorder.contains(fakes::RecordedLine::Sink::Log, "> ZUMREL : HalfKay reset sent"));
    // The log lines show that the reset was sent; the board's own state shows that it took effect.
    EXPECT_EQ(board.board->state(), sim::SimulatedBoard::State::Running);
    EXPECT_FALSE(state().halfkayModeDetected());
    EXPECT_FALSE(box->isVisible());
}

TEST_F(TableView, AlertsShowOneAtATimeInTheirOrderAndGoWhenTheirFlagGoes)
{
    // Raised while the table is off screen: on showing, the first in order comes first.
    make();
    // Raised in the opposite of the alerts' order, so that a queue by time of raising would show
    // the wrong one first.
    state().setHalfkayModeFailed(true);
    state().setProcedureComplete(true);
    EXPECT_EQ(view->shownAlert(), std::nullopt);
    ASSERT_TRUE(show());
    EXPECT_EQ(view->shownAlert(), Alert::ProcedureComplete);
    EXPECT_FALSE(view->alertBox(Alert::HalfkayModeFailed)->isVisible());

    // One raised while another shows waits for it, even when it comes earlier in order.
    state().setHalfkayModeDetected(true);
    EXPECT_EQ(view->shownAlert(), Alert::ProcedureComplete);
    // Two flags are up at this point. The OK frees the place, and HalfkayModeDetected gets it
    // ahead of HalfkayModeFailed, which was raised earlier.
    QTest::mouseClick(view->alertBox(Alert::ProcedureComplete)->buttons().first(), Qt::LeftButton);
    EXPECT_EQ(view->shownAlert(), Alert::HalfkayModeDetected);

    // Lowered by the sequence: it goes without its OK action (no reset, no rescan), and
    // the next one shows.
    const auto queries = web().descriptorQueries().size();
    state().setHalfkayModeDetected(false);
    EXPECT_FALSE(view->alertBox(Alert::HalfkayModeDetected)->isVisible());
    EXPECT_EQ(view->shownAlert(), Alert::HalfkayModeFailed);
    // Gives an unwanted rescan time to send its query before the number is compared.
    QTest::qWait(20);
    EXPECT_EQ(web().descriptorQueries().size(), queries);
    EXPECT_FALSE(
        rig->recorder.contains(fakes::RecordedLine::Sink::Log, "> ZUMREL : HalfKay reset sent"));

    // A flag written true again while its alert shows changes nothing.
    state().setHalfkayModeFailed(true);
    EXPECT_EQ(view->shownAlert(), Alert::HalfkayModeFailed);
    QTest::mouseClick(view->alertBox(Alert::HalfkayModeFailed)->buttons().first(), Qt::LeftButton);
    EXPECT_EQ(view->shownAlert(), std::nullopt);
    // The OK has lowered the flag itself; otherwise the alert would come up again.
    EXPECT_FALSE(state().halfkayModeFailed());
}

// Marks every text it is asked for, so that a test sees which texts go through translation.
class MarkingTranslator final : public QTranslator {
public:
    // A translator with no file loaded counts as empty, and installTranslator() returns false for
    // an empty one.
    bool isEmpty() const override { return false; }
    QString translate(const char*, const char* source, const char*, int) const override
    {
        return QStringLiteral("[") + QString::fromUtf8(source) + QStringLiteral("]");
    }
};

TEST_F(TableView, FixedTextsGoThroughTranslationAndDataTextsDoNot)
{
    MarkingTranslator translator;
    // Installed before the view is made, so that texts fetched while it is built are marked too.
    ASSERT_TRUE(QCoreApplication::installTranslator(&translator));
    rig->addBoard("1111", "TEENSY40", 0);
    rig->publishDescriptors();
    ASSERT_TRUE(show());
    EXPECT_EQ(view->model()->headerData(0, Qt::Horizontal).toString(), "[Device]");
    EXPECT_EQ(view->model()->headerData(5, Qt::Horizontal).toString(), "[Status]");
    const auto text = [&](int column) { return view->model()->index(0, column).data().toString(); };
    EXPECT_EQ(text(DeviceTableModel::DeviceColumn), "[1 - Teensy MIDI]"); // its format is
    EXPECT_EQ(text(DeviceTableModel::FirmwareNameColumn), "fw-1111");
    EXPECT_EQ(text(DeviceTableModel::CurrentVersionColumn), "1.0");

    state().setUploadErrorText("Error - Could not open Teensy");
    state().setUploadErrorShowModal(true);
    QMessageBox* box = view->alertBox(Alert::UploadError);
    EXPECT_EQ(box->windowTitle(), "[An error occurred during upload]");
    EXPECT_EQ(box->buttons().first()->text(), "[OK]");
    // No brackets, neither on the error text nor on the tail: the whole message is shown as it was
    // set.
    EXPECT_EQ(box->informativeText(), "Error - Could not open Teensy" + UPLOAD_TAIL);
    // Lowered before the next alert is raised, because a second one would wait behind it.
    state().setUploadErrorShowModal(false);
    view->engine().serialPortMgr().setErrorText("Device or resource busy");
    state().setHalfkayModeFailed(true);
    // The bracket closes before the port's error text: the fixed sentence was translated, and the
    // error was added to it afterwards.
    EXPECT_TRUE(view->alertBox(Alert::HalfkayModeFailed)
                    ->informativeText()
                    .endsWith(": ]Device or resource busy"));
    state().setHalfkayModeFailed(false);
    // The translator is a local of this test, so it is taken out before it goes and other tests
    // get unmarked texts.
    QCoreApplication::removeTranslator(&translator);
}

// Not a check: pictures of the table and of each alert for a person to look at.
TEST_F(TableView, SavesScreenshotsOfTheTableAndOfEachAlert)
{
    const std::vector<std::tuple<std::string, std::string, bool>> boards
        = { { "4521870", "Varnoth Keys", false },
              { "4521871", "Varnoth Pads with a board name far longer than its column", true },
              { "4521872", "Synth A", false } };
    for (const auto& [serial, name, offline] : boards) {
        rig->addBoard(serial, "TEENSY40", 0);
        // The MIDI device has the board's serial number, which ties its name and offline state to
        // the board's row.
        rig->midiSystem.addDevice(name, serial, offline);
    }
    // The first board is up to date and the others keep "1.0", so the picture has both version
    // colours.
    rig->boards()[0].descriptor["currentVersion"] = "2.0";
    rig->publishDescriptors();
    ASSERT_TRUE(show());
    ASSERT_EQ(view->model()->rowCount(), 3);
    auto& manager = view->engine().deviceManager();
    manager.setDeviceStatus(idOf("4521870"), LOAD_STATUS_SUCCESS);
    manager.setDeviceStatus(idOf("4521871"), LOAD_STATUS_ERROR_UNKNOWN_MCU);
    manager.setDeviceStatus(idOf("4521872"), LOAD_STATUS_PROGRAMMING);
    // Selects the last row, so the picture shows a selected row beside unselected ones.
    clickRow(2);
    QCoreApplication::processEvents();
    EXPECT_FALSE(uirig::saveScreenshot(*view, "device_table").isEmpty());

    // Each alert with the texts a real failure gives it.
    state().setUploadErrorText("Error - Could not open Teensy");
    view->engine().serialPortMgr().setErrorText("Device or resource busy");
    // This array and the next are indexed by the alert's value, so both must follow the order of
    // Alert and have ALERT_COUNT entries. Index 3, for example, pairs "alert_4_port_busy" with
    // setPortBusyError().
    const char* names[]
        = { "alert_1_halfkay_mode_detected", "alert_2_procedure_complete", "alert_3_upload_error",
              "alert_4_port_busy", "alert_5_download_error", "alert_6_halfkay_mode_failed" };
    const std::function<void(bool)> raise[]
        = { [this](bool v) { state().setHalfkayModeDetected(v); },
              [this](bool v) { state().setProcedureComplete(v); },
              [this](bool v) { state().setUploadErrorShowModal(v); },
              [this](bool v) { state().setPortBusyError(v); },
              [this](bool v) { state().setDownloadErrorShowModal(v); },
              [this](bool v) { state().setHalfkayModeFailed(v); } };
    for (int i = 0; i < DeviceListView::ALERT_COUNT; ++i) {
        raise[i](true);
        QMessageBox* box = view->alertBox(static_cast<Alert>(i));
        // Also catches a setter in the wrong place, since the box at this index would then stay
        // hidden.
        ASSERT_TRUE(box->isVisible()) << names[i];
        QCoreApplication::processEvents();
        EXPECT_FALSE(uirig::saveScreenshot(*box, names[i]).isEmpty());
        // Lowered before the next one is raised: an alert waits while another shows, so the next
        // box would not be visible.
        raise[i](false);
    }
}

} // namespace
