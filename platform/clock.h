// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>

namespace platform {

// Time as the loader and the upgrade sequence see it: blocking pauses and an absolute
// clock to measure time-outs against.
//
// Both calls may be made from any thread at the same time. A virtual clock in the tests
// returns from sleepFor at once and advances its time instead, so a run that pauses for
// minutes of real time takes microseconds.
class Clock {
public:
    using Duration = std::chrono::duration<double>; // seconds

    virtual ~Clock() = default;

    // Blocks the calling thread for at least the given time; a zero or negative time
    // returns at once.
    virtual void sleepFor(Duration duration) = 0;

    // Seconds since an arbitrary fixed point; never goes backwards.
    virtual double now() = 0;
};

} // namespace platform
