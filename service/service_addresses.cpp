// SPDX-License-Identifier: MIT
#include "service/service_addresses.h"

#include <mutex>

#ifndef ZUMREL_SERVICE_HOST
#error "ZUMREL_SERVICE_HOST must name the web service's host"
#endif

namespace service {

namespace {

// Builds the service's addresses from one base, which a mutex guards and the first read freezes.
// The endpoint getters each go through serviceBaseURL() once and keep the joined text in a local
// static, so asking for any address ends the chance to replace the base. A test must therefore set
// its base before the first getter runs.
struct BaseState {
    std::mutex mutex;
    bool read = false;
    std::string base = std::string("https://") + ZUMREL_SERVICE_HOST;
};

BaseState& baseState()
{
    static BaseState state;
    return state;
}

} // namespace

bool setServiceBaseURLForTesting(std::string base)
{
    BaseState& state = baseState();
    std::lock_guard lock(state.mutex);
    // Addresses already joined from the old base would not follow a change, so a late one is
    // refused.
    if (state.read)
        return false;
    state.base = std::move(base);
    return true;
}

const std::string& serviceBaseURL()
{
    BaseState& state = baseState();
    std::lock_guard lock(state.mutex);
    // From here on the base never changes, so the reference may be handed out.
    state.read = true;
    return state.base;
}

const std::string& loaderInfoURL()
{
    static const std::string url = serviceBaseURL() + "/services/loaderInfo.php";
    return url;
}

const std::string& deviceExplorerURL()
{
    static const std::string url = serviceBaseURL() + "/services/deviceExplorer.php";
    return url;
}

const std::string& uploadCompleteURL()
{
    static const std::string url = serviceBaseURL() + "/services/uploadComplete.php";
    return url;
}

} // namespace service
