// SPDX-License-Identifier: MIT
// For comparison with bench_window: a bare Qt Widgets window holding a QTableView of
// three rows and six columns, measured the same way (start to first paint, resident
// memory idle, CPU idle).
//
//   bench_bare_window [idle seconds, default 10]
#include "bench/window_figures.h"

#include <QApplication>
#include <QStandardItemModel>
#include <QTableView>
#include <QVBoxLayout>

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

    bench::FirstPaint paint;
    const double windowAsked = bench::monotonicSeconds();
    QStandardItemModel model(3, 6);
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 6; ++column)
            model.setItem(row, column,
                          new QStandardItem(QStringLiteral("cell %1.%2").arg(row).arg(column)));
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* table = new QTableView;
    table->setModel(&model);
    layout->addWidget(table);
    window.setWindowTitle(QStringLiteral("Bare window")); // found by bench_app_first_frame
    window.resize(808, 400);
    window.show();
    while (!paint.flushed)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    bench::printStartup(start, mainEntry, windowAsked, paint);

    bench::runEventLoop(1s);
    bench::printMemory("idle");
    bench::printIdleCpu("idle", idle);
    return 0;
}
