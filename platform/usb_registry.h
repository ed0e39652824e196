// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace platform {

// One property of a USB device as the registry gives it: absent, a number, or a text.
// A property that should be a number but does not read as one arrives as its text, so
// callers can tell "missing" from "of another kind".
using UsbProperty = std::variant<std::monostate, std::int64_t, std::string>;

// One USB device (not an interface) of the registry.
struct UsbDeviceEntry {
    UsbProperty idVendor;
    UsbProperty idProduct;
    UsbProperty bcdDevice;
    UsbProperty serialNumber; // the serial number string descriptor
    UsbProperty productName;  // the product string descriptor

    bool operator==(const UsbDeviceEntry&) const = default;
};

// The outcome of one query: status 0 and the devices, or the platform's own non-zero
// status code and no devices.
struct UsbRegistryListing {
    std::int32_t status = 0;
    std::vector<UsbDeviceEntry> devices;
};

// The machine's USB device registry.
//
// listUsbDevices blocks while it reads the registry (a few milliseconds) and may be
// called from any thread. The order is stable between calls for the same set of
// connected devices: a device keeps its place while it stays at the same USB port.
// The registry never throws; a failed query is reported through the status.
class UsbRegistry {
public:
    virtual ~UsbRegistry() = default;
    virtual UsbRegistryListing listUsbDevices() = 0;
};

} // namespace platform
