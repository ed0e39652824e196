// SPDX-License-Identifier: MIT
// A whole programming run on the simulated board with the real clock: how much wall
// time it takes beyond the pauses that the loader must make, and how much CPU its
// worker and the main thread burn meanwhile.
//
//   bench_programming_run [runs] [KiB of firmware]
//
// The pauses: 0.5 s on entry, 2 s before the one open attempt, 10 ms after every report
// the board takes (blocks and boot command), 1 s before the boot command.
#include "loader/loader.h"
#include "loader/loader_services.h"
#include "platform/linux/qt_dispatch.h"
#include "platform/linux/system_clock.h"
#include "tests/fakes/fake_hid.h"
#include "tests/fakes/recorders.h"
#include "tests/loader/hex_writer.h"
#include "tests/sim/halfkay_board.h"

#include <QCoreApplication>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <random>

namespace {

double threadCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

double wallSeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The real dispatch, with the CPU and wall time of each background work measured.
class MeasuringDispatch final : public platform::Dispatch {
public:
    void runInBackground(Work work) override
    {
        real_.runInBackground([this, work = std::move(work)] {
            const double cpu = threadCpuSeconds();
            const double wall = wallSeconds();
            work();
            workerCpu = threadCpuSeconds() - cpu;
            workerWall = wallSeconds() - wall;
        });
    }
    void postToMain(Work work) override { real_.postToMain(std::move(work)); }

    std::atomic<double> workerCpu{0};
    std::atomic<double> workerWall{0};

private:
    platform::linux_impl::QtDispatch real_;
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const int kib = argc > 2 ? std::max(1, std::atoi(argv[2])) : 256;

    platform::linux_impl::SystemClock clock;
    fakes::Recorder recorder;
    MeasuringDispatch dispatch;
    fakes::FakeHidBus bus;
    bus.recordReportBytes(false);
    sim::HalfkayBoard board(bus, "TEENSY40");
    setLoaderServices(bus, clock, recorder.log, recorder.console, dispatch);

    std::mt19937 random(3);
    hexfile::Chunk chunk{0x60000000, std::vector<std::uint8_t>(static_cast<std::size_t>(kib) * 1024)};
    for (auto& b : chunk.bytes)
        b = static_cast<std::uint8_t>(random());
    hexfile::TempDir dir;
    const std::string url = "file://" + dir.write("firmware.hex", hexfile::fromChunks({chunk}));

    std::printf("TEENSY40, %d KiB of firmware, real clock; run 0 is a warm-up (first touch of "
                "the 32 MiB image and mask)\n",
                kib);
    int lastTaken = 0;
    for (int run = 0; run <= runs; ++run) {
        bus.clearRecords();
        recorder.clear();
        board.enterBootloader();

        const double start = wallSeconds();
        const double mainCpu = threadCpuSeconds();
        const char* result = setParameters(url.c_str(), "TEENSY40");
        const double entryMainCpu = threadCpuSeconds() - mainCpu;
        const double entryWall = wallSeconds() - start;
        if (std::string(result) != "Success") {
            std::printf("run %d: %s\n", run, result);
            return 1;
        }
        while (getLoadStatus() != LOAD_STATUS_SUCCESS)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        const double wall = wallSeconds() - start;

        int taken = 0;
        for (const auto& report : bus.reports())
            taken += report.taken ? 1 : 0;
        const double prescribed = 0.5 + 2.0 + 0.010 * taken + 1.0;
        const double overhead = wall - prescribed;
        std::printf("run %d: %d reports taken, wall %.3f s, prescribed pauses %.3f s, beyond "
                    "them %.1f ms (%.2f %%; target < 1 %%)\n",
                    run, taken, wall, prescribed, overhead * 1e3, 100.0 * overhead / prescribed);
        std::printf("       worker CPU %.1f ms in %.3f s (%.2f %%); main thread CPU during "
                    "setParameters %.1f ms in %.3f s\n",
                    dispatch.workerCpu.load() * 1e3, dispatch.workerWall.load(),
                    100.0 * dispatch.workerCpu.load() / dispatch.workerWall.load(),
                    entryMainCpu * 1e3, entryWall);
        // The posted 7 has run; let the worker's bookkeeping finish before the next run.
        QCoreApplication::processEvents();
        lastTaken = taken;
    }

    // The same pauses alone: what the machine oversleeps by itself under its load.
    const double start = wallSeconds();
    clock.sleepFor(platform::Clock::Duration(0.5));
    clock.sleepFor(platform::Clock::Duration(2.0));
    for (int i = 0; i < lastTaken; ++i)
        clock.sleepFor(platform::Clock::Duration(0.010));
    clock.sleepFor(platform::Clock::Duration(1.0));
    const double alone = wallSeconds() - start;
    const double prescribed = 0.5 + 2.0 + 0.010 * lastTaken + 1.0;
    std::printf("the same pauses alone, without the loader: %.3f s, %.1f ms beyond them "
                "(the system's own oversleeping)\n",
                alone, (alone - prescribed) * 1e3);
    return 0;
}
