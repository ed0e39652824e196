// SPDX-License-Identifier: MIT
#pragma once

#include <QObject>
#include <QString>
#include <QUuid>

// The upgrade run state that the device table holds while it is shown: the selected
// board, the one-shot flag of a selection made by the sequence itself, the six alert
// flags and the two error texts. Nothing resets them all at once.
//
// Every write publishes, also one that leaves the value as it was, so the window follows
// each of them. The selection is a null QUuid when no board is selected. Writing the
// selection here does not run the selection handler: that is UpgradeEngine's
// selectDevice / selectDeviceByUser. Main thread only.
class UpgradeRunState : public QObject {
    Q_OBJECT
    Q_PROPERTY(QUuid selectedDeviceId READ selectedDeviceId WRITE setSelectedDeviceId
                   NOTIFY selectedDeviceIdChanged)
    Q_PROPERTY(bool procedureComplete READ procedureComplete WRITE setProcedureComplete
                   NOTIFY procedureCompleteChanged)
    Q_PROPERTY(QString uploadErrorText READ uploadErrorText WRITE setUploadErrorText
                   NOTIFY uploadErrorTextChanged)
    Q_PROPERTY(bool uploadErrorShowModal READ uploadErrorShowModal WRITE setUploadErrorShowModal
                   NOTIFY uploadErrorShowModalChanged)
    Q_PROPERTY(bool autoSelect READ autoSelect WRITE setAutoSelect NOTIFY autoSelectChanged)
    Q_PROPERTY(QString downloadErrorText READ downloadErrorText WRITE setDownloadErrorText
                   NOTIFY downloadErrorTextChanged)
    Q_PROPERTY(bool downloadErrorShowModal READ downloadErrorShowModal
                   WRITE setDownloadErrorShowModal NOTIFY downloadErrorShowModalChanged)
    Q_PROPERTY(bool portBusyError READ portBusyError WRITE setPortBusyError
                   NOTIFY portBusyErrorChanged)
    Q_PROPERTY(bool halfkayModeDetected READ halfkayModeDetected WRITE setHalfkayModeDetected
                   NOTIFY halfkayModeDetectedChanged)
    Q_PROPERTY(bool halfkayModeFailed READ halfkayModeFailed WRITE setHalfkayModeFailed
                   NOTIFY halfkayModeFailedChanged)

public:
    explicit UpgradeRunState(QObject* parent = nullptr) : QObject(parent) {}

    QUuid selectedDeviceId() const { return selectedDeviceId_; }
    void setSelectedDeviceId(const QUuid& value) { write(selectedDeviceId_, value, &UpgradeRunState::selectedDeviceIdChanged); }
    bool procedureComplete() const { return procedureComplete_; }
    void setProcedureComplete(bool value) { write(procedureComplete_, value, &UpgradeRunState::procedureCompleteChanged); }
    QString uploadErrorText() const { return uploadErrorText_; }
    void setUploadErrorText(const QString& value) { write(uploadErrorText_, value, &UpgradeRunState::uploadErrorTextChanged); }
    bool uploadErrorShowModal() const { return uploadErrorShowModal_; }
    void setUploadErrorShowModal(bool value) { write(uploadErrorShowModal_, value, &UpgradeRunState::uploadErrorShowModalChanged); }
    bool autoSelect() const { return autoSelect_; }
    void setAutoSelect(bool value) { write(autoSelect_, value, &UpgradeRunState::autoSelectChanged); }
    QString downloadErrorText() const { return downloadErrorText_; }
    void setDownloadErrorText(const QString& value) { write(downloadErrorText_, value, &UpgradeRunState::downloadErrorTextChanged); }
    bool downloadErrorShowModal() const { return downloadErrorShowModal_; }
    void setDownloadErrorShowModal(bool value) { write(downloadErrorShowModal_, value, &UpgradeRunState::downloadErrorShowModalChanged); }
    bool portBusyError() const { return portBusyError_; }
    void setPortBusyError(bool value) { write(portBusyError_, value, &UpgradeRunState::portBusyErrorChanged); }
    bool halfkayModeDetected() const { return halfkayModeDetected_; }
    void setHalfkayModeDetected(bool value) { write(halfkayModeDetected_, value, &UpgradeRunState::halfkayModeDetectedChanged); }
    bool halfkayModeFailed() const { return halfkayModeFailed_; }
    void setHalfkayModeFailed(bool value) { write(halfkayModeFailed_, value, &UpgradeRunState::halfkayModeFailedChanged); }

Q_SIGNALS:
    void selectedDeviceIdChanged(const QUuid& value);
    void procedureCompleteChanged(bool value);
    void uploadErrorTextChanged(const QString& value);
    void uploadErrorShowModalChanged(bool value);
    void autoSelectChanged(bool value);
    void downloadErrorTextChanged(const QString& value);
    void downloadErrorShowModalChanged(bool value);
    void portBusyErrorChanged(bool value);
    void halfkayModeDetectedChanged(bool value);
    void halfkayModeFailedChanged(bool value);

private:
    template <typename T, typename Signal>
    void write(T& field, const T& value, Signal signal)
    {
        field = value;
        Q_EMIT(this->*signal)(value);
    }

    QUuid selectedDeviceId_;
    bool procedureComplete_ = false;
    QString uploadErrorText_;
    bool uploadErrorShowModal_ = false;
    bool autoSelect_ = false;
    QString downloadErrorText_;
    bool downloadErrorShowModal_ = false;
    bool portBusyError_ = false;
    bool halfkayModeDetected_ = false;
    bool halfkayModeFailed_ = false;
};
