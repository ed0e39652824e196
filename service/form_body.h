// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace service {

using FormField = std::pair<std::string, std::string>;

// One name or value in application/x-www-form-urlencoded form (the WHATWG URL
// Standard's serialisation): the UTF-8 bytes, with ASCII letters, digits and "*-._"
// kept, a space as "+", and every other byte as "%XX" in upper-case hex.
std::string formEncode(std::string_view text);

// The whole body: "name=value" pairs joined by "&" in the given order. An empty value
// still gives "name=".
std::string formBody(const std::vector<FormField>& fields);

} // namespace service
