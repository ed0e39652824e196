// SPDX-License-Identifier: MIT
#include "engine/bootable_device_manager.h"

#include "service/debug_form.h"
#include "service/form_body.h"
#include "service/http_client.h"
#include "service/service_addresses.h"

#include <QPointer>

#include <algorithm>

namespace {

// "offline" counts as true only for 1; a missing set, a missing value or any value other
// than 0 and 1 (no Boolean) counts as online.
bool offlineOf(const std::optional<platform::MidiDeviceProperties>& properties)
{
    return properties && properties->offline && *properties->offline == 1;
}

std::string toText(const QString& text)
{
    return text.toStdString();
}

} // namespace

BootableDeviceManager::BootableDeviceManager(platform::UsbRegistry& registry,
                                             platform::NetworkInterfaces& network,
                                             platform::Console& console,
                                             platform::AccountKeyStore& accountKeys,
                                             QObject* parent)
    : QObject(parent), console_(console), accountKeys_(accountKeys),
      deviceExplorer_(registry, network, console)
{
}

// Publishes on every call, even when the new list equals the old one; no comparison is made.
void BootableDeviceManager::setManagedDevices(const QList<BootableDevice>& devices)
{
    managedDevices_ = devices;
    publishDevices();
}

void BootableDeviceManager::publishDevices()
{
    Q_EMIT managedDevicesChanged(managedDevices_);
}

// The code is stored before the signal goes out, so a listener that reads errorCode() sees the new
// value. Setting the same code again still notifies.
void BootableDeviceManager::setErrorCode(std::int64_t code)
{
    errorCode_ = code;
    Q_EMIT errorCodeChanged(code);
}

// The key is taken by value because the coroutine's frame must own it. An exchange that fails goes
// on with an empty answer: it is reported as invalid JSON and as undecodable, the old descriptors
// stay, and the result is still true.
QCoro::Task<bool> BootableDeviceManager::loadDeviceDescriptors(std::string key)
{
    const std::optional<QUrl> url = service::strictURL(service::loaderInfoURL());
    if (!url) {
        // Clearing the flag makes the next buildManagedDevices() stop with
        // ERROR_CODE_SERVER_NOT_LOADED, although the earlier descriptors are still held.
        isServerLoaded_ = false;
        co_return false;
    }
    const QByteArray body = QByteArray::fromStdString(service::formBody({{"KEY", key}}));

    // The manager may be gone when the answer comes; the console outlives it.
    QPointer<BootableDeviceManager> self(this);
    // Taken before the suspension, since reading the member console_ afterwards would go through a
    // manager that may be destroyed.
    platform::Console& console = console_;
    const service::HttpOutcome outcome = co_await service::post(service::serviceRequest(*url), body);

    std::string answer;
    if (outcome.answered)
        answer = outcome.body.toStdString();
    else
        console.out(toText(outcome.errorDescription) + "\n");

    // This check only prints; the decoding below decides what is kept. An answer of "{}" passes
    // here and then fails as no array.
    if (const auto problem = jsonValidationProblem(answer))
        console.out("Erreur de validation JSON : " + *problem + "\n");

    DescriptorDecoding decoding = decodeDeviceDescriptors(answer);
    if (!decoding.descriptors)
        console.out(decodingFailureLine(decoding.error) + "\n");

    // No member may be touched between the co_await and this test.
    if (!self)
        co_return true;
    // An empty array is a complete answer too, so "[]" replaces the old list with an empty one.
    if (decoding.descriptors)
        self->deviceDescriptors_ = std::move(*decoding.descriptors);
    // Says that a query has ended, not that it succeeded. After a failed first query a build runs
    // over no descriptors and lists no boards.
    self->isServerLoaded_ = true;
    co_return true;
}

// Joins three sources by serial number: the descriptors give the order and the firmware fields,
// the USB scan the vendor and product ids, the MIDI devices the final name and the offline state.
bool BootableDeviceManager::buildManagedDevices(platform::MidiClient& midiManager)
{
    // Emptied and published first, so that an early return leaves no records of the previous
    // build.
    setManagedDevices({});
    // Runs ahead of the descriptor check, so the explorer is asked to rescan even when the build
    // stops there.
    deviceExplorer_.scanUSBDevices();
    if (!isServerLoaded_) {
        setErrorCode(ERROR_CODE_SERVER_NOT_LOADED);
        return false;
    }

    const QList<DeviceInfo> scanned = deviceExplorer_.devices();
    const std::vector<platform::MidiDevice> midiDevices = midiManager.devices();
    for (const ServerDeviceDescriptor& descriptor : deviceDescriptors_) {
        // Takes the first scanned board with this serial number. A board that no descriptor names
        // is left out, and two descriptors with the same number give two records.
        const auto board = std::find_if(scanned.begin(), scanned.end(), [&](const DeviceInfo& d) {
            return d.serialNumber == descriptor.deviceSerialNumber;
        });
        if (board == scanned.end())
            continue;

        BootableDevice record;
        // The USB name and the online state stand for a board without a matching MIDI device.
        record.deviceName = board->deviceName;
        record.isOffline = false;
        record.portSerialNumber = descriptor.deviceSerialNumber;
        record.firmwareServerURL = descriptor.serverURL;
        record.firmwareDir = descriptor.serverDirectory;
        record.firmwareFile = descriptor.serverFile;
        record.firmwareName = descriptor.firmwareName;
        record.firmwareVersion = descriptor.firmwareVersion;
        record.currentVersion = descriptor.currentVersion;
        record.mcu = descriptor.mcu;
        record.sequenceNumber = descriptor.sequenceNumber;
        record.setupDelay = descriptor.setupDelay;
        record.status = 0;
        record.USBVendorId = board->USBvendorId;
        record.USBProductId = board->USBproductId;
        record.USBBCDDevice = board->USBbcdDevice;

        // Every matching MIDI device is taken in turn, so the last one in the list wins.
        for (const platform::MidiDevice& midi : midiDevices) {
            const auto properties = midiManager.properties(midi.ref);
            if (!properties || !properties->serialNumber)
                continue;
            if (*properties->serialNumber != record.portSerialNumber)
                continue;
            record.midiRef = midi.ref;
            record.isOffline = offlineOf(properties);
            record.deviceName = midi.name;
        }
        managedDevices_.append(record);
        // Listeners see the list grow: three matched boards give four signals, counting the one
        // for the emptied list.
        publishDevices();
    }

    // Tested last, so the list is complete even when this makes the build return false.
    if (deviceExplorer_.isHalfkayDevicePresent()) {
        setErrorCode(ERROR_CODE_HALFKAY_MODE);
        return false;
    }
    setErrorCode(ERROR_CODE_NONE);
    return true;
}

void BootableDeviceManager::refreshOfflineStates(platform::MidiClient& midiManager)
{
    // The result of the build is dropped here; its outcome shows in errorCode. A list that is not
    // empty gets no new USB scan, so its records and names stay as they are.
    if (managedDevices_.isEmpty()) {
        buildManagedDevices(midiManager);
        return;
    }
    // Each turn indexes the list afresh. A listener may have kept a copy that shares the list's
    // storage; the non-const index detaches from it first, while a held iterator would write into
    // that copy.
    const qsizetype count = managedDevices_.size();
    for (qsizetype i = 0; i < count; ++i) {
        const std::optional<std::uint32_t> ref = managedDevices_[i].midiRef;
        if (!ref)
            continue;
        managedDevices_[i].isOffline = offlineOf(midiManager.properties(*ref));
        publishDevices();
    }
}

BootableDevice BootableDeviceManager::nextDevice(const QUuid& after)
{
    const auto found = std::find_if(managedDevices_.cbegin(), managedDevices_.cend(),
                                    [&](const BootableDevice& d) { return d.id == after; });
    // The end test must come first, as stepping past the end iterator is undefined. With records A
    // and B, A leads to B, while B or an unknown id gives the empty record.
    if (found == managedDevices_.cend() || std::next(found) == managedDevices_.cend()) {
        // A null id tells this record from every real one, which all have fresh ids.
        BootableDevice none;
        none.id = QUuid();
        return none;
    }
    const BootableDevice next = *std::next(found);
    console_.out(service::debugLine({">Next Device serial number is : ", next.portSerialNumber}));
    return next;
}

void BootableDeviceManager::setDeviceStatus(const QUuid& id, std::uint32_t status)
{
    for (BootableDevice& device : managedDevices_) {
        if (device.id != id)
            continue;
        device.status = status;
        publishDevices();
        // Returning at once also means that the loop's iterators are not used after listeners have
        // run.
        return;
    }
}

QCoro::Task<void> BootableDeviceManager::sendUploadComplete(QUuid id)
{
    const auto found = std::find_if(managedDevices_.begin(), managedDevices_.end(),
                                    [&](const BootableDevice& d) { return d.id == id; });
    if (found == managedDevices_.end())
        co_return;
    // Copied before publishing, because a listener may change the list and leave the iterator
    // dangling; the report below reads only this copy.
    const BootableDevice device = *found;
    found->currentVersion = found->firmwareVersion;
    publishDevices();

    const QByteArray body = QByteArray::fromStdString(service::formBody({
        {"TOKEN", accountKeys_.currentKey()},
        {"DEVICE_SERIAL_NUMBER", device.portSerialNumber},
        {"DEVICE_FIRMWARE_NAME", device.firmwareName},
        {"DEVICE_FIRMWARE_VERSION", device.firmwareVersion},
    }));
    const std::optional<QUrl> url = service::strictURL(service::uploadCompleteURL());
    if (!url)
        co_return;

    // Only this reference and the outcome are used after the suspension, so the manager may be
    // destroyed meanwhile.
    platform::Console& console = console_;
    const service::HttpOutcome outcome = co_await service::post(service::serviceRequest(*url), body);
    if (!outcome.answered)
        console.out(service::debugLine({toText(outcome.errorDescription)}));
}
