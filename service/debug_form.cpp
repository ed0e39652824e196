// SPDX-License-Identifier: MIT
#include "service/debug_form.h"

#include <cstdio>

namespace service {

namespace {
// Turns text into a quoted, escaped form that stays on one line, and joins several such values
// into a console line. Bytes are examined one at a time, with one look ahead for control
// characters that take two bytes in UTF-8.
void appendScalarEscape(std::string& out, unsigned scalar)
{
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "\\u{%X}", scalar);
    out += buffer;
}
} // namespace

std::string quoted(std::string_view text)
{
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        // Each continue moves the for loop on, so a byte with a short escape never reaches the
        // numeric escapes below.
        switch (byte) {
        case '"': out += "\\\""; continue;
        case '\\': out += "\\\\"; continue;
        case '\n': out += "\\n"; continue;
        case '\r': out += "\\r"; continue;
        case '\t': out += "\\t"; continue;
        case '\0': out += "\\0"; continue;
        default: break;
        }
        if (byte < 0x20 || byte == 0x7F) {
            appendScalarEscape(out, byte);
        } else if (byte == 0xC2 && i + 1 < text.size()
                   && static_cast<unsigned char>(text[i + 1]) >= 0x80
                   && static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
            // U+0080..U+009F, the C1 controls, in their UTF-8 form.
            appendScalarEscape(out, static_cast<unsigned char>(text[i + 1]));
            // Skips the second byte, which would otherwise be copied out as a stray continuation
            // byte.
            ++i;
        } else {
            out += static_cast<char>(byte);
        }
    }
    out += '"';
    return out;
}

std::string debugLine(std::initializer_list<std::string_view> values)
{
    std::string line;
    bool first = true;
    for (const auto value : values) {
        if (!first)
            line += ' ';
        first = false;
        line += quoted(value);
    }
    line += '\n';
    return line;
}

} // namespace service
