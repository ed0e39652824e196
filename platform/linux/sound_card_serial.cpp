// SPDX-License-Identifier: MIT
#include "platform/linux/sound_card_serial.h"

#include <libudev.h>

#include <memory>

namespace platform::linux_impl {

namespace {
// Finds a board's USB serial number by asking udev for the sound card's device, climbing to its
// usb_device parent and reading an attribute there. One deleter type serves both kinds of udev
// handle, and a step that finds nothing ends the search with nullopt.
struct UdevUnref {
    void operator()(udev* u) const { udev_unref(u); }
    void operator()(udev_device* d) const { udev_device_unref(d); }
};
} // namespace

std::optional<std::string> usbSerialOfSoundCard(int card)
{
    if (card < 0)
        return std::nullopt;
    std::unique_ptr<udev, UdevUnref> context(udev_new());
    if (!context)
        return std::nullopt;
    const std::string sysname = "card" + std::to_string(card);
    std::unique_ptr<udev_device, UdevUnref> sound(
        udev_device_new_from_subsystem_sysname(context.get(), "sound", sysname.c_str()));
    if (!sound)
        return std::nullopt;
    // The parent belongs to the child: not unreferenced here.
    udev_device* usb = udev_device_get_parent_with_subsystem_devtype(sound.get(), "usb", "usb_device");
    if (!usb)
        return std::nullopt;
    const char* serial = udev_device_get_sysattr_value(usb, "serial");
    if (!serial)
        return std::nullopt;
    // Copied into a string because the text belongs to the udev device, which is released on
    // return.
    return std::string(serial);
}

} // namespace platform::linux_impl
