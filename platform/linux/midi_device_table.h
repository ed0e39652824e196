// SPDX-License-Identifier: MIT
#pragma once

#include "platform/midi_client.h"

#include <optional>
#include <string>
#include <vector>

namespace platform::linux_impl {

// The devices a MIDI client has seen since it started, in the order first seen. The
// sequencer only lists what is connected now; this table keeps what it has seen, so a
// board that is unplugged stays listed as offline under the same reference and takes
// that reference back when it returns, as the app expects of the system's device list.
//
// Plain data, no system calls; not thread-safe.
class MidiDeviceTable {
public:
    // A hardware client as the sequencer lists it now.
    struct Present {
        int client = -1;                   // sequencer client number
        std::string name;
        std::optional<std::string> serial; // its board's USB serial number, if known
    };

    // Brings the table up to the given list of present devices (in the sequencer's
    // order). A client number that is still present with the same serial number is the
    // same device (a renamed one keeps its reference). A newcomer takes back the
    // reference of the first offline device with its name and serial number, or gets a
    // new one at the end of the list. Devices not present become offline.
    void update(const std::vector<Present>& present);

    std::vector<MidiDevice> devices() const;
    std::optional<MidiDeviceProperties> properties(MidiObjectRef ref) const;

private:
    struct Entry {
        MidiObjectRef ref;
        std::string name;
        std::optional<std::string> serial;
        int client; // -1 while offline
    };

    std::vector<Entry> entries_;
    MidiObjectRef nextRef_ = 1;
};

} // namespace platform::linux_impl
