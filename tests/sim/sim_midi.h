// SPDX-License-Identifier: MIT
#pragma once

#include "platform/dispatch.h"
#include "platform/midi_client.h"
#include "tests/fakes/fake_midi_client.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace sim {

class SimulatedEquipment;

// The MIDI side of the simulated equipment: the system's MIDI service as the boards'
// MIDI devices show in it. Each device has a name, a "SerialNumber" (its board's USB
// serial number) and an "offline" state; like the real service, a device that goes away
// stays listed as offline under its reference.
//
// The equipment changes the devices from any thread (a board restarting into its
// bootloader does so on the programming worker). Each change posts the system's
// notifications to the main thread through the dispatch: for every client that exists at
// the change and is started when the notification arrives, the
// device list is brought up to date, then its handler is called, once per notification:
//   addDevice:  ObjectAdded, SetupChanged
//   setOffline: PropertyChanged, SetupChanged (only when the state changes)
//   remove:     ObjectRemoved, SetupChanged
// A device's properties are read live, as the system has them when asked.
//
// Faults: failStart() (a start fails with a description), setProperties() (a set that
// cannot be read, a missing key, an "offline" that is no Boolean) and remove().
//
// Clients and posted notifications share the system's state, so either may outlive the
// system object; the dispatch must outlive them all.
class SimMidiSystem final : public platform::MidiSystem {
public:
    using Creation = fakes::FakeMidiSystem::Creation;

    explicit SimMidiSystem(platform::Dispatch& dispatch);
    ~SimMidiSystem() override;
    SimMidiSystem(const SimMidiSystem&) = delete;
    SimMidiSystem& operator=(const SimMidiSystem&) = delete;

    std::unique_ptr<platform::MidiClient> createClient(std::string clientName, std::string model,
                                                       std::string manufacturer) override;

    // A new device at the end of the system's list; returns its reference. No serial
    // number: a device that is no board of the equipment.
    platform::MidiObjectRef addDevice(std::string name, std::optional<std::string> serialNumber,
                                      bool offline = false);
    void setOffline(platform::MidiObjectRef ref, bool offline);
    bool isOffline(platform::MidiObjectRef ref) const;
    // Replaces a device's property set (absent: it cannot be read); no notification.
    void setProperties(platform::MidiObjectRef ref,
                       std::optional<platform::MidiDeviceProperties> properties);
    // Takes a device off the system's list altogether.
    void remove(platform::MidiObjectRef ref);
    // Every later start fails with this description (absent: starts work again).
    void failStart(std::optional<std::string> description);

    // The device of a board (the first whose "SerialNumber" is that serial), or 0.
    platform::MidiObjectRef deviceOf(const std::string& serialNumber) const;
    std::vector<Creation> creations() const;
    // Notifications posted so far (each counts once, however many clients see it).
    int notificationsPosted() const;

    struct Shared; // state shared with the clients and with posted notifications

private:
    void post(std::vector<platform::MidiNotificationKind> kinds);

    platform::Dispatch& dispatch_;
    std::shared_ptr<Shared> shared_;
};

// Gives every board of the equipment its MIDI device in `midi`, as a Teensy shows one:
// named as the board's USB product (empty when it has none), with the board's serial
// number as "SerialNumber", online while the board runs its firmware and offline while
// it waits in its bootloader or is unplugged. Boards already there get theirs now, in
// board order; later boards when they are first plugged in. `midi` must outlive the
// equipment.
void attachMidiDevices(SimulatedEquipment& equipment, SimMidiSystem& midi);

} // namespace sim
