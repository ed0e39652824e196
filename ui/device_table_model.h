// SPDX-License-Identifier: MIT
#pragma once

#include "devices/bootable_device.h"

#include <QAbstractTableModel>
#include <QList>
#include <QUuid>

class BootableDeviceManager;

// The device table's rows: the manager's managedDevices in list order, one row per board,
// six columns. Follows every publication of the list: when the same boards come back in
// the same order (a status or version change) only the changed rows are reported, so the
// view keeps its selection and scroll position; any other list resets the model.
//
// The Status column carries no display text of its own: its cell is drawn by
// StatusCellDelegate from StatusCodeRole and OfflineRole. Main thread only.
class DeviceTableModel : public QAbstractTableModel {
    Q_OBJECT

public:
    enum Column {
        DeviceColumn,
        SerialNumberColumn,
        FirmwareNameColumn,
        CurrentVersionColumn,
        TargetVersionColumn,
        StatusColumn,
        ColumnCount
    };

    enum Role {
        DeviceIdRole = Qt::UserRole, // QUuid: the board's id
        StatusCodeRole, // quint32: the board's load status code
        OfflineRole, // bool, or an invalid QVariant when isOffline is absent
    };

    explicit DeviceTableModel(BootableDeviceManager& deviceManager, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(
        int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // The row of the board with that id; -1 when none (or for the null id).
    int rowOf(const QUuid& id) const;
    // The id of the board in that row; the null id outside the rows.
    QUuid idAt(int row) const;
    const QList<BootableDevice>& devices() const { return devices_; }

private:
    void setDevices(const QList<BootableDevice>& devices);
    QVariant displayText(const BootableDevice& device, int column) const;

    QList<BootableDevice> devices_;
};
