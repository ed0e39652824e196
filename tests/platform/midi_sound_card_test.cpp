// SPDX-License-Identifier: MIT
#include "tests/support/umockdev_test.h"

#include "platform/linux/sound_card_serial.h"

#include <gtest/gtest.h>

using platform::linux_impl::usbSerialOfSoundCard;

namespace {

// A mock /sys with three sound cards: card1 on a Teensy with a serial number, card2 on
// a USB device without one, card0 on the PCI bus.
class SoundCards : public support::UmockdevTest {
protected:
    void SetUp() override
    {
        UmockdevTest::SetUp();
        if (HasFatalFailure())
            return;

        gchar* teensy = umockdev_testbed_add_device(
            testbed_, "usb", "1-1", nullptr, "idVendor", "16c0", "idProduct", "0489", "serial",
            "4242420", nullptr, "DEVTYPE", "usb_device", nullptr);
        gchar* teensyIf = umockdev_testbed_add_device(testbed_, "usb", "1-1:1.0", teensy, nullptr,
                                                      "DEVTYPE", "usb_interface", nullptr);
        add(umockdev_testbed_add_device(testbed_, "sound", "card1", teensyIf, "id", "Teensy",
                                        nullptr, nullptr));

        gchar* plain = umockdev_testbed_add_device(testbed_, "usb", "1-2", nullptr, "idVendor",
                                                   "1234", nullptr, "DEVTYPE", "usb_device",
                                                   nullptr);
        gchar* plainIf = umockdev_testbed_add_device(testbed_, "usb", "1-2:1.0", plain, nullptr,
                                                     "DEVTYPE", "usb_interface", nullptr);
        add(umockdev_testbed_add_device(testbed_, "sound", "card2", plainIf, nullptr, nullptr));

        gchar* pci = umockdev_testbed_add_device(testbed_, "pci", "0000:00:1f.3", nullptr,
                                                 "vendor", "0x8086", nullptr, nullptr);
        add(umockdev_testbed_add_device(testbed_, "sound", "card0", pci, nullptr, nullptr));

        add(teensy);
        add(teensyIf);
        add(plain);
        add(plainIf);
        add(pci);
    }

    void add(gchar* path) { keep(path); }
};

} // namespace

TEST_F(SoundCards, CardIsMappedToItsUsbBoardsSerialNumber)
{
    struct Case {
        int card;
        std::optional<std::string> serial;
    };
    const Case cases[] = {
        {1, "4242420"},     // a board with a serial number
        {2, std::nullopt},  // USB, but no serial number
        {0, std::nullopt},  // not on USB
        {5, std::nullopt},  // no such card
        {-1, std::nullopt}, // a software client's "card"
    };
    for (const auto& c : cases)
        EXPECT_EQ(usbSerialOfSoundCard(c.card), c.serial) << "card " << c.card;
}
