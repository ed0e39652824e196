// SPDX-License-Identifier: MIT
// What each failure of the upgrade of one board leaves behind, for the first board and for
// a next board, and how a programming error or an absent next board ends the sequence.
#include "tests/e2e/upgrade_rig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

using webservice::Answer;

enum class Alert { None, Download, UploadError, PortBusy, HalfkayFailed, HalfkayDetected };

// What the failing board's task logs, one after another, as the first and as a next board.
struct TaskLines {
    std::vector<std::string> firstBoard;
    std::vector<std::string> nextBoard;
};

// No file for the loader: the URL was refused, or the download failed first.
TaskLines noFile()
{
    return { { "> ZUMREL : File loader terminated",
                 "> ZUMREL : File loader error Handling => @Todo" },
        { "> ZUMREL : @Todo : Error loading Hex file" } };
}

// The same lines for both boards, with one logged before them.
TaskLines after(const std::string& line, TaskLines lines)
{
    lines.firstBoard.insert(lines.firstBoard.begin(), line);
    lines.nextBoard.insert(lines.nextBoard.begin(), line);
    return lines;
}

TaskLines downloadFailed(const std::string& description)
{
    return after("> ZUMREL : Download Failed:  " + description, noFile());
}

// The hand-over to the bootloader or the loader start failed.
TaskLines uploadFailed()
{
    return { { "> ZUMREL : doUpload terminated with errors" },
        { "> ZUMREL : DoUpload terminated with error" } };
}

TaskLines loaderRefused(const std::string& result)
{
    return after("> ZUMREL : Upload failed => reason " + result, uploadFailed());
}

// The downloads' file name: "zumrel-firmware-", six characters and ".hex".
constexpr std::size_t DOWNLOAD_NAME_LENGTH = 26;

// A folder in the rig's downloads folder whose downloads' paths take `pathBytes` bytes.
std::string folderForDownloadPathsOf(const e2e::UpgradeRig& rig, std::size_t pathBytes)
{
    const std::string downloads = rig.downloadsFolder().string();
    const std::size_t fixed = downloads.size() + 1 + 1 + DOWNLOAD_NAME_LENGTH; // two '/'
    if (fixed >= pathBytes) {
        ADD_FAILURE() << "the temporary folder is too long for this test";
        return downloads;
    }
    const std::string folder = downloads + "/" + std::string(pathBytes - fixed, 'd');
    std::filesystem::create_directories(folder);
    return folder;
}

// The failing board's download goes to a folder one byte too long for the loader.
void downloadIntoAFolderTooLongForTheLoader(e2e::UpgradeRig& rig)
{
    const std::string folder
        = folderForDownloadPathsOf(rig, LOADER_MAX_FILE_URL_LENGTH - std::strlen("file://") + 1);
    // Both tasks log their first line on the main thread before the download starts.
    rig.log.watcher = [&rig, folder](std::string_view line) {
        if ((line == "> ZUMREL : Calling File loader..."
                || line == "> ZUMREL : Getting File for next device")
            && rig.engine->runState().selectedDeviceId() == rig.idOf("FAIL"))
            qputenv("TMPDIR", QByteArray::fromStdString(folder));
    };
}

struct FailureCase {
    const char* name;
    // Breaks the board that is to fail (its serial is "FAIL") before the table is shown.
    std::function<void(e2e::UpgradeRig&, e2e::RigBoard&, webservice::LocalWebService&)> fault;
    Alert alert;
    // The loader's result for Alert::UploadError, the description for Alert::Download.
    std::string alertText;
    // The first board's row afterwards (its selection is cleared where the row is kept);
    // 0 where a rescan empties the list.
    std::uint32_t firstBoardRow;
    bool firstBoardRescans; // at once, without waiting for an alert's OK
    bool nextBoardRescans;
    TaskLines lines;
};

std::ostream& operator<<(std::ostream& out, const FailureCase& c)
{
    return out << c.name;
}

bool alertShown(UpgradeRunState& state, Alert alert)
{
    switch (alert) {
    case Alert::None:
        return !state.downloadErrorShowModal() && !state.uploadErrorShowModal()
            && !state.portBusyError() && !state.halfkayModeFailed() && !state.halfkayModeDetected();
    case Alert::Download: return state.downloadErrorShowModal();
    case Alert::UploadError: return state.uploadErrorShowModal();
    case Alert::PortBusy: return state.portBusyError();
    case Alert::HalfkayFailed: return state.halfkayModeFailed();
    case Alert::HalfkayDetected: return state.halfkayModeDetected();
    }
    return false;
}

// Without a file the board is never reached.
bool noFileObtained(const FailureCase& c)
{
    return c.alert == Alert::Download || c.alert == Alert::None;
}

const std::string TOO_LARGE = "The firmware file is larger than 64 MiB";
const std::string PATH_TOO_LONG = "The temporary file's path is longer than 248 bytes";
const std::string NOT_SECURE
    = "A secure connection (https) is required to download the firmware file";
const std::string DROPPED = "Connection closed"; // the platform's text

const FailureCase failureCases[] = {
    { "DownloadDropped",
        [](auto&, auto& board, auto& web) { web.serveFile(board.filePath, Answer::dropped()); },
        Alert::Download, DROPPED, 0, true, false, downloadFailed(DROPPED) },
    { "FirmwareFileThatNeverEnds",
        [](auto&, auto& board, auto& web) { web.serveFile(board.filePath, Answer::endlessBody()); },
        Alert::Download, TOO_LARGE, 0, true, false, downloadFailed(TOO_LARGE) },
    { "TemporaryFolderTooLongForTheLoader",
        [](auto& rig, auto&, auto&) { downloadIntoAFolderTooLongForTheLoader(rig); },
        Alert::Download, PATH_TOO_LONG, 0, true, false, downloadFailed(PATH_TOO_LONG) },
    { "PlainHttpFromAnotherHost",
        [](auto&, auto& board, auto&) {
            board.descriptor["serverURL"] = "http://firmware.invalid";
        },
        Alert::Download, NOT_SECURE, 0, true, false, downloadFailed(NOT_SECURE) },
    { "UrlWithABlank",
        [](auto&, auto& board, auto&) { board.descriptor["serverFile"] = "FAIL firmware.hex"; },
        Alert::None, "", 0, true, false, noFile() },
    { "ErrorPageInsteadOfTheFile",
        [](auto&, auto& board, auto& web) {
            web.serveFile(board.filePath, Answer::errorPage(404));
        },
        Alert::UploadError, "Error: Could not read file", LOAD_STATUS_PROGRAMMING, false, true,
        loaderRefused("Error: Could not read file") },
    { "PortHeldByAnotherProgram",
        [](auto&, auto& board, auto&) { board.board->holdPortByOtherProgram(true); },
        Alert::PortBusy, "", LOAD_STATUS_CHECKING_DEVICE, false, true, uploadFailed() },
    { "LineSettingsRefused",
        [](auto&, auto& board, auto&) { board.board->refuseLineSettings("Invalid argument"); },
        Alert::HalfkayFailed, "", LOAD_STATUS_PROGRAMMING, false, true, uploadFailed() },
    { "BoardNeverReachesItsBootloader",
        [](auto&, auto& board, auto&) { board.board->neverEnterBootloader(true); },
        Alert::UploadError, "Error - Could not open Teensy", LOAD_STATUS_PROGRAMMING, false, true,
        loaderRefused("Error - Could not open Teensy") },
};

class UpgradeFailure : public e2e::RigTest,
                       public ::testing::WithParamInterface<FailureCase> {
protected:
    // Waits for the sequence to have stopped with the case's outcome, then for anything
    // it started; returns the descriptor queries made since `queriesBefore`.
    std::size_t settle(std::size_t queriesBefore)
    {
        const FailureCase& c = GetParam();
        EXPECT_TRUE(rig->waitFor([&] {
            return rig->idle() && alertShown(rig->engine->runState(), c.alert)
                && (c.alert != Alert::None || invalidUrlPrinted());
        }));
        support::processEventsUntil([] { return false; }, 150);
        return web().descriptorQueries().size() - queriesBefore;
    }

    bool invalidUrlPrinted() const
    {
        for (const auto& text : rig->recorder.outText())
            if (text.rfind("\"Invalid URL : .", 0) == 0)
                return true;
        return false;
    }

    void expectAlert()
    {
        const FailureCase& c = GetParam();
        auto& state = rig->engine->runState();
        EXPECT_TRUE(rig->idle());
        EXPECT_TRUE(alertShown(state, c.alert));
        if (c.alert == Alert::UploadError) {
            EXPECT_EQ(state.uploadErrorText().toStdString(), c.alertText);
        }
        if (c.alert == Alert::Download) {
            EXPECT_EQ(state.downloadErrorText().toStdString(), c.alertText);
        }
        if (c.alert == Alert::HalfkayFailed) {
            EXPECT_EQ(rig->engine->serialPortMgr().errorText(), "Invalid argument");
        }
    }

    // The lines stand one right after the other in the log.
    void expectLogged(const std::vector<std::string>& expected)
    {
        const auto log = rig->recorder.logLines();
        EXPECT_NE(std::search(log.begin(), log.end(), expected.begin(), expected.end()), log.end())
            << ::testing::PrintToString(expected);
    }

    // Without a file the failing board is left as it was; a file once obtained is kept.
    void expectBoardAndFiles(const e2e::RigBoard& failing,
        const std::vector<std::uint8_t>& flashBefore, std::size_t filesBefore)
    {
        const bool noFile = noFileObtained(GetParam());
        if (noFile) {
            EXPECT_EQ(failing.board->bootloaderRequests(), 0);
            EXPECT_EQ(failing.board->state(), sim::SimulatedBoard::State::Running);
            EXPECT_EQ(failing.board->halfkay().flash(), flashBefore);
        }
        EXPECT_EQ(rig->downloadedFiles().size(), filesBefore + (noFile ? 0 : 1));
    }
};

TEST_P(UpgradeFailure, OfTheFirstBoard)
{
    const FailureCase& c = GetParam();
    auto& failing = rig->addBoard("FAIL", "TEENSY40", 100);
    rig->addBoard("2222", "TEENSY40", 100);
    c.fault(*rig, failing, web());
    rig->publishDescriptors();
    ASSERT_TRUE(rig->show());
    const QUuid failingId = rig->idOf("FAIL");
    const std::size_t queries = web().descriptorQueries().size();
    const auto flashBefore = failing.board->halfkay().flash();

    rig->upload("FAIL");
    const std::size_t rescans = settle(queries);

    expectAlert();
    expectLogged(c.lines.firstBoard);
    expectBoardAndFiles(failing, flashBefore, 0);
    EXPECT_EQ(rescans, c.firstBoardRescans ? 1u : 0u);
    if (!c.firstBoardRescans) {
        EXPECT_TRUE(rig->engine->runState().selectedDeviceId().isNull());
        EXPECT_EQ(rig->rowStatus("FAIL"), c.firstBoardRow);
        EXPECT_EQ(rig->idOf("FAIL"), failingId); // the list is the one the run started on
    }
    EXPECT_EQ(rig->boards()[1].board->bootloaderRequests(), 0); // the sequence went no further
}

TEST_P(UpgradeFailure, OfANextBoard)
{
    const FailureCase& c = GetParam();
    auto& first = rig->addBoard("1111", "TEENSY2PP", 250);
    auto& failing = rig->addBoard("FAIL", "TEENSY40", 100);
    c.fault(*rig, failing, web());
    rig->publishDescriptors();
    ASSERT_TRUE(rig->show());
    const QUuid failingId = rig->idOf("FAIL");
    const std::size_t queries = web().descriptorQueries().size();
    const auto flashBefore = failing.board->halfkay().flash();

    rig->upload("1111");
    const std::size_t rescans = settle(queries);

    expectAlert();
    expectLogged(c.lines.nextBoard);
    expectBoardAndFiles(failing, flashBefore, 1);
    EXPECT_TRUE(rig->flashHoldsImage(first));
    EXPECT_EQ(rescans, c.nextBoardRescans ? 1u : 0u);
    EXPECT_EQ(rig->engine->runState().selectedDeviceId(), failingId); // the selection stays
}

INSTANTIATE_TEST_SUITE_P(, UpgradeFailure, ::testing::ValuesIn(failureCases),
                         [](const auto& test) { return std::string(test.param.name); });

// How a run ends: a programming error, an absent next board, a board left waiting, and
// the OK of each alert.
using SequenceEnd = e2e::RigTest;

TEST_F(SequenceEnd, AProgramErrorShowsInTheRowAndLeavesTheFailedBoardSelected)
{
    auto& failing = rig->addBoard("1111", "TEENSY40", 100);
    rig->addBoard("2222", "TEENSY40", 100);
    rig->publishDescriptors();
    ASSERT_TRUE(rig->show());
    failing.board->halfkay().refuseReports(sim::HalfkayBoard::FOREVER);

    rig->upload("1111");
    ASSERT_TRUE(rig->waitFor([&] { return rig->rowStatus("1111") == LOAD_STATUS_ERROR_WRITE; }));
    EXPECT_EQ(StatusManager::statusText(rig->rowStatus("1111")), "Program error");
    EXPECT_EQ(rig->engine->runState().selectedDeviceId(), rig->idOf("1111"));
    EXPECT_TRUE(rig->idle()); // the run is over: Refresh and Sync work again
    EXPECT_TRUE(alertShown(rig->engine->runState(), Alert::None));
    EXPECT_EQ(rig->boards()[1].board->bootloaderRequests(), 0);
}

TEST_F(SequenceEnd, ANextBoardWithoutItsSerialInterfaceIsSelectedAndNothingMore)
{
    rig->addBoard("1111", "TEENSY40", 700);
    auto& absent = rig->addBoard("2222", "TEENSY40", 100);
    rig->publishDescriptors();
    ASSERT_TRUE(rig->show());
    absent.board->unplug();

    rig->upload("1111");
    ASSERT_TRUE(rig->waitFor([&] { return rig->engine->runState().selectedDeviceId() == rig->idOf("2222"); }));
    support::processEventsUntil([] { return false; }, 100);
    EXPECT_EQ(rig->rowStatus("1111"), LOAD_STATUS_SUCCESS);
    EXPECT_TRUE(rig->idle());
    EXPECT_FALSE(rig->engine->runState().procedureComplete());
    EXPECT_EQ(absent.board->bootloaderRequests(), 0);
    const auto log = rig->recorder.logLines();
    EXPECT_EQ(log.back(), "> ZUMREL : Check if next device is alive...");

    // Once it is back, selecting it enables Upload Firmware and the sequence goes on.
    absent.board->plugIn();
    rig->engine->selectDeviceByUser(rig->idOf("1111"));
    rig->engine->selectDeviceByUser(rig->idOf("2222"));
    EXPECT_FALSE(rig->loading.isUploadButtonDisabled());
    rig->loading.setLoadingInProgress(true);
    ASSERT_TRUE(rig->waitFor([&] { return rig->engine->runState().procedureComplete(); }));
    EXPECT_TRUE(rig->flashHoldsImage(absent));
}

TEST_F(SequenceEnd, ABoardLeftWaitingInTheBootloaderIsNeverProgrammedInsteadOfTheSelectedOne)
{
    auto& selected = rig->addBoard("1111", "TEENSY40", 100);
    auto& waiting = rig->addBoard("2222", "TEENSY40", 100);
    rig->publishDescriptors();
    ASSERT_TRUE(rig->show());
    // The other board goes into its bootloader and ignores the reset's boot command.
    SerialPortManagement ports(rig->equipment.serialPorts(), rig->recorder.log);
    ASSERT_TRUE(ports.requestHalfkayMode(waiting.board->portName()));
    waiting.board->halfkay().refuseReports(sim::HalfkayBoard::FOREVER);
    const auto before = waiting.board->halfkay().flash();

    rig->upload("1111");
    ASSERT_TRUE(rig->waitFor([&] { return rig->engine->runState().halfkayModeDetected() && rig->idle(); }));
    EXPECT_EQ(waiting.board->halfkay().flash(), before);
    EXPECT_EQ(selected.board->bootloaderRequests(), 0);
    EXPECT_TRUE(rig->engine->runState().selectedDeviceId().isNull());
    const auto log = rig->recorder.logLines();
    EXPECT_NE(std::find(log.begin(), log.end(), "> ZUMREL : doUpload terminated with errors"), log.end());
    EXPECT_EQ(std::find(log.begin(), log.end(), "> ZUMREL : Entering setParameters...."), log.end());
}

TEST_F(SequenceEnd, AFileUrlOfTheLongestLengthTheLoaderTakesIsProgrammed)
{
    auto& board = rig->addBoard("1111", "TEENSY40", 100);
    rig->publishDescriptors();
    ASSERT_TRUE(rig->show());
    const std::string folder
        = folderForDownloadPathsOf(*rig, LOADER_MAX_FILE_URL_LENGTH - std::strlen("file://"));
    qputenv("TMPDIR", QByteArray::fromStdString(folder));

    rig->upload("1111");
    ASSERT_TRUE(rig->waitFor([&] { return rig->engine->runState().procedureComplete(); }));
    EXPECT_TRUE(rig->flashHoldsImage(board));
}

TEST_F(SequenceEnd, EveryAlertsOkLeavesTheWindowIdleBeforeItsRescan)
{
    rig->addBoard("1111", "TEENSY40", 100);
    rig->publishDescriptors();
    ASSERT_TRUE(rig->show());
    auto& engine = *rig->engine;
    auto& state = engine.runState();

    struct Ok {
        const char* name;
        std::function<void()> raise;
        std::function<void()> ok;
        std::function<bool()> flag;
    };
    const Ok oks[] = {
        {"upload error", [&] { state.setUploadErrorShowModal(true); },
         [&] { engine.acknowledgeUploadError(); }, [&] { return state.uploadErrorShowModal(); }},
        {"port busy", [&] { state.setPortBusyError(true); }, [&] { engine.acknowledgePortBusy(); },
         [&] { return state.portBusyError(); }},
        {"download error", [&] { state.setDownloadErrorShowModal(true); },
         [&] { engine.acknowledgeDownloadError(); }, [&] { return state.downloadErrorShowModal(); }},
        {"halfkay failed",
         [&] {
             state.setHalfkayModeFailed(true);
             engine.serialPortMgr().setErrorText("Device or resource busy");
         },
         [&] { engine.acknowledgeHalfkayModeFailed(); }, [&] { return state.halfkayModeFailed(); }},
    };
    for (const Ok& o : oks) {
        SCOPED_TRACE(o.name);
        o.raise();
        rig->loading.setIsUploadButtonDisabled(true);
        rig->loading.setActionButtonsDisabled(true);
        const std::size_t queries = web().descriptorQueries().size();
        bool idleAtQuery = false;
        const auto watch = QObject::connect(&engine.deviceManager(), &BootableDeviceManager::managedDevicesChanged,
                                            [&] { idleAtQuery = idleAtQuery || (rig->idle() && !o.flag() && engine.serialPortMgr().errorText().isEmpty()); });
        o.ok();
        EXPECT_FALSE(o.flag());
        EXPECT_TRUE(rig->idle());
        EXPECT_EQ(web().descriptorQueries().size(), queries); // the rescan starts afterwards
        ASSERT_TRUE(rig->waitFor([&] { return web().descriptorQueries().size() == queries + 1; }));
        EXPECT_TRUE(idleAtQuery);
        QObject::disconnect(watch);
        EXPECT_FALSE(o.flag()); // and it does not come back
    }

    // "Upgrade Procedure Complete": only its flag changes.
    state.setProcedureComplete(true);
    rig->loading.setActionButtonsDisabled(true);
    const std::size_t queries = web().descriptorQueries().size();
    engine.acknowledgeProcedureComplete();
    support::processEventsUntil([] { return false; }, 100);
    EXPECT_FALSE(state.procedureComplete());
    EXPECT_TRUE(rig->loading.actionButtonsDisabled());
    EXPECT_EQ(web().descriptorQueries().size(), queries);
}

} // namespace
