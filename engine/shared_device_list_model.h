// SPDX-License-Identifier: MIT
#pragma once

#include <QObject>

// The busy flags the window's buttons and the upgrade sequence share. Every assignment
// publishes, also one that leaves the value as it was: observers see each write.
// Main thread only.
class SharedDeviceListModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isUploadButtonDisabled READ isUploadButtonDisabled
                   WRITE setIsUploadButtonDisabled NOTIFY isUploadButtonDisabledChanged)
    Q_PROPERTY(bool loadingInProgress READ loadingInProgress WRITE setLoadingInProgress
                   NOTIFY loadingInProgressChanged)
    Q_PROPERTY(bool actionButtonsDisabled READ actionButtonsDisabled
                   WRITE setActionButtonsDisabled NOTIFY actionButtonsDisabledChanged)

public:
    explicit SharedDeviceListModel(QObject* parent = nullptr);

    bool isUploadButtonDisabled() const { return isUploadButtonDisabled_; }
    void setIsUploadButtonDisabled(bool value);
    bool loadingInProgress() const { return loadingInProgress_; }
    void setLoadingInProgress(bool value);
    bool actionButtonsDisabled() const { return actionButtonsDisabled_; }
    void setActionButtonsDisabled(bool value);

    // Idle: Upload Firmware disabled, nothing running, Refresh and Sync enabled.
    void resetToIdle();
    // Ready: all three flags false.
    void enableUpload();

Q_SIGNALS:
    void isUploadButtonDisabledChanged(bool value);
    void loadingInProgressChanged(bool value);
    void actionButtonsDisabledChanged(bool value);

private:
    bool isUploadButtonDisabled_ = true;
    bool loadingInProgress_ = false;
    bool actionButtonsDisabled_ = false;
};
