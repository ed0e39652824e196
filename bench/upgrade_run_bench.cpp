// SPDX-License-Identifier: MIT
// A whole three-board upgrade through the engine over the simulated equipment and the
// local web service, with the real clock: the wall time beyond the pauses the sequence
// and the loader must make, beside how much the system itself oversleeps those pauses,
// and the main thread's longest stall outside them.
//
//   bench_upgrade_run [runs]
//
// The waits that are not work: every Clock pause (the sequence's 100 ms and 50 ms, the
// reset's and the loader's pauses, the setup delays) and, once per board, the wait of
// the 0.25 s status tick for the worker's 7 (measured from the 7 reaching the main
// thread to its acknowledgement).
#include "platform/linux/system_clock.h"
#include "service/service_addresses.h"
#include "tests/e2e/upgrade_rig.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <cstdio>
#include <mutex>

namespace {

double wallSeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The real clock, with every pause counted: what was asked, what it took, and the main
// thread's pauses as intervals.
class MeasuringClock final : public platform::Clock {
public:
    void sleepFor(Duration duration) override
    {
        const double start = wallSeconds();
        real_.sleepFor(duration);
        const double end = wallSeconds();
        std::lock_guard lock(mutex_);
        asked += std::max(0.0, duration.count());
        took += end - start;
        if (QThread::currentThread() == QCoreApplication::instance()->thread())
            mainPauses.push_back({start, end});
    }
    double now() override { return real_.now(); }

    std::mutex mutex_;
    double asked = 0;
    double took = 0;
    std::vector<std::pair<double, double>> mainPauses;

private:
    platform::linux_impl::SystemClock real_;
};

// Stamps the two lines between which the tick waits for a 7 (both on the main thread).
struct TickWaits {
    void line(std::string_view text)
    {
        if (text == "> ZUMREL : Status = LOAD_STATUS_SUCCESS!") {
            successAt = wallSeconds();
        } else if (text == "> ZUMREL : Acknowledged Status value = 7" && successAt > 0) {
            total += wallSeconds() - successAt;
            successAt = 0;
        }
    }
    double total = 0;
    double successAt = 0;
};

struct RunFigures {
    double wall = 0, asked = 0, took = 0, tickWait = 0, longestStall = 0;
    bool ok = false;
};

RunFigures runOnce(webservice::LocalWebService& web)
{
    web.reset();
    MeasuringClock clock;
    e2e::UpgradeRig rig(web, std::chrono::milliseconds(250), &clock);
    TickWaits tickWaits;
    rig.log.watcher = [&](std::string_view text) { tickWaits.line(text); };
    rig.addBoard("4440001", "TEENSY2", 300, 24 * 1024);
    rig.addBoard("4440002", "TEENSY2PP", 0, 48 * 1024);
    rig.addBoard("4440003", "TEENSY40", 500, 64 * 1024);
    rig.publishDescriptors();
    RunFigures figures;
    if (!rig.show())
        return figures;

    // A heartbeat on the main thread: a gap between two beats that no pause explains is
    // a stall of the main thread.
    std::vector<double> beats;
    QTimer heartbeat;
    heartbeat.setTimerType(Qt::PreciseTimer);
    QObject::connect(&heartbeat, &QTimer::timeout, [&] { beats.push_back(wallSeconds()); });
    heartbeat.start(2);

    const double start = wallSeconds();
    rig.upload("4440001");
    figures.ok = rig.waitFor([&] { return rig.engine->runState().procedureComplete(); }, 120000);
    figures.wall = wallSeconds() - start;
    heartbeat.stop();
    for (const auto& entry : rig.boards())
        figures.ok = figures.ok && rig.flashHoldsImage(entry);

    std::lock_guard lock(clock.mutex_);
    figures.asked = clock.asked;
    figures.took = clock.took;
    figures.tickWait = tickWaits.total;
    for (std::size_t i = 1; i < beats.size(); ++i) {
        double gap = beats[i] - beats[i - 1];
        for (const auto& [from, to] : clock.mainPauses)
            gap -= std::max(0.0, std::min(to, beats[i]) - std::max(from, beats[i - 1]));
        figures.longestStall = std::max(figures.longestStall, gap);
    }
    return figures;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1;
    webservice::LocalWebService web;
    if (!service::setServiceBaseURLForTesting(web.baseURL()))
        return 1;
    std::printf("three-board upgrade (TEENSY2 24 KiB, TEENSY2PP 48 KiB, TEENSY40 64 KiB), "
                "real clock, local service\n");
    for (int i = 0; i < runs; ++i) {
        const RunFigures f = runOnce(web);
        if (!f.ok) {
            std::printf("run %d: the upgrade did not complete\n", i + 1);
            return 1;
        }
        const double waits = f.asked + f.tickWait;
        const double beyond = f.wall - waits;
        const double oversleep = f.took - f.asked;
        std::printf("run %d: wall %.3f s; pauses %.3f s + tick waits %.3f s; beyond them "
                    "%.1f ms (%.2f %%), of which the system's oversleeping of the pauses "
                    "%.1f ms: the sequence's own %.1f ms (%.2f %%); longest main-thread stall "
                    "outside pauses %.1f ms\n",
                    i + 1, f.wall, f.asked, f.tickWait, beyond * 1e3, 100 * beyond / f.wall,
                    oversleep * 1e3, (beyond - oversleep) * 1e3,
                    100 * (beyond - oversleep) / f.wall, f.longestStall * 1e3);
    }
    return 0;
}
