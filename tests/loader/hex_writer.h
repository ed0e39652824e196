// SPDX-License-Identifier: MIT
// Intel HEX text and temporary files for the loader's tests and benchmarks.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace hexfile {

// One record with its checksum and a line end.
inline std::string record(std::uint8_t type, std::uint16_t address,
                          const std::uint8_t* data, std::size_t length,
                          const char* lineEnd = "\n")
{
    static const char digits[] = "0123456789ABCDEF";
    std::string line = ":";
    unsigned sum = 0;
    auto put = [&](std::uint8_t byte) {
        line += digits[byte >> 4];
        line += digits[byte & 0xF];
        sum += byte;
    };
    put(static_cast<std::uint8_t>(length));
    put(static_cast<std::uint8_t>(address >> 8));
    put(static_cast<std::uint8_t>(address & 0xFF));
    put(type);
    for (std::size_t i = 0; i < length; ++i)
        put(data[i]);
    put(static_cast<std::uint8_t>(-sum & 0xFF));
    line += lineEnd;
    return line;
}

inline std::string record(std::uint8_t type, std::uint16_t address,
                          const std::vector<std::uint8_t>& data = {})
{
    return record(type, address, data.data(), data.size());
}

inline std::string extendedLinear(std::uint16_t upper)
{
    return record(0x04, 0, {static_cast<std::uint8_t>(upper >> 8),
                            static_cast<std::uint8_t>(upper & 0xFF)});
}

inline std::string endRecord()
{
    return record(0x01, 0);
}

struct Chunk {
    std::uint32_t address; // as the file gives it (e.g. 0x60000000 + offset)
    std::vector<std::uint8_t> bytes;
};

// Data records of at most perRecord bytes, never crossing a 64 KiB boundary, with an
// extended linear address record wherever the upper half of the address changes; then
// the end record.
inline std::string fromChunks(const std::vector<Chunk>& chunks, std::size_t perRecord = 16)
{
    std::string text;
    long upper = -1;
    for (const auto& chunk : chunks) {
        std::size_t done = 0;
        while (done < chunk.bytes.size()) {
            const std::uint32_t address = chunk.address + static_cast<std::uint32_t>(done);
            if (static_cast<long>(address >> 16) != upper) {
                upper = address >> 16;
                text += extendedLinear(static_cast<std::uint16_t>(upper));
            }
            std::size_t length = std::min(perRecord, chunk.bytes.size() - done);
            length = std::min<std::size_t>(length, 0x10000 - (address & 0xFFFF));
            text += record(0x00, static_cast<std::uint16_t>(address & 0xFFFF),
                           chunk.bytes.data() + done, length);
            done += length;
        }
    }
    return text + endRecord();
}

// A folder of its own under the system's temporary folder, removed with its contents.
class TempDir {
public:
    TempDir()
    {
        // mkdtemp replaces the six trailing X of its template.
        std::string pattern =
            (std::filesystem::temp_directory_path() / ("zumrel-" + std::string(6, 'X'))).string();
        if (::mkdtemp(pattern.data()))
            path_ = pattern;
    }
    ~TempDir()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }

    std::string write(const std::string& name, const std::string& contents) const
    {
        const auto file = path_ / name;
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << contents;
        return file.string();
    }

private:
    std::filesystem::path path_;
};

} // namespace hexfile
