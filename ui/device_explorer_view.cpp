// SPDX-License-Identifier: MIT
#include "ui/device_explorer_view.h"

#include "devices/device_explorer.h"
#include "service/debug_form.h"
#include "ui/padding.h"
#include "ui/ui_resources.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

// Builds the sync sheet and starts one sync for each press of its button. A press shows the busy
// indicator, scans the USB devices, reads the account key and passes all that the rest needs to
// the finishSync() coroutine. When the post is over, the coroutine hides the indicator, then
// either dismisses the sheet or logs the error. It shares ownership of the device list and holds
// the sheet through a QPointer, so neither depends on the sheet staying open.
DeviceExplorerView::DeviceExplorerView(platform::Platform& platform, QWidget* parent)
    : QDialog(parent),
      platform_(platform),
      deviceList_(std::make_shared<DeviceExplorer>(platform.usbRegistry,
                                                   platform.networkInterfaces, platform.console)),
      closeButton_(new QToolButton(this)),
      instruction_(new QLabel(this)),
      clickMeButton_(new QPushButton(tr("Click Me"), this)),
      busyIndicator_(new QProgressBar(this))
{
    setWindowModality(Qt::WindowModal);

    closeButton_->setObjectName(QStringLiteral("closeButton"));
    closeButton_->setIcon(themedIcon(QStringLiteral("window-close")));
    closeButton_->setToolTip(tr("Close"));
    closeButton_->setAccessibleName(tr("Close"));
    closeButton_->setAutoRaise(true);
    connect(closeButton_, &QToolButton::clicked, this, &DeviceExplorerView::closeDeviceExplorer);

    instruction_->setObjectName(QStringLiteral("instruction"));
    instruction_->setTextFormat(Qt::PlainText);
    instruction_->setAlignment(Qt::AlignCenter);
    instruction_->setText(
        tr("Connect your device to your computer\n"
           "(Will be easier for the device explorer if your device is the only one connected!)\n"
           "Make sure you device is connected and powered-up\n"
           "\n"
           "Click below when done to synchronize your configuration information."));

    clickMeButton_->setObjectName(QStringLiteral("clickMeButton"));
    clickMeButton_->setAccessibleName(tr("Click Me"));
    connect(clickMeButton_, &QPushButton::clicked, this,
            &DeviceExplorerView::syncEquipmentConfiguration);

    busyIndicator_->setObjectName(QStringLiteral("busyIndicator"));
    busyIndicator_->setRange(0, 0); // indeterminate
    busyIndicator_->setTextVisible(false);
    busyIndicator_->setFixedWidth(120);
    busyIndicator_->hide();

    auto* closeRow = new QHBoxLayout;
    closeRow->addStretch();
    closeRow->addWidget(withPadding(closeButton_, QMargins(4, 4, 4, 4), this));

    auto* content = new QVBoxLayout;
    content->addLayout(closeRow);
    content->addStretch();
    content->addWidget(withPadding(instruction_, QMargins(10, 10, 10, 10), this), 0,
                       Qt::AlignHCenter);
    content->addStretch();
    content->addWidget(withPadding(clickMeButton_, QMargins(20, 20, 20, 20), this), 0,
                       Qt::AlignHCenter);

    // Two layers in one cell: the indicator lies over the centre of the content.
    auto* layers = new QGridLayout(this);
    layers->addLayout(content, 0, 0);
    layers->addWidget(busyIndicator_, 0, 0, Qt::AlignCenter);
}

DeviceExplorerView::~DeviceExplorerView() = default;

void DeviceExplorerView::closeDeviceExplorer()
{
    dismiss();
}

void DeviceExplorerView::syncEquipmentConfiguration()
{
    setIsLoading(true);
    // The scan runs before the post, on the same DeviceExplorer that sends the configuration.
    deviceList_->scanUSBDevices();
    // Read at each press rather than kept, so a sync uses the key that is current at that moment.
    std::string key = platform_.accountKeys.currentKey();
    // The returned task is dropped on purpose: a QCoro task starts at once and its coroutine runs
    // on without the task object.
    finishSync(QPointer<DeviceExplorerView>(this), deviceList_, platform_.console, std::move(key));
}

// The parameters taken by value live in the coroutine's frame, which keeps the device list alive
// across the wait. The console is only a reference, so it has to outlive the sync.
QCoro::Task<void> DeviceExplorerView::finishSync(QPointer<DeviceExplorerView> view,
                                                 std::shared_ptr<DeviceExplorer> deviceList,
                                                 platform::Console& console, std::string key)
{
    const bool sent = co_await deviceList->sendConfiguration(std::move(key));
    // The sheet may have been deleted during the wait. It is tested again before dismiss(), as
    // setIsLoading() emits a signal and its receivers could delete the sheet too.
    if (view)
        view->setIsLoading(false);
    if (sent) {
        if (view)
            view->dismiss();
        co_return;
    }
    console.out(service::debugLine({"Error => " + deviceList->lastError().toStdString()}));
}

void DeviceExplorerView::setIsLoading(bool value)
{
    isLoading_ = value;
    busyIndicator_->setVisible(value);
    // The indicator shares its grid cell with the content, so it is raised to lie above its
    // sibling widgets.
    if (value)
        busyIndicator_->raise();
    Q_EMIT isLoadingChanged(value);
}

void DeviceExplorerView::dismiss()
{
    // Both the close button and a successful sync end here. accept() emits finished, on which
    // ContentView forgets the sheet and deletes it later, so the sheet still exists when this call
    // returns.
    accept();
}
