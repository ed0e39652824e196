// SPDX-License-Identifier: MIT
#pragma once

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/dispatch.h"
#include "platform/hid.h"
#include "platform/platform.h"
#include "platform/system_log.h"

// The services the loader works with, given once before its first run (main() or a
// test). The loader keeps the references; the objects must outlive every call into it
// and every programming worker (see waitForProgrammingWorker). Not thread-safe: call it
// while no run is in progress. Calling it again replaces them.
void setLoaderServices(platform::HidBus& hid, platform::Clock& clock, platform::SystemLog& log,
                       platform::Console& console, platform::Dispatch& dispatch);

// The same, from the platform set that main() or a test made.
void setLoaderServices(platform::Platform& platform);

// Blocks until no programming worker is left: a worker that is running goes on to the
// end of its run (every block written, the boot command sent, the device closed, its
// last log line written) and this returns once it no longer touches any service. Returns
// at once when no run is in progress.
//
// For the end of the process: call it on the main thread after the event loop has
// stopped and before any service given to setLoaderServices is destroyed; then destroy
// the services. It waits for the worker's thread only, never for the main thread: the
// 6 and 7 that the worker posts to the main thread do not run once the loop has stopped,
// so the load status and the busy flag stay where they were. It leaves the loader
// without services: should one of those posted tasks run later all the same, it writes
// the status and logs nothing. Make no other call into the loader afterwards, unless
// setLoaderServices is called again first. May block as long as a run lasts (a large
// image: tens of seconds; a board that stops taking reports: a few seconds more).
void waitForProgrammingWorker();
