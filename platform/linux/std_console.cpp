// SPDX-License-Identifier: MIT
#include "platform/linux/std_console.h"

#include <cstdio>

namespace platform::linux_impl {

namespace {
void writeWhole(std::FILE* stream, std::string_view text)
{
    // stdio locks the stream per call, so one text is never interleaved with another.
    flockfile(stream);
    std::fwrite(text.data(), 1, text.size(), stream);
    std::fflush(stream);
    funlockfile(stream);
}
} // namespace

void StdConsole::out(std::string_view text)
{
    writeWhole(stdout, text);
}

void StdConsole::err(std::string_view text)
{
    writeWhole(stderr, text);
}

} // namespace platform::linux_impl
