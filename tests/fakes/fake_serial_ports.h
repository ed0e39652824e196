// SPDX-License-Identifier: MIT
#pragma once

#include "platform/serial_port.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace fakes {

// What sits behind a fake serial device node: the serial side of a simulated board
// (tests/sim/simulated_equipment.h). Called on the port user's thread without the
// facility's lock held, so an endpoint may add or remove nodes from inside.
class SerialEndpoint {
public:
    virtual ~SerialEndpoint() = default;
    virtual void portOpened(platform::SerialPort::Mode) {}
    // Settings that reached the line; a returned error refuses them.
    virtual std::optional<platform::SerialError>
    settingsApplied(const platform::SerialLineSettings&) { return std::nullopt; }
    virtual void portClosed() {}
};

// Scripted serial ports. A node opens unless it is missing, held by another program,
// already open through this facility (the exclusive lock) or told to fail; the failure
// descriptions are the Linux system texts. Port names are checked as the real facility
// checks them. Every open, setting and close is recorded. Ports outlive the facility
// safely (they then fail as missing). Thread-safe.
//
//     fakes::FakeSerialPorts ports;
//     ports.addNode("/dev/cu.usbmodem12345671");
//     ports.holdByOtherProgram("/dev/cu.usbmodem12345671", true);
class FakeSerialPorts final : public platform::SerialPorts {
public:
    struct Event {
        enum class Kind { Open, OpenFailed, Settings, SettingsFailed, Close };
        Kind kind;
        std::string path;
        platform::SerialPort::Mode mode = platform::SerialPort::Mode::ReadOnly;
        platform::SerialLineSettings settings{};
        std::string error;
    };

    FakeSerialPorts();
    ~FakeSerialPorts() override;
    FakeSerialPorts(const FakeSerialPorts&) = delete;
    FakeSerialPorts& operator=(const FakeSerialPorts&) = delete;

    // A node; the endpoint, when given, must stay alive until the node is removed.
    void addNode(const std::string& path, SerialEndpoint* endpoint = nullptr);
    void removeNode(const std::string& path);
    bool hasNode(const std::string& path) const;

    void holdByOtherProgram(const std::string& path, bool held); // "Device or resource busy"
    void failOpens(const std::string& path, std::string description); // empty: stop failing
    void failSettings(const std::string& path, std::string description);

    std::unique_ptr<platform::SerialPort> makePort(std::string path) override;

    std::vector<Event> events() const;
    int openPorts() const; // ports open right now
    void clearEvents();

    struct State;

private:
    std::shared_ptr<State> state_;
};

} // namespace fakes
