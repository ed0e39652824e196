// SPDX-License-Identifier: MIT
#include "service/form_body.h"

namespace service {

namespace {
// Builds a form-encoded request body: each name and value is escaped byte by byte, then joined
// with separators that the escaping never leaves bare inside a field.
bool keptAsIs(unsigned char byte)
{
    return (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z')
        || (byte >= '0' && byte <= '9') || byte == '*' || byte == '-' || byte == '.'
        || byte == '_';
}
} // namespace

std::string formEncode(std::string_view text)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string encoded;
    encoded.reserve(text.size());
    for (const char c : text) {
        // Where char is signed, a byte from 0x80 up would be negative and the shift below would
        // give a bad index.
        const auto byte = static_cast<unsigned char>(c);
        if (keptAsIs(byte)) {
            encoded += c;
        } else if (byte == ' ') {
            encoded += '+';
        } else {
            encoded += '%';
            // High digit first: byte 0xC3 becomes "%C3".
            encoded += hex[byte >> 4];
            encoded += hex[byte & 0x0F];
        }
    }
    return encoded;
}

std::string formBody(const std::vector<FormField>& fields)
{
    std::string body;
    for (const auto& [name, value] : fields) {
        // Every pair adds at least "=", so the body is empty only before the first one.
        if (!body.empty())
            body += '&';
        body += formEncode(name);
        body += '=';
        body += formEncode(value);
    }
    return body;
}

} // namespace service
