// SPDX-License-Identifier: MIT
#pragma once

#include "devices/bootable_device.h"
#include "platform/serial_port.h"
#include "platform/system_log.h"

#include <QObject>
#include <QString>
#include <string>

// The serial-port check of a board and the request that switches it into its HalfKay
// bootloader (opening its port at 134 baud). Keeps the facility's description of the
// last failure in `errorText` for the window's alert.
//
// Lives on the main thread; both operations block it while the port is opened, set and
// closed, and leave no port open when they return. Every write of a published property
// publishes, also one that leaves the value unchanged.
class SerialPortManagement : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool halfkayModeDetected READ halfkayModeDetected WRITE setHalfkayModeDetected
                   NOTIFY halfkayModeDetectedChanged)
    Q_PROPERTY(bool portBusyError READ portBusyError WRITE setPortBusyError NOTIFY
                   portBusyErrorChanged)
    Q_PROPERTY(bool showErrorModal READ showErrorModal WRITE setShowErrorModal NOTIFY
                   showErrorModalChanged)
    Q_PROPERTY(QString errorText READ errorText WRITE setErrorText NOTIFY errorTextChanged)

public:
    SerialPortManagement(platform::SerialPorts& ports, platform::SystemLog& log,
                         QObject* parent = nullptr);

    bool halfkayModeDetected() const { return halfkayModeDetected_; }
    void setHalfkayModeDetected(bool value);
    bool portBusyError() const { return portBusyError_; }
    void setPortBusyError(bool value);
    bool showErrorModal() const { return showErrorModal_; }
    void setShowErrorModal(bool value);
    QString errorText() const { return errorText_; }
    void setErrorText(const QString& text);

    // False without touching the port when the board already waits in its bootloader;
    // otherwise true when the port could be opened read-write and closed again.
    virtual bool checkPortAvailability(const BootableDevice& device, const std::string& port);

    // True when the port was opened read-only, set to 134 baud and closed: the request
    // for the bootloader has been made. Does not wait for the board.
    virtual bool requestHalfkayMode(const std::string& port);

Q_SIGNALS:
    void halfkayModeDetectedChanged(bool value);
    void portBusyErrorChanged(bool value);
    void showErrorModalChanged(bool value);
    void errorTextChanged(const QString& text);

private:
    platform::SerialPorts& ports_;
    platform::SystemLog& log_;
    bool halfkayModeDetected_ = false;
    bool portBusyError_ = false;
    bool showErrorModal_ = false;
    QString errorText_;
};
