// SPDX-License-Identifier: MIT
// Until the device window is built, the app opens a window that says so. The machine's
// services are made here all the same, and the loader is given its share of them.
#include "loader/loader_services.h"
#include "platform/linux/linux_platform.h"

#include <QApplication>
#include <QLabel>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    platform::linux_impl::LinuxPlatform linuxPlatform;
    setLoaderServices(linuxPlatform.services());

    QLabel placeholder(QObject::tr("ZUMREL Firmware Loader\n\n"
                                   "The device window is not built yet: this build has the "
                                   "firmware loader, board discovery and the upgrade engine "
                                   "without their window."));
    placeholder.setWindowTitle(QObject::tr("ZUMREL Firmware Loader"));
    placeholder.setMargin(24);
    placeholder.setWordWrap(true);
    placeholder.resize(480, 160);
    placeholder.show();
    const int status = app.exec();
    // A window closed during a programming run: the worker finishes the board while the
    // services it uses still exist (they go before the QApplication, at the return).
    waitForProgrammingWorker();
    return status;
}
