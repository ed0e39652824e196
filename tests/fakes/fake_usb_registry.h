// SPDX-License-Identifier: MIT
#pragma once

#include "platform/usb_registry.h"

#include <map>
#include <mutex>
#include <string>

namespace fakes {

// A USB registry for tests. Entries sit at a "port path" and are listed in path order,
// as the Linux registry lists them by sysfs path; a device that re-enumerates at the same
// path (a board restarting into its bootloader) keeps its place. Thread-safe.
//
//     fakes::FakeUsbRegistry registry;
//     registry.plug("1-1", {.idVendor = 0x16C0, .idProduct = 0x0483, ...});
//     registry.failWith(-536870199);   // the next queries fail with this status
class FakeUsbRegistry final : public platform::UsbRegistry {
public:
    void plug(const std::string& path, platform::UsbDeviceEntry entry);
    void unplug(const std::string& path);
    // Replaces all entries by these, listed in the given order.
    void setEntries(const std::vector<platform::UsbDeviceEntry>& entries);
    // Non-zero: every query fails with it until failWith(0).
    void failWith(std::int32_t status);

    platform::UsbRegistryListing listUsbDevices() override;
    int queryCount() const;

private:
    mutable std::mutex mutex_;
    std::map<std::string, platform::UsbDeviceEntry> entries_;
    std::int32_t failure_ = 0;
    int queries_ = 0;
};

} // namespace fakes
