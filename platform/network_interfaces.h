// SPDX-License-Identifier: MIT
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace platform {

// The names of the machine's network interfaces. A board's USB serial interface counts
// as one, named "usbmodem" + the board's USB serial number + "1", while the board runs
// its firmware.
//
// interfaceNames blocks briefly and may be called from any thread; nullopt when the list
// cannot be had at all.
class NetworkInterfaces {
public:
    virtual ~NetworkInterfaces() = default;
    virtual std::optional<std::vector<std::string>> interfaceNames() = 0;
};

} // namespace platform
