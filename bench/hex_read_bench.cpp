// SPDX-License-Identifier: MIT
// How fast read_intel_hex reads a firmware file, beside objcopy on the same file and a
// bare fgets pass over it, and whether a read allocates on the heap.
//
//   bench_hex_read [repetitions]
//
// Files: a full TEENSY41 image (its 0x7C0000 bytes of code flash) (base 0x60000000, 16-byte records, ~23 MB of text)
// and a 256 KiB image. The first read of the process (the 32 MiB of image and mask are
// touched for the first time) is reported apart; the others are timed after it.
#include "loader/loader_internal.h"
#include "loader/loader_services.h"
#include "tests/fakes/inert_services.h"
#include "tests/loader/hex_writer.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <sys/wait.h>
#include <vector>

// ---- a counting allocator: every malloc family call of the process while counting is on
extern "C" void* __libc_malloc(std::size_t);
extern "C" void* __libc_calloc(std::size_t, std::size_t);
extern "C" void* __libc_realloc(void*, std::size_t);
extern "C" void* __libc_memalign(std::size_t, std::size_t);
extern "C" void __libc_free(void*);

namespace {
std::atomic<bool> counting{false};
std::atomic<long> allocations{0};
void count()
{
    if (counting.load(std::memory_order_relaxed))
        allocations.fetch_add(1, std::memory_order_relaxed);
}
} // namespace

extern "C" void* malloc(std::size_t size)
{
    count();
    return __libc_malloc(size);
}
extern "C" void* calloc(std::size_t n, std::size_t size)
{
    count();
    return __libc_calloc(n, size);
}
extern "C" void* realloc(void* p, std::size_t size)
{
    count();
    return __libc_realloc(p, size);
}
extern "C" void* memalign(std::size_t alignment, std::size_t size)
{
    count();
    return __libc_memalign(alignment, size);
}
extern "C" int posix_memalign(void** out, std::size_t alignment, std::size_t size)
{
    count();
    *out = __libc_memalign(alignment, size);
    return *out ? 0 : 12;
}
extern "C" void* aligned_alloc(std::size_t alignment, std::size_t size)
{
    count();
    return __libc_memalign(alignment, size);
}
extern "C" void free(void* p)
{
    __libc_free(p);
}

namespace {

double seconds(std::chrono::steady_clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

template <typename F>
double timeOnce(F&& f)
{
    const auto start = std::chrono::steady_clock::now();
    f();
    return seconds(std::chrono::steady_clock::now() - start);
}

template <typename F>
double bestOf(int repetitions, F&& f)
{
    double best = 1e9;
    for (int i = 0; i < repetitions; ++i)
        best = std::min(best, timeOnce(f));
    return best;
}

std::string imageHex(std::uint32_t base, std::size_t size, std::uint32_t seed)
{
    std::mt19937 random(seed);
    hexfile::Chunk chunk{base, std::vector<std::uint8_t>(size)};
    for (auto& b : chunk.bytes)
        b = static_cast<std::uint8_t>(random());
    return hexfile::fromChunks({chunk}, 16);
}

std::size_t fgetsPass(const std::string& path)
{
    std::FILE* file = std::fopen(path.c_str(), "r");
    if (!file)
        return 0;
    char line[1024];
    std::size_t lines = 0;
    while (std::fgets(line, sizeof line, file))
        ++lines;
    std::fclose(file);
    return lines;
}

bool objcopy(const std::string& path, const std::string& out)
{
    const std::string command =
        "objcopy -I ihex -O binary '" + path + "' '" + out + "' 2>/dev/null";
    const int status = std::system(command.c_str());
    return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The speed targets are set for the large file; the small one shows what the fixed cost
// of refilling the image and mask weighs against a short read.
void measure(const char* label, const char* mcu, const std::string& path, std::size_t textBytes,
             std::int32_t expectedBytes, int repetitions, const std::string& scratch,
             bool withTargets)
{
    loader::selectMcu(mcu);
    const double mb = static_cast<double>(textBytes) / 1e6;

    // Interleaved, best of each: the machine's load moves both alike.
    std::int32_t result = 0;
    double read = 1e9;
    double fgets = 1e9;
    double refill = 1e9;
    for (int i = 0; i < repetitions; ++i) {
        read = std::min(read, timeOnce([&] { result = loader::read_intel_hex(path.c_str()); }));
        fgets = std::min(fgets, timeOnce([&] { fgetsPass(path); }));
        refill = std::min(refill, timeOnce([] {
            std::memset(loader::firmwareImage, 0xFF, sizeof loader::firmwareImage);
            std::memset(loader::firmwareMask, 0, sizeof loader::firmwareMask);
        }));
    }
    if (result != expectedBytes)
        std::printf("!! read_intel_hex returned %d, expected %d\n", result, expectedBytes);

    allocations = 0;
    counting = true;
    loader::read_intel_hex(path.c_str());
    counting = false;
    const long heap = allocations.load();

    bool objcopyOk = true;
    const double objcopyTime = bestOf(std::min(repetitions, 5), [&] {
        objcopyOk = objcopy(path, scratch) && objcopyOk;
    });

    std::printf("%s: %.1f MB of HEX text\n", label, mb);
    std::printf("  read_intel_hex   %8.2f ms  %8.1f MB/s\n", read * 1e3, mb / read);
    std::printf("  fgets-only pass  %8.2f ms  %8.1f MB/s\n", fgets * 1e3, mb / fgets);
    std::printf("  (of read_intel_hex: refilling the 32 MiB image and mask alone %.2f ms)\n",
                refill * 1e3);
    if (objcopyOk)
        std::printf("  objcopy          %8.2f ms  %8.1f MB/s\n", objcopyTime * 1e3, mb / objcopyTime);
    else
        std::printf("  objcopy          failed (binutils missing?)\n");
    std::printf("  objcopy / read_intel_hex   %.2fx%s\n", objcopyTime / read,
                withTargets ? " (target >= 3)" : "");
    std::printf("  read_intel_hex / fgets     %.2fx%s\n", read / fgets,
                withTargets ? " (target <= 1.5)" : "");
    std::printf("  heap allocations in one read_intel_hex: %ld\n", heap);
}

} // namespace

int main(int argc, char** argv)
{
    const int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    fakes::NoHidBus hid;
    fakes::StillClock clock;
    fakes::NoLog log;
    fakes::NoConsole console;
    fakes::NoDispatch dispatch;
    setLoaderServices(hid, clock, log, console, dispatch);

    hexfile::TempDir dir;
    const std::string large = imageHex(0x60000000, 0x7C0000, 1);
    const std::string small = imageHex(0, 0x40000, 2);
    const auto largePath = dir.write("teensy41-full.hex", large);
    const auto smallPath = dir.write("teensy32-256KiB.hex", small);
    const auto scratch = (dir.path() / "objcopy.bin").string();

    loader::selectMcu("TEENSY41");
    const double first = timeOnce([&] { loader::read_intel_hex(largePath.c_str()); });
    std::printf("first read_intel_hex of the process (large file, image and mask touched for "
                "the first time): %.2f ms\n",
                first * 1e3);

    // TEENSY41's whole code flash (0x7C0000 bytes, nearly 8 MiB): a record above it would
    // fail the address check, since the 0x60000000 offset is taken off only below the code size.
    measure("TEENSY41, whole 0x7C0000-byte image", "TEENSY41", largePath, large.size(), 0x7C0000,
            repetitions, scratch, true);
    measure("TEENSY32, 256 KiB image", "TEENSY32", smallPath, small.size(), 0x40000, repetitions,
            scratch, false);
    return 0;
}
