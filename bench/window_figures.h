// SPDX-License-Identifier: MIT
// What the window benchmarks measure, the same way for the app's window and for a bare
// one: the time from process start to the window's first paint, resident memory, and the
// CPU the process takes while the event loop runs.
#pragma once

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QObject>
#include <QTimer>
#include <QWidget>

#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace bench {

inline double monotonicSeconds(clockid_t clock = CLOCK_MONOTONIC)
{
    timespec now{};
    clock_gettime(clock, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// With no display to show on (tools/bench on a headless machine), Qt's offscreen
// platform; a platform chosen by the caller holds.
inline void offscreenWithoutDisplay()
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY")
        && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

// The process's start (field 22 of /proc/self/stat, in clock ticks since boot) on the
// CLOCK_MONOTONIC scale. The kernel truncates it to a tick (10 ms at the usual 100 Hz),
// so the times measured from it are up to one tick too long.
inline double processStart()
{
    std::ifstream stat("/proc/self/stat");
    std::string line;
    std::getline(stat, line);
    // The command name (field 2) may hold blanks: the fields after it follow its ')'.
    std::istringstream rest(line.substr(line.rfind(')') + 2));
    std::string field;
    for (int index = 3; index < 22 && rest >> field; ++index) {
    }
    unsigned long long ticks = 0;
    rest >> ticks;
    const double sinceBoot = double(ticks) / double(sysconf(_SC_CLK_TCK));
    return monotonicSeconds() - (monotonicSeconds(CLOCK_BOOTTIME) - sinceBoot);
}

// One field of /proc/self/status or /proc/self/smaps_rollup, in KiB.
inline long procKiB(const char* file, const std::string& field)
{
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(field + ":", 0) == 0)
            return std::stol(line.substr(field.size() + 1));
    return -1;
}

inline void printMemory(const char* when)
{
    const long rss = procKiB("/proc/self/status", "VmRSS");
    std::printf("%s: VmRSS %.1f MiB (%ld KiB); anonymous %ld KiB, file %ld KiB, shmem %ld KiB; "
                "VmHWM %ld KiB\n",
                when, double(rss) / 1024.0, rss,
                procKiB("/proc/self/status", "RssAnon"), procKiB("/proc/self/status", "RssFile"),
                procKiB("/proc/self/status", "RssShmem"), procKiB("/proc/self/status", "VmHWM"));
}

// The mappings holding the most anonymous memory (heap, stacks, zero-filled data), with
// their address ranges, so that `nm` or the binary's layout can name them.
inline void printLargestAnonymous(int count)
{
    std::ifstream in("/proc/self/smaps");
    std::vector<std::pair<long, std::string>> mappings;
    std::string line, header;
    while (std::getline(in, line)) {
        const std::string first = line.substr(0, line.find(' '));
        if (first.find('-') != std::string::npos && first.back() != ':')
            header = line;
        else if (line.rfind("Anonymous:", 0) == 0)
            mappings.push_back({std::stol(line.substr(10)), header});
    }
    std::sort(mappings.begin(), mappings.end(), std::greater<>());
    for (int i = 0; i < count && i < int(mappings.size()); ++i)
        std::printf("  anonymous %6ld KiB in %s\n", mappings[i].first, mappings[i].second.c_str());
}

// Runs the event loop for the time given.
inline void runEventLoop(std::chrono::milliseconds duration)
{
    QEventLoop loop;
    QTimer::singleShot(duration, &loop, &QEventLoop::quit);
    loop.exec();
}

inline double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

// The CPU the whole process (every thread) takes while the event loop runs idle.
inline void printIdleCpu(const char* when, std::chrono::milliseconds duration)
{
    const double cpuBefore = cpuSeconds();
    const double wallBefore = monotonicSeconds();
    runEventLoop(duration);
    const double cpu = cpuSeconds() - cpuBefore;
    const double wall = monotonicSeconds() - wallBefore;
    std::printf("%s: CPU %.1f ms over %.2f s = %.3f %%\n", when, cpu * 1e3, wall,
                100.0 * cpu / wall);
}

// Stamps the first paint event any widget of a window gets, and the moment the event
// loop comes back after it (the whole frame has then been painted and flushed).
class FirstPaint : public QObject {
public:
    FirstPaint() { QCoreApplication::instance()->installEventFilter(this); }

    std::optional<double> painted;
    std::optional<double> flushed;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && !painted) {
            painted = monotonicSeconds();
            QTimer::singleShot(0, this, [this] { flushed = monotonicSeconds(); });
            QCoreApplication::instance()->removeEventFilter(this);
        }
        return false;
    }
};

// The start-up figures, each from process start and from main's entry.
inline void printStartup(double start, double mainEntry, double windowAsked,
                         const FirstPaint& paint)
{
    const auto ms = [](double from, double to) { return (to - from) * 1e3; };
    std::printf("process start -> main: %.1f ms (/proc/self/stat starttime, 1 tick = %ld ms)\n",
                ms(start, mainEntry), 1000 / sysconf(_SC_CLK_TCK));
    std::printf("main -> window shown: %.1f ms\n", ms(mainEntry, windowAsked));
    std::printf("window shown -> first paint event: %.1f ms\n", ms(windowAsked, *paint.painted));
    std::printf("first paint event: %.1f ms from process start, %.1f ms from main; "
                "painted frame flushed: %.1f ms from process start\n",
                ms(start, *paint.painted), ms(mainEntry, *paint.painted),
                ms(start, *paint.flushed));
}

} // namespace bench
