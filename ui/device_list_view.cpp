// SPDX-License-Identifier: MIT
#include "ui/device_list_view.h"

#include "ui/device_table_model.h"
#include "ui/readable_selection_delegate.h"
#include "ui/rounded_clip_effect.h"
#include "ui/status_cell_delegate.h"

#include <QHeaderView>
#include <QHideEvent>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QShowEvent>
#include <QTableView>
#include <QVBoxLayout>

namespace {

int indexOf(DeviceListView::Alert alert)
{
    return static_cast<int>(alert);
}

DeviceListView::Alert alertAt(int index)
{
    return static_cast<DeviceListView::Alert>(index);
}

} // namespace

DeviceListView::DeviceListView(platform::Platform& platform, NotificationCenter& notificationCenter,
    NotificationManager& notificationManager, platform::MidiClient& midiManager,
    SharedDeviceListModel& loadingViewModel, QWidget* parent,
    std::chrono::milliseconds tickInterval)
    : QWidget(parent)
    , engine_(platform, notificationCenter, notificationManager, midiManager, loadingViewModel,
          nullptr, tickInterval)
    , deviceExplorer(platform.usbRegistry, platform.networkInterfaces, platform.console)
{
    model_ = new DeviceTableModel(engine_.deviceManager(), this);

    table_ = new QTableView;
    table_->setModel(model_);
    table_->setAccessibleName(tr("Devices"));
    table_->setSortingEnabled(false);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::SingleSelection);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setWordWrap(false);
    table_->setItemDelegate(new ReadableSelectionDelegate(table_));
    table_->setItemDelegateForColumn(
        DeviceTableModel::StatusColumn, new StatusCellDelegate(table_));
    table_->verticalHeader()->hide();
    // The status text wraps inside its box; rows grow with it.
    table_->verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    QHeaderView* header = table_->horizontalHeader();
    header->setSectionsClickable(false);
    header->setHighlightSections(false);
    header->setStretchLastSection(false);
    // The board name takes the width the other columns leave; they fit their texts.
    header->setSectionResizeMode(QHeaderView::ResizeToContents);
    header->setSectionResizeMode(DeviceTableModel::DeviceColumn, QHeaderView::Stretch);
    header->setSectionResizeMode(DeviceTableModel::StatusColumn, QHeaderView::Fixed);
    header->resizeSection(DeviceTableModel::StatusColumn, STATUS_COLUMN_WIDTH);
    // The columns follow the room the table has, and the texts they show. However narrow
    // the window gets, the Status column keeps its place beside the others at their
    // narrowest.
    table_->setMinimumWidth(STATUS_COLUMN_WIDTH
        + (header->count() - 1) * header->minimumSectionSize() + 2 * table_->frameWidth()
        + table_->verticalScrollBar()->sizeHint().width());
    table_->viewport()->installEventFilter(this);
    connect(model_, &QAbstractItemModel::modelReset, this, &DeviceListView::fitColumnsToTable);
    connect(model_, &QAbstractItemModel::dataChanged, this, &DeviceListView::fitColumnsToTable);

    // The margin lies inside the rounded clip.
    auto* clip = new QWidget;
    clip->setGraphicsEffect(new RoundedClipEffect(CORNER_RADIUS, clip));
    auto* clipLayout = new QVBoxLayout(clip);
    clipLayout->setContentsMargins(MARGIN, MARGIN, MARGIN, MARGIN);
    clipLayout->addWidget(table_);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(clip);

    connect(table_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
        &DeviceListView::userSelectionChanged);
    UpgradeRunState& state = engine_.runState();
    connect(&state, &UpgradeRunState::selectedDeviceIdChanged, this,
        &DeviceListView::highlightSelectedDevice);
    connect(model_, &QAbstractItemModel::modelAboutToBeReset, this,
        [this] { followingRunState_ = true; });
    connect(model_, &QAbstractItemModel::modelReset, this, [this] {
        followingRunState_ = false;
        highlightSelectedDevice();
    });

    for (int i = 0; i < ALERT_COUNT; ++i) {
        auto* box = new QMessageBox(this);
        box->setIcon(QMessageBox::NoIcon);
        box->setTextFormat(Qt::PlainText);
        // The title heads the box in bold, as on the desktops whose window frames show no
        // dialog title.
        if (auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))) {
            QFont bold = label->font();
            bold.setBold(true);
            label->setFont(bold);
        }
        QPushButton* ok = box->addButton(tr("OK"), QMessageBox::AcceptRole);
        ok->setAccessibleName(tr("OK"));
        box->setDefaultButton(ok);
        box->setEscapeButton(ok);
        const Alert alert = alertAt(i);
        connect(box, &QDialog::finished, this, [this, alert] {
            if (!closingAlert_)
                alertAnswered(alert);
        });
        alerts_[i] = box;
    }
    const auto follow = [this](Alert alert) {
        return [this, alert](bool value) { alertFlagWritten(alert, value); };
    };
    connect(&state, &UpgradeRunState::halfkayModeDetectedChanged, this,
        follow(Alert::HalfkayModeDetected));
    connect(
        &state, &UpgradeRunState::procedureCompleteChanged, this, follow(Alert::ProcedureComplete));
    connect(
        &state, &UpgradeRunState::uploadErrorShowModalChanged, this, follow(Alert::UploadError));
    connect(&state, &UpgradeRunState::portBusyErrorChanged, this, follow(Alert::PortBusy));
    connect(&state, &UpgradeRunState::downloadErrorShowModalChanged, this,
        follow(Alert::DownloadError));
    connect(
        &state, &UpgradeRunState::halfkayModeFailedChanged, this, follow(Alert::HalfkayModeFailed));
    // The two messages made from data follow their texts while they show.
    connect(&state, &UpgradeRunState::uploadErrorTextChanged, this,
        [this] { refreshAlertTexts(Alert::UploadError); });
    connect(&engine_.serialPortMgr(), &SerialPortManagement::errorTextChanged, this,
        [this] { refreshAlertTexts(Alert::HalfkayModeFailed); });
    for (int i = 0; i < ALERT_COUNT; ++i) {
        refreshAlertTexts(alertAt(i));
        pending_[i] = alertFlag(alertAt(i));
    }
}

DeviceListView::~DeviceListView()
{
    // The engine goes before the widgets; nothing of it may reach them on the way.
    QObject::disconnect(&engine_.runState(), nullptr, this, nullptr);
    QObject::disconnect(&engine_.serialPortMgr(), nullptr, this, nullptr);
    // Nor may the table, on its way out, reach the view through its viewport's events.
    table_->viewport()->removeEventFilter(this);
    for (QMessageBox*& box : alerts_) {
        QObject::disconnect(box, nullptr, this, nullptr);
        delete box;
        box = nullptr;
    }
    delete table_;
    delete model_;
}

QMessageBox* DeviceListView::alertBox(Alert alert) const
{
    return alerts_[indexOf(alert)];
}

std::optional<DeviceListView::Alert> DeviceListView::shownAlert() const
{
    return shown_;
}

QString DeviceListView::alertTitle(Alert alert) const
{
    switch (alert) {
    case Alert::HalfkayModeDetected:
        return tr("Device already in programming mode");
    case Alert::ProcedureComplete:
        return tr("Upgrade Procedure Complete");
    case Alert::UploadError:
        return tr("An error occurred during upload");
    case Alert::PortBusy:
        return tr("Device Port currently in use! ");
    case Alert::DownloadError:
        return tr("Could not download Firmware file");
    case Alert::HalfkayModeFailed:
        return tr("Could not switch device to programming mode");
    }
    return {};
}

QString DeviceListView::alertMessage(Alert alert)
{
    switch (alert) {
    case Alert::HalfkayModeDetected:
        return tr("One of the devices of the equipment is already in programming mode.\n"
                  "Click on OK to restore initial state. If the problem persists \n"
                  "power-down your device, then click on OK, then power-up your device.\n"
                  "Quit and re-launch ZUMREL application. Then restart upload procedure.");
    case Alert::ProcedureComplete:
        return tr("All devices have been upgraded.\nYou can now close this application.");
    case Alert::UploadError:
        // A message made from data as a whole: shown as it stands, untranslated.
        return engine_.runState().uploadErrorText()
            + QStringLiteral("\nRefresh list then restart upgrade procedure.\n"
                             "If the problem persists Power-Down then Power-Up your equipment\n"
                             "and restart upgrade procedure.");
    case Alert::PortBusy:
        return tr("One or more application(s) currently active on your system prevents\n"
                  "exclusive access to the serial port required for upgrading the device "
                  "firmware.\n"
                  "Please shutdown all applications (e.g. serial monitor, midi monitor,\n"
                  "DAW monitoring tools, etc.) that may interfer with the device before "
                  "continuing.\n"
                  "Then restart upgrade procedure.");
    case Alert::DownloadError:
        return tr("            An error occurred during the attempt\n"
                  "            to download one firmware file.\n"
                  "            \n"
                  "            Check your internet connection and retry the upload procedure.");
    case Alert::HalfkayModeFailed:
        return tr("An error occurred during an attempt to put the device in programming mode.\n"
                  "Try to switch power-off, then power-on and retry procedure.\n"
                  "If the problem persists notify your dealer with the following info: ")
            + engine_.serialPortMgr().errorText();
    }
    return {};
}

bool DeviceListView::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Resize && watched == table_->viewport())
        fitColumnsToTable();
    return QWidget::eventFilter(watched, event);
}

int DeviceListView::naturalColumnWidth(int column) const
{
    const QAbstractItemView* view = table_; // the table's own override is not public
    return std::max(
        view->sizeHintForColumn(column), table_->horizontalHeader()->sectionSizeHint(column));
}

// Where the table has the room, the columns fit their texts and the board name takes the
// rest. Where it has not (a small screen, a large scale factor), every column but Status
// gives up room in proportion to its texts' width, the texts cut short, so that the
// Status column, which the user watches during an upgrade, stays in view unscrolled.
void DeviceListView::fitColumnsToTable()
{
    QHeaderView* header = table_->horizontalHeader();
    int needed = 0;
    for (int column = 0; column < header->count(); ++column)
        if (column != DeviceTableModel::StatusColumn)
            needed += naturalColumnWidth(column);
    const int room = table_->viewport()->width() - STATUS_COLUMN_WIDTH;
    const bool fits = needed <= room || room <= 0;
    // A title cut short keeps its start in view.
    header->setDefaultAlignment(fits ? Qt::AlignCenter : Qt::AlignLeft | Qt::AlignVCenter);
    int left = room;
    for (int column = 0; column < header->count(); ++column) {
        if (column == DeviceTableModel::StatusColumn)
            continue;
        const bool device = column == DeviceTableModel::DeviceColumn;
        const auto mode = fits ? (device ? QHeaderView::Stretch : QHeaderView::ResizeToContents)
                               : QHeaderView::Interactive;
        if (header->sectionResizeMode(column) != mode)
            header->setSectionResizeMode(column, mode);
        if (fits || device)
            continue;
        const int width = std::max(header->minimumSectionSize(),
            static_cast<int>(static_cast<qint64>(naturalColumnWidth(column)) * room / needed));
        header->resizeSection(column, width);
        left -= width;
    }
    // The board name takes what the others leave.
    if (!fits)
        header->resizeSection(
            DeviceTableModel::DeviceColumn, std::max(header->minimumSectionSize(), left));
}

void DeviceListView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // A window coming back from the task bar is no new appearance.
    if (event->spontaneous())
        return;
    engine_.onAppearAction();
    engine_.startWatching();
    presentNextAlert();
}

void DeviceListView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // A minimised window keeps its run going.
    if (event->spontaneous())
        return;
    engine_.stopWatching();
}

void DeviceListView::userSelectionChanged()
{
    if (followingRunState_)
        return;
    const QModelIndexList rows = table_->selectionModel()->selectedRows();
    const QUuid id = rows.isEmpty() ? QUuid() : model_->idAt(rows.first().row());
    if (id == engine_.runState().selectedDeviceId())
        return;
    // The engine may answer by publishing the selection again (a refused change); the
    // highlight then follows from the event loop, outside the selection model's signal.
    inUserSelection_ = true;
    engine_.selectDeviceByUser(id);
    inUserSelection_ = false;
}

void DeviceListView::highlightSelectedDevice()
{
    if (inUserSelection_) {
        QMetaObject::invokeMethod(
            this, &DeviceListView::highlightSelectedDevice, Qt::QueuedConnection);
        return;
    }
    const int row = model_->rowOf(engine_.runState().selectedDeviceId());
    QItemSelectionModel* selection = table_->selectionModel();
    const bool following = std::exchange(followingRunState_, true);
    if (row < 0) {
        selection->clearSelection();
    } else {
        const QModelIndex index = model_->index(row, 0);
        selection->setCurrentIndex(
            index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        table_->scrollTo(index);
    }
    followingRunState_ = following;
}

bool DeviceListView::alertFlag(Alert alert)
{
    const UpgradeRunState& state = engine_.runState();
    switch (alert) {
    case Alert::HalfkayModeDetected:
        return state.halfkayModeDetected();
    case Alert::ProcedureComplete:
        return state.procedureComplete();
    case Alert::UploadError:
        return state.uploadErrorShowModal();
    case Alert::PortBusy:
        return state.portBusyError();
    case Alert::DownloadError:
        return state.downloadErrorShowModal();
    case Alert::HalfkayModeFailed:
        return state.halfkayModeFailed();
    }
    return false;
}

void DeviceListView::refreshAlertTexts(Alert alert)
{
    QMessageBox* box = alerts_[indexOf(alert)];
    const QString title = alertTitle(alert);
    box->setWindowTitle(title);
    box->setAccessibleName(title);
    box->setText(title);
    box->setInformativeText(alertMessage(alert));
    // Messages carry texts from outside (a loader result, a port error): never rich text.
    // Their lines break where they are written, so the box takes the longest line's width.
    if (auto* informative = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"))) {
        informative->setTextFormat(Qt::PlainText);
        informative->setWordWrap(false);
    }
}

void DeviceListView::alertFlagWritten(Alert alert, bool value)
{
    pending_[indexOf(alert)] = value;
    if (!value && shown_ == alert) {
        // Lowered by the sequence itself: the alert goes without an OK.
        shown_.reset();
        closingAlert_ = true;
        alerts_[indexOf(alert)]->done(QDialog::Rejected);
        closingAlert_ = false;
    }
    presentNextAlert();
}

void DeviceListView::alertAnswered(Alert alert)
{
    // Answered: the alert stays closed whatever the action does to its flag, until the
    // sequence raises the flag again.
    pending_[indexOf(alert)] = false;
    if (shown_ == alert)
        shown_.reset();
    acknowledge(alert);
    presentNextAlert();
}

void DeviceListView::acknowledge(Alert alert)
{
    switch (alert) {
    case Alert::HalfkayModeDetected:
        engine_.resetHalfkayBoard();
        break;
    case Alert::ProcedureComplete:
        engine_.acknowledgeProcedureComplete();
        break;
    case Alert::UploadError:
        engine_.acknowledgeUploadError();
        break;
    case Alert::PortBusy:
        engine_.acknowledgePortBusy();
        break;
    case Alert::DownloadError:
        engine_.acknowledgeDownloadError();
        break;
    case Alert::HalfkayModeFailed:
        engine_.acknowledgeHalfkayModeFailed();
        break;
    }
}

void DeviceListView::presentNextAlert()
{
    if (shown_ || !isVisible())
        return;
    for (int i = 0; i < ALERT_COUNT; ++i) {
        if (!pending_[i])
            continue;
        shown_ = alertAt(i);
        refreshAlertTexts(alertAt(i));
        alerts_[i]->open();
        return;
    }
}
