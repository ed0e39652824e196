// SPDX-License-Identifier: MIT
#pragma once

#include "platform/midi_client.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace fakes {

// One device of the fake MIDI system; `properties` absent means its property set cannot
// be read.
struct FakeMidiDevice {
    std::string name;
    platform::MidiObjectRef ref = 0;
    std::optional<platform::MidiDeviceProperties> properties;
};

// A MIDI client over a scripted system. The test sets the system's devices; the
// client's own list is a copy taken at start and before each SetupChanged notification
// (as the real library does), while `properties` always reads the system as it is now.
// Notifications are delivered by `notify`, synchronously on the calling thread.
class FakeMidiClient final : public platform::MidiClient {
public:
    explicit FakeMidiClient(std::string clientName = {}, std::string model = {},
                            std::string manufacturer = {});

    const std::string& clientName() const override { return clientName_; }
    const std::string& model() const override { return model_; }
    const std::string& manufacturer() const override { return manufacturer_; }
    std::optional<std::string> start() override;
    bool isStarted() const override { return started_; }
    std::vector<platform::MidiDevice> devices() const override { return list_; }
    std::optional<platform::MidiDeviceProperties> properties(platform::MidiObjectRef ref) const override;
    void setChangeHandler(ChangeHandler handler) override;

    // The system's devices, in its order.
    void setDevices(std::vector<FakeMidiDevice> devices);
    // Changes one device's property set (absent: it cannot be read); unknown refs are
    // ignored.
    void setProperties(platform::MidiObjectRef ref,
                       std::optional<platform::MidiDeviceProperties> properties);
    // Sets "offline" of a device to 1 or 0, keeping its other properties.
    void setOffline(platform::MidiObjectRef ref, bool offline);
    // Makes every later start fail with this description (none: starts succeed again).
    void failStart(std::optional<std::string> description);

    // Delivers one system notification: for SetupChanged the device list is brought up
    // to date first; then the handler, if one is held, is called. Nothing happens for
    // an unstarted client, which receives no notifications.
    void notify(platform::MidiNotificationKind kind);

    int startCalls() const { return startCalls_; }
    bool hasChangeHandler() const { return handler_ != nullptr; }
    int handlerRegistrations() const { return handlerRegistrations_; }

private:
    void takeList();

    std::string clientName_;
    std::string model_;
    std::string manufacturer_;
    std::vector<FakeMidiDevice> system_;
    std::vector<platform::MidiDevice> list_;
    std::optional<std::string> startFailure_;
    bool started_ = false;
    int startCalls_ = 0;
    int handlerRegistrations_ = 0;
    std::shared_ptr<ChangeHandler> handler_;
};

// Makes FakeMidiClients over one scripted system setup: each new client starts with the
// devices and start failure set here. Records what each client was created with.
class FakeMidiSystem final : public platform::MidiSystem {
public:
    struct Creation {
        std::string clientName;
        std::string model;
        std::string manufacturer;
        bool operator==(const Creation&) const = default;
    };

    std::unique_ptr<platform::MidiClient> createClient(std::string clientName, std::string model,
                                                       std::string manufacturer) override;

    void setDevices(std::vector<FakeMidiDevice> devices) { devices_ = std::move(devices); }
    void failStart(std::optional<std::string> description) { startFailure_ = std::move(description); }

    const std::vector<Creation>& creations() const { return creations_; }
    // The client made last; valid while its owner keeps it.
    FakeMidiClient* lastClient() const { return last_; }

private:
    std::vector<FakeMidiDevice> devices_;
    std::optional<std::string> startFailure_;
    std::vector<Creation> creations_;
    FakeMidiClient* last_ = nullptr;
};

} // namespace fakes
