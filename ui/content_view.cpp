// SPDX-License-Identifier: MIT
#include "ui/content_view.h"

#include "ui/device_explorer_view.h"
#include "ui/device_list_view.h"
#include "ui/formatted_text.h"
#include "ui/header_view.h"
#include "ui/opened_url.h"
#include "ui/padding.h"
#include "ui/ui_resources.h"
#include "ui/wrapping_label.h"

#include "ui/device_table_model.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>
#include <QShowEvent>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#include <string>

namespace {

QPushButton* iconButton(const QString& iconName, const QString& help, QWidget* parent)
{
    auto* button = new QPushButton(parent);
    button->setIcon(themedIcon(iconName));
    button->setToolTip(help);
    // An icon alone says nothing to a screen reader: the help text names the button.
    button->setAccessibleName(help);
    return button;
}

} // namespace

ContentView::ContentView(platform::Platform& platform, NotificationCenter& notificationCenter,
                         NotificationManager& notificationManager,
                         platform::MidiClient& midiManager, QWidget* parent)
    : QWidget(parent),
      platform_(platform),
      notificationCenter_(notificationCenter),
      notificationManager_(notificationManager),
      midiManager_(midiManager),
      header_(new HeaderView(this)),
      instruction_(new WrappingLabel(this)),
      uploadButton_(new QPushButton(this)),
      refreshButton_(iconButton(QStringLiteral("view-refresh"), tr("Refresh device list"), this)),
      syncButton_(iconButton(QStringLiteral("mail-send"),
                             tr("Sync your current equipment information"), this)),
      deviceListView_(new DeviceListView(platform, notificationCenter, notificationManager,
                                         midiManager, loadingViewModel_, this))
{
    instruction_->setObjectName(QStringLiteral("instruction"));
    instruction_->setTextFormat(Qt::RichText);
    instruction_->setText(formattedTextToHtml(
        tr("Click on the first item of the list, then click on 'Upload firmware' button.\n"
           "*DO NOT* power-down or disconnect your equipment until the upgrade procedure "
           "completes!")));

    uploadButton_->setObjectName(QStringLiteral("uploadFirmwareButton"));
    uploadButton_->setIcon(themedIcon(QStringLiteral("document-send")));
    uploadButton_->setText(tr("Upload Firmware"));
    uploadButton_->setToolTip(tr("Start device(s) upload process"));
    uploadButton_->setAccessibleName(uploadButton_->text());
    refreshButton_->setObjectName(QStringLiteral("refreshButton"));
    syncButton_->setObjectName(QStringLiteral("syncButton"));
    connect(uploadButton_, &QPushButton::clicked, this, &ContentView::requestUpload);
    connect(refreshButton_, &QPushButton::clicked, this, &ContentView::requestDeviceScan);
    connect(syncButton_, &QPushButton::clicked, this, &ContentView::toggleDeviceExplorer);

    auto* headerRow = new QHBoxLayout;
    headerRow->addWidget(header_, 0, Qt::AlignVCenter);
    headerRow->addStretch();

    auto* actionRow = new QHBoxLayout;
    actionRow->setContentsMargins(0, 10, 10, 0);
    actionRow->addWidget(withPadding(instruction_, QMargins(20, 10, 0, 0), this), 0,
                         Qt::AlignVCenter);
    actionRow->addStretch();
    actionRow->addWidget(uploadButton_, 0, Qt::AlignVCenter);
    actionRow->addWidget(refreshButton_, 0, Qt::AlignVCenter);
    actionRow->addWidget(syncButton_, 0, Qt::AlignVCenter);

    auto* rows = new QVBoxLayout(this);
    rows->addLayout(headerRow);
    rows->addLayout(actionRow);
    rows->addWidget(deviceListView_, 1);

    const auto follow = [this] { followBusyFlags(); };
    connect(&loadingViewModel_, &SharedDeviceListModel::isUploadButtonDisabledChanged, this,
            follow);
    connect(&loadingViewModel_, &SharedDeviceListModel::actionButtonsDisabledChanged, this,
            follow);
    followBusyFlags();

    // Queued: the table lays its new rows out first.
    connect(deviceListView_->model(), &QAbstractItemModel::modelReset, this,
            &ContentView::fitWindowToFirstBoards, Qt::QueuedConnection);
}

ContentView::~ContentView()
{
    // The children that use the busy flags go before the flags do.
    delete sheet_;
    delete deviceListView_;
}

void ContentView::followBusyFlags()
{
    uploadButton_->setEnabled(!loadingViewModel_.isUploadButtonDisabled());
    refreshButton_->setEnabled(!loadingViewModel_.actionButtonsDisabled());
    syncButton_->setEnabled(!loadingViewModel_.actionButtonsDisabled());
}

void ContentView::setVisible(bool visible)
{
    // Left alone, Qt sizes a new window within two thirds of the screen, which would wrap
    // the instruction where the screen has room for it. A size set before stands.
    if (visible && isWindow() && !testAttribute(Qt::WA_Resized))
        fitWindowToScreen();
    QWidget::setVisible(visible);
}

// The window opens at the size its content asks for, as far as the screen's free area
// holds it. On a small screen, or at a large scale factor, it opens no larger than that
// area: the instruction then wraps onto more lines and the table scrolls, and the buttons
// stay in reach.
void ContentView::fitWindowToScreen()
{
    const QScreen* screen = this->screen();
    if (!screen)
        return;
    ensurePolished();
    layout()->activate();
    // Where the platform knows the window's frame before it is mapped, the frame fits too.
    create();
    const QMargins frame = windowHandle() ? windowHandle()->frameMargins() : QMargins();
    const QSize room = screen->availableGeometry().size().shrunkBy(frame);
    const int width = std::min(sizeHint().width(), room.width());
    resize(width, std::min(layout()->totalHeightForWidth(width), room.height()));
}

void ContentView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // A window's minimum height does not follow its content's height for a width: the
    // narrower the window, the more lines the instruction takes, and the taller the
    // window must stay to show them.
    if (isWindow())
        setMinimumHeight(layout()->totalMinimumHeightForWidth(width()));
}

// The window opens at the size of the rows above the table, before any board is listed;
// a long board name would then show cut short beside free screen space. So the first
// list widens the window, within the screen, until its rows show whole. Later lists leave
// the size to the user.
void ContentView::fitWindowToFirstBoards()
{
    QTableView* table = deviceListView_->table();
    QWidget* top = window();
    if (fittedToBoards_ || table->model()->rowCount() == 0 || !top->isVisible())
        return;
    fittedToBoards_ = true;
    if (top->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen))
        return;

    QHeaderView* header = table->horizontalHeader();
    int needed = 0;
    for (int column = 0; column < header->count(); ++column)
        needed += header->sectionResizeMode(column) == QHeaderView::Fixed
            ? header->sectionSize(column)
            : deviceListView_->naturalColumnWidth(column);
    const int missing = needed - table->viewport()->width();
    if (missing <= 0)
        return;
    int width = top->width() + missing;
    if (const QScreen* screen = top->screen()) {
        const int frame = top->frameGeometry().width() - top->width();
        width = std::min(width, std::max(top->width(), screen->availableGeometry().width() - frame));
    }
    top->resize(width, top->height());
}

void ContentView::requestUpload()
{
    loadingViewModel_.setLoadingInProgress(true);
}

void ContentView::requestDeviceScan()
{
    notificationCenter_.post(scanDevicesNotification());
}

void ContentView::toggleDeviceExplorer()
{
    setShowDeviceExplorer(!showDeviceExplorer_);
}

void ContentView::setShowDeviceExplorer(bool show)
{
    if (show == showDeviceExplorer_)
        return;
    showDeviceExplorer_ = show;
    if (show) {
        auto* sheet = new DeviceExplorerView(platform_, this);
        sheet_ = sheet;
        connect(sheet, &QDialog::finished, this, [this, sheet] { sheetFinished(sheet); });
        sheet->open();
    } else if (DeviceExplorerView* sheet = sheet_) {
        sheet_.clear();
        sheet->reject();
        sheet->deleteLater();
    }
    Q_EMIT showDeviceExplorerChanged(show);
}

DeviceExplorerView* ContentView::deviceExplorerView() const
{
    return sheet_;
}

void ContentView::sheetFinished(DeviceExplorerView* sheet)
{
    if (sheet != sheet_)
        return; // closed by setShowDeviceExplorer(false), which saw to the rest
    sheet_.clear();
    // Deleted later: the sheet is still inside its own finished signal.
    sheet->deleteLater();
    setShowDeviceExplorer(false);
}

void ContentView::startMidiOnAppear()
{
    if (const std::optional<std::string> error = midiManager_.start())
        platform_.console.out(*error + "\n");
}

void ContentView::logOpenedURL(const QString& url)
{
    ::logOpenedURL(platform_.console, url);
}

void ContentView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // A window coming back from the task bar is no new appearance.
    if (!event->spontaneous())
        startMidiOnAppear();
}
