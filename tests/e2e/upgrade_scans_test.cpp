// SPDX-License-Identifier: MIT
// The device table's events other than the upgrade itself: the initial scan and rescans,
// MIDI setup changes, the selection and the status tick's acknowledgement.
#include "tests/e2e/upgrade_rig.h"

#include <gtest/gtest.h>

namespace {

using webservice::Answer;

class TableEvents : public e2e::RigTest {
protected:
    bool offline(const std::string& serial)
    {
        for (const auto& d : rig->engine->deviceManager().managedDevices())
            if (d.portSerialNumber == serial)
                return d.isOffline.value_or(false);
        return false;
    }
};

TEST_F(TableEvents, ABoardInItsBootloaderAtTheInitialScanRaisesTheAlertWhoseOkResetsIt)
{
    auto& waiting = rig->addBoard("1111", "TEENSY40", 100);
    rig->addBoard("2222", "TEENSY40", 100);
    rig->publishDescriptors();
    SerialPortManagement ports(rig->equipment.serialPorts(), rig->recorder.log);
    ASSERT_TRUE(ports.requestHalfkayMode(waiting.board->portName()));

    ASSERT_TRUE(rig->show());
    auto& state = rig->engine->runState();
    EXPECT_TRUE(state.halfkayModeDetected());
    EXPECT_EQ(rig->engine->deviceManager().managedDevices().size(), 2);

    // No MIDI change handler was registered: the other board going offline is not followed.
    const auto other = rig->midiSystem.deviceOf("2222");
    rig->midiSystem.setOffline(other, true);
    support::processEventsUntil([] { return false; }, 100);
    EXPECT_FALSE(offline("2222"));

    rig->engine->selectDeviceByUser(rig->idOf("2222"));
    ASSERT_FALSE(state.selectedDeviceId().isNull());
    rig->recorder.clear();
    rig->engine->resetHalfkayBoard();
    EXPECT_FALSE(state.halfkayModeDetected());
    EXPECT_TRUE(state.selectedDeviceId().isNull());
    EXPECT_TRUE(rig->idle());
    const std::vector<std::string> lines = rig->recorder.logLines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines.front(), "> ZUMREL : Resetting first Halfkay board found");
    EXPECT_EQ(lines.back(), "> ZUMREL : HalfKay reset sent");
    EXPECT_EQ(waiting.board->state(), sim::SimulatedBoard::State::Running);
    const std::size_t queries = web().descriptorQueries().size();
    ASSERT_TRUE(rig->waitFor([&] {
        return web().descriptorQueries().size() > queries
            && rig->engine->deviceManager().errorCode() == BootableDeviceManager::ERROR_CODE_NONE;
    }));
    EXPECT_FALSE(state.halfkayModeDetected());
}

TEST_F(TableEvents, MidiSetupChangesAreFollowedOnlyOnceTheInitialScanRegisteredTheHandler)
{
    rig->addBoard("1111", "TEENSY40", 100);
    rig->publishDescriptors();
    const auto device = rig->midiSystem.deviceOf("1111");
    rig->midi->start();
    rig->midiSystem.setOffline(device, true); // before the table: no handler yet
    support::processEventsUntil([] { return false; }, 50);

    ASSERT_TRUE(rig->show());
    EXPECT_TRUE(offline("1111")); // read by the build
    const QUuid id = rig->idOf("1111");
    rig->midiSystem.setOffline(device, false);
    ASSERT_TRUE(rig->waitFor([&] { return !offline("1111"); }));
    EXPECT_EQ(rig->idOf("1111"), id); // refreshed in place, not rebuilt

    // Only a setup change is followed; the other kinds of notification change nothing.
    rig->midiSystem.setProperties(device, platform::MidiDeviceProperties { "1111", 1 });
    using enum platform::MidiNotificationKind;
    for (const auto kind : { ObjectAdded, ObjectRemoved, PropertyChanged, ThruConnectionChanged,
             SerialPortOwnerChanged, IoError, Other })
        rig->engine->handleMIDINotification(kind, *rig->midi);
    EXPECT_FALSE(offline("1111"));
    rig->engine->handleMIDINotification(SetupChanged, *rig->midi);
    EXPECT_TRUE(offline("1111"));

    // The handler outlives the table and then does nothing.
    rig->engine.reset();
    rig->midiSystem.setOffline(device, true);
    support::processEventsUntil([] { return false; }, 50);
}

TEST_F(TableEvents, TwoScanRequestsInQuickSuccessionBothRunAndTheLastBuildWins)
{
    rig->addBoard("1111", "TEENSY40", 100);
    rig->addBoard("2222", "TEENSY40", 100);
    rig->publishDescriptors();
    ASSERT_TRUE(rig->show());

    auto slow = Answer::json(nlohmann::ordered_json::array({rig->boards()[0].descriptor}).dump());
    slow.delayMs = 150;
    web().setDescriptorAnswer(slow);
    const int seen = web().requestsSeen();
    rig->notificationManager.setNotificationReceived(true);
    rig->center.post(scanDevicesNotification());
    EXPECT_FALSE(rig->notificationManager.notificationReceived()); // the request is taken
    ASSERT_TRUE(rig->waitFor([&] { return web().requestsSeen() > seen; }));
    rig->publishDescriptors(); // the second query is answered at once, with both boards
    rig->center.post(scanDevicesNotification());

    ASSERT_TRUE(rig->waitFor([&] { return rig->engine->deviceManager().managedDevices().size() == 2; }));
    // The first scan's answer comes last, and its build decides.
    ASSERT_TRUE(rig->waitFor([&] { return rig->engine->deviceManager().managedDevices().size() == 1; }));
    EXPECT_EQ(web().descriptorQueries().size(), 3u);
}

// A scan answered while a run is under way: Refresh while the service is slow, then
// again once it answers at once, and Upload Firmware on the list the quicker answer
// built. The slow answer comes while the first board downloads or is being programmed,
// or while the next board, which the sequence selected itself, downloads.
enum class RunPhase { Download, Programming, NextBoardDownload };

class ScanAnsweredDuringARun : public e2e::RigTest, public ::testing::WithParamInterface<RunPhase> {
protected:
    bool logged(const std::string& line) const
    {
        const auto lines = rig->recorder.logLines();
        return std::count(lines.begin(), lines.end(), line) > 0;
    }
};

TEST_P(ScanAnsweredDuringARun, LeavesTheRunAsItWouldHaveBeenWithoutIt)
{
    const std::string deferred = "> ZUMREL : Upgrade in progress => device list build deferred";
    const RunPhase phase = GetParam();
    rig->holdFiles = phase == RunPhase::Download;
    auto& first = rig->addBoard("1111", "TEENSY40", 100);
    rig->holdFiles = phase == RunPhase::NextBoardDownload;
    auto& second = rig->addBoard("2222", "TEENSY2PP", 100);
    rig->publishDescriptors();
    ASSERT_TRUE(rig->show());
    auto& engine = *rig->engine;
    auto& state = engine.runState();

    auto slow = rig->descriptorAnswer();
    slow.held = true;
    web().setDescriptorAnswer(slow);
    rig->center.post(scanDevicesNotification());
    ASSERT_TRUE(rig->waitFor([&] { return web().descriptorQueries().size() == 2; }));
    rig->publishDescriptors();
    rig->center.post(scanDevicesNotification());
    ASSERT_TRUE(rig->waitFor([&] { return engine.deviceManager().managedDevices().size() == 2; }));
    const QUuid firstId = rig->idOf("1111");
    const QUuid secondId = rig->idOf("2222");

    int alertsRaised = 0;
    const auto count = [&](bool shown) { alertsRaised += shown ? 1 : 0; };
    QObject::connect(&state, &UpgradeRunState::halfkayModeDetectedChanged, count);
    QObject::connect(&state, &UpgradeRunState::uploadErrorShowModalChanged, count);
    QObject::connect(&state, &UpgradeRunState::downloadErrorShowModalChanged, count);
    QObject::connect(&state, &UpgradeRunState::portBusyErrorChanged, count);
    QObject::connect(&state, &UpgradeRunState::halfkayModeFailedChanged, count);

    rig->dispatch.holdWorkers = phase == RunPhase::Programming;
    rig->upload("1111");
    switch (phase) {
    case RunPhase::Download:
        ASSERT_TRUE(rig->waitFor([&] { return web().fileRequests().size() == 1; }));
        break;
    case RunPhase::Programming:
        ASSERT_TRUE(
            rig->waitFor([&] { return logged("> ZUMREL : doUpload terminated successfully"); }));
        break;
    case RunPhase::NextBoardDownload:
        ASSERT_TRUE(rig->waitFor([&] { return web().fileRequests().size() == 2; }));
        break;
    }
    web().release("/services/loaderInfo.php");
    // The answer has been handled: deferred, or a rebuild has given the boards new ids.
    ASSERT_TRUE(rig->waitFor([&] { return logged(deferred) || rig->idOf("1111") != firstId; }));
    EXPECT_TRUE(logged(deferred));
    EXPECT_EQ(rig->idOf("1111"), firstId);
    EXPECT_EQ(rig->idOf("2222"), secondId);
    EXPECT_EQ(state.selectedDeviceId(), phase == RunPhase::NextBoardDownload ? secondId : firstId);

    web().release();
    rig->dispatch.releaseWorkers();
    ASSERT_TRUE(rig->waitFor([&] { return state.procedureComplete() || rig->idle(); }));
    EXPECT_TRUE(state.procedureComplete());
    EXPECT_EQ(alertsRaised, 0);
    EXPECT_TRUE(rig->flashHoldsImage(first));
    EXPECT_TRUE(rig->flashHoldsImage(second));
    ASSERT_TRUE(rig->waitFor([&] { return web().completionReports().size() == 2; }));
    EXPECT_EQ(web().completionReports()[0].formFields()[1].second, "1111");
    EXPECT_EQ(web().completionReports()[1].formFields()[1].second, "2222");

    // After the run the next scan builds as usual.
    rig->center.post(scanDevicesNotification());
    ASSERT_TRUE(rig->waitFor([&] {
        const QUuid id = rig->idOf("1111");
        return !id.isNull() && id != firstId;
    }));
    const auto lines = rig->recorder.logLines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), deferred), 1);
}

INSTANTIATE_TEST_SUITE_P(, ScanAnsweredDuringARun,
    ::testing::Values(RunPhase::Download, RunPhase::Programming, RunPhase::NextBoardDownload),
    [](const auto& test) -> std::string {
        switch (test.param) {
        case RunPhase::Download:
            return "Download";
        case RunPhase::Programming:
            return "Programming";
        case RunPhase::NextBoardDownload:
            return "NextBoardDownload";
        }
        return "";
    });

TEST_F(TableEvents, TheSelectionEnablesUploadForAPresentBoardAndIsKeptDuringARun)
{
    rig->addBoard("1111", "TEENSY40", 100);
    rig->addBoard("2222", "TEENSY40", 100);
    auto& absent = rig->addBoard("3333", "TEENSY40", 100);
    rig->publishDescriptors();
    ASSERT_TRUE(rig->show());
    auto& engine = *rig->engine;
    absent.board->unplug();

    engine.selectDeviceByUser(rig->idOf("3333")); // not present: nothing changes
    EXPECT_TRUE(rig->loading.isUploadButtonDisabled());
    engine.selectDeviceByUser(rig->idOf("1111"));
    EXPECT_FALSE(rig->loading.isUploadButtonDisabled());
    engine.selectDeviceByUser(QUuid());
    EXPECT_FALSE(rig->loading.isUploadButtonDisabled()); // a change to none changes nothing

    // Upload Firmware with nothing selected: idle again, nothing started.
    rig->loading.setLoadingInProgress(true);
    EXPECT_TRUE(rig->idle());
    support::processEventsUntil([] { return false; }, 50);
    EXPECT_EQ(rig->boards()[0].board->bootloaderRequests(), 0);

    // During a run the user's selection is refused and the highlight comes back.
    rig->fileDelayMs = 0;
    engine.selectDeviceByUser(rig->idOf("1111"));
    rig->loading.setLoadingInProgress(true);
    int published = 0;
    QUuid lastPublished;
    QObject::connect(&engine.runState(), &UpgradeRunState::selectedDeviceIdChanged,
                     [&](const QUuid& id) { ++published; lastPublished = id; });
    engine.selectDeviceByUser(rig->idOf("2222"));
    EXPECT_EQ(published, 1);
    EXPECT_EQ(lastPublished, rig->idOf("1111"));
    EXPECT_TRUE(rig->loading.isUploadButtonDisabled());
    EXPECT_TRUE(rig->loading.actionButtonsDisabled());
    ASSERT_TRUE(rig->waitFor([&] { return rig->rowStatus("2222") == LOAD_STATUS_SUCCESS; }));
    EXPECT_EQ(rig->rowStatus("1111"), LOAD_STATUS_SUCCESS);
}

TEST_F(TableEvents, AFlaggedChangeIsAcknowledgedAndCopiedEvenWhenTheStatusIsUnchanged)
{
    rig->addBoard("1111", "TEENSY40", 100);
    rig->publishDescriptors();
    ASSERT_TRUE(rig->show());
    auto& engine = *rig->engine;
    engine.stopWatching(); // ticks by hand
    const QUuid id = rig->idOf("1111");

    setLoadStatus(LOAD_STATUS_IMPORT_FILE);
    engine.pollLoaderStatus(); // no board selected: only acknowledged
    EXPECT_EQ(rig->rowStatus("1111"), 0u);
    engine.selectDevice(id);
    rig->recorder.clear();
    engine.pollLoaderStatus(); // nothing new
    EXPECT_TRUE(rig->recorder.logLines().empty());

    engine.statusManager().setStatusChanged(true); // as an upgrade task does before a write
    engine.pollLoaderStatus();
    EXPECT_EQ(rig->recorder.logLines(),
              std::vector<std::string>{"> ZUMREL : Acknowledged Status value = 2"});
    EXPECT_EQ(rig->rowStatus("1111"), LOAD_STATUS_IMPORT_FILE);
    EXPECT_FALSE(engine.statusManager().statusChanged());
    setLoadStatus(LOAD_STATUS_IDLE);
}

} // namespace
