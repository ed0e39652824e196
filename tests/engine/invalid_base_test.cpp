// SPDX-License-Identifier: MIT
// The service's base is no valid address, so no exchange can form its URL.
#include "engine/notification_center.h"
#include "engine/notification_manager.h"
#include "engine/shared_device_list_model.h"
#include "engine/upgrade_engine.h"
#include "tests/engine/catalogue_rig.h"
#include "tests/fakes/fake_hid.h"
#include "tests/fakes/fake_serial_ports.h"
#include "tests/fakes/virtual_clock.h"
#include "tests/webservice/web_service_environment.h"

#include <gtest/gtest.h>

namespace {

// Checks how the catalogue query, the initial scan, the completion report and the equipment sync
// end when no request can be made, because the space in the host makes the base an invalid URL.
// Each test builds its own rig, while the request count is read from the one service set up for
// the whole program. The expected count of 0 therefore also relies on the other tests here sending
// nothing.
const auto* const environment = ::testing::AddGlobalTestEnvironment(
    new webservice::WebServiceEnvironment(webservice::BaseKind::Fixed, "https://bad host"));

TEST(InvalidBase, TheQuerySendsNothingAndCountsAsNotAnswered)
{
    rig::Catalogue c;
    EXPECT_FALSE(c.load());
    EXPECT_FALSE(c.manager->isServerLoaded());
    // The failed query prints nothing; the return value and isServerLoaded() tell of it.
    EXPECT_TRUE(c.recorder.all().empty());
    EXPECT_EQ(webservice::WebServiceEnvironment::service().requestsSeen(), 0);

    // With a board plugged in, the refusal below cannot be put down to an empty registry.
    c.registry.plug("1-1", rig::board("A"));
    EXPECT_FALSE(c.manager->buildManagedDevices(c.midi));
    EXPECT_EQ(c.manager->errorCode(), BootableDeviceManager::ERROR_CODE_SERVER_NOT_LOADED);
}

TEST(InvalidBase, TheInitialScanSendsNothingAndStillFollowsMidiSetupChanges)
{
    rig::Catalogue c;
    c.midi.start();
    fakes::VirtualClock clock;
    fakes::FakeSerialPorts ports;
    fakes::FakeHidBus hid;
    fakes::FakeMidiSystem midiSystem;
    platform::Platform platform { clock, c.recorder.log, c.recorder.console, c.dispatch, c.registry,
        c.network, ports, midiSystem, c.keys, hid };
    NotificationCenter center;
    NotificationManager notifications;
    SharedDeviceListModel loading;
    // Declared last, so it is destroyed before the fakes and models it was given.
    UpgradeEngine engine(platform, center, notifications, c.midi, loading);

    QCoro::waitFor(engine.refreshDeviceList());
    EXPECT_FALSE(c.midi.hasChangeHandler()); // a rescan never registers it
    QCoro::waitFor(engine.initialScan());
    EXPECT_TRUE(c.midi.hasChangeHandler());
    EXPECT_EQ(webservice::WebServiceEnvironment::service().requestsSeen(), 0);

    // A setup change builds the empty list, which stays empty: no answer was received.
    c.registry.plug("1-1", rig::board("A"));
    c.midi.notify(platform::MidiNotificationKind::SetupChanged);
    EXPECT_EQ(
        engine.deviceManager().errorCode(), BootableDeviceManager::ERROR_CODE_SERVER_NOT_LOADED);
    EXPECT_TRUE(engine.deviceManager().managedDevices().isEmpty());
}

TEST(InvalidBase, TheCompletionReportStillMarksTheRowSilently)
{
    rig::Catalogue c;
    BootableDevice row;
    row.firmwareVersion = "3.0.0";
    // The query cannot supply a row here, so one is put in directly. Its firmwareVersion is what
    // currentVersion must become, although no report can leave.
    c.manager->setManagedDevices({row});
    QCoro::waitFor(c.manager->sendUploadComplete(row.id));
    EXPECT_EQ(c.manager->managedDevices()[0].currentVersion, "3.0.0");
    EXPECT_TRUE(c.recorder.all().empty());
}

TEST(InvalidBase, TheSyncSaysTheUrlIsNotSet)
{
    rig::Catalogue c;
    DeviceExplorer& explorer = c.manager->deviceExplorer();
    EXPECT_FALSE(QCoro::waitFor(explorer.sendConfiguration("key")));
    EXPECT_EQ(explorer.lastError(), "URL not set");
    EXPECT_EQ(webservice::WebServiceEnvironment::service().requestsSeen(), 0);
}

} // namespace
