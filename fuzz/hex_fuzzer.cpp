// SPDX-License-Identifier: MIT
// Arbitrary bytes as a firmware file for read_intel_hex, for an MCU that the input
// chooses (so that every crash reproduces from its input alone).
#include "loader/loader_internal.h"

#include <cstdio>
#include <sys/mman.h>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const int file = memfd_create("fuzz-hex", MFD_CLOEXEC);
    static char path[64];
    if (file < 0)
        return 0;
    if (path[0] == '\0')
        std::snprintf(path, sizeof path, "/proc/self/fd/%d", file);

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
    loader::selectMcu(loader::mcuTable[row].name);
    const std::int32_t result = loader::read_intel_hex(path);
    if (result < -2)
        __builtin_trap();
    return 0;
}
