// SPDX-License-Identifier: MIT
#pragma once

#include "platform/console.h"

namespace platform::linux_impl {

// stdout and stderr through stdio, flushed after every text.
class StdConsole final : public Console {
public:
    void out(std::string_view text) override;
    void err(std::string_view text) override;
};

} // namespace platform::linux_impl
