// SPDX-License-Identifier: MIT
#pragma once

#include "devices/device_info.h"
#include "platform/console.h"
#include "platform/network_interfaces.h"
#include "platform/usb_registry.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QCoroTask>
#include <array>
#include <cstdint>
#include <optional>
#include <string>

// The product id of a board that waits in its HalfKay bootloader.
inline constexpr std::int32_t HALFKAY_PRODUCT_ID = 0x0478;

// Product ids of the boards the scan lists, in this order; the last is the bootloader.
inline constexpr std::array<std::int32_t, 17> ACCEPTED_PRODUCT_IDS = {
    0x0483, 0x048B, 0x048C, 0x04D0, 0x0482, 0x0487, 0x04D3, 0x04D4, 0x0485,
    0x0489, 0x0486, 0x0488, 0x04D1, 0x04D2, 0x048A, 0x0476, HALFKAY_PRODUCT_ID};

// Accepted product ids whose device release number must be one of ACCEPTED_BCD_DEVICES.
inline constexpr std::array<std::int32_t, 4> BCD_FILTERED_PRODUCT_IDS = {0x0485, 0x0488, 0x0489,
                                                                          0x048A};
inline constexpr std::array<std::int32_t, 6> ACCEPTED_BCD_DEVICES = {0x0200, 0x0211, 0x0212,
                                                                      0x0279, 0x0280, 0x0281};

// The board record for one registry entry, or nullopt when the scan passes the entry
// over (another vendor, a product id or release number not accepted, no serial number).
std::optional<DeviceInfo> boardRecordFor(const platform::UsbDeviceEntry& entry);

// The connected Teensy boards as last scanned, and questions about them. Each user makes
// its own object; objects share nothing.
//
// Lives on the main thread: every operation runs on its caller's thread and returns when
// done. Every write of `devices` or `lastError` publishes, also one that leaves the value
// unchanged.
class DeviceExplorer : public QObject {
    Q_OBJECT
    Q_PROPERTY(QList<DeviceInfo> devices READ devices WRITE setDevices NOTIFY devicesChanged)
    Q_PROPERTY(QString lastError READ lastError WRITE setLastError NOTIFY lastErrorChanged)
    Q_PROPERTY(qint64 PJRC_VENDOR_ID READ pjrcVendorId CONSTANT)

public:
    static constexpr std::int64_t PJRC_VENDOR_ID = 0x16C0;

    DeviceExplorer(platform::UsbRegistry& registry, platform::NetworkInterfaces& network,
                   platform::Console& console, QObject* parent = nullptr);

    QList<DeviceInfo> devices() const { return devices_; }
    void setDevices(const QList<DeviceInfo>& devices);
    QString lastError() const { return lastError_; }
    void setLastError(const QString& text);
    qint64 pjrcVendorId() const { return PJRC_VENDOR_ID; }

    // Replaces `devices` with the boards the registry shows now, in registry order: one
    // publication for emptying the list, then one per board appended. A failed registry
    // query prints its status on the console and leaves the list empty.
    virtual void scanUSBDevices();

    // A copy of the first record of `devices` with that serial number, else the empty
    // record. Reads the last scan's list; never scans.
    virtual DeviceInfo deviceForSerialNumber(const std::string& serialNumber) const;

    // True when the last scan listed a board in its bootloader (HALFKAY_PRODUCT_ID).
    virtual bool isHalfkayDevicePresent() const;

    // True when the network interface "usbmodem" + serial number + "1" exists now,
    // whatever the last scan found; false when the interface list cannot be had.
    bool isDeviceAlive(const std::string& serialNumber) const;

    // The equipment sync: posts the account key and a copy of `devices`, taken when the
    // call starts, to the service's deviceExplorer address. True when an answer arrived,
    // whatever its status; `lastError` holds the outcome's text ("" after a success)
    // before the result is delivered. Main thread; suspends only while the request is in
    // flight. Overlapping posts each work on their own copy and request.
    virtual QCoro::Task<bool> sendConfiguration(std::string token);
    QCoro::Task<bool> httpPost(std::string token, QList<DeviceInfo> devices);

Q_SIGNALS:
    void devicesChanged(const QList<DeviceInfo>& devices);
    void lastErrorChanged(const QString& lastError);

private:
    void appendDevice(const DeviceInfo& info);

    platform::UsbRegistry& registry_;
    platform::NetworkInterfaces& network_;
    platform::Console& console_;
    QList<DeviceInfo> devices_;
    QString lastError_;
};
