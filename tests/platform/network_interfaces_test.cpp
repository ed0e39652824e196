// SPDX-License-Identifier: MIT
#include "tests/support/umockdev_test.h"

#include "tests/support/private_udev_database.h"

#include "platform/linux/linux_network_interfaces.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <net/if.h>

namespace {

class NetworkInterfacesTestbed : public support::UmockdevTest {
protected:
    void SetUp() override
    {
        const std::string refusal = support::enterPrivateUdevDatabase();
        if (!refusal.empty())
            GTEST_SKIP() << refusal;
        support::UmockdevTest::SetUp();
    }

    // A board (or another USB device) with one interface; returns the interface's path.
    gchar* usbWithInterface(const char* name, const char* vendor, const char* serial)
    {
        gchar* device = keep(umockdev_testbed_add_device(
            testbed_, "usb", name, nullptr, "idVendor", vendor, serial ? "serial" : nullptr,
            serial, nullptr, "DEVTYPE", "usb_device", nullptr));
        const std::string interfaceName = std::string(name) + ":1.0";
        return keep(umockdev_testbed_add_device(testbed_, "usb", interfaceName.c_str(), device,
                                                nullptr, "DEVTYPE", "usb_interface", nullptr));
    }

    // A tty; udev has handled it unless `initialised` is false (it has just appeared).
    void tty(const char* name, gchar* parent, bool initialised = true)
    {
        keep(umockdev_testbed_add_device(testbed_, "tty", name, parent, nullptr, nullptr));
        if (initialised)
            support::markUdevInitialised("tty", name);
    }
};

std::vector<std::string> kernelNames()
{
    std::vector<std::string> names;
    struct if_nameindex* list = if_nameindex();
    for (const struct if_nameindex* item = list; item && item->if_name; ++item)
        names.emplace_back(item->if_name);
    if (list)
        if_freenameindex(list);
    return names;
}

} // namespace

TEST_F(NetworkInterfacesTestbed, BoardsCdcAcmTtysShowAsUsbmodemInterfaces)
{
    gchar* board = usbWithInterface("1-1", "16c0", "12345670");
    tty("ttyACM0", board);
    tty("ttyACM1", board); // a second serial interface of the same board
    tty("ttyACM2", usbWithInterface("1-2", "16c0", "999"));
    tty("ttyACM3", usbWithInterface("1-3", "16c0", nullptr)); // no serial: no name
    tty("ttyUSB0", usbWithInterface("1-4", "0403", "FT1234"));  // not CDC-ACM
    tty("ttyS0", nullptr);
    // Plugged in a moment ago: udev has not made its port link or access rights yet.
    tty("ttyACM4", usbWithInterface("1-5", "16c0", "777"), false);

    const auto names = platform::linux_impl::LinuxNetworkInterfaces().interfaceNames();
    ASSERT_TRUE(names.has_value());
    std::vector<std::string> expected = kernelNames();
    expected.push_back("usbmodem123456701");
    expected.push_back("usbmodem9991");
    EXPECT_EQ(*names, expected);
}

TEST_F(NetworkInterfacesTestbed, WithoutBoardsOnlyTheKernelsInterfaces)
{
    tty("ttyS0", nullptr);
    const auto names = platform::linux_impl::LinuxNetworkInterfaces().interfaceNames();
    ASSERT_TRUE(names.has_value());
    EXPECT_EQ(*names, kernelNames());
    EXPECT_NE(std::find(names->begin(), names->end(), "lo"), names->end());
}
