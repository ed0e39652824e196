// SPDX-License-Identifier: MIT
#include "tests/fakes/fake_serial_ports.h"

#include <map>
#include <mutex>

namespace fakes {

using platform::SerialError;
using platform::SerialLineSettings;
using platform::SerialPort;

// Simulates serial device nodes whose state is shared, through a shared_ptr, by the facility and
// each port it makes. A port finds its node by path on each operation, so nodes can come and go
// while it is open. Opening, applying settings and closing check and change the state under the
// mutex, then call the node's endpoint with the mutex released. Events are appended under the same
// mutex, which gives the operations of all ports one order.
struct FakeSerialPorts::State {
    struct Node {
        SerialEndpoint* endpoint = nullptr;
        bool heldByOther = false;
        // The exclusive lock of the node, as opposed to FakePort::open_, which tells whether one
        // particular port holds it. Both are set together on open.
        bool open = false;
        std::string openError;
        std::string settingsError;
    };

    mutable std::mutex mutex;
    std::map<std::string, Node> nodes;
    std::vector<Event> events;
    int openPorts = 0;
    bool alive = true;
};

namespace {

class FakePort final : public SerialPort {
public:
    FakePort(std::shared_ptr<FakeSerialPorts::State> state, std::string path)
        : state_(std::move(state)), path_(std::move(path))
    {
    }
    // A port destroyed while open still records its Close event, lowers the open count and tells
    // the endpoint.
    ~FakePort() override { close(); }

    std::optional<SerialError> open(Mode mode) override
    {
        SerialEndpoint* endpoint = nullptr;
        auto result = openLocked(mode, endpoint);
        // openLocked() has released the mutex by now. It is not recursive, so an endpoint that
        // called addNode() from portOpened() with it held would deadlock.
        if (!result && endpoint)
            endpoint->portOpened(mode);
        return result;
    }

    std::optional<SerialError> applySettings(const SerialLineSettings& settings) override
    {
        SerialEndpoint* endpoint = nullptr;
        // Runs in three steps: the scripted refusals under the lock, the endpoint's own answer
        // without it, then the record under the lock again. Events the endpoint causes from inside
        // therefore come before this Settings or SettingsFailed event.
        if (auto error = checkSettingsLocked(settings, endpoint))
            return error;
        std::optional<SerialError> refused;
        if (endpoint)
            refused = endpoint->settingsApplied(settings);
        std::lock_guard lock(state_->mutex);
        using Kind = FakeSerialPorts::Event::Kind;
        if (refused) {
            state_->events.push_back({Kind::SettingsFailed, path_, {}, settings, refused->description});
            return refused;
        }
        state_->events.push_back({Kind::Settings, path_, {}, settings, {}});
        return std::nullopt;
    }

    void close() override
    {
        SerialEndpoint* endpoint = nullptr;
        {
            std::lock_guard lock(state_->mutex);
            // Makes a repeated close harmless: one open lowers openPorts once and gives one Close
            // event, also when the destructor follows an explicit close().
            if (!open_)
                return;
            open_ = false;
            --state_->openPorts;
            state_->events.push_back({FakeSerialPorts::Event::Kind::Close, path_, {}, {}, {}});
            auto node = state_->nodes.find(path_);
            // The node may have been removed while the port was open. Then the port still closes
            // and is counted, but no endpoint is told.
            if (node != state_->nodes.end()) {
                node->second.open = false;
                endpoint = node->second.endpoint;
            }
        }
        if (endpoint)
            endpoint->portClosed();
    }

    bool isOpen() const override
    {
        std::lock_guard lock(state_->mutex);
        return open_;
    }

    const std::string& path() const override { return path_; }

private:
    // The order of the checks decides which error is reported: a port that is itself open, an
    // unsafe name, a missing node, a scripted error, then a busy node. A node that is both held by
    // another program and told to fail with "Permission denied" gives "Permission denied".
    std::optional<SerialError> openLocked(Mode mode, SerialEndpoint*& endpoint)
    {
        std::lock_guard lock(state_->mutex);
        using Kind = FakeSerialPorts::Event::Kind;
        auto fail = [&](std::string description) {
            // The event takes a copy of the text, because the next line moves it into the returned
            // error.
            state_->events.push_back({Kind::OpenFailed, path_, mode, {}, description});
            return SerialError{std::move(description)};
        };
        if (open_)
            return fail("Device or resource busy");
        if (auto refusal = platform::unsafePortName(path_))
            return fail(refusal->description);
        auto node = state_->alive ? state_->nodes.find(path_) : state_->nodes.end();
        if (node == state_->nodes.end())
            return fail("No such file or directory");
        if (!node->second.openError.empty())
            return fail(node->second.openError);
        if (node->second.heldByOther || node->second.open)
            return fail("Device or resource busy");

        node->second.open = true;
        open_ = true;
        ++state_->openPorts;
        state_->events.push_back({Kind::Open, path_, mode, {}, {}});
        endpoint = node->second.endpoint;
        return std::nullopt;
    }

    // The facility's own refusals; records them. Hands out the endpoint when there are none.
    std::optional<SerialError> checkSettingsLocked(const SerialLineSettings& settings,
                                                   SerialEndpoint*& endpoint)
    {
        std::lock_guard lock(state_->mutex);
        using Kind = FakeSerialPorts::Event::Kind;
        auto fail = [&](std::string description) {
            state_->events.push_back({Kind::SettingsFailed, path_, {}, settings, description});
            return SerialError{std::move(description)};
        };
        if (!open_)
            return fail("Bad file descriptor");
        auto node = state_->nodes.find(path_);
        if (node == state_->nodes.end())
            return fail("Input/output error"); // the device went while the port was open
        if (!node->second.settingsError.empty())
            return fail(node->second.settingsError);
        endpoint = node->second.endpoint;
        return std::nullopt;
    }

    std::shared_ptr<FakeSerialPorts::State> state_;
    std::string path_;
    bool open_ = false;
};

} // namespace

FakeSerialPorts::FakeSerialPorts() : state_(std::make_shared<State>()) {}

FakeSerialPorts::~FakeSerialPorts()
{
    std::lock_guard lock(state_->mutex);
    // Ports still holding the state now fail to open as missing. One that was open can still be
    // closed, and its settings fail with "Input/output error" because its node is gone.
    state_->alive = false;
    state_->nodes.clear();
}

void FakeSerialPorts::addNode(const std::string& path, SerialEndpoint* endpoint)
{
    std::lock_guard lock(state_->mutex);
    State::Node node;
    node.endpoint = endpoint;
    // Adding a path that exists replaces its node with a fresh one, dropping its hold, open mark
    // and scripted errors.
    state_->nodes[path] = std::move(node);
}

void FakeSerialPorts::removeNode(const std::string& path)
{
    std::lock_guard lock(state_->mutex);
    state_->nodes.erase(path);
}

bool FakeSerialPorts::hasNode(const std::string& path) const
{
    std::lock_guard lock(state_->mutex);
    return state_->nodes.count(path) != 0;
}

void FakeSerialPorts::holdByOtherProgram(const std::string& path, bool held)
{
    std::lock_guard lock(state_->mutex);
    // An unknown path is ignored, here and in failOpens() and failSettings(), so the node must be
    // added first.
    if (auto node = state_->nodes.find(path); node != state_->nodes.end())
        node->second.heldByOther = held;
}

void FakeSerialPorts::failOpens(const std::string& path, std::string description)
{
    std::lock_guard lock(state_->mutex);
    if (auto node = state_->nodes.find(path); node != state_->nodes.end())
        node->second.openError = std::move(description);
}

void FakeSerialPorts::failSettings(const std::string& path, std::string description)
{
    std::lock_guard lock(state_->mutex);
    if (auto node = state_->nodes.find(path); node != state_->nodes.end())
        node->second.settingsError = std::move(description);
}

std::unique_ptr<SerialPort> FakeSerialPorts::makePort(std::string path)
{
    // The path is not checked here. A bad name or missing node shows only when the port is opened.
    return std::make_unique<FakePort>(state_, std::move(path));
}

std::vector<FakeSerialPorts::Event> FakeSerialPorts::events() const
{
    std::lock_guard lock(state_->mutex);
    return state_->events;
}

int FakeSerialPorts::openPorts() const
{
    std::lock_guard lock(state_->mutex);
    return state_->openPorts;
}

void FakeSerialPorts::clearEvents()
{
    std::lock_guard lock(state_->mutex);
    state_->events.clear();
}

} // namespace fakes
