// SPDX-License-Identifier: MIT
#include "tests/fakes/fake_midi_client.h"

#include <algorithm>

namespace fakes {

// Keeps two views of the scripted devices: system_, which the test edits, and list_, the name and
// ref snapshot that devices() returns. takeList() rebuilds the snapshot on the first successful
// start() and on SetupChanged in notify(), so an edit stays out of the list until then, while
// properties() searches system_ directly. FakeMidiSystem gives each new client copies of its
// devices and start failure, so later changes there do not reach clients already made.
FakeMidiClient::FakeMidiClient(std::string clientName, std::string model, std::string manufacturer)
    : clientName_(std::move(clientName))
    , model_(std::move(model))
    , manufacturer_(std::move(manufacturer))
{
}

std::optional<std::string> FakeMidiClient::start()
{
    ++startCalls_;
    // Tested before the scripted failure: a client that is already started reports success even if
    // failStart() was called since, and its list is not taken again.
    if (started_)
        return std::nullopt;
    if (startFailure_)
        return startFailure_;
    started_ = true;
    takeList();
    return std::nullopt;
}

std::optional<platform::MidiDeviceProperties> FakeMidiClient::properties(platform::MidiObjectRef ref) const
{
    if (!started_)
        return std::nullopt;
    auto it = std::find_if(system_.begin(), system_.end(),
                           [ref](const FakeMidiDevice& d) { return d.ref == ref; });
    // An unknown ref and a device with an unreadable property set both come back as nullopt.
    if (it == system_.end())
        return std::nullopt;
    return it->properties;
}

void FakeMidiClient::setChangeHandler(ChangeHandler handler)
{
    ++handlerRegistrations_;
    // A call in progress holds its own reference, so the old handler outlives it.
    handler_ = handler ? std::make_shared<ChangeHandler>(std::move(handler)) : nullptr;
}

void FakeMidiClient::setDevices(std::vector<FakeMidiDevice> devices)
{
    system_ = std::move(devices);
}

void FakeMidiClient::setProperties(platform::MidiObjectRef ref,
                                   std::optional<platform::MidiDeviceProperties> properties)
{
    for (auto& device : system_)
        if (device.ref == ref)
            device.properties = properties;
}

void FakeMidiClient::setOffline(platform::MidiObjectRef ref, bool offline)
{
    for (auto& device : system_) {
        if (device.ref != ref)
            continue;
        // A device whose property set was absent becomes readable here, with default values apart
        // from offline.
        if (!device.properties)
            device.properties = platform::MidiDeviceProperties{};
        device.properties->offline = offline ? 1 : 0;
    }
}

void FakeMidiClient::failStart(std::optional<std::string> description)
{
    startFailure_ = std::move(description);
}

void FakeMidiClient::notify(platform::MidiNotificationKind kind)
{
    if (!started_)
        return;
    if (kind == platform::MidiNotificationKind::SetupChanged)
        takeList();
    if (auto handler = handler_)
        (*handler)(kind, *this);
}

void FakeMidiClient::takeList()
{
    list_.clear();
    for (const auto& device : system_)
        list_.push_back({device.name, device.ref});
}

std::unique_ptr<platform::MidiClient> FakeMidiSystem::createClient(std::string clientName,
                                                                   std::string model,
                                                                   std::string manufacturer)
{
    // Copies the strings for the record before the next statement moves them into the client.
    creations_.push_back({clientName, model, manufacturer});
    auto client = std::make_unique<FakeMidiClient>(std::move(clientName), std::move(model),
                                                   std::move(manufacturer));
    client->setDevices(devices_);
    client->failStart(startFailure_);
    last_ = client.get();
    return client;
}

} // namespace fakes
