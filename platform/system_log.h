// SPDX-License-Identifier: MIT
#pragma once

#include <string_view>

namespace platform {

// The system log: each call is one entry, written exactly as given (a trailing line end
// is part of the text and is passed on; the log itself adds nothing).
//
// Thread-safe; never blocks for long and never fails visibly: a log that cannot be
// written loses the line.
class SystemLog {
public:
    virtual ~SystemLog() = default;
    virtual void line(std::string_view text) = 0;
};

} // namespace platform
