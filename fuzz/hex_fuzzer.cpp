// SPDX-License-Identifier: MIT
// Arbitrary bytes as a firmware file for read_intel_hex, for an MCU that the input
// chooses (so that every crash reproduces from its input alone). The result, the
// parse-error line and the whole image and mask must be those of the plain reading in
// tests/loader/hex_reference.h: a byte that the reader stores and the rules would not is
// a byte on a board's flash.
#include "loader/loader_internal.h"
#include "loader/loader_services.h"
#include "tests/fakes/inert_services.h"
#include "tests/loader/hex_reference.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <sys/mman.h>
#include <unistd.h>

namespace {

class LastOut final : public platform::Console {
public:
    void out(std::string_view text) override { last.assign(text); }
    void err(std::string_view) override {}
    std::string last;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static fakes::NoHidBus hid;
    static fakes::StillClock clock;
    static fakes::NoLog log;
    static LastOut console;
    static fakes::NoDispatch dispatch;
    static const int file = memfd_create("fuzz-hex", MFD_CLOEXEC);
    static char path[64];
    if (file < 0)
        return 0;
    if (path[0] == '\0') {
        std::snprintf(path, sizeof path, "/proc/self/fd/%d", file);
        setLoaderServices(hid, clock, log, console, dispatch);
    }

    if (ftruncate(file, 0) != 0)
        return 0;
    std::size_t done = 0;
    while (done < size) {
        const ssize_t wrote = pwrite(file, data + done, size - done, static_cast<off_t>(done));
        if (wrote <= 0)
            return 0;
        done += static_cast<std::size_t>(wrote);
    }

    const std::size_t row = (size * 31 + (size ? data[size - 1] : 0)) % loader::MCU_COUNT;
    const auto& mcu = loader::mcuTable[row];
    loader::selectMcu(mcu.name);
    console.last.clear();
    const std::int32_t result = loader::read_intel_hex(path);

    const auto expected = hexreference::read(
        std::string_view(reinterpret_cast<const char*>(data), size), mcu.codeSize, mcu.blockSize);
    if (result != expected.value)
        __builtin_trap();
    if (console.last != (expected.errorLine ? "Warning, HEX parse error line " +
                                                  std::to_string(expected.errorLine) + "\n"
                                            : std::string()))
        __builtin_trap();
    // The image and mask as the rules give them, compared whole; put back afterwards.
    static std::uint8_t image[loader::IMAGE_SIZE];
    static std::uint8_t mask[loader::IMAGE_SIZE];
    static const bool blank = (std::memset(image, 0xFF, sizeof image), true);
    (void)blank;
    for (const auto& [address, byte] : expected.bytes) {
        image[address] = byte;
        mask[address] = 1;
    }
    const bool same = std::memcmp(image, loader::firmwareImage, sizeof image) == 0 &&
                      std::memcmp(mask, loader::firmwareMask, sizeof mask) == 0;
    for (const auto& entry : expected.bytes) {
        image[entry.first] = 0xFF;
        mask[entry.first] = 0;
    }
    if (!same)
        __builtin_trap();
    return 0;
}
