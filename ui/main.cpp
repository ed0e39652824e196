// SPDX-License-Identifier: MIT
// Until the device window is built, the app opens a window that says so.
#include <QApplication>
#include <QLabel>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QLabel placeholder(QObject::tr("ZUMREL Firmware Loader\n\n"
                                   "The device window is not built yet: this build has the "
                                   "firmware loader, board discovery and the upgrade engine "
                                   "without their window."));
    placeholder.setWindowTitle(QObject::tr("ZUMREL Firmware Loader"));
    placeholder.setMargin(24);
    placeholder.setWordWrap(true);
    placeholder.resize(480, 160);
    placeholder.show();
    return app.exec();
}
