// SPDX-License-Identifier: MIT
#pragma once

#include "platform/dispatch.h"

namespace platform::linux_impl {

// Background work on QThreadPool's global pool; main-thread work as queued calls on the
// QCoreApplication instance, which must exist before the first postToMain.
class QtDispatch final : public Dispatch {
public:
    void runInBackground(Work work) override;
    void postToMain(Work work) override;
};

} // namespace platform::linux_impl
