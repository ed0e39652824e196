// SPDX-License-Identifier: MIT
#pragma once

#include "devices/device_explorer.h"
#include "engine/notification_center.h"
#include "engine/notification_manager.h"
#include "engine/shared_device_list_model.h"
#include "engine/upgrade_engine.h"
#include "platform/midi_client.h"
#include "platform/platform.h"

#include <QString>
#include <QWidget>
#include <array>
#include <chrono>
#include <optional>

class DeviceTableModel;
class QMessageBox;
class QTableView;

// The lower part of the main window: the boards of the upgrade list as a table, and the
// six alerts of the upgrade sequence. It owns the upgrade engine and hands it the table's
// events (coming on screen, the user's row selections, the alerts' OKs); the engine's run
// state decides what the table highlights and which alert shows.
//
// Alerts are opened window-modal with open(), never exec(), so no nested event loop runs
// the engine's ticks and tasks inside an alert. When several alert flags are up at once,
// one alert shows at a time, in the order of Alert; the next shows when it closes.
class DeviceListView : public QWidget {
    Q_OBJECT

public:
    // The alerts, in the order they take when several flags are up.
    enum class Alert {
        HalfkayModeDetected, // "Device already in programming mode"
        ProcedureComplete, // "Upgrade Procedure Complete"
        UploadError, // "An error occurred during upload"
        PortBusy, // "Device Port currently in use! "
        DownloadError, // "Could not download Firmware file"
        HalfkayModeFailed, // "Could not switch device to programming mode"
    };
    static constexpr int ALERT_COUNT = 6;

    static constexpr int MARGIN = 10;
    static constexpr qreal CORNER_RADIUS = 45;
    static constexpr int STATUS_COLUMN_WIDTH = 180;

    // Everything handed in outlives the view. tickInterval is the engine's status timer
    // (tests shorten it; the window keeps the default).
    DeviceListView(platform::Platform& platform, NotificationCenter& notificationCenter,
        NotificationManager& notificationManager, platform::MidiClient& midiManager,
        SharedDeviceListModel& loadingViewModel, QWidget* parent = nullptr,
        std::chrono::milliseconds tickInterval = std::chrono::milliseconds(250));
    ~DeviceListView() override;

    UpgradeEngine& engine() { return engine_; }
    QTableView* table() const { return table_; }
    // The width the column's texts ask for, its title's included.
    int naturalColumnWidth(int column) const;
    DeviceTableModel* model() const { return model_; }

    // The alert's box (made when the view is made; shown only while its flag is up).
    QMessageBox* alertBox(Alert alert) const;
    // The alert on screen, if any.
    std::optional<Alert> shownAlert() const;
    // The alert's title and message as they show now.
    QString alertTitle(Alert alert) const;
    QString alertMessage(Alert alert);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void fitColumnsToTable();
    void userSelectionChanged();
    void highlightSelectedDevice();
    void alertFlagWritten(Alert alert, bool value);
    void alertAnswered(Alert alert);
    void presentNextAlert();
    bool alertFlag(Alert alert);
    void refreshAlertTexts(Alert alert);
    void acknowledge(Alert alert);

    UpgradeEngine engine_;
    // Handed in by the window with the table, as the window gives every table one; the
    // table itself never uses it (the engine's manager has its own).
    DeviceExplorer deviceExplorer;
    DeviceTableModel* model_ = nullptr;
    QTableView* table_ = nullptr;
    std::array<QMessageBox*, ALERT_COUNT> alerts_ {};
    // An alert whose flag was raised and has not been answered or lowered since.
    std::array<bool, ALERT_COUNT> pending_ {};
    std::optional<Alert> shown_;
    // Set while the view itself moves the highlight, so that the move is not taken for
    // the user's selection.
    bool followingRunState_ = false;
    // Set while the user's selection is handed to the engine.
    bool inUserSelection_ = false;
    // Set while an alert is closed because its flag went down, so that its closing is not
    // taken for an OK.
    bool closingAlert_ = false;
};
