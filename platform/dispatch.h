// SPDX-License-Identifier: MIT
#pragma once

#include <functional>

namespace platform {

// Where work runs: a pool of background threads of default priority, and the main
// thread's event loop.
//
// Both calls may be made from any thread and return at once; the work is moved into the
// queue and owned by it until it has run. Work posted to the main thread runs after the
// main thread's current work, in the order it was posted. Work posted while no event
// loop runs waits for the loop.
class Dispatch {
public:
    using Work = std::function<void()>;

    virtual ~Dispatch() = default;
    virtual void runInBackground(Work work) = 0;
    virtual void postToMain(Work work) = 0;
};

} // namespace platform
