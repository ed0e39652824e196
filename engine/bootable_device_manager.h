// SPDX-License-Identifier: MIT
#pragma once

#include "devices/bootable_device.h"
#include "devices/device_explorer.h"
#include "engine/server_device_descriptor.h"
#include "platform/account_key_store.h"
#include "platform/console.h"
#include "platform/midi_client.h"
#include "platform/network_interfaces.h"
#include "platform/usb_registry.h"

#include <QList>
#include <QObject>
#include <QUuid>
#include <QCoroTask>

#include <cstdint>
#include <string>
#include <vector>

// The board catalogue: the boards that are connected and named by the web service's
// firmware descriptors, in the service's order, with their MIDI names and offline
// states; and the two exchanges with the service that feed and follow it (the
// descriptor query and the completion report).
//
// Main thread only. The exchanges are coroutines that suspend only while the network
// works; everything they store is stored on the main thread before their result is
// delivered, so a build always sees the list of the last query that ended. Every write
// of a published field publishes.
class BootableDeviceManager : public QObject {
    Q_OBJECT
    Q_PROPERTY(QList<BootableDevice> managedDevices READ managedDevices WRITE setManagedDevices
                   NOTIFY managedDevicesChanged)
    Q_PROPERTY(qint64 errorCode READ errorCode NOTIFY errorCodeChanged)

public:
    static constexpr std::int64_t ERROR_CODE_NONE = 0;
    static constexpr std::int64_t ERROR_CODE_SERVER_NOT_LOADED = 1;
    static constexpr std::int64_t ERROR_CODE_HALFKAY_MODE = 2;

    // The services outlive the manager. The manager makes its own DeviceExplorer on the
    // registry and the network interfaces.
    BootableDeviceManager(platform::UsbRegistry& registry, platform::NetworkInterfaces& network,
                          platform::Console& console, platform::AccountKeyStore& accountKeys,
                          QObject* parent = nullptr);

    QList<BootableDevice> managedDevices() const { return managedDevices_; }
    void setManagedDevices(const QList<BootableDevice>& devices);
    qint64 errorCode() const { return errorCode_; }
    const std::vector<ServerDeviceDescriptor>& deviceDescriptors() const { return deviceDescriptors_; }
    bool isServerLoaded() const { return isServerLoaded_; }
    DeviceExplorer& deviceExplorer() { return deviceExplorer_; }

    // Asks the service for the account's descriptors (form field "KEY"). False only
    // when the service address forms no URL (then nothing is sent); true whenever the
    // query ran, whatever came of it. A failed exchange or an answer that does not
    // decode as a whole keeps the previous list and prints why.
    QCoro::Task<bool> loadDeviceDescriptors(std::string key);

    // Rebuilds managedDevices from the last descriptors, a fresh USB scan and the MIDI
    // devices, and sets errorCode; true exactly when errorCode becomes ERROR_CODE_NONE.
    bool buildManagedDevices(platform::MidiClient& midiManager);

    // Re-reads "offline" of every listed board that has a MIDI device; builds the list
    // when it is empty.
    void refreshOfflineStates(platform::MidiClient& midiManager);

    // A copy of the record after the one with that id, announced on the console. The
    // caller makes sure such a record exists; otherwise an empty record with a null id
    // comes back.
    BootableDevice nextDevice(const QUuid& after);

    // Writes a load status code into the record with that id; no record, no change.
    void setDeviceStatus(const QUuid& id, std::uint32_t status);

    // Marks the board up to date at once and reports it to the service; failures are
    // only printed. An id that no record has does nothing.
    QCoro::Task<void> sendUploadComplete(QUuid id);

Q_SIGNALS:
    void managedDevicesChanged(const QList<BootableDevice>& devices);
    void errorCodeChanged(qint64 errorCode);

private:
    void setErrorCode(std::int64_t code);
    void publishDevices();

    platform::Console& console_;
    platform::AccountKeyStore& accountKeys_;
    QList<BootableDevice> managedDevices_;
    std::int64_t errorCode_ = ERROR_CODE_NONE;
    std::vector<ServerDeviceDescriptor> deviceDescriptors_;
    bool isServerLoaded_ = false;
    DeviceExplorer deviceExplorer_;
};
