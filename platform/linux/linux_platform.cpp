// SPDX-License-Identifier: MIT
#include "platform/linux/linux_platform.h"

namespace platform::linux_impl {

// Builds services_ from the other members, which are declared before it and so already
// constructed.
LinuxPlatform::LinuxPlatform()
    : services_{clock_, log_, console_, dispatch_, usbRegistry_, networkInterfaces_, serialPorts_, midi_, accountKeys_, hid_}
{
}

} // namespace platform::linux_impl
