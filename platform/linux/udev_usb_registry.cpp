// SPDX-License-Identifier: MIT
#include "platform/linux/udev_usb_registry.h"

#include "platform/linux/udev_handles.h"

#include <cerrno>
#include <cstring>

namespace platform::linux_impl {

namespace {

// Lists the machine's USB devices through libudev: it scans the "usb" subsystem, opens each path
// found and turns those of devtype "usb_device" into entries. Two converters keep an absent
// attribute apart from a present one. A failed setup step ends the query with a negative status
// and no devices, while a device that cannot be opened is only skipped.
UsbProperty hexNumber(const char* value)
{
    if (!value)
        return std::monostate{};
    const std::size_t length = std::strlen(value);
    // sysfs writes these as four hex digits; anything else is not a number.
    if (length == 0 || length > 8 || std::strspn(value, "0123456789abcdefABCDEF") != length)
        return std::string(value);
    // At most eight hex digits get here, with no sign, blank or "0x", so the value cannot
    // overflow: "1d50" gives 7504.
    return static_cast<std::int64_t>(std::strtoll(value, nullptr, 16));
}

UsbProperty textValue(const char* value)
{
    if (!value)
        return std::monostate{};
    return std::string(value);
}

} // namespace

UsbRegistryListing UdevUsbRegistry::listUsbDevices()
{
    UsbRegistryListing listing;
    const UdevHandle udev(udev_new());
    if (!udev) {
        // Status 0 means success, so a null handle with errno at 0 is reported as -ENOMEM.
        listing.status = errno != 0 ? -errno : -ENOMEM;
        return listing;
    }
    const UdevEnumerateHandle enumerate(udev_enumerate_new(udev.get()));
    if (!enumerate) {
        listing.status = errno != 0 ? -errno : -ENOMEM;
        return listing;
    }
    int result = udev_enumerate_add_match_subsystem(enumerate.get(), "usb");
    if (result >= 0)
        result = udev_enumerate_scan_devices(enumerate.get());
    if (result < 0) {
        listing.status = result;
        return listing;
    }

    udev_list_entry* entry = nullptr;
    udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(enumerate.get()))
    {
        const UdevDeviceHandle device(
            udev_device_new_from_syspath(udev.get(), udev_list_entry_get_name(entry)));
        if (!device)
            continue; // gone since the enumeration
        const char* devtype = udev_device_get_devtype(device.get());
        // The subsystem also lists interfaces, which have another devtype; the null test must
        // precede strcmp.
        if (!devtype || std::strcmp(devtype, "usb_device") != 0)
            continue;
        UsbDeviceEntry usb;
        // The attribute strings belong to the device handle, freed at the end of this pass, so the
        // converters copy them.
        usb.idVendor = hexNumber(udev_device_get_sysattr_value(device.get(), "idVendor"));
        usb.idProduct = hexNumber(udev_device_get_sysattr_value(device.get(), "idProduct"));
        usb.bcdDevice = hexNumber(udev_device_get_sysattr_value(device.get(), "bcdDevice"));
        usb.serialNumber = textValue(udev_device_get_sysattr_value(device.get(), "serial"));
        usb.productName = textValue(udev_device_get_sysattr_value(device.get(), "product"));
        listing.devices.push_back(std::move(usb));
    }
    return listing;
}

} // namespace platform::linux_impl
