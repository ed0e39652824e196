// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// A failure of the serial-port facility, with a description for the user (the system's
// own text where the system refused).
struct SerialError {
    std::string description;
};

struct SerialLineSettings {
    enum class Parity { None, Odd, Even };
    enum class StopBits { One, Two };

    std::uint32_t inputSpeed = 9600;  // baud
    std::uint32_t outputSpeed = 9600; // baud
    std::uint8_t minimumReadBytes = 1;
    std::uint8_t readTimeout = 0; // tenths of a second
    Parity parity = Parity::None;
    StopBits stopBits = StopBits::One;
    int dataBits = 8; // 5 to 8
    bool hardwareFlowControl = false;
    bool softwareFlowControl = false;
    bool outputProcessing = false;

    bool operator==(const SerialLineSettings&) const = default;
};

// One serial device node. Made closed; open() opens the node with an exclusive lock
// (another opener fails while it is held) and without making it the controlling
// terminal. applySettings puts the open line in raw mode (no canonical input, no echo,
// no signal characters) with the receiver on and the modem control lines ignored, plus
// the given settings. Destroying an open port closes it.
//
// All calls block the calling thread only briefly (the node is opened non-blocking);
// one port is used from one thread at a time. Failures come back as SerialError, never
// as exceptions.
class SerialPort {
public:
    enum class Mode { ReadOnly, ReadWrite };

    virtual ~SerialPort() = default;
    virtual std::optional<SerialError> open(Mode mode) = 0;
    virtual std::optional<SerialError> applySettings(const SerialLineSettings& settings) = 0;
    virtual void close() = 0; // nothing happens when it is not open
    virtual bool isOpen() const = 0;
    virtual const std::string& path() const = 0;
};

// The facility: makes port objects for device node paths. Thread-safe.
class SerialPorts {
public:
    virtual ~SerialPorts() = default;
    virtual std::unique_ptr<SerialPort> makePort(std::string path) = 0;
};

// The prefix of a board's port name, which continues with the board's USB serial number.
inline constexpr std::string_view BOARD_PORT_PREFIX = "/dev/cu.usbmodem";

// Board port names are built from a serial number that the device itself reports, so a
// name could be steered at another file. Returns why a name must not be opened, or
// nullopt when it may: no "..", no NUL, and no "/" after BOARD_PORT_PREFIX.
inline std::optional<SerialError> unsafePortName(std::string_view path)
{
    const bool dotDot = path.find("..") != std::string_view::npos;
    const bool nul = path.find('\0') != std::string_view::npos;
    const bool slashAfterPrefix = path.starts_with(BOARD_PORT_PREFIX)
        && path.substr(BOARD_PORT_PREFIX.size()).find('/') != std::string_view::npos;
    if (dotDot || nul || slashAfterPrefix)
        return SerialError{"Refused to open the port: its name holds \"..\", a NUL character "
                           "or a \"/\" in the board's serial number"};
    return std::nullopt;
}

} // namespace platform
