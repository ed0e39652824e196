// SPDX-License-Identifier: MIT
// Start-up, in order: the machine's services, the account key, then the window. Until the
// device window is built, the window is a stand-in that says so.
#include "loader/loader_services.h"
#include "platform/linux/linux_platform.h"
#include "ui/account_key_prompt.h"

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

    platform::linux_impl::LinuxPlatform linuxPlatform;
    platform::Platform& services = linuxPlatform.services();
    setLoaderServices(services);

    const auto window = makeWindow();

    // The window shows once the session's key is known, so its first scan sends it.
    AccountKeyPrompt accountKeyPrompt(services.accountKeys);
    QObject::connect(&accountKeyPrompt, &AccountKeyPrompt::settled, window.get(), &QWidget::show);
    accountKeyPrompt.start();

    return app.exec();
}
