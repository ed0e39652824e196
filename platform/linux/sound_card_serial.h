// SPDX-License-Identifier: MIT
#pragma once

#include <optional>
#include <string>

namespace platform::linux_impl {

// The USB serial number of the board behind sound card `card` (udev "sound"/"cardN",
// its parent usb_device's `serial` attribute). Absent when the card does not exist, is
// no USB device, or its device has no serial number. Reads sysfs through libudev; any
// thread, blocking only on sysfs.
std::optional<std::string> usbSerialOfSoundCard(int card);

} // namespace platform::linux_impl
