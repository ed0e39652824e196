// SPDX-License-Identifier: MIT
#include "platform/linux/system_clock.h"

#include <thread>

namespace platform::linux_impl {

// Sleeps and tells the time in seconds on a monotonic clock, so only differences between two
// readings have a meaning; a zero or negative duration returns at once.
void SystemClock::sleepFor(Duration duration)
{
    if (duration.count() > 0)
        std::this_thread::sleep_for(duration);
}

double SystemClock::now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace platform::linux_impl
