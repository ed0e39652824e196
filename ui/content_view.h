// SPDX-License-Identifier: MIT
#pragma once

#include "engine/notification_center.h"
#include "engine/notification_manager.h"
#include "engine/shared_device_list_model.h"
#include "platform/midi_client.h"
#include "platform/platform.h"

#include <QPointer>
#include <QString>
#include <QWidget>

class DeviceExplorerView;
class DeviceListView;
class HeaderView;
class QLabel;
class QPushButton;

// The main window's content: the header, the action row (instruction text, Upload
// Firmware, Refresh, Sync) and the device table. It owns the busy flags, which the three
// buttons follow and which it hands to the device table; it presents the equipment-sync
// sheet on Sync and starts the MIDI client when it is shown.
//
// Everything handed in outlives the view. Main thread only.
class ContentView : public QWidget {
    Q_OBJECT
    Q_PROPERTY(bool showDeviceExplorer READ showDeviceExplorer WRITE setShowDeviceExplorer
                   NOTIFY showDeviceExplorerChanged)

public:
    ContentView(platform::Platform& platform, NotificationCenter& notificationCenter,
                NotificationManager& notificationManager, platform::MidiClient& midiManager,
                QWidget* parent = nullptr);
    ~ContentView() override;

    SharedDeviceListModel& loadingViewModel() { return loadingViewModel_; }

    // While true the equipment-sync sheet is shown: writing true presents a new sheet,
    // writing false closes the one shown. The sheet closing by itself writes false.
    bool showDeviceExplorer() const { return showDeviceExplorer_; }
    void setShowDeviceExplorer(bool show);
    // The sheet shown now, or nullptr.
    DeviceExplorerView* deviceExplorerView() const;

    HeaderView* header() const { return header_; }
    DeviceListView* deviceListView() const { return deviceListView_; }
    QLabel* instruction() const { return instruction_; }
    QPushButton* uploadButton() const { return uploadButton_; }
    QPushButton* refreshButton() const { return refreshButton_; }
    QPushButton* syncButton() const { return syncButton_; }

    // Shown for the first time with no size set, the window takes the size its content
    // asks for, within the screen's free area.
    void setVisible(bool visible) override;

public Q_SLOTS:
    // Upload Firmware: asks the upgrade engine for a run.
    void requestUpload();
    // Refresh: posts the scan request, without a sender, to every device table.
    void requestDeviceScan();
    // Sync: shows the equipment-sync sheet.
    void toggleDeviceExplorer();
    // Starts the MIDI client (nothing once it runs); a failure is one console line and
    // the window stays usable.
    void startMidiOnAppear();
    // An opened zumrel: URL reaches the window here; it is only written to the console.
    void logOpenedURL(const QString& url);

Q_SIGNALS:
    void showDeviceExplorerChanged(bool show);

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void followBusyFlags();
    void fitWindowToScreen();
    void fitWindowToFirstBoards();
    void sheetFinished(DeviceExplorerView* sheet);

    platform::Platform& platform_;
    NotificationCenter& notificationCenter_;
    NotificationManager& notificationManager_;
    platform::MidiClient& midiManager_;
    SharedDeviceListModel loadingViewModel_;
    bool showDeviceExplorer_ = false;
    bool fittedToBoards_ = false;
    QPointer<DeviceExplorerView> sheet_;
    HeaderView* header_;
    QLabel* instruction_;
    QPushButton* uploadButton_;
    QPushButton* refreshButton_;
    QPushButton* syncButton_;
    DeviceListView* deviceListView_;
};
