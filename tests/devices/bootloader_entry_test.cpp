// SPDX-License-Identifier: MIT
// DeviceExplorer and SerialPortManagement against the simulated equipment: a board is
// found, checked, asked into its bootloader and comes back after its boot.
#include "devices/device_explorer.h"
#include "devices/serial_port_management.h"
#include "tests/fakes/recorders.h"
#include "tests/fakes/virtual_clock.h"
#include "tests/sim/simulated_equipment.h"

#include <gtest/gtest.h>

using sim::SimulatedBoard;

namespace {

// Runs the explorer and the port management against one simulated set of equipment, so that a
// change on a board shows in the USB list, the network interfaces, the HID bus and the serial
// ports together. A test adds boards, scans to catalogue one, checks its port and then sends the
// bootloader request. The explorer's list changes only with a scan, while the liveness check and
// the HID lookup show the present state at once. A new Desk gives each test, and each fault case,
// its own clock, boards and recorder.
struct Desk {
    fakes::VirtualClock clock;
    sim::SimulatedEquipment equipment{&clock};
    fakes::Recorder recorder;
    // Members are made in the order they are declared, so the clock, equipment and recorder must
    // stand above the two objects built from them.
    DeviceExplorer explorer{equipment.registry(), equipment.network(), recorder.console};
    SerialPortManagement ports{equipment.serialPorts(), recorder.log};

    // Scans first because the lookup reads the last scan only. A serial number that is not listed
    // gives an empty record, and the device then carries zero ids.
    BootableDevice catalogued(const std::string& serial)
    {
        explorer.scanUSBDevices();
        const DeviceInfo info = explorer.deviceForSerialNumber(serial);
        BootableDevice device;
        device.portSerialNumber = serial;
        device.USBVendorId = info.USBvendorId;
        device.USBProductId = info.USBproductId;
        device.USBBCDDevice = info.USBbcdDevice;
        return device;
    }

    // What the upgrade of one board does before it starts the loader.
    bool enterBootloader(const std::string& serial)
    {
        const BootableDevice device = catalogued(serial);
        // The port name is the serial number with a "1" after it: "1234567" gives
        // "/dev/cu.usbmodem12345671".
        const std::string port = "/dev/cu.usbmodem" + serial + "1";
        // The request goes out only when the check passes; a refused check ends here and leaves
        // the board as it is.
        return ports.checkPortAvailability(device, port) && ports.requestHalfkayMode(port);
    }

    bool halfkayOnBus()
    {
        // Asks the bus itself rather than the explorer, so the answer needs no scan.
        return equipment.hidBus().findFirst(0x16C0, 0x0478).status
            == platform::HidBus::LookupStatus::Found;
    }

    // A failed ASSERT leaves only this helper, not the test that called it, so callers check the
    // board's state afterwards.
    void sendBootCommand(SimulatedBoard& board)
    {
        auto lookup = equipment.hidBus().findFirst(0x16C0, 0x0478);
        ASSERT_EQ(lookup.status, platform::HidBus::LookupStatus::Found);
        std::string error;
        ASSERT_TRUE(lookup.device->open(error)) << error;
        // The report has the full length the board expects: three bytes of 0xFF, the rest zero.
        std::vector<std::uint8_t> boot(board.halfkay().reportLength(), 0);
        boot[0] = boot[1] = boot[2] = 0xFF;
        ASSERT_TRUE(lookup.device->writeOutputReport(boot.data(), boot.size(), error)) << error;
        lookup.device->close();
    }
};

} // namespace

TEST(BootloaderEntry, RunningBoardMovesIntoItsBootloaderAndBackAfterItsBoot)
{
    Desk desk;
    // The reference is used after the second addBoard, so the equipment must keep its boards in
    // place as it grows.
    auto& keys = desk.equipment.addBoard({.serialNumber = "1234567"});
    desk.equipment.addBoard({.serialNumber = "7654321", .runningProduct = 0x0489,
                             .runningRelease = 0x0281, .mcu = "TEENSY36"});
    std::vector<SimulatedBoard::State> seen;
    desk.equipment.onStateChange([&](SimulatedBoard&, SimulatedBoard::State s) { seen.push_back(s); });

    desk.explorer.scanUSBDevices();
    // ASSERT rather than EXPECT, because the next line indexes the list.
    ASSERT_EQ(desk.explorer.devices().size(), 2);
    EXPECT_EQ(desk.explorer.devices()[0].serialNumber, "1234567");
    EXPECT_TRUE(desk.explorer.isDeviceAlive("1234567"));
    EXPECT_FALSE(desk.explorer.isHalfkayDevicePresent());
    EXPECT_FALSE(desk.halfkayOnBus());

    ASSERT_TRUE(desk.enterBootloader("1234567"));
    EXPECT_EQ(keys.state(), SimulatedBoard::State::Bootloader);
    EXPECT_EQ(desk.equipment.serialPorts().openPorts(), 0);
    // The board's network interface is gone as soon as it changes mode, so this is false even
    // before the next scan.
    EXPECT_FALSE(desk.explorer.isDeviceAlive("1234567"));
    EXPECT_TRUE(desk.explorer.isDeviceAlive("7654321"));
    desk.explorer.scanUSBDevices();
    ASSERT_EQ(desk.explorer.devices().size(), 2);
    EXPECT_EQ(desk.explorer.devices()[0].USBproductId, 0x0478); // keeps its place
    EXPECT_TRUE(desk.explorer.isHalfkayDevicePresent());
    EXPECT_TRUE(desk.halfkayOnBus());

    // A board in its bootloader is refused by the check.
    EXPECT_FALSE(desk.ports.checkPortAvailability(desk.catalogued("1234567"),
                                                  "/dev/cu.usbmodem12345671"));
    // The refused check leaves this set, which lets a caller tell a waiting bootloader from other
    // reasons for a refusal.
    EXPECT_TRUE(desk.ports.halfkayModeDetected());

    desk.sendBootCommand(keys);
    EXPECT_EQ(keys.state(), SimulatedBoard::State::Running);
    EXPECT_TRUE(desk.explorer.isDeviceAlive("1234567"));
    desk.explorer.scanUSBDevices();
    EXPECT_EQ(desk.explorer.deviceForSerialNumber("1234567").USBproductId, 0x0483);
    EXPECT_FALSE(desk.explorer.isHalfkayDevicePresent());
    // The whole list is compared, so a repeated or extra change of state would fail too.
    EXPECT_EQ(seen, (std::vector{SimulatedBoard::State::Bootloader, SimulatedBoard::State::Running}));

    ASSERT_TRUE(desk.enterBootloader("1234567")); // and once more after its boot
    // The count runs on across the boot: one request from each entry.
    EXPECT_EQ(keys.bootloaderRequests(), 2);
}

TEST(BootloaderEntry, OpeningThePortWithoutTheRequestLeavesTheBoardRunning)
{
    Desk desk;
    auto& board = desk.equipment.addBoard({.serialNumber = "42"});
    // The check alone must not disturb a board, since it also runs on boards that are not upgraded
    // in the end.
    EXPECT_TRUE(desk.ports.checkPortAvailability(desk.catalogued("42"), board.portName()));
    EXPECT_EQ(board.state(), SimulatedBoard::State::Running);
    EXPECT_EQ(board.bootloaderRequests(), 0);
}

TEST(BootloaderEntry, FaultsOfTheEquipment)
{
    struct Case {
        const char* name;
        // Applied after the board is catalogued and before its port is touched.
        std::function<void(SimulatedBoard&)> fault;
        bool checkPasses;
        bool requestPasses;
        std::string errorText;
        SimulatedBoard::State after;
    };
    // The third case shows what a passed request means: it was sent, not that the board followed
    // it. The board stays Running and there is no error text, so a caller must look for the
    // bootloader itself.
    const std::vector<Case> cases = {
        {"port held by another program", [](auto& b) { b.holdPortByOtherProgram(true); }, false,
         false, "Device or resource busy", SimulatedBoard::State::Running},
        {"line settings refused", [](auto& b) { b.refuseLineSettings("Invalid argument"); }, true,
         false, "Invalid argument", SimulatedBoard::State::Running},
        {"never enters its bootloader", [](auto& b) { b.neverEnterBootloader(true); }, true, true,
         "", SimulatedBoard::State::Running},
        {"unplugged", [](auto& b) { b.unplug(); }, false, false, "No such file or directory",
         SimulatedBoard::State::Unplugged},
    };
    for (const auto& c : cases) {
        Desk desk;
        auto& board = desk.equipment.addBoard({.serialNumber = "555"});
        // Catalogued while the board is still healthy; once unplugged, it would not be listed and
        // the device would hold no ids.
        const BootableDevice device = desk.catalogued("555");
        c.fault(board);
        EXPECT_EQ(desk.ports.checkPortAvailability(device, board.portName()), c.checkPasses) << c.name;
        // Sent even when the check failed, unlike in enterBootloader(), so that the request's own
        // failure is seen as well.
        EXPECT_EQ(desk.ports.requestHalfkayMode(board.portName()), c.requestPasses) << c.name;
        EXPECT_EQ(desk.ports.errorText().toStdString(), c.errorText) << c.name;
        EXPECT_EQ(board.state(), c.after) << c.name;
        EXPECT_FALSE(desk.halfkayOnBus()) << c.name;
        // A failure part of the way, such as refused line settings after the port was opened, must
        // still close the port.
        EXPECT_EQ(desk.equipment.serialPorts().openPorts(), 0) << c.name;
    }
}

TEST(BootloaderEntry, UnpluggedBoardLeavesTheScanAndComesBackRunning)
{
    Desk desk;
    auto& board = desk.equipment.addBoard({.serialNumber = "9"});
    ASSERT_TRUE(desk.enterBootloader("9"));
    board.unplug();
    EXPECT_FALSE(desk.halfkayOnBus());
    desk.explorer.scanUSBDevices();
    EXPECT_TRUE(desk.explorer.devices().isEmpty());
    EXPECT_FALSE(desk.explorer.isDeviceAlive("9"));

    board.plugIn();
    // The board was unplugged in its bootloader but comes back running, so its interface exists
    // again and it counts as alive.
    desk.explorer.scanUSBDevices();
    EXPECT_EQ(desk.explorer.devices().size(), 1);
    EXPECT_TRUE(desk.explorer.isDeviceAlive("9"));
}
