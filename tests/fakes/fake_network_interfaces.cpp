// SPDX-License-Identifier: MIT
#include "tests/fakes/fake_network_interfaces.h"

#include <algorithm>

namespace fakes {

// Keeps the interface names in the order they were added, duplicates included, and hands out
// copies made under the mutex.
void FakeNetworkInterfaces::add(const std::string& name)
{
    std::lock_guard lock(mutex_);
    names_.push_back(name);
}

void FakeNetworkInterfaces::remove(const std::string& name)
{
    std::lock_guard lock(mutex_);
    std::erase(names_, name);
}

void FakeNetworkInterfaces::setUnavailable(bool unavailable)
{
    std::lock_guard lock(mutex_);
    unavailable_ = unavailable;
}

std::optional<std::vector<std::string>> FakeNetworkInterfaces::interfaceNames()
{
    std::lock_guard lock(mutex_);
    // Names added or removed while unavailable still take effect and show once the flag is
    // cleared.
    if (unavailable_)
        return std::nullopt;
    return names_;
}

} // namespace fakes
