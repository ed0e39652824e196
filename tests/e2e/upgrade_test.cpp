// SPDX-License-Identifier: MIT
#include "tests/e2e/upgrade_rig.h"

#include <QDir>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <mutex>
#include <regex>

namespace {

// Runs whole upgrades of two and three simulated boards against a local web service and compares
// what comes out: flash contents, row statuses, log lines, pauses and completion reports. Both
// tests add boards, publish their descriptors, show the table, then start one upload on the first
// board and wait until the run state says the procedure is complete. The sequence moves on to the
// later boards by itself. Observers are attached before the upload, since they see nothing of what
// went before. GoogleTest takes ownership of the environment, which has to be registered before
// the tests run, hence the initialiser at namespace scope.
const auto* const environment = ::testing::AddGlobalTestEnvironment(
    new webservice::WebServiceEnvironment(webservice::BaseKind::LocalService));

using Sink = fakes::RecordedLine::Sink;

using Upgrade = e2e::RigTest;

// One upload call on 1111 has to carry all three boards through. While it runs, the test records
// log lines with virtual times and the state of the buttons; the results are checked once the
// procedure is complete.
TEST_F(Upgrade, ThreeBoardsOfThreeReportLayoutsGetEachTheirOwnFirmware)
{
    rig->addBoard("1111", "TEENSY2", 300);     // 130-byte reports
    rig->addBoard("2222", "TEENSY2PP", 0);     // 258-byte reports
    rig->addBoard("3333", "TEENSY40", 4500);   // 1088-byte reports
    // The descriptors cover the boards added so far, so this comes after the last addBoard and
    // before show, whose scan builds the table from them.
    rig->publishDescriptors();
    ASSERT_TRUE(rig->show());
    ASSERT_EQ(rig->engine->deviceManager().managedDevices().size(), 3);

    // Each line logged, with the virtual time it came at (the workers log too).
    struct TimedLines {
        // Guards lines while the watcher is installed, because worker threads append as well as
        // the main thread.
        std::mutex lock;
        std::vector<std::pair<double, std::string>> lines;
    };
    // Shared ownership: the watcher keeps its own reference to the record, so the record lives as
    // long as either the test or the callback holds it.
    const auto timed = std::make_shared<TimedLines>();
    rig->log.watcher = [timed, &clock = rig->clock](std::string_view text) {
        std::lock_guard lock(timed->lock);
        timed->lines.emplace_back(clock.now(), std::string(text));
    };
    // Whether Upload Firmware, and Refresh and Sync, are enabled after each publication
    // of the busy flags.
    std::vector<bool> buttonsEnabled;
    // The signal's value is ignored and the model is read afresh, so one lambda serves three
    // signals with different meanings.
    const auto follow = [&](bool) {
        // False stands for both groups disabled at once; one enabled group is enough for true.
        buttonsEnabled.push_back(
            !rig->loading.isUploadButtonDisabled() || !rig->loading.actionButtonsDisabled());
    };
    QObject::connect(&rig->loading, &SharedDeviceListModel::isUploadButtonDisabledChanged, follow);
    QObject::connect(&rig->loading, &SharedDeviceListModel::actionButtonsDisabledChanged, follow);
    QObject::connect(&rig->loading, &SharedDeviceListModel::loadingInProgressChanged, follow);

    // Taken right before the upload, as the first board has no "Getting File for next device" line
    // to mark the start of its task.
    const double start = rig->clock.now();
    rig->upload("1111");
    ASSERT_TRUE(rig->waitFor([&] { return rig->engine->runState().procedureComplete(); }));
    // Detached before the lines are read, since the loop below goes through them without taking
    // the lock.
    rig->log.watcher = nullptr;

    // Once Upload Firmware has disabled the buttons, they stay so over all three boards,
    // the next ones included, until the end of the sequence enables Refresh and Sync.
    const auto disabled = std::find(buttonsEnabled.begin(), buttonsEnabled.end(), false);
    // Without a false entry the iterator would be the end, and the count below would say nothing
    // about the run.
    ASSERT_NE(disabled, buttonsEnabled.end());
    // Entries from before the first false are left out. One true from there on, together with a
    // true last entry, means the shape false, ..., false, true; a button enabled briefly between
    // two boards would add a second true.
    EXPECT_EQ(std::count(disabled, buttonsEnabled.end(), true), 1);
    EXPECT_TRUE(buttonsEnabled.back());

    // Each board's task pauses 100 ms after it writes 2 and before its download starts.
    std::vector<double> beforeDownload;
    // Moves to each later board's start as its line is met. With a start at 2.0 and the URL line
    // at 2.1, the pause recorded is 0.1.
    double taskStart = start;
    for (const auto& [time, text] : timed->lines) {
        if (text == "> ZUMREL : Getting File for next device")
            taskStart = time;
        if (text.rfind("> ZUMREL : URL Temp = ", 0) == 0)
            beforeDownload.push_back(time - taskStart);
    }
    // One URL line per board; fewer would let the loop below pass without having checked them all.
    ASSERT_EQ(beforeDownload.size(), 3u);
    for (const double pause : beforeDownload)
        EXPECT_NEAR(pause, 0.1, 1e-9);

    for (const auto& entry : rig->boards()) {
        EXPECT_TRUE(rig->flashHoldsImage(entry)) << entry.board->serialNumber();
        EXPECT_EQ(entry.board->state(), sim::SimulatedBoard::State::Running);
        EXPECT_EQ(rig->rowStatus(entry.board->serialNumber()), LOAD_STATUS_SUCCESS);
    }
    EXPECT_TRUE(rig->idle());
    EXPECT_TRUE(rig->engine->runState().selectedDeviceId().isNull());
    const auto logLines = rig->recorder.logLines();
    ASSERT_FALSE(logLines.empty());
    EXPECT_EQ(logLines.back(), "> ZUMREL : End of loading Sequence");

    // The setup delays are paused in full, after the board they follow.
    const auto sleeps = rig->clock.sleeps();
    // The first board's 300 ms appear as 0.3 seconds. The last board's 4500 ms must not appear,
    // since no board follows it.
    EXPECT_NE(std::find(sleeps.begin(), sleeps.end(), 0.3), sleeps.end());
    EXPECT_EQ(std::find(sleeps.begin(), sleeps.end(), 4.5), sleeps.end()); // the last board's

    // The reports may still be under way when the procedure is complete, so they are waited for
    // before being indexed.
    ASSERT_TRUE(rig->waitFor([&] { return web().completionReports().size() == 3; }));
    const auto reports = web().completionReports();
    const char* serials[] = {"1111", "2222", "3333"};
    for (std::size_t i = 0; i < 3; ++i) {
        // Compared as an ordered list of pairs: a missing, extra or reordered field fails, and so
        // does a report sent out of board order.
        const std::vector<std::pair<std::string, std::string>> fields = {
            {"TOKEN", "account-key"},
            {"DEVICE_SERIAL_NUMBER", serials[i]},
            {"DEVICE_FIRMWARE_NAME", std::string("fw-") + serials[i]},
            {"DEVICE_FIRMWARE_VERSION", "2.0"}};
        EXPECT_EQ(reports[i].formFields(), fields);
    }
    for (const auto& device : rig->engine->deviceManager().managedDevices())
        EXPECT_EQ(device.currentVersion, "2.0");
}

// Everything the system log and the console show of a two-board upgrade, line by line,
// and each row's statuses as the table shows them.
TEST_F(Upgrade, TranscriptOfATwoBoardUpgrade)
{
    rig->dispatch.joinWorkers = true; // the worker's lines land at one known point
    rig->fileDelayMs = 40;            // a tick comes while each download runs
    rig->addBoard("5550001", "TEENSY40", 1200);
    rig->addBoard("5550002", "TEENSY2PP", 700);
    rig->publishDescriptors();
    ASSERT_TRUE(rig->show());
    // Drops the lines of the initial scan, so that the transcript starts with the upload.
    rig->recorder.clear();
    std::map<std::string, std::vector<std::uint32_t>> rows;
    // Connected after show, so the first list seen is one published by the run.
    QObject::connect(&rig->engine->deviceManager(), &BootableDeviceManager::managedDevicesChanged,
                     [&](const QList<BootableDevice>& devices) {
                         for (const auto& d : devices) {
                             auto& seen = rows[d.portSerialNumber];
                             // Rebooting is passed over and a repeated status is stored once: 2,
                             // 2, 4, 5, rebooting, 7 becomes 2, 4, 5, 7. A status that returns
                             // after a different one would be stored again.
                             if (d.status != LOAD_STATUS_REBOOTING
                                 && (seen.empty() || seen.back() != d.status))
                                 seen.push_back(d.status);
                         }
                     });

    rig->upload("5550001");
    ASSERT_TRUE(rig->waitFor([&] { return rig->engine->runState().procedureComplete(); }));

    using enum fakes::RecordedLine::Sink;
    // The port names are the serial number followed by 1. The two boards differ in how the
    // download is announced and in the line that ends doUpload. The first board's 1200 ms are
    // slept before the second starts; the second's 700 ms leave no line, as the sequence ends
    // there.
    const std::vector<fakes::RecordedLine> expected = {
        {Log, "> ZUMREL : Calling File loader..."},
        {Log, "> ZUMREL : Acknowledged Status value = 2"},
        {Log, "> ZUMREL : URL Temp = <download>"},
        {Log, "> ZUMREL : File Download complete"},
        {Log, "> ZUMREL : File loader terminated"},
        {Log, "> ZUMREL : Starting Upload procedure..."},
        {Log, "> ZUMREL : Check presence of a device in halfkay mode"},
        {Log, "> ZUMREL : Resettor did not detect device in halfkay mode (OK)"},
        {Log, "> ZUMREL : Checking serial port availablity for port : /dev/cu.usbmodem55500011"},
        {Log, "> ZUMREL Serial port opened succesfully"},
        {Log, "> ZUMREL : Serial port is fully available!"},
        {Log, "> ZUMREL : Attempting to open serial port /dev/cu.usbmodem55500011"},
        {Log, "> ZUMREL : Serial port /dev/cu.usbmodem55500011 open success!"},
        {Log, "> ZUMREL : Halfkay mode request Sent on port /dev/cu.usbmodem55500011"},
        {Log, "> ZUMREL : Entering setParameters...."},
        {Log, "> ZUMREL : Status set to LOAD_STATUS_IMPORT_FILE"},
        {Log, "> ZUMREL : read_intel_hex(Filename = <download>\n"},
        {Log, "> ZUMREL : Number of bytes read : 3500\n"},
        {Log, "> ZUMREL : Attempt to open HID device"},
        {Log, "> ZUMREL : Fetching the First Teensy in Halfkay mode : VID:0x16C0 / PID:0x0478"},
        {Log, "> ZUMREL : Device Open successfull!"},
        {Log, "> ZUMREL : Teensy reference found!"},
        {Log, "> ZUMREL : Teensy HID device open successful after 0 loops"},
        {Log, "> ZUMREL : Start programming....: Status = LOAD_STATUS_PROGRAMMING"},
        {Log, "> ZUMREL : Send BOOT Snippet to device...."},
        {Log, "> ZUMREL : Teensy closed"},
        {Log, "> ZUMREL : Reboot successful!"},
        {Log, "> ZUMREL : doUpload terminated successfully"},
        {Log, "> ZUMREL : Programming sucessful : Rebooting...."},
        {Log, "> ZUMREL : Status = LOAD_STATUS_SUCCESS!"},
        {Log, "> ZUMREL : Acknowledged Status value = 7"},
        {Out, "\">Next Device serial number is : \" \"5550002\"\n"},
        {Log, "> ZUMREL : Sleeping for 1200 milliseconds"},
        {Log, "> ZUMREL : Check if next device is alive..."},
        {Log, "> ZUMREL : Getting File for next device"},
        {Log, "> ZUMREL : Acknowledged Status value = 2"},
        {Log, "> ZUMREL : URL Temp = <download>"},
        {Log, "> ZUMREL : File Download complete"},
        {Log, "> ZUMREL : doUpload Next Device"},
        {Log, "> ZUMREL : Starting Upload procedure..."},
        {Log, "> ZUMREL : Check presence of a device in halfkay mode"},
        {Log, "> ZUMREL : Resettor did not detect device in halfkay mode (OK)"},
        {Log, "> ZUMREL : Checking serial port availablity for port : /dev/cu.usbmodem55500021"},
        {Log, "> ZUMREL Serial port opened succesfully"},
        {Log, "> ZUMREL : Serial port is fully available!"},
        {Log, "> ZUMREL : Attempting to open serial port /dev/cu.usbmodem55500021"},
        {Log, "> ZUMREL : Serial port /dev/cu.usbmodem55500021 open success!"},
        {Log, "> ZUMREL : Halfkay mode request Sent on port /dev/cu.usbmodem55500021"},
        {Log, "> ZUMREL : Entering setParameters...."},
        {Log, "> ZUMREL : Status set to LOAD_STATUS_IMPORT_FILE"},
        {Log, "> ZUMREL : read_intel_hex(Filename = <download>\n"},
        {Log, "> ZUMREL : Number of bytes read : 3500\n"},
        {Log, "> ZUMREL : Attempt to open HID device"},
        {Log, "> ZUMREL : Fetching the First Teensy in Halfkay mode : VID:0x16C0 / PID:0x0478"},
        {Log, "> ZUMREL : Device Open successfull!"},
        {Log, "> ZUMREL : Teensy reference found!"},
        {Log, "> ZUMREL : Teensy HID device open successful after 0 loops"},
        {Log, "> ZUMREL : Start programming....: Status = LOAD_STATUS_PROGRAMMING"},
        {Log, "> ZUMREL : Send BOOT Snippet to device...."},
        {Log, "> ZUMREL : Teensy closed"},
        {Log, "> ZUMREL : Reboot successful!"},
        {Log, "> ZUMREL : doUpload terminated with no errors detected"},
        {Log, "> ZUMREL : Programming sucessful : Rebooting...."},
        {Log, "> ZUMREL : Status = LOAD_STATUS_SUCCESS!"},
        {Log, "> ZUMREL : Acknowledged Status value = 7"},
        {Log, "> ZUMREL : End of loading Sequence"},
    };
    // Download paths differ from run to run, in a temporary folder whose name may hold
    // anything (a blank, a dot). Whether a tick comes between the end of the task and
    // the worker's 6 and 7 reaching the main thread is up to the event loop, so an
    // acknowledged 5 or 6 may stand between them or not.
    const std::string folder = std::regex_replace(
        QDir::tempPath().toStdString(), std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)");
    // The folder is escaped first, so /tmp/a.b is matched as /tmp/a\.b and its dot stands for a
    // dot alone.
    const std::regex download(folder + R"(/zumrel-firmware-\w+\.hex)");
    std::vector<fakes::RecordedLine> seen;
    for (auto line : rig->recorder.all()) {
        // Works on a copy of the record. The path is replaced inside the line, so the text around
        // it is still compared.
        line.text = std::regex_replace(line.text, download, "<download>");
        if (line.text != "> ZUMREL : Acknowledged Status value = 5"
            && line.text != "> ZUMREL : Acknowledged Status value = 6")
            seen.push_back(line);
    }
    // Stops here on a different length, because the loop indexes seen by the positions of
    // expected.
    ASSERT_EQ(seen.size(), expected.size());
    // Compares text line by line first, so that a failure names the line; the comparison after it
    // takes the whole records, sink included.
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(seen[i].text, expected[i].text) << "line " << i;
    EXPECT_EQ(seen, expected);

    // 2 while the download runs, 4 and 5 from the hand-over, 7 from the worker.
    using Statuses = std::vector<std::uint32_t>;
    EXPECT_EQ(rows["5550001"], (Statuses{2, 4, 5, 7}));
    // Starts with 0 because this row is still idle in the lists published while the first board is
    // upgraded, whereas the first board already shows 2 in the first list recorded.
    EXPECT_EQ(rows["5550002"], (Statuses{0, 2, 4, 5, 7}));
}

} // namespace
