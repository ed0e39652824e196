// SPDX-License-Identifier: MIT
#include "tests/sim/sim_midi.h"

#include "tests/sim/simulated_equipment.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <mutex>

namespace sim {

using platform::MidiDevice;
using platform::MidiDeviceProperties;
using platform::MidiNotificationKind;
using platform::MidiObjectRef;

namespace detail {
// Keeps a list of simulated MIDI devices and tells clients about its changes on the main thread.
// The system, its clients and every queued notification hold one shared state behind one mutex, so
// that state outlives whichever of them goes first. A change edits the list under the lock,
// releases it, and then post() notes the ids of the registered clients and queues one task per
// notification kind. Each task looks the ids up again and calls deliver(), which retakes the
// client's own list on a setup change and then runs its handler. Attached boards feed the same
// path through their state changes.
class SimMidiClient;
}
using detail::SimMidiClient;

struct SimMidiSystem::Shared {
    struct Device {
        std::string name;
        MidiObjectRef ref;
        std::optional<MidiDeviceProperties> properties;
    };

    mutable std::mutex mutex;
    std::vector<Device> devices;
    // Only counts up, so a removed device's reference is not given to a later one. 0 is kept free
    // as deviceOf()'s answer for no device.
    MidiObjectRef nextRef = 0x1001; // arbitrary, as the system's references are
    std::optional<std::string> startFailure;
    std::vector<Creation> creations;
    int posted = 0;
    // Clients by a number never reused, so a notification cannot reach a newer client
    // that happens to sit at a destroyed one's address.
    std::vector<std::pair<std::uint64_t, SimMidiClient*>> clients;
    std::uint64_t nextClient = 1;

    // The caller holds the mutex. The pointer leads into the vector, so it must not be kept past
    // the lock: adding or removing a device can invalidate it.
    Device* find(MidiObjectRef ref)
    {
        auto it = std::find_if(devices.begin(), devices.end(),
                               [ref](const Device& d) { return d.ref == ref; });
        return it == devices.end() ? nullptr : &*it;
    }
    // The caller holds the mutex. nullptr means that the client has been destroyed.
    SimMidiClient* client(std::uint64_t id) const
    {
        for (const auto& [number, client] : clients)
            if (number == id)
                return client;
        return nullptr;
    }
};

namespace detail {

// Internal to this file.
class SimMidiClient final : public platform::MidiClient {
public:
    SimMidiClient(std::shared_ptr<SimMidiSystem::Shared> shared, std::string clientName,
                  std::string model, std::string manufacturer)
        : shared_(std::move(shared))
        , clientName_(std::move(clientName))
        , model_(std::move(model))
        , manufacturer_(std::move(manufacturer))
    {
        // Number and list entry are made under one lock, so a change on another thread sees this
        // client with its final id or not at all.
        std::lock_guard lock(shared_->mutex);
        id_ = shared_->nextClient++;
        shared_->clients.emplace_back(id_, this);
    }

    ~SimMidiClient() override
    {
        // A task still queued finds nothing under this id from here on. Destroy a client on the
        // main thread: a task there goes on using the pointer after it has released the lock.
        std::lock_guard lock(shared_->mutex);
        std::erase_if(shared_->clients, [this](const auto& entry) { return entry.first == id_; });
    }

    const std::string& clientName() const override { return clientName_; }
    const std::string& model() const override { return model_; }
    const std::string& manufacturer() const override { return manufacturer_; }
    bool isStarted() const override { return started_; }
    // The copy taken at the start or at the last setup change, not the system's present list.
    std::vector<MidiDevice> devices() const override { return list_; }

    std::optional<std::string> start() override
    {
        // A repeated start succeeds and changes nothing: the list is not retaken, and a failure
        // set since then is not reported.
        if (started_)
            return std::nullopt;
        {
            std::lock_guard lock(shared_->mutex);
            if (shared_->startFailure)
                return shared_->startFailure;
        }
        started_ = true;
        // Takes the same non-recursive mutex, which is why the check above has its own block.
        takeList();
        return std::nullopt;
    }

    // Read live, so a new state can show here before its notification arrives. nullopt covers a
    // client not started, an unknown reference and a set that cannot be read.
    std::optional<MidiDeviceProperties> properties(MidiObjectRef ref) const override
    {
        if (!started_)
            return std::nullopt;
        std::lock_guard lock(shared_->mutex);
        const auto* device = shared_->find(ref);
        return device ? device->properties : std::nullopt;
    }

    void setChangeHandler(ChangeHandler handler) override
    {
        // An empty function becomes a null pointer, so deliver() has a single test for "no
        // handler".
        handler_ = handler ? std::make_shared<ChangeHandler>(std::move(handler)) : nullptr;
    }

    // On the main thread, from a posted notification.
    void deliver(MidiNotificationKind kind)
    {
        if (!started_)
            return;
        // Before the handler, so that it finds the new list. Other kinds leave the list alone: at
        // ObjectAdded the new device is still missing from it.
        if (kind == MidiNotificationKind::SetupChanged)
            takeList();
        // The local copy keeps the function alive while it runs, even if it replaces the handler
        // or destroys this client. For the same reason nothing may touch the client after the
        // call.
        if (auto handler = handler_)
            (*handler)(kind, *this);
    }

private:
    void takeList()
    {
        std::lock_guard lock(shared_->mutex);
        list_.clear();
        for (const auto& device : shared_->devices)
            list_.push_back({device.name, device.ref});
    }

    std::shared_ptr<SimMidiSystem::Shared> shared_;
    std::uint64_t id_ = 0;
    std::string clientName_;
    std::string model_;
    std::string manufacturer_;
    bool started_ = false;
    std::vector<MidiDevice> list_;
    std::shared_ptr<ChangeHandler> handler_;
};

} // namespace detail

SimMidiSystem::SimMidiSystem(platform::Dispatch& dispatch)
    : dispatch_(dispatch)
    , shared_(std::make_shared<Shared>())
{
}

SimMidiSystem::~SimMidiSystem() = default;

std::unique_ptr<platform::MidiClient> SimMidiSystem::createClient(std::string clientName,
                                                                  std::string model,
                                                                  std::string manufacturer)
{
    {
        // Released before the client is made, as its constructor takes this mutex. The strings are
        // copied here because they are moved from below.
        std::lock_guard lock(shared_->mutex);
        shared_->creations.push_back({clientName, model, manufacturer});
    }
    return std::make_unique<SimMidiClient>(shared_, std::move(clientName), std::move(model),
                                           std::move(manufacturer));
}

MidiObjectRef SimMidiSystem::addDevice(std::string name, std::optional<std::string> serialNumber,
                                       bool offline)
{
    MidiObjectRef ref = 0;
    {
        std::lock_guard lock(shared_->mutex);
        ref = shared_->nextRef++;
        shared_->devices.push_back(
            {std::move(name), ref, MidiDeviceProperties{std::move(serialNumber), offline ? 1 : 0}});
    }
    // After the lock is released, since post() takes it. Passing both kinds in one call gives them
    // the same set of clients.
    post({MidiNotificationKind::ObjectAdded, MidiNotificationKind::SetupChanged});
    return ref;
}

void SimMidiSystem::setOffline(MidiObjectRef ref, bool offline)
{
    {
        std::lock_guard lock(shared_->mutex);
        auto* device = shared_->find(ref);
        if (!device)
            return;
        // Absent properties get a fresh set, so this call also ends an earlier setProperties(ref,
        // nullopt), but does not bring the old serial number back.
        if (!device->properties)
            device->properties = MidiDeviceProperties{};
        const std::int64_t value = offline ? 1 : 0;
        // Compares numbers, not truth values: with 7 stored, going offline (1) still counts as a
        // change.
        if (device->properties->offline == value)
            return;
        device->properties->offline = value;
    }
    post({MidiNotificationKind::PropertyChanged, MidiNotificationKind::SetupChanged});
}

bool SimMidiSystem::isOffline(MidiObjectRef ref) const
{
    std::lock_guard lock(shared_->mutex);
    const auto* device = shared_->find(ref);
    // Exactly 1 is needed: an "offline" of 7, absent properties and an unknown reference all give
    // false.
    return device && device->properties && device->properties->offline == 1;
}

void SimMidiSystem::setProperties(MidiObjectRef ref, std::optional<MidiDeviceProperties> properties)
{
    std::lock_guard lock(shared_->mutex);
    if (auto* device = shared_->find(ref))
        device->properties = std::move(properties);
}

void SimMidiSystem::remove(MidiObjectRef ref)
{
    {
        std::lock_guard lock(shared_->mutex);
        // The size shows whether anything was erased; an unknown reference posts nothing.
        const auto before = shared_->devices.size();
        std::erase_if(shared_->devices, [ref](const Shared::Device& d) { return d.ref == ref; });
        if (shared_->devices.size() == before)
            return;
    }
    post({MidiNotificationKind::ObjectRemoved, MidiNotificationKind::SetupChanged});
}

void SimMidiSystem::failStart(std::optional<std::string> description)
{
    // Read only in start(), so clients already started carry on.
    std::lock_guard lock(shared_->mutex);
    shared_->startFailure = std::move(description);
}

MidiObjectRef SimMidiSystem::deviceOf(const std::string& serialNumber) const
{
    std::lock_guard lock(shared_->mutex);
    // Offline devices match too, but one whose properties are absent is passed over, even if it
    // belongs to the board.
    for (const auto& device : shared_->devices)
        if (device.properties && device.properties->serialNumber == serialNumber)
            return device.ref;
    return 0;
}

std::vector<SimMidiSystem::Creation> SimMidiSystem::creations() const
{
    std::lock_guard lock(shared_->mutex);
    return shared_->creations;
}

int SimMidiSystem::notificationsPosted() const
{
    std::lock_guard lock(shared_->mutex);
    return shared_->posted;
}

void SimMidiSystem::post(std::vector<MidiNotificationKind> kinds)
{
    // Only the clients that exist now hear of this change, as with the real service.
    std::vector<std::uint64_t> clients;
    {
        std::lock_guard lock(shared_->mutex);
        // Counts kinds, not deliveries: adding a device adds 2 even when there is no client.
        shared_->posted += static_cast<int>(kinds.size());
        for (const auto& entry : shared_->clients)
            clients.push_back(entry.first);
    }
    // One task per kind, so all the clients are served ObjectAdded before the SetupChanged task
    // begins. The task owns the shared state and does not use this object, which may be gone when
    // it runs.
    for (const auto kind : kinds) {
        dispatch_.postToMain([shared = shared_, clients, kind] {
            for (const auto id : clients) {
                // A client may be gone by now, also through an earlier handler's doing.
                SimMidiClient* client = nullptr;
                {
                    // Held for the lookup only: deliver() can take this mutex itself, and a
                    // handler may call back into the system.
                    std::lock_guard lock(shared->mutex);
                    client = shared->client(id);
                }
                if (client)
                    client->deliver(kind);
            }
        });
    }
}

void attachMidiDevices(SimulatedEquipment& equipment, SimMidiSystem& midi)
{
    // Shared because the observer gets copied, by notify() among others, and all its copies must
    // use one map and one mutex.
    struct Attachment {
        std::mutex mutex;
        std::map<const SimulatedBoard*, MidiObjectRef> devices;
    };
    auto attachment = std::make_shared<Attachment>();
    const auto follow = [attachment, &midi](SimulatedBoard& board, SimulatedBoard::State state) {
        const bool offline = state != SimulatedBoard::State::Running;
        // Held from the search to the insertion, so two threads reporting a new board at once
        // cannot give it two devices.
        std::lock_guard lock(attachment->mutex);
        auto it = attachment->devices.find(&board);
        if (it == attachment->devices.end())
            attachment->devices.emplace(
                &board, midi.addDevice(board.setup().productName.value_or(std::string()),
                                       board.serialNumber(), offline));
        else
            midi.setOffline(it->second, offline);
    };
    // Observer first, then the boards already there: a board added in between may be reported
    // twice but is not missed, and a repeat with the same state posts nothing.
    equipment.onStateChange(follow);
    for (auto* board : equipment.boards())
        follow(*board, board->state());
}

} // namespace sim
