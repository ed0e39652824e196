// SPDX-License-Identifier: MIT
// The app's window (ZUMRELApp and its ContentView) over the simulated equipment and the
// local web service, with three boards: the time from process start to its first paint,
// its resident memory idle with the three boards listed and after one whole upgrade run
// made by clicks, and the CPU it takes idle.
//
//   bench_window [idle seconds, default 10]
//
// Run it on the platform to measure (QT_QPA_PLATFORM=offscreen, or under xvfb-run).
// The simulated equipment and the local service live in this process and are counted in
// its memory: the figure "before the window" shows their share.
#include "bench/window_figures.h"
#include "service/service_addresses.h"
#include "tests/e2e/upgrade_rig.h"
#include "ui/content_view.h"
#include "ui/device_list_view.h"
#include "ui/device_table_model.h"
#include "ui/zumrel_app.h"

#include <QApplication>
#include <QPushButton>
#include <QTableView>
#include <QTest>

#include <cstdlib>

int main(int argc, char** argv)
{
    const double mainEntry = bench::monotonicSeconds();
    const double start = bench::processStart();
    using namespace std::chrono_literals;

    bench::offscreenWithoutDisplay();
    QApplication app(argc, argv);
    const auto idle = std::chrono::seconds(argc > 1 ? std::max(1, std::atoi(argv[1])) : 10);
    std::printf("platform %s\n", qPrintable(QGuiApplication::platformName()));

    webservice::LocalWebService web;
    if (!service::setServiceBaseURLForTesting(web.baseURL()))
        return 1;
    e2e::UpgradeRig rig(web);
    rig.addBoard("4440001", "TEENSY2", 300, 24 * 1024);
    rig.addBoard("4440002", "TEENSY2PP", 0, 48 * 1024);
    rig.addBoard("4440003", "TEENSY40", 500, 64 * 1024);
    rig.publishDescriptors();

    bench::FirstPaint paint;
    const double windowAsked = bench::monotonicSeconds();
    const long rssBeforeWindow = bench::procKiB("/proc/self/status", "VmRSS");
    ZUMRELApp zumrel(rig.platform, rig.center);
    ContentView& window = zumrel.openWindow();
    DeviceTableModel& model = *window.deviceListView()->model();
    if (!support::processEventsUntil([&] { return paint.flushed && model.rowCount() == 3; })) {
        std::printf("the window did not paint or list the three boards\n");
        return 1;
    }
    const double listed = bench::monotonicSeconds();
    bench::printStartup(start, mainEntry, windowAsked, paint);
    std::printf("three boards listed: %.1f ms from process start\n", (listed - start) * 1e3);

    // Idle with the three boards listed, before any run.
    bench::runEventLoop(1s);
    std::printf("before the window (QApplication, simulated equipment, local service): "
                "VmRSS %.1f MiB\n", double(rssBeforeWindow) / 1024.0);
    bench::printMemory("idle, three boards listed");
    bench::printLargestAnonymous(6);
    bench::printIdleCpu("idle, three boards listed", idle);

    // One whole upgrade, by clicks: the first row, then Upload Firmware.
    QTableView& table = *window.deviceListView()->table();
    QTest::mouseClick(table.viewport(), Qt::LeftButton, {},
                      table.visualRect(model.index(0, 0)).center());
    if (!window.uploadButton()->isEnabled()) {
        std::printf("Upload Firmware did not become available\n");
        return 1;
    }
    const double runStart = bench::monotonicSeconds();
    QTest::mouseClick(window.uploadButton(), Qt::LeftButton);
    UpgradeEngine& engine = window.deviceListView()->engine();
    bool ok = support::processEventsUntil([&] { return engine.runState().procedureComplete(); },
                                          120000);
    for (const auto& entry : rig.boards())
        ok = ok && rig.flashHoldsImage(entry);
    if (!ok) {
        std::printf("the upgrade did not complete\n");
        rig.printTranscript();
        return 1;
    }
    std::printf("upgrade run (virtual clock for the pauses): %.2f s\n",
                bench::monotonicSeconds() - runStart);
    bench::runEventLoop(1s);
    bench::printMemory("idle after one upgrade run");
    bench::printLargestAnonymous(6);
    bench::printIdleCpu("idle after one upgrade run", idle);
    return 0;
}
