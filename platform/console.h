// SPDX-License-Identifier: MIT
#pragma once

#include <string_view>

namespace platform {

// Standard output and standard error. Texts are written exactly as given, without an
// added line end, and flushed at once so that lines of both streams and of the system
// log keep their order for a reader.
//
// Thread-safe: each call's text reaches the stream whole.
class Console {
public:
    virtual ~Console() = default;
    virtual void out(std::string_view text) = 0;
    virtual void err(std::string_view text) = 0;
};

} // namespace platform
