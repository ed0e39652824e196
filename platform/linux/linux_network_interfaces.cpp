// SPDX-License-Identifier: MIT
#include "platform/linux/linux_network_interfaces.h"

#include "platform/linux/udev_handles.h"

#include <algorithm>
#include <cstring>
#include <net/if.h>

namespace platform::linux_impl {

namespace {

void addBoardSerialInterfaces(std::vector<std::string>& names)
{
    const UdevHandle udev(udev_new());
    if (!udev)
        return;
    const UdevEnumerateHandle enumerate(udev_enumerate_new(udev.get()));
    if (!enumerate || udev_enumerate_add_match_subsystem(enumerate.get(), "tty") < 0
        || udev_enumerate_add_match_sysname(enumerate.get(), "ttyACM*") < 0
        || udev_enumerate_scan_devices(enumerate.get()) < 0)
        return;

    udev_list_entry* entry = nullptr;
    udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(enumerate.get()))
    {
        const UdevDeviceHandle tty(
            udev_device_new_from_syspath(udev.get(), udev_list_entry_get_name(entry)));
        if (!tty)
            continue;
        const char* sysname = udev_device_get_sysname(tty.get());
        if (!sysname || std::strncmp(sysname, "ttyACM", 6) != 0)
            continue;
        // A tty is in sysfs before udev has made its port link and access rights; until
        // then the board's port cannot be opened, so its interface is not up yet.
        if (udev_device_get_is_initialized(tty.get()) <= 0)
            continue;
        // Owned by the tty's handle: not unreferenced here.
        udev_device* usb =
            udev_device_get_parent_with_subsystem_devtype(tty.get(), "usb", "usb_device");
        const char* serial = usb ? udev_device_get_sysattr_value(usb, "serial") : nullptr;
        if (!serial)
            continue;
        std::string name = std::string("usbmodem") + serial + "1";
        // A board with two serial interfaces still has one name.
        if (std::find(names.begin(), names.end(), name) == names.end())
            names.push_back(std::move(name));
    }
}

} // namespace

std::optional<std::vector<std::string>> LinuxNetworkInterfaces::interfaceNames()
{
    struct if_nameindex* list = if_nameindex();
    if (!list)
        return std::nullopt;
    std::vector<std::string> names;
    for (const struct if_nameindex* item = list; item->if_index != 0 || item->if_name; ++item)
        if (item->if_name)
            names.emplace_back(item->if_name);
    if_freenameindex(list);

    addBoardSerialInterfaces(names);
    return names;
}

} // namespace platform::linux_impl
