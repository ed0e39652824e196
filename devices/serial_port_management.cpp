// SPDX-License-Identifier: MIT
#include "devices/serial_port_management.h"

#include "devices/device_explorer.h"

namespace {

// The line settings whose 134 baud asks a running board to restart into its bootloader.
platform::SerialLineSettings halfkayRequestSettings()
{
    platform::SerialLineSettings settings;
    // Both directions get the same speed, since the speed is what carries the request; the
    // remaining values describe a plain 8N1 line without flow control or output processing.
    settings.inputSpeed = 134;
    settings.outputSpeed = 134;
    settings.minimumReadBytes = 1;
    settings.readTimeout = 0;
    settings.parity = platform::SerialLineSettings::Parity::None;
    settings.stopBits = platform::SerialLineSettings::StopBits::One;
    settings.dataBits = 8;
    settings.hardwareFlowControl = false;
    settings.softwareFlowControl = false;
    settings.outputProcessing = false;
    return settings;
}

} // namespace

// Ports and log are kept by reference, so both must outlive this object.
SerialPortManagement::SerialPortManagement(platform::SerialPorts& ports,
                                           platform::SystemLog& log, QObject* parent)
    : QObject(parent), ports_(ports), log_(log)
{
}

void SerialPortManagement::setHalfkayModeDetected(bool value)
{
    // As in the other setters, the member is written before the signal, so a slot reading the
    // property back gets the new value.
    halfkayModeDetected_ = value;
    Q_EMIT halfkayModeDetectedChanged(value);
}

void SerialPortManagement::setPortBusyError(bool value)
{
    portBusyError_ = value;
    Q_EMIT portBusyErrorChanged(value);
}

void SerialPortManagement::setShowErrorModal(bool value)
{
    showErrorModal_ = value;
    Q_EMIT showErrorModalChanged(value);
}

void SerialPortManagement::setErrorText(const QString& text)
{
    errorText_ = text;
    Q_EMIT errorTextChanged(errorText_);
}

bool SerialPortManagement::checkPortAvailability(const BootableDevice& device,
                                                 const std::string& port)
{
    // The product id is optional: an absent one never equals the bootloader's id, so a board with
    // an unknown id goes on to the port test.
    if (device.USBProductId == HALFKAY_PRODUCT_ID) {
        log_.line("> ZUMREL : Already in Halfkay mode... abort!");
        setHalfkayModeDetected(true);
        return false;
    }

    log_.line("> ZUMREL : Checking serial port availablity for port : " + port);
    const auto serialPort = ports_.makePort(port);
    // open() hands back an error or nothing, so entering the branch means the port did not open
    // and there is nothing to close.
    if (const auto error = serialPort->open(platform::SerialPort::Mode::ReadWrite)) {
        log_.line("> ZUMREL : Error opening or closing serial port " + error->description);
        setPortBusyError(true);
        // The text is set before the modal flag, so whoever reacts to showErrorModalChanged
        // already finds this failure's description in errorText.
        setErrorText(QString::fromStdString(error->description));
        setShowErrorModal(true);
        return false;
    }

    log_.line("> ZUMREL Serial port opened succesfully");
    // The open was only a test. The port is released at once so that requestHalfkayMode, which
    // makes its own port object, can open it again.
    serialPort->close();
    return true;
}

bool SerialPortManagement::requestHalfkayMode(const std::string& port)
{
    const auto serialPort = ports_.makePort(port);
    log_.line("> ZUMREL : Serial port is fully available!");
    log_.line("> ZUMREL : Attempting to open serial port " + port);

    // Read-only is enough, because no data is written to the board: the line speed alone is the
    // message.
    if (const auto error = serialPort->open(platform::SerialPort::Mode::ReadOnly)) {
        log_.line("> ZUMREL : Could not open serial port " + port + " : Reason => "
                  + error->description);
        setErrorText(QString::fromStdString(error->description));
        setShowErrorModal(!showErrorModal_);
        return false;
    }
    log_.line("> ZUMREL : Serial port " + port + " open success!");

    // The settings can be applied only to an open port, hence after open(). This is the step that
    // makes the request.
    if (const auto error = serialPort->applySettings(halfkayRequestSettings())) {
        log_.line("> ZUMREL : Halfkay mode request failed : Reason : " + error->description);
        setErrorText(QString::fromStdString(error->description));
        setShowErrorModal(!showErrorModal_);
        // Unlike the failed open above, this path holds an open port and has to close it before
        // returning.
        serialPort->close();
        return false;
    }

    // Closed before success is reported, so the port is free for its next user when the caller
    // gets true.
    serialPort->close();
    log_.line("> ZUMREL : Halfkay mode request Sent on port " + port);
    return true;
}
