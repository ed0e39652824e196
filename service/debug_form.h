// SPDX-License-Identifier: MIT
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace service {

// One value in quoted form: between double quotes, with each double quote, backslash
// and control character inside written as an escape ("\"", "\\", "\n", "\r", "\t",
// "\0", others as "\u{1B}").
std::string quoted(std::string_view text);

// A console line in debug form: each value quoted, the values separated by one blank,
// ended by a line break.
std::string debugLine(std::initializer_list<std::string_view> values);

} // namespace service
