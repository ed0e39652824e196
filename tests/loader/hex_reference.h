// SPDX-License-Identifier: MIT
// A second, deliberately plain reading of an Intel HEX file: one character at a time,
// over the whole file in memory, with the reader's rules and the 1024-byte line buffer.
// The tests and the fuzz target compare read_intel_hex with it, so that a fast path of
// the real reader cannot put a byte into the image that these rules would not.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string_view>

namespace hexreference {

struct Result {
    std::int32_t value = 0;   // byte count, or -2 for a malformed line
    int errorLine = 0;        // the line named in the parse-error message
    std::map<std::uint32_t, std::uint8_t> bytes; // address -> byte, every address stored to
};

inline int digit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// `count` digits from `text`, or -1 unless every one is a hexadecimal digit.
inline long field(std::string_view text, std::size_t at, int count)
{
    long value = 0;
    for (int i = 0; i < count; ++i) {
        const int d = digit(text[at + static_cast<std::size_t>(i)]);
        if (d < 0)
            return -1;
        value = value * 16 + d;
    }
    return value;
}

inline Result read(std::string_view file, std::int32_t codeSize, std::int32_t blockSize)
{
    constexpr std::uint64_t imageSize = 0x1000000;
    Result result;
    std::uint32_t extended = 0;
    std::uint32_t count = 0;
    int lineNumber = 0;
    std::size_t position = 0;
    while (position < file.size()) {
        // What fgets gives with a 1024-byte buffer.
        std::size_t taken = 0;
        while (taken < 1023 && position + taken < file.size()) {
            ++taken;
            if (file[position + taken - 1] == '\n')
                break;
        }
        std::string_view line = file.substr(position, taken);
        position += taken;
        ++lineNumber;
        if (line[0] == '\0')
            continue;
        const std::size_t nul = line.find('\0');
        if (nul != std::string_view::npos)
            line = line.substr(0, nul);

        auto fail = [&] {
            result.value = -2;
            result.errorLine = lineNumber;
            return result;
        };
        if (line[0] != ':' || line.size() < 11)
            return fail();
        const long length = field(line, 1, 2);
        if (length < 0 || line.size() < 11 + 2 * static_cast<std::size_t>(length))
            return fail();
        const long address = field(line, 3, 4);
        if (address < 0)
            return fail();
        const long type = field(line, 7, 2);
        if (type < 0)
            return fail();
        if (std::uint64_t{extended} + static_cast<std::uint64_t>(address) +
                static_cast<std::uint64_t>(length) >=
            imageSize)
            return fail();

        long sum = (address >> 8) + (address & 0xFF) + length + type;
        if (type == 0x00) {
            count += static_cast<std::uint32_t>(length);
            for (long i = 0; i < length; ++i) {
                const long byte = field(line, 9 + 2 * static_cast<std::size_t>(i), 2);
                if (byte < 0)
                    return fail();
                result.bytes[extended + static_cast<std::uint32_t>(address + i)] =
                    static_cast<std::uint8_t>(byte);
                sum += byte;
            }
            const long checksum = field(line, 9 + 2 * static_cast<std::size_t>(length), 2);
            if (checksum < 0 || (sum + checksum) % 256 != 0)
                return fail();
        } else if (type == 0x01) {
            break;
        } else if ((type == 0x02 || type == 0x04) && length == 2) {
            const long value = field(line, 9, 4);
            const long checksum = field(line, 13, 2);
            if (value < 0 || checksum < 0 || (sum + (value >> 8) + (value & 0xFF) + checksum) % 256 != 0)
                continue;
            if (type == 0x02) {
                extended = static_cast<std::uint32_t>(value) * 16;
            } else {
                extended = static_cast<std::uint32_t>(value) * 65536;
                if (codeSize > 0x100000 && blockSize >= 1024 && extended >= 0x60000000u &&
                    extended < 0x60000000u + static_cast<std::uint32_t>(codeSize))
                    extended -= 0x60000000u;
            }
        }
    }
    result.value = static_cast<std::int32_t>(count);
    return result;
}

} // namespace hexreference
