// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace service {

// Text from outside (a parser's message that echoes part of an answer) made fit for one
// console line: each ill-formed UTF-8 sequence becomes U+FFFD, and a text then longer
// than CONSOLE_TEXT_LIMIT bytes keeps only its first few hundred and last hundred bytes,
// around a marker that says how many bytes were cut. The result is valid UTF-8 of at
// most CONSOLE_TEXT_LIMIT bytes.
inline constexpr std::size_t CONSOLE_TEXT_LIMIT = 512;

std::string consoleText(std::string_view text);

} // namespace service
