// SPDX-License-Identifier: MIT
#include "ui/device_table_model.h"

#include "engine/bootable_device_manager.h"
#include "ui/standard_colors.h"

#include <QApplication>
#include <QBrush>
#include <QColor>
#include <QFont>
#include <QFontDatabase>
#include <utility>

namespace {

// Serves a private copy of the manager's board list to a table view as flat, read-only rows. The
// copy is taken at construction and replaced by setDevices whenever the manager signals a change;
// data() answers from it by row and role, leaving the visible texts to displayText. Since a reset
// can move a board to another row, rowOf and idAt translate between a board's lasting id and its
// present row.
QString fromUtf8(const std::string& text)
{
    return QString::fromStdString(text);
}

// The system font in its monospaced design, at the default size.
QFont serialNumberFont()
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    const QFont standard = QApplication::font();
    // A QFont sized in pixels reports a point size of -1, and one sized in points a pixel size of
    // -1, so the unit that is in use has to be found before the size is copied.
    if (standard.pointSizeF() > 0)
        font.setPointSizeF(standard.pointSizeF());
    else if (standard.pixelSize() > 0)
        font.setPixelSize(standard.pixelSize());
    return font;
}

// Only ids are compared, position by position: [A, B] against [B, A] is false, while a board with
// a new status or version still counts as the same.
bool sameBoards(const QList<BootableDevice>& a, const QList<BootableDevice>& b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i)
        if (a[i].id != b[i].id)
            return false;
    return true;
}

} // namespace

DeviceTableModel::DeviceTableModel(BootableDeviceManager& deviceManager, QObject* parent)
    : QAbstractTableModel(parent)
    , devices_(deviceManager.managedDevices())
{
    connect(&deviceManager, &BootableDeviceManager::managedDevicesChanged, this,
        &DeviceTableModel::setDevices);
}

int DeviceTableModel::rowCount(const QModelIndex& parent) const
{
    // A valid parent is a cell, and cells of a flat table have no children.
    return parent.isValid() ? 0 : static_cast<int>(devices_.size());
}

int DeviceTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant DeviceTableModel::data(const QModelIndex& index, int role) const
{
    // This guards the unchecked list access below: the index must belong to this model and lie
    // within its present rows and columns.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const BootableDevice& device = devices_[index.row()];
    switch (role) {
    case Qt::DisplayRole:
        return displayText(device, index.column());
    case Qt::FontRole:
        if (index.column() == SerialNumberColumn)
            return serialNumberFont();
        return {};
    case Qt::ForegroundRole:
        if (index.column() == CurrentVersionColumn) {
            // An exact comparison of the texts: "1.2" and "1.2.0", or "2.1 " and "2.1",
            // differ.
            const bool upToDate = device.currentVersion == device.firmwareVersion;
            return QBrush(upToDate ? standard_colors::GREEN : standard_colors::RED);
        }
        return {};
    case Qt::AccessibleTextRole:
        // The Status cell is painted, not written: screen readers get its text here.
        if (index.column() == StatusColumn)
            return QString::fromStdString(StatusManager::statusText(device.status));
        return {};
    case Qt::AccessibleDescriptionRole:
        // The first test asks whether the state is known, the second what it is: a known false
        // reads "MIDI online", an absent value gives no description.
        if (index.column() == StatusColumn && device.isOffline)
            return *device.isOffline ? tr("MIDI offline") : tr("MIDI online");
        return {};
    case DeviceIdRole:
        return device.id;
    case StatusCodeRole:
        return QVariant::fromValue<quint32>(device.status);
    case OfflineRole:
        if (device.isOffline)
            return *device.isOffline;
        return {};
    default:
        return {};
    }
}

QVariant DeviceTableModel::displayText(const BootableDevice& device, int column) const
{
    switch (column) {
    case DeviceColumn:
        // An absent name shows as an empty one. Both parts are filled in one pass, so a
        // name holding "%2" stays as it is.
        return tr("%1 - %2").arg(QString::number(device.sequenceNumber),
            fromUtf8(device.deviceName.value_or(std::string())));
    case SerialNumberColumn:
        return tr("#%1").arg(fromUtf8(device.portSerialNumber));
    case FirmwareNameColumn:
        return fromUtf8(device.firmwareName);
    case CurrentVersionColumn:
        return fromUtf8(device.currentVersion);
    case TargetVersionColumn:
        return fromUtf8(device.firmwareVersion);
    default:
        return {};
    }
}

QVariant DeviceTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    switch (section) {
    case DeviceColumn:
        return tr("Device");
    case SerialNumberColumn:
        return tr("Serial Number");
    case FirmwareNameColumn:
        return tr("Firmware Name");
    case CurrentVersionColumn:
        return tr("Current Version");
    case TargetVersionColumn:
        return tr("Target Version");
    case StatusColumn:
        return tr("Status");
    default:
        return {};
    }
}

Qt::ItemFlags DeviceTableModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

int DeviceTableModel::rowOf(const QUuid& id) const
{
    // DeviceListView passes the null id when nothing is selected and clears its highlight on -1.
    if (id.isNull())
        return -1;
    for (qsizetype i = 0; i < devices_.size(); ++i)
        if (devices_[i].id == id)
            return static_cast<int>(i);
    return -1;
}

QUuid DeviceTableModel::idAt(int row) const
{
    if (row < 0 || row >= devices_.size())
        return {};
    return devices_[row].id;
}

void DeviceTableModel::setDevices(const QList<BootableDevice>& devices)
{
    if (!sameBoards(devices_, devices)) {
        // The list changes strictly between the two calls. DeviceListView ignores selection
        // changes from the first signal on and, after the second, looks up the selected board's
        // row in the new list.
        beginResetModel();
        devices_ = devices;
        endResetModel();
        return;
    }
    // The new list is in place before any signal goes out, because receivers read back through
    // data(). If only the second of three boards differs, one signal covers row 1, columns 0 to 5.
    const QList<BootableDevice> before = std::exchange(devices_, devices);
    for (qsizetype i = 0; i < devices_.size(); ++i) {
        if (before[i] == devices_[i])
            continue;
        const int row = static_cast<int>(i);
        Q_EMIT dataChanged(index(row, 0), index(row, ColumnCount - 1));
    }
}
