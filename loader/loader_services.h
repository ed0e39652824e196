// SPDX-License-Identifier: MIT
#pragma once

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/dispatch.h"
#include "platform/hid.h"
#include "platform/platform.h"
#include "platform/system_log.h"

// The services the loader works with, given once before its first run (main() or a
// test). The loader keeps the references; the objects must outlive every call into it.
// Not thread-safe: call it while no run is in progress. Calling it again replaces them.
void setLoaderServices(platform::HidBus& hid, platform::Clock& clock, platform::SystemLog& log,
                       platform::Console& console, platform::Dispatch& dispatch);

// The same, from the platform set that main() or a test made.
void setLoaderServices(platform::Platform& platform);
