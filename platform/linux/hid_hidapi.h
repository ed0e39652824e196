// SPDX-License-Identifier: MIT
#pragma once

#include "platform/hid.h"

namespace platform::linux_impl {

// HID devices through hidapi's hidraw backend. hid_init runs once, in the constructor
// (made before other threads start); hid_exit in the destructor, after every device it
// made has been destroyed.
//
// A device is only ever opened by a path that hid_enumerate returned: hidapi 0.13.1's
// hid_open_path frees and then writes to its device on a node that is not hidraw.
class HidapiBus final : public HidBus {
public:
    HidapiBus();
    ~HidapiBus() override;
    HidapiBus(const HidapiBus&) = delete;
    HidapiBus& operator=(const HidapiBus&) = delete;

    Lookup findFirst(std::uint16_t vendorId, std::uint16_t productId) override;

private:
    bool initialised_ = false;
};

} // namespace platform::linux_impl
