// SPDX-License-Identifier: MIT
#include "platform/linux/hid_report_descriptor.h"

#include <algorithm>
#include <array>

namespace platform::linux_impl {

namespace {

// Item types and the tags this reading needs (HID 1.11, 6.2.2).
constexpr unsigned TYPE_MAIN = 0;
constexpr unsigned TYPE_GLOBAL = 1;
constexpr unsigned MAIN_OUTPUT = 0x9;
constexpr unsigned GLOBAL_REPORT_SIZE = 0x7;
constexpr unsigned GLOBAL_REPORT_ID = 0x8;
constexpr unsigned GLOBAL_REPORT_COUNT = 0x9;
constexpr unsigned GLOBAL_PUSH = 0xA;
constexpr unsigned GLOBAL_POP = 0xB;
constexpr std::uint8_t LONG_ITEM = 0xFE;

// Deeper than any real descriptor nests its Push items.
constexpr std::size_t STACK_DEPTH = 16;
// A cap far above any report (hidraw takes at most 16 KiB), so that sums cannot wrap.
constexpr std::uint64_t MAX_BITS = std::uint64_t{1} << 32;

struct Globals {
    std::uint64_t reportSize = 0;
    std::uint64_t reportCount = 0;
    unsigned reportId = 0;
};

} // namespace

std::size_t outputReportLength(const std::uint8_t* descriptor, std::size_t length)
{
    std::array<std::uint64_t, 256> outputBits{};
    std::array<Globals, STACK_DEPTH> stack{};
    std::size_t depth = 0;
    Globals globals;

    std::size_t at = 0;
    while (at < length) {
        const std::uint8_t prefix = descriptor[at++];
        if (prefix == LONG_ITEM) {
            // Long items (size, tag, data) define nothing of the report layout.
            if (length - at < 2 || length - at - 2 < descriptor[at])
                return 0;
            at += 2 + descriptor[at];
            continue;
        }
        const std::size_t size = (prefix & 0x3) == 3 ? 4 : (prefix & 0x3);
        if (length - at < size)
            return 0;
        // Item data is little-endian; these items' values are unsigned.
        std::uint32_t value = 0;
        for (std::size_t i = 0; i < size; ++i)
            value |= static_cast<std::uint32_t>(descriptor[at + i]) << (8 * i);
        at += size;

        const unsigned type = (prefix >> 2) & 0x3;
        const unsigned tag = prefix >> 4;
        if (type == TYPE_MAIN && tag == MAIN_OUTPUT) {
            auto& bits = outputBits[globals.reportId];
            bits = std::min(bits + globals.reportSize * globals.reportCount, MAX_BITS);
        } else if (type == TYPE_GLOBAL) {
            switch (tag) {
            case GLOBAL_REPORT_SIZE:
                globals.reportSize = value;
                break;
            case GLOBAL_REPORT_COUNT:
                globals.reportCount = value;
                break;
            case GLOBAL_REPORT_ID:
                if (value == 0 || value > 255)
                    return 0;
                globals.reportId = value;
                break;
            case GLOBAL_PUSH:
                if (depth == STACK_DEPTH)
                    return 0;
                stack[depth++] = globals;
                break;
            case GLOBAL_POP:
                if (depth == 0)
                    return 0;
                globals = stack[--depth];
                break;
            default:
                break;
            }
        }
    }
    return static_cast<std::size_t>((outputBits[0] + 7) / 8);
}

} // namespace platform::linux_impl
