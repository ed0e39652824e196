// SPDX-License-Identifier: MIT
#pragma once

#include "platform/clock.h"

namespace platform::linux_impl {

// The real clock: std::chrono's steady clock and this_thread::sleep_for.
class SystemClock final : public Clock {
public:
    void sleepFor(Duration duration) override;
    double now() override;
};

} // namespace platform::linux_impl
