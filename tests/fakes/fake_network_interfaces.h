// SPDX-License-Identifier: MIT
#pragma once

#include "platform/network_interfaces.h"

#include <mutex>
#include <string>
#include <vector>

namespace fakes {

// A network-interface list for tests: "lo" and whatever is added. Thread-safe.
class FakeNetworkInterfaces final : public platform::NetworkInterfaces {
public:
    void add(const std::string& name);
    void remove(const std::string& name); // every interface of that name
    // While unavailable, interfaceNames() has no list at all.
    void setUnavailable(bool unavailable);

    std::optional<std::vector<std::string>> interfaceNames() override;

private:
    mutable std::mutex mutex_;
    std::vector<std::string> names_{"lo"};
    bool unavailable_ = false;
};

} // namespace fakes
