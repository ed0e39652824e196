// SPDX-License-Identifier: MIT
// The MCU table, the choice of the MCU of a run, and the Intel HEX reader that fills
// the flash image.
#include "loader/loader_internal.h"

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace loader {

const McuRow mcuTable[MCU_COUNT + 1] = {
    {"at90usb162", 0x3E00, 128},
    {"atmega32u4", 0x7E00, 128},
    {"at90usb646", 0xFC00, 256},
    {"at90usb1286", 0x1FC00, 256},
    {"mkl26z64", 0xF800, 512},
    {"mk20dx128", 0x20000, 1024},
    {"mk20dx256", 0x40000, 1024},
    {"mk66fx1m0", 0x100000, 1024},
    {"mk64fx512", 0x80000, 1024},
    {"imxrt1062", 0x1F0000, 1024},
    {"TEENSY2", 0x7E00, 128},
    {"TEENSY2PP", 0x1FC00, 256},
    {"TEENSYLC", 0xF800, 512},
    {"TEENSY30", 0x20000, 1024},
    {"TEENSY31", 0x40000, 1024},
    {"TEENSY32", 0x40000, 1024},
    {"TEENSY35", 0x80000, 1024},
    {"TEENSY36", 0x100000, 1024},
    {"TEENSY40", 0x1F0000, 1024},
    {"TEENSY41", 0x7C0000, 1024},
    {"TEENSY_MICROMOD", 0xFC0000, 1024},
    {nullptr, 0, 0},
};

std::int32_t codeSize = 0;
std::int32_t blockSize = 0;
alignas(64) std::uint8_t firmwareImage[IMAGE_SIZE];
alignas(64) std::uint8_t firmwareMask[IMAGE_SIZE];

namespace {

std::uint32_t extendedAddress = 0;
std::uint32_t byteCount = 0;
bool endRecordSeen = false;

// fgets-like reading over a plain file descriptor and a static buffer, so that a read
// costs no heap allocation (stdio would allocate its FILE and buffer). A line is what
// a 1024-byte fgets buffer would hold: at most LINE_BUFFER_SIZE - 1 bytes through the
// first line end; a longer line is cut there and its rest comes as the next line. Lines
// are handed out in place, inside readBuffer.
constexpr std::size_t LINE_BUFFER_SIZE = 1024;
char readBuffer[1 << 16];
std::size_t readPosition = 0;
std::size_t readLength = 0;
bool readAtEnd = false;
int fileDescriptor = -1;

enum class ReadResult { Line, End, Error };

ReadResult readLine(const char*& line, std::size_t& length)
{
    // Keep a whole line's worth in the buffer, unless the file has no more.
    if (readLength - readPosition < LINE_BUFFER_SIZE && !readAtEnd) {
        std::memmove(readBuffer, readBuffer + readPosition, readLength - readPosition);
        readLength -= readPosition;
        readPosition = 0;
        while (readLength < LINE_BUFFER_SIZE) {
            const ssize_t got =
                ::read(fileDescriptor, readBuffer + readLength, sizeof readBuffer - readLength);
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0)
                return ReadResult::Error;
            if (got == 0) {
                readAtEnd = true;
                break;
            }
            readLength += static_cast<std::size_t>(got);
        }
    }
    const std::size_t available = readLength - readPosition;
    if (available == 0)
        return ReadResult::End;
    line = readBuffer + readPosition;
    const std::size_t room = std::min(available, LINE_BUFFER_SIZE - 1);
    const void* lineEnd = std::memchr(line, '\n', room);
    length = lineEnd ? static_cast<std::size_t>(static_cast<const char*>(lineEnd) - line) + 1 : room;
    readPosition += length;
    return ReadResult::Line;
}

void closeFile()
{
    ::close(fileDescriptor);
    fileDescriptor = -1;
}

constexpr signed char hexDigitValue(char c)
{
    if (c >= '0' && c <= '9')
        return static_cast<signed char>(c - '0');
    if (c >= 'a' && c <= 'f')
        return static_cast<signed char>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F')
        return static_cast<signed char>(c - 'A' + 10);
    return -1;
}

struct HexDigits {
    signed char value[256];
    constexpr HexDigits() : value()
    {
        for (int c = 0; c < 256; ++c)
            value[c] = hexDigitValue(static_cast<char>(c));
    }
};
constexpr HexDigits hexDigits;

#if defined(__SSE2__)
// Sixteen hexadecimal digits to eight bytes at once, for the data of a record. Stores
// nothing and returns false unless all sixteen are digits (the caller then goes on one
// byte at a time, which finds the bad one).
inline bool decodeEight(const char* text, std::uint8_t* out, unsigned& sum)
{
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text));
    const __m128i lower = _mm_or_si128(c, _mm_set1_epi8(0x20));
    const __m128i isDigit = _mm_and_si128(_mm_cmpgt_epi8(c, _mm_set1_epi8('0' - 1)),
                                          _mm_cmplt_epi8(c, _mm_set1_epi8('9' + 1)));
    const __m128i isLetter = _mm_and_si128(_mm_cmpgt_epi8(lower, _mm_set1_epi8('a' - 1)),
                                           _mm_cmplt_epi8(lower, _mm_set1_epi8('f' + 1)));
    if (_mm_movemask_epi8(_mm_or_si128(isDigit, isLetter)) != 0xFFFF)
        return false;
    const __m128i nibbles =
        _mm_or_si128(_mm_and_si128(isDigit, _mm_sub_epi8(c, _mm_set1_epi8('0'))),
                     _mm_andnot_si128(isDigit, _mm_sub_epi8(lower, _mm_set1_epi8('a' - 10))));
    // Each 16-bit lane holds a digit pair, the high nibble's digit first (in the low byte).
    const __m128i high = _mm_slli_epi16(_mm_and_si128(nibbles, _mm_set1_epi16(0x00FF)), 4);
    const __m128i low = _mm_srli_epi16(nibbles, 8);
    const __m128i bytes = _mm_packus_epi16(_mm_or_si128(high, low), _mm_setzero_si128());
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), bytes);
    sum += static_cast<unsigned>(_mm_cvtsi128_si32(_mm_sad_epu8(bytes, _mm_setzero_si128())));
    return true;
}
#endif

// A field is exactly its two (or four) hexadecimal digits: a blank, a sign or "0x"
// inside it would let a damaged record through, so anything else is a parse error.
inline int parseByte(const char* text)
{
    const int high = hexDigits.value[static_cast<unsigned char>(text[0])];
    const int low = hexDigits.value[static_cast<unsigned char>(text[1])];
    if ((high | low) < 0)
        return -1;
    return (high << 4) | low;
}

inline long parseWord(const char* text)
{
    const int high = parseByte(text);
    const int low = parseByte(text + 2);
    if ((high | low) < 0)
        return -1;
    return (high << 8) | low;
}

// strcasecmp follows the C locale, which a desktop program takes from its environment;
// under a Turkish locale 'I' does not fold to 'i'. The names are ASCII: fold ASCII only.
char asciiLower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equalIgnoringAsciiCase(const char* a, const char* b)
{
    for (; *a && *b; ++a, ++b)
        if (asciiLower(*a) != asciiLower(*b))
            return false;
    return *a == *b;
}

} // namespace

bool selectMcu(const char* name)
{
    if (name == nullptr) {
        consoleErr("No MCU specified.\n");
        printSupportedMcus();
        return false;
    }
    for (int i = 0; i < MCU_COUNT; ++i) {
        if (equalIgnoringAsciiCase(name, mcuTable[i].name)) {
            codeSize = mcuTable[i].codeSize;
            blockSize = mcuTable[i].blockSize;
            return true;
        }
    }
    consoleErr("Unknown MCU type \"%s\"\n", name);
    printSupportedMcus();
    return false;
}

void printSupportedMcus()
{
    consoleOut("Supported MCUs are:\n");
    for (int i = 0; i < MCU_COUNT; ++i)
        consoleOut(" - %s\n", mcuTable[i].name);
}

std::int32_t read_intel_hex(const char* path)
{
    logLine("> ZUMREL : read_intel_hex(Filename = %s\n", path);

    byteCount = 0;
    endRecordSeen = false;
    std::memset(firmwareImage, 0xFF, sizeof firmwareImage);
    std::memset(firmwareMask, 0, sizeof firmwareMask);
    extendedAddress = 0;

    do
        fileDescriptor = ::open(path, O_RDONLY | O_CLOEXEC);
    while (fileDescriptor < 0 && errno == EINTR);
    if (fileDescriptor < 0) {
        consoleOut("Unable to read file %s\n", path);
        return -1;
    }
    readPosition = 0;
    readLength = 0;
    readAtEnd = false;

    int lineNumber = 0;
    for (;;) {
        const char* line = nullptr;
        std::size_t readCount = 0;
        const ReadResult result = readLine(line, readCount);
        if (result == ReadResult::End)
            break;
        if (result == ReadResult::Error) {
            // A file that breaks off while it is read is not a whole firmware.
            closeFile();
            consoleOut("Unable to read file %s\n", path);
            return -1;
        }
        ++lineNumber;
        if (line[0] == '\0')
            continue;
        // The line is a C string: it ends at its first NUL byte.
        const std::size_t length = ::strnlen(line, readCount);

        bool parseError = false;
        long recordLength = -1;
        long address = -1;
        int type = -1;
        if (line[0] != ':' || length < 11 || (recordLength = parseByte(line + 1)) < 0 ||
            length < 11 + 2 * static_cast<std::size_t>(recordLength) ||
            (address = parseWord(line + 3)) < 0 || (type = parseByte(line + 7)) < 0 ||
            static_cast<std::uint64_t>(extendedAddress) + static_cast<std::uint64_t>(address) +
                    static_cast<std::uint64_t>(recordLength) >=
                IMAGE_SIZE) {
            parseError = true;
        }

        if (!parseError) {
            const auto count = static_cast<std::uint32_t>(recordLength);
            unsigned sum = static_cast<unsigned>((address >> 8) + (address & 0xFF) + recordLength + type);
            if (type == 0x00) {
                byteCount += count;
                const std::uint32_t base = extendedAddress + static_cast<std::uint32_t>(address);
                const char* digits = line + 9;
                // Stored byte by byte up to a bad digit, as the file gives them.
                std::uint8_t* image = firmwareImage + base;
                unsigned dataSum = 0;
                std::uint32_t good = 0;
#if defined(__SSE2__)
                while (good + 8 <= count && decodeEight(digits + 2 * good, image + good, dataSum))
                    good += 8;
#endif
                for (; good < count; ++good) {
                    const int value = parseByte(digits + 2 * good);
                    if (value < 0) {
                        parseError = true;
                        break;
                    }
                    image[good] = static_cast<std::uint8_t>(value);
                    dataSum += static_cast<unsigned>(value);
                }
                if (good == 16) // the usual record
                    std::memset(firmwareMask + base, 1, 16);
                else
                    std::memset(firmwareMask + base, 1, good);
                if (!parseError) {
                    sum += dataSum;
                    const int checksum = parseByte(digits + 2 * count);
                    if (checksum < 0 || ((sum + static_cast<unsigned>(checksum)) & 0xFF) != 0)
                        parseError = true;
                }
            } else if (type == 0x01) {
                endRecordSeen = true;
                break;
            } else if ((type == 0x02 || type == 0x04) && count == 2) {
                const long value = parseWord(line + 9);
                const int checksum = parseByte(line + 13);
                if (value >= 0 && checksum >= 0 &&
                    ((sum + static_cast<unsigned>((value >> 8) + (value & 0xFF) + checksum)) &
                     0xFF) == 0) {
                    if (type == 0x02) {
                        extendedAddress = static_cast<std::uint32_t>(value) << 4;
                    } else {
                        extendedAddress = static_cast<std::uint32_t>(value) << 16;
                        // Teensy 4 parts link their flash at 0x60000000.
                        if (codeSize > 0x100000 && blockSize >= 1024 &&
                            extendedAddress >= 0x60000000u &&
                            extendedAddress < 0x60000000u + static_cast<std::uint32_t>(codeSize))
                            extendedAddress -= 0x60000000u;
                    }
                }
            }
        }

        if (parseError) {
            consoleOut("Warning, HEX parse error line %d\n", lineNumber);
            closeFile();
            return -2;
        }
    }
    closeFile();
    return static_cast<std::int32_t>(byteCount);
}

} // namespace loader
