// SPDX-License-Identifier: MIT
#pragma once

#include "platform/usb_registry.h"

namespace platform::linux_impl {

// The USB devices that libudev lists (subsystem "usb", devtype "usb_device"), in
// libudev's order (by sysfs path). idVendor, idProduct and bcdDevice are sysfs hex
// texts; one that does not read as hex arrives as its text. A failed query gives the
// negative errno value that libudev reported.
class UdevUsbRegistry final : public UsbRegistry {
public:
    UsbRegistryListing listUsbDevices() override;
};

} // namespace platform::linux_impl
