// SPDX-License-Identifier: MIT
#include "tests/fakes/fake_usb_registry.h"

#include <cstdio>

namespace fakes {

// Holds the entries in a map keyed by path, so a listing follows the text order of the paths and
// plugging at a used path replaces the entry there.
void FakeUsbRegistry::plug(const std::string& path, platform::UsbDeviceEntry entry)
{
    std::lock_guard lock(mutex_);
    entries_[path] = std::move(entry);
}

void FakeUsbRegistry::unplug(const std::string& path)
{
    std::lock_guard lock(mutex_);
    entries_.erase(path);
}

void FakeUsbRegistry::setEntries(const std::vector<platform::UsbDeviceEntry>& entries)
{
    std::lock_guard lock(mutex_);
    entries_.clear();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        // Entry 10 becomes "00000010" and sorts after "00000002", while a plain "10" would sort
        // before "2".
        char path[32];
        std::snprintf(path, sizeof path, "%08zu", i); // zero-padded: text order is list order
        entries_[path] = entries[i];
    }
}

void FakeUsbRegistry::failWith(std::int32_t status)
{
    std::lock_guard lock(mutex_);
    failure_ = status;
}

platform::UsbRegistryListing FakeUsbRegistry::listUsbDevices()
{
    std::lock_guard lock(mutex_);
    ++queries_;
    platform::UsbRegistryListing listing;
    // A failed query is still counted and lists no devices. The entries are kept for when the
    // failure is cleared.
    if (failure_ != 0) {
        listing.status = failure_;
        return listing;
    }
    for (const auto& [path, entry] : entries_)
        listing.devices.push_back(entry);
    return listing;
}

int FakeUsbRegistry::queryCount() const
{
    std::lock_guard lock(mutex_);
    return queries_;
}

} // namespace fakes
