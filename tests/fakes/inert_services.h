// SPDX-License-Identifier: MIT
#pragma once

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/dispatch.h"
#include "platform/hid.h"
#include "platform/system_log.h"

#include <cstdint>
#include <string_view>

namespace fakes {

// Services that do nothing, for code that runs the HEX reader alone (the benchmark and
// the fuzz target): no HID device is ever found, time stands still, text and work go
// nowhere. Header-only, so that the fuzz build can use it without the test libraries.
class NoHidBus final : public platform::HidBus {
public:
    Lookup findFirst(std::uint16_t, std::uint16_t) override { return {}; }
};

class StillClock final : public platform::Clock {
public:
    void sleepFor(Duration) override {}
    double now() override { return 0; }
};

class NoLog final : public platform::SystemLog {
public:
    void line(std::string_view) override {}
};

class NoConsole final : public platform::Console {
public:
    void out(std::string_view) override {}
    void err(std::string_view) override {}
};

class NoDispatch final : public platform::Dispatch {
public:
    void runInBackground(Work) override {}
    void postToMain(Work) override {}
};

} // namespace fakes
