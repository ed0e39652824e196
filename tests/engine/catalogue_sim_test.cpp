// SPDX-License-Identifier: MIT
// Runs in the same program as catalogue_test.cpp, which sets up the local service.
#include "devices/serial_port_management.h"
#include "engine/bootable_device_manager.h"
#include "platform/linux/qt_dispatch.h"
#include "tests/engine/catalogue_rig.h"
#include "tests/fakes/recorders.h"
#include "tests/sim/sim_midi.h"
#include "tests/sim/simulated_equipment.h"
#include "tests/support/event_loop.h"
#include "tests/webservice/web_service_environment.h"

#include <gtest/gtest.h>

namespace {

using webservice::Answer;

// Runs the same manager over simulated boards and a simulated MIDI system, so that USB, serial
// port and MIDI states change together instead of being set one by one. Each test adds boards and
// MIDI devices, starts a MIDI client, loads the descriptors from the local service and only then
// builds the list. One test goes on to follow live offline changes through the client's change
// handler, the other sends a board into its bootloader first.
class CatalogueOverEquipment : public webservice::WebServiceTest {
protected:
    fakes::Recorder recorder;
    sim::SimulatedEquipment equipment;
    platform::linux_impl::QtDispatch dispatch;
    sim::SimMidiSystem midiSystem{dispatch};
    fakes::MemoryAccountKeyStore keys{dispatch};
    // Members are constructed in the order of declaration and destroyed in reverse, so the
    // equipment, recorder and keys must stay above the manager that is built from them.
    BootableDeviceManager manager{equipment.registry(), equipment.network(), recorder.console, keys};
};

// The answer order 3333, 9999, 1111, 2222 decides the list. 9999 has no board and drops out, which
// leaves 3333, 1111, 2222 although the boards were added in another order.
TEST_F(CatalogueOverEquipment, ListsTheBoardsWithTheirMidiStateAndFollowsItsChanges)
{
    equipment.addBoard({.serialNumber = "1111", .mcu = "TEENSY41"});
    equipment.addBoard({.serialNumber = "2222", .runningProduct = 0x0476});
    equipment.addBoard({.serialNumber = "3333"});
    const auto keysDevice = midiSystem.addDevice("Varnoth Keys", "1111");
    // A device without a serial number matches no board, and its presence must not disturb the
    // other matches.
    midiSystem.addDevice("A synth of someone else", std::nullopt);
    const auto padsDevice = midiSystem.addDevice("Varnoth Pads", "3333", true);
    auto midi = midiSystem.createClient("Varnoth_Firmware_loader", "V1.0", "Welo Electronic");
    ASSERT_EQ(midi->start(), std::nullopt);

    web().setDescriptorAnswer(Answer::json(rig::answer({"3333", "9999", "1111", "2222"})));
    ASSERT_TRUE(QCoro::waitFor(manager.loadDeviceDescriptors("key")));
    ASSERT_TRUE(manager.buildManagedDevices(*midi));

    auto list = manager.managedDevices();
    ASSERT_EQ(list.size(), 3);
    EXPECT_EQ(list[0].portSerialNumber, "3333");
    EXPECT_EQ(list[0].midiRef, padsDevice);
    EXPECT_EQ(list[0].deviceName, "Varnoth Pads");
    EXPECT_EQ(list[0].isOffline, true);
    EXPECT_EQ(list[1].portSerialNumber, "1111");
    EXPECT_EQ(list[1].midiRef, keysDevice);
    EXPECT_EQ(list[1].isOffline, false);
    EXPECT_EQ(list[2].portSerialNumber, "2222");
    EXPECT_EQ(list[2].USBProductId, 0x0476);
    EXPECT_FALSE(list[2].midiRef.has_value());

    // The MIDI change handler of the device table refreshes on setup changes.
    midi->setChangeHandler([&](platform::MidiNotificationKind kind, platform::MidiClient& client) {
        // Only a setup change leads to a refresh; other kinds of notification are passed over. The
        // refresh uses the client handed to the handler.
        if (kind == platform::MidiNotificationKind::SetupChanged)
            manager.refreshOfflineStates(client);
    });
    // The two devices change in opposite directions, so a refresh that gave every record the same
    // state could not pass.
    midiSystem.setOffline(keysDevice, true);
    midiSystem.setOffline(padsDevice, false);
    // Events are processed until both changes have reached the list. The fixed indexes hold
    // because a refresh keeps the order of the records.
    ASSERT_TRUE(support::processEventsUntil([&] {
        const auto now = manager.managedDevices();
        return now[1].isOffline == true && now[0].isOffline == false;
    }));
    EXPECT_EQ(manager.managedDevices()[0].id, list[0].id); // refreshed, not rebuilt
}

TEST_F(CatalogueOverEquipment, ABoardSentIntoItsBootloaderGivesErrorCodeTwo)
{
    equipment.addBoard({.serialNumber = "1111"});
    // Kept as a reference, so that state() below reads the simulated board itself after the
    // request and not an earlier copy.
    auto& waiting = equipment.addBoard({.serialNumber = "2222"});
    sim::attachMidiDevices(equipment, midiSystem);
    auto midi = midiSystem.createClient("Varnoth_Firmware_loader", "V1.0", "Welo Electronic");
    ASSERT_EQ(midi->start(), std::nullopt);
    SerialPortManagement ports(equipment.serialPorts(), recorder.log);
    // The board is sent into its bootloader over its serial port, and its state is checked before
    // the build, so the error code below has a known cause.
    ASSERT_TRUE(ports.requestHalfkayMode(waiting.portName()));
    ASSERT_EQ(waiting.state(), sim::SimulatedBoard::State::Bootloader);

    web().setDescriptorAnswer(Answer::json(rig::answer({"2222", "1111"})));
    ASSERT_TRUE(QCoro::waitFor(manager.loadDeviceDescriptors("key")));
    EXPECT_FALSE(manager.buildManagedDevices(*midi));
    EXPECT_EQ(manager.errorCode(), BootableDeviceManager::ERROR_CODE_HALFKAY_MODE);
    const auto list = manager.managedDevices();
    ASSERT_EQ(list.size(), 2);
    // The waiting board still matches its descriptor by serial number and gets a full record; only
    // its product id shows the bootloader.
    EXPECT_EQ(list[0].USBProductId, 0x0478);
    EXPECT_EQ(list[0].isOffline, true); // its MIDI device is gone while it waits
    // The reference is found although the device is offline, so a board in its bootloader keeps
    // its link to its MIDI device.
    EXPECT_EQ(list[0].midiRef, midiSystem.deviceOf("2222"));
    EXPECT_EQ(list[1].portSerialNumber, "1111");
    EXPECT_EQ(list[1].isOffline, false);
}

} // namespace
