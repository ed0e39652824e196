// SPDX-License-Identifier: MIT
#pragma once

#include "platform/serial_port.h"

namespace platform::linux_impl {

// Serial ports through termios. open() uses O_NOCTTY|O_NONBLOCK|O_CLOEXEC, then takes
// an flock, which other serial programs honour, and the tty's exclusive mode (TIOCEXCL:
// a second open fails with EBUSY, except for a process with CAP_SYS_ADMIN). A failed
// open leaves the tty's exclusive mode as it found it. Settings
// are read back after tcsetattr, which reports success when any part applied. Failure
// descriptions are strerror texts, apart from a refused port name (unsafePortName).
class TermiosSerialPorts final : public SerialPorts {
public:
    std::unique_ptr<SerialPort> makePort(std::string path) override;
};

} // namespace platform::linux_impl
