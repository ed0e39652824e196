// SPDX-License-Identifier: MIT
#pragma once

#include "platform/clock.h"

#include <mutex>
#include <vector>

namespace fakes {

// Virtual time: sleepFor returns at once and moves the clock on by the time asked for,
// so the pauses of a run add up exactly. Every sleep is recorded for tests that check the
// pauses themselves. Thread-safe.
class VirtualClock final : public platform::Clock {
public:
    void sleepFor(Duration duration) override;
    double now() override;

    // Moves time on without a sleep (a simulated device that takes its time).
    void advance(Duration duration);

    std::vector<double> sleeps() const;
    double sleptTotal() const;

private:
    mutable std::mutex mutex_;
    double now_ = 1000.0; // not 0, so that a "start" of 0 is never mistaken for a real time
    std::vector<double> sleeps_;
};

} // namespace fakes
