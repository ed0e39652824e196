// SPDX-License-Identifier: MIT
#pragma once

#include "platform/platform.h"

#include <QDialog>
#include <QPointer>
#include <QCoroTask>

#include <memory>
#include <string>

class DeviceExplorer;
class QLabel;
class QProgressBar;
class QPushButton;
class QToolButton;

// The equipment-sync sheet: asks the user to connect the equipment and posts the
// connected boards with the account key on "Click Me". A post that gets an answer closes
// the sheet; a failed one leaves it open and writes one console line.
//
// A window-modal dialog over the main window, shown with open() so that no event loop
// of its own runs. Each sheet has its own DeviceExplorer. A sync that is still in flight
// when the sheet goes keeps that DeviceExplorer until its result is in, and its console
// line is still written; it no longer touches the sheet. Main thread only.
class DeviceExplorerView : public QDialog {
    Q_OBJECT
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)

public:
    explicit DeviceExplorerView(platform::Platform& platform, QWidget* parent = nullptr);
    ~DeviceExplorerView() override;

    bool isLoading() const { return isLoading_; }
    DeviceExplorer& deviceList() { return *deviceList_; }

    QToolButton* closeButton() const { return closeButton_; }
    QPushButton* clickMeButton() const { return clickMeButton_; }
    QLabel* instruction() const { return instruction_; }
    QProgressBar* busyIndicator() const { return busyIndicator_; }

public Q_SLOTS:
    void closeDeviceExplorer();
    // Starts a sync and returns at once; a second one while the first runs is a sync of
    // its own.
    void syncEquipmentConfiguration();

Q_SIGNALS:
    void isLoadingChanged(bool isLoading);

private:
    // The part of a sync after its post has gone out. Static, with the sheet only
    // through a guard: the sheet may be gone when the answer comes.
    static QCoro::Task<void> finishSync(QPointer<DeviceExplorerView> view,
                                        std::shared_ptr<DeviceExplorer> deviceList,
                                        platform::Console& console, std::string key);
    void setIsLoading(bool value);
    void dismiss();

    platform::Platform& platform_;
    std::shared_ptr<DeviceExplorer> deviceList_;
    bool isLoading_ = false;
    QToolButton* closeButton_;
    QLabel* instruction_;
    QPushButton* clickMeButton_;
    QProgressBar* busyIndicator_;
};
