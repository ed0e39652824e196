// SPDX-License-Identifier: MIT
// With a real board on a Linux desktop (rules installed): ZUMREL_REAL_BOARD_SERIAL names
// its USB serial number; ZUMREL_REAL_BOARD_REQUEST=1 also sends the bootloader request.
// Skipped when the variable is not set.
#include "devices/device_explorer.h"
#include "devices/serial_port_management.h"
#include "platform/linux/linux_network_interfaces.h"
#include "platform/linux/termios_serial_ports.h"
#include "platform/linux/udev_usb_registry.h"
#include "tests/fakes/recorders.h"

#include <cstdlib>
#include <gtest/gtest.h>

// Takes one connected board through the real Linux back ends: it is scanned, looked up by serial
// number, checked for its interface and its port, and asked into its bootloader if the environment
// says so. The steps run from harmless to lasting, as the request can change the board's mode.
TEST(RealBoard, IsFoundAliveAndItsPortOpens)
{
    const char* serial = std::getenv("ZUMREL_REAL_BOARD_SERIAL");
    // An empty value counts as not set. GTEST_SKIP leaves the test at once, before any hardware is
    // touched.
    if (!serial || !*serial)
        GTEST_SKIP() << "set ZUMREL_REAL_BOARD_SERIAL to a connected board's serial number";

    platform::linux_impl::UdevUsbRegistry registry;
    platform::linux_impl::LinuxNetworkInterfaces network;
    platform::linux_impl::TermiosSerialPorts ports;
    fakes::Recorder recorder;
    DeviceExplorer explorer(registry, network, recorder.console);
    SerialPortManagement management(ports, recorder.log);

    explorer.scanUSBDevices();
    const DeviceInfo info = explorer.deviceForSerialNumber(serial);
    // An unlisted board gives an empty record, so comparing the serial number tells whether it was
    // found.
    ASSERT_EQ(info.serialNumber, serial) << "the board is not listed";
    // A board in its bootloader would fail the checks below for that reason alone, so the test
    // stops here and says so.
    ASSERT_NE(info.USBproductId, HALFKAY_PRODUCT_ID) << "the board waits in its bootloader";
    EXPECT_TRUE(explorer.isDeviceAlive(serial));

    BootableDevice device;
    device.portSerialNumber = serial;
    device.USBProductId = info.USBproductId;
    EXPECT_TRUE(management.checkPortAvailability(device, info.portName))
        << management.errorText().toStdString();

    const char* request = std::getenv("ZUMREL_REAL_BOARD_REQUEST");
    // Only the exact text "1" sends it. It comes last because a board in its bootloader would no
    // longer pass the checks above.
    if (request && std::string(request) == "1") {
        EXPECT_TRUE(management.requestHalfkayMode(info.portName))
            << management.errorText().toStdString();
    }
}
