// SPDX-License-Identifier: MIT
// Start-up, in order: one instance per user (a later launch hands its zumrel: URL to the
// running one and exits), the machine's services, the account key, then the window.
// Until the device window is built, the window is a stand-in that says so.
#include "loader/loader_services.h"
#include "platform/linux/linux_platform.h"
#include "platform/linux/std_console.h"
#include "ui/account_key_prompt.h"
#include "ui/opened_url.h"
#include "ui/single_instance.h"

#include <QApplication>
#include <QLabel>
#include <memory>

namespace {

std::unique_ptr<QWidget> makeWindow()
{
    auto placeholder = std::make_unique<QLabel>(
        QObject::tr("ZUMREL Firmware Loader\n\n"
                    "The device window is not built yet: this build has the "
                    "firmware loader, board discovery and the upgrade engine "
                    "without their window."));
    placeholder->setWindowTitle(QObject::tr("ZUMREL Firmware Loader"));
    placeholder->setMargin(24);
    placeholder->setWordWrap(true);
    placeholder->resize(480, 160);
    return placeholder;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // The desktop entry's id: Wayland compositors find the icon and name through it.
    QApplication::setDesktopFileName(QStringLiteral("com.welo_electronic.ZumrelFirmwareLoader"));

    const auto launchURL = openedURLArgument(QApplication::arguments());
    SingleInstance instance;
    switch (instance.claim(launchURL.value_or(QString()))) {
    case SingleInstance::Role::HandedOver:
        return 0;
    case SingleInstance::Role::Unanswered:
        platform::linux_impl::StdConsole().err(
            "zumrel-firmware-loader: another instance holds the lock but does not answer\n");
        return 1;
    case SingleInstance::Role::Running:
    case SingleInstance::Role::Alone:
        break;
    }

    platform::linux_impl::LinuxPlatform linuxPlatform;
    platform::Platform& services = linuxPlatform.services();
    setLoaderServices(services);

    if (launchURL)
        logOpenedURL(services.console, *launchURL);
    QObject::connect(&instance, &SingleInstance::urlReceived, &app,
        [&services](const QString& url) { logOpenedURL(services.console, url); });

    const auto window = makeWindow();
    QObject::connect(&instance, &SingleInstance::raiseRequested, window.get(), [&window] {
        if (window->isVisible()) {
            window->raise();
            window->activateWindow();
        }
    });

    // The window shows once the session's key is known, so its first scan sends it.
    AccountKeyPrompt accountKeyPrompt(services.accountKeys);
    QObject::connect(&accountKeyPrompt, &AccountKeyPrompt::settled, window.get(), &QWidget::show);
    accountKeyPrompt.start();

    const int status = app.exec();
    // A window closed during a programming run: the worker finishes the board while the
    // services it uses still exist (they go before the QApplication, at the return).
    waitForProgrammingWorker();
    return status;
}
