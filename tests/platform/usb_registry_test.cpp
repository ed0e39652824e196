// SPDX-License-Identifier: MIT
#include "tests/support/umockdev_test.h"

#include "platform/linux/udev_usb_registry.h"

#include <gtest/gtest.h>

using platform::UsbDeviceEntry;

namespace {

// Builds mock USB trees and compares the registry's listing with exact expected entries. A test
// adds its devices from the parent down, because a child is given the path that usbDevice()
// returned for its parent. It then lists them once and checks status and devices separately, so an
// empty result can be told from a failed one.
class UsbRegistryTestbed : public support::UmockdevTest {
protected:
    // A USB device with the given sysfs attributes (name, value pairs; nullptr ends).
    template <typename... Attributes>
    gchar* usbDevice(const char* name, gchar* parent, const char* devtype, Attributes... attributes)
    {
        // The function takes two lists, sysfs attributes and then udev properties, and each ends
        // with its own nullptr. Without the first one, DEVTYPE would be read as an attribute.
        gchar* path = umockdev_testbed_add_device(testbed_, "usb", name, parent, attributes...,
                                                  nullptr, "DEVTYPE", devtype, nullptr);
        EXPECT_NE(path, nullptr) << name;
        return keep(path);
    }
};

// Stands for an attribute the device does not have, which differs from one that is present but
// empty.
const std::monostate absent{};

} // namespace

TEST_F(UsbRegistryTestbed, ListsUsbDevicesInPathOrderWithEachAttributeAsFound)
{
    gchar* hub = usbDevice("usb1", nullptr, "usb_device", "idVendor", "1d6b", "idProduct", "0002",
                           "bcdDevice", "0601", "serial", "0000:00:14.0", "product",
                           "xHCI Host Controller");
    gchar* teensy = usbDevice("1-2", hub, "usb_device", "idVendor", "16c0", "idProduct", "0483",
                              "bcdDevice", "0280", "serial", "12345", "product", "Teensy MIDI");
    // An interface is in the usb subsystem too, but its DEVTYPE is not usb_device, so it must not
    // be listed.
    usbDevice("1-2:1.0", teensy, "usb_interface", "bInterfaceClass", "02");
    // Has two ids and nothing else, which gives three absent fields. Its upper-case 16C0 must read
    // as the same number as 16c0.
    usbDevice("1-10", hub, "usb_device", "idVendor", "16C0", "idProduct", "0478");
    // What does not parse as hexadecimal is kept as text: zz12 stays a string, and the empty
    // bcdDevice an empty string. The product name checks that UTF-8 bytes pass through unchanged.
    usbDevice("1-3", hub, "usb_device", "idVendor", "16c0", "idProduct", "zz12", "bcdDevice", "",
              "serial", "", "product", "odd \xC3\xA9 text");
    g_free(umockdev_testbed_add_device(testbed_, "tty", "ttyS0", nullptr, nullptr, nullptr));

    // Six devices were added and four are expected; the interface and the tty are left out.
    const auto listing = platform::linux_impl::UdevUsbRegistry().listUsbDevices();
    ASSERT_EQ(listing.status, 0);
    const std::vector<UsbDeviceEntry> expected = {
        // libudev sorts by path text: the hub, then 1-10 before 1-2.
        {std::int64_t{0x1d6b}, std::int64_t{0x0002}, std::int64_t{0x0601},
         std::string("0000:00:14.0"), std::string("xHCI Host Controller")},
        {std::int64_t{0x16C0}, std::int64_t{0x0478}, absent, absent, absent},
        {std::int64_t{0x16C0}, std::int64_t{0x0483}, std::int64_t{0x0280}, std::string("12345"),
         std::string("Teensy MIDI")},
        {std::int64_t{0x16C0}, std::string("zz12"), std::string(""), std::string(""),
         std::string("odd \xC3\xA9 text")},
    };
    EXPECT_EQ(listing.devices, expected);
}

TEST_F(UsbRegistryTestbed, NoUsbDevicesGivesAnEmptyListAndStatusZero)
{
    // A device of another subsystem, so the listing has something to filter out.
    g_free(umockdev_testbed_add_device(testbed_, "pci", "0000:00:1f.3", nullptr, "vendor",
                                       "0x8086", nullptr, nullptr));
    const auto listing = platform::linux_impl::UdevUsbRegistry().listUsbDevices();
    EXPECT_EQ(listing.status, 0);
    EXPECT_TRUE(listing.devices.empty());
}
