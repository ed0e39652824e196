// SPDX-License-Identifier: MIT
#pragma once

#include "platform/network_interfaces.h"

namespace platform::linux_impl {

// The kernel's network interfaces (if_nameindex), then "usbmodem" + serial + "1" for
// every CDC-ACM tty (ttyACM*) that udev has initialised and whose USB device has that
// serial attribute: on Linux a board's serial interface is a tty, not a network
// interface (without a running udev no tty counts). nullopt only when the kernel's list
// cannot be had; a failing udev query just adds no board names.
class LinuxNetworkInterfaces final : public NetworkInterfaces {
public:
    std::optional<std::vector<std::string>> interfaceNames() override;
};

} // namespace platform::linux_impl
