// SPDX-License-Identifier: MIT
#include "service/console_text.h"

namespace service {

namespace {

constexpr std::string_view REPLACEMENT = "\xEF\xBF\xBD"; // U+FFFD
constexpr std::size_t HEAD = 376;
constexpr std::size_t TAIL = 96;
// "[... " + at most 20 digits + " bytes cut ...]"
constexpr std::size_t MARKER = 40;
static_assert(HEAD + TAIL + MARKER <= CONSOLE_TEXT_LIMIT);

// The length of the well-formed UTF-8 sequence at the start of `text`, or 0 when it is
// ill-formed; `consumed` is then the length of its longest valid prefix (at least 1), the
// part that one U+FFFD replaces.
std::size_t sequenceLength(std::string_view text, std::size_t& consumed)
{
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    consumed = 1;
    if (lead < 0x80)
        return 1;
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;  // no overlong forms
        high = lead == 0xED ? 0x9F : 0xBF; // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF; // nothing beyond U+10FFFF
    } else {
        return 0;
    }
    for (std::size_t i = 1; i < length; ++i) {
        if (i >= text.size())
            return 0;
        const unsigned char next = byte(i);
        if (next < (i == 1 ? low : 0x80) || next > (i == 1 ? high : 0xBF))
            return 0;
        consumed = i + 1;
    }
    return length;
}

std::string wellFormed(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    while (!text.empty()) {
        std::size_t consumed = 0;
        const std::size_t length = sequenceLength(text, consumed);
        if (length == 0) {
            out += REPLACEMENT;
            text.remove_prefix(consumed);
        } else {
            out += text.substr(0, length);
            text.remove_prefix(length);
        }
    }
    return out;
}

bool isContinuation(char c)
{
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

} // namespace

std::string consoleText(std::string_view text)
{
    std::string repaired = wellFormed(text);
    if (repaired.size() <= CONSOLE_TEXT_LIMIT)
        return repaired;
    // Well-formed now, so moving a cut point off continuation bytes keeps every
    // character whole.
    std::size_t headEnd = HEAD;
    while (isContinuation(repaired[headEnd]))
        --headEnd;
    std::size_t tailStart = repaired.size() - TAIL;
    while (isContinuation(repaired[tailStart]))
        ++tailStart;
    return repaired.substr(0, headEnd) + "[... " + std::to_string(tailStart - headEnd)
        + " bytes cut ...]" + repaired.substr(tailStart);
}

} // namespace service
