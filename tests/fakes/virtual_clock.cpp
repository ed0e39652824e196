// SPDX-License-Identifier: MIT
#include "tests/fakes/virtual_clock.h"

#include <numeric>

namespace fakes {

void VirtualClock::sleepFor(Duration duration)
{
    std::lock_guard lock(mutex_);
    // Zero and negative requests are recorded too, though they leave now_ alone, so sleptTotal()
    // can differ from the time that has passed.
    sleeps_.push_back(duration.count());
    if (duration.count() > 0)
        now_ += duration.count();
}

double VirtualClock::now()
{
    std::lock_guard lock(mutex_);
    return now_;
}

void VirtualClock::advance(Duration duration)
{
    std::lock_guard lock(mutex_);
    // Added whatever its sign, and with no entry in sleeps_, so sleeps() and sleptTotal() do not
    // see it.
    now_ += duration.count();
}

std::vector<double> VirtualClock::sleeps() const
{
    std::lock_guard lock(mutex_);
    return sleeps_;
}

double VirtualClock::sleptTotal() const
{
    std::lock_guard lock(mutex_);
    return std::accumulate(sleeps_.begin(), sleeps_.end(), 0.0);
}

} // namespace fakes
