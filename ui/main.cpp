// SPDX-License-Identifier: MIT
// Start-up, in order: one instance per user (a later launch hands its zumrel: URL to the
// running one and exits), the machine's services, the application object, the account
// key, then the window.
#include "engine/notification_center.h"
#include "loader/loader_services.h"
#include "platform/linux/linux_platform.h"
#include "platform/linux/std_console.h"
#include "ui/account_key_prompt.h"
#include "ui/content_view.h"
#include "ui/opened_url.h"
#include "ui/single_instance.h"
#include "ui/zumrel_app.h"

#include <QApplication>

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

    // Declared after the QApplication, so they go before it; the wait at the end keeps
    // them alive for a programming run that a closed window left going.
    platform::linux_impl::LinuxPlatform linuxPlatform;
    platform::Platform& services = linuxPlatform.services();
    setLoaderServices(services);
    NotificationCenter notificationCenter;
    ZUMRELApp zumrel(services, notificationCenter);

    if (launchURL)
        zumrel.logOpenedURL(*launchURL);
    QObject::connect(&instance, &SingleInstance::urlReceived, &zumrel, &ZUMRELApp::logOpenedURL);
    QObject::connect(&instance, &SingleInstance::raiseRequested, &zumrel, [&zumrel] {
        if (ContentView* window = zumrel.window(); window && window->isVisible()) {
            window->raise();
            window->activateWindow();
        }
    });

    // The window opens once the session's key is known, so its first scan sends it.
    AccountKeyPrompt accountKeyPrompt(services.accountKeys);
    QObject::connect(&accountKeyPrompt, &AccountKeyPrompt::settled, &zumrel,
                     [&zumrel] { zumrel.openWindow(); });
    accountKeyPrompt.start();

    const int status = app.exec();
    // A window closed during a programming run: the worker finishes the board while the
    // services it uses still exist.
    waitForProgrammingWorker();
    return status;
}
