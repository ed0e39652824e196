// SPDX-License-Identifier: MIT
#pragma once

#include "devices/bootable_device.h"
#include "devices/serial_port_management.h"
#include "engine/bootable_device_manager.h"
#include "engine/notification_center.h"
#include "engine/notification_manager.h"
#include "engine/shared_device_list_model.h"
#include "engine/status_manager.h"
#include "engine/upgrade_run_state.h"
#include "platform/midi_client.h"
#include "platform/platform.h"

#include <QObject>
#include <QString>
#include <QTimer>
#include <QUuid>
#include <QCoroTask>

#include <chrono>
#include <functional>
#include <optional>
#include <string>

// The device table's upgrade engine: the three models the table owns, the upgrade run
// state, the status timer and the scan-request subscription, and every handler of the
// table's events. The window only forwards its events here and shows the state; tests
// drive the same calls without a window.
//
// Main thread only. The scans and the upgrade tasks are coroutines that give the main
// thread up only while the network works (the descriptor query, the firmware download);
// every pause of the sequence blocks the main thread, on the platform's Clock, so that
// no tick or other step runs in between. Tasks the handlers start are started from the
// event loop, after the handler has returned, and nobody waits for them.
class UpgradeEngine : public QObject {
    Q_OBJECT

public:
    // The result of downloadFirmware when no file was obtained.
    static constexpr const char* DOWNLOAD_FAILED = "error";

    // Everything handed in outlives the engine. tickInterval is the status timer's period
    // (tests shorten it; the window keeps the default).
    UpgradeEngine(platform::Platform& platform, NotificationCenter& notificationCenter,
                  NotificationManager& notificationManager, platform::MidiClient& midiManager,
                  SharedDeviceListModel& loadingViewModel, QObject* parent = nullptr,
                  std::chrono::milliseconds tickInterval = std::chrono::milliseconds(250));
    ~UpgradeEngine() override;

    BootableDeviceManager& deviceManager() { return deviceManager_; }
    StatusManager& statusManager() { return statusManager_; }
    SerialPortManagement& serialPortMgr() { return serialPortMgr_; }
    UpgradeRunState& runState() { return runState_; }
    // The status timer's period.
    std::chrono::milliseconds tickInterval() const { return timer_.intervalAsDuration(); }

    // The table comes on screen / leaves it: the timer's ticks, the scan requests and the
    // publications of loadingInProgress reach the handlers only in between. Starting
    // delivers the current loadingInProgress once.
    void startWatching();
    void stopWatching();

    // Writes the selection; when the value really changes, onSelectionChanged runs with
    // the old and the new value, whoever made the change.
    void selectDevice(const QUuid& id);
    // A selection made by the user in the table. Refused while a run is in progress (the
    // selection is published again, unchanged, so the highlight returns to the running
    // board); otherwise the same as selectDevice.
    void selectDeviceByUser(const QUuid& id);
    // True while an upgrade run holds the busy flags (buttons disabled, loading).
    bool runInProgress() const;

    // Events of the table.
    void onAppearAction();
    void onSelectionChanged(const QUuid& oldValue, const QUuid& newValue);
    void onScanDevicesNotification(const Notification& notification);
    void handleMIDINotification(platform::MidiNotificationKind kind, platform::MidiClient& client);
    void onLoadingInProgressChanged(bool value);
    void pollLoaderStatus();

    // The OK of each alert, in the window's order.
    void resetHalfkayBoard();          // "Device already in programming mode"
    void acknowledgeProcedureComplete(); // "Upgrade Procedure Complete"
    void acknowledgeUploadError();     // "An error occurred during upload"
    void acknowledgePortBusy();        // "Device Port currently in use! "
    void acknowledgeDownloadError();   // "Could not download Firmware file"
    void acknowledgeHalfkayModeFailed(); // "Could not switch device to programming mode"

    // The steps, public so that tests can run one alone.
    QCoro::Task<void> initialScan();
    QCoro::Task<void> refreshDeviceList();
    QCoro::Task<void> uploadFirstDevice(BootableDevice device);
    QCoro::Task<void> uploadNextDevice(BootableDevice device);
    QCoro::Task<std::string> downloadFirmware(BootableDevice device);
    QCoro::Task<bool> doUpload(std::string file, BootableDevice device);
    QCoro::Task<void> reportUploadComplete(QUuid id);

Q_SIGNALS:
    // A task the engine started has run to its end (tests wait on it).
    void taskFinished();

private:
    QCoro::Task<void> scan(bool initial);
    void startRescan();
    void registerMidiHandler();
    // Runs `start` from the event loop, after the current handler has returned, and
    // signals taskFinished when the task it made has ended.
    void startTask(std::function<QCoro::Task<void>()> start);
    void log(const std::string& line);
    void resetToIdle() { loadingViewModel_.resetToIdle(); }
    // The listed board with that id, if any.
    std::optional<BootableDevice> listedDevice(const QUuid& id) const;

    platform::Platform& platform_;
    NotificationCenter& notificationCenter_;
    NotificationManager& notificationManager_;
    platform::MidiClient& midiManager_;
    SharedDeviceListModel& loadingViewModel_;
    BootableDeviceManager deviceManager_;
    StatusManager statusManager_;
    SerialPortManagement serialPortMgr_;
    UpgradeRunState runState_;
    QTimer timer_;
    QMetaObject::Connection notificationSubscription_;
    QMetaObject::Connection loadingSubscription_;
};
