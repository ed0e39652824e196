// SPDX-License-Identifier: MIT
#include "platform/linux/midi_device_table.h"

namespace platform::linux_impl {

// Keeps devices known across reconnects by matching each new list against the stored entries in
// two passes, first by client number and serial, then by name and serial. An entry is claimed at
// most once per update, so two equal boards never share one. Entries are appended or changed but
// never removed, which keeps the listed order and the references stable.
void MidiDeviceTable::update(const std::vector<Present>& present)
{
    std::vector<bool> claimed(entries_.size(), false);
    std::vector<const Present*> newcomers;

    for (const auto& device : present) {
        bool matched = false;
        for (std::size_t i = 0; i < entries_.size(); ++i) {
            auto& entry = entries_[i];
            if (!claimed[i] && entry.client >= 0 && entry.client == device.client
                && entry.serial == device.serial) {
                claimed[i] = true;
                entry.name = device.name;
                matched = true;
                break;
            }
        }
        if (!matched)
            newcomers.push_back(&device);
    }

    // Newcomers wait until the devices still present have claimed their entries. With two boards
    // named "A" without serials, ref 1 at client 20 and ref 2 at client 24, a list of 28 then 20
    // gives ref 1 to 20 and ref 2 to 28; a single pass would let 28 take ref 1.
    for (const Present* device : newcomers) {
        bool matched = false;
        for (std::size_t i = 0; i < entries_.size(); ++i) {
            auto& entry = entries_[i];
            if (!claimed[i] && entry.name == device->name && entry.serial == device->serial) {
                claimed[i] = true;
                entry.client = device->client;
                matched = true;
                break;
            }
        }
        if (!matched) {
            entries_.push_back({nextRef_++, device->name, device->serial, device->client});
            // Keeps claimed as long as entries_, so a later newcomer cannot take this entry and
            // the last loop does not mark it offline.
            claimed.push_back(true);
        }
    }

    for (std::size_t i = 0; i < entries_.size(); ++i)
        if (!claimed[i])
            entries_[i].client = -1;
}

std::vector<MidiDevice> MidiDeviceTable::devices() const
{
    std::vector<MidiDevice> list;
    list.reserve(entries_.size());
    for (const auto& entry : entries_)
        list.push_back({entry.name, entry.ref});
    return list;
}

std::optional<MidiDeviceProperties> MidiDeviceTable::properties(MidiObjectRef ref) const
{
    for (const auto& entry : entries_)
        if (entry.ref == ref)
            return MidiDeviceProperties{entry.serial, entry.client >= 0 ? 0 : 1};
    return std::nullopt;
}

} // namespace platform::linux_impl
