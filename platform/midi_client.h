// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// A MIDI device's reference: stable for the life of the process, also while the device
// is offline and after it comes back; never 0, never given to another device.
using MidiObjectRef = std::uint32_t;

// One entry of a client's device list.
struct MidiDevice {
    std::string name; // empty when the system gives none
    MidiObjectRef ref = 0;
    bool operator==(const MidiDevice&) const = default;
};

// The properties of one device that the app reads. Each is absent when the system does
// not know it (a device that is no USB device has no "SerialNumber").
struct MidiDeviceProperties {
    // "SerialNumber": the USB serial number of the device's board.
    std::optional<std::string> serialNumber;
    // "offline": 1 while the device is gone, 0 while it is present. Only 0 and 1 are
    // Booleans; any other value is no Boolean to a reader.
    std::optional<std::int64_t> offline;
    bool operator==(const MidiDeviceProperties&) const = default;
};

// The system's notices about the MIDI setup, as handed to a change handler.
enum class MidiNotificationKind {
    SetupChanged,
    ObjectAdded,
    ObjectRemoved,
    PropertyChanged,
    ThruConnectionChanged,
    SerialPortOwnerChanged,
    IoError,
    Other,
};

// A client of the system's MIDI service.
//
// All calls are made on the main thread; the client is not thread-safe. The change
// handler is called on the main thread too, from the event loop, never from inside a
// call of this interface.
class MidiClient {
public:
    using ChangeHandler = std::function<void(MidiNotificationKind kind, MidiClient& client)>;

    virtual ~MidiClient() = default;

    virtual const std::string& clientName() const = 0;
    virtual const std::string& model() const = 0;
    virtual const std::string& manufacturer() const = 0;

    // Connects to the system under the client name and reads the device list; blocks
    // until both are done. Does nothing once started. On failure returns the system's
    // description of the error and stays unstarted (a later call tries again); returns
    // nothing on success.
    virtual std::optional<std::string> start() = 0;
    virtual bool isStarted() const = 0;

    // The device list in the system's order, offline devices included. Empty until the
    // client is started. Before each SetupChanged notification the client brings the
    // list up to date.
    virtual std::vector<MidiDevice> devices() const = 0;

    // The properties of a device of the list, read now. Absent when the set cannot be
    // read (an unknown reference, or the client is not started).
    virtual std::optional<MidiDeviceProperties> properties(MidiObjectRef ref) const = 0;

    // Holds one handler: a new one replaces the old, which is released (once a call of
    // it, if one runs, has returned). An empty handler only releases the old one.
    // Called once per system notification with its kind and this client.
    virtual void setChangeHandler(ChangeHandler handler) = 0;
};

// Makes MIDI clients. The client is returned unstarted, without a change handler.
class MidiSystem {
public:
    virtual ~MidiSystem() = default;
    virtual std::unique_ptr<MidiClient> createClient(std::string clientName, std::string model,
                                                     std::string manufacturer) = 0;
};

} // namespace platform
