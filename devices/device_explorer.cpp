// SPDX-License-Identifier: MIT
#include "devices/device_explorer.h"

#include <algorithm>
#include <string_view>

namespace {

// Stands in only when the registry gives no product string; an empty string is kept as it is.
constexpr std::string_view DEFAULT_PRODUCT_NAME = "Raw HID Device";

// T is deduced from both arguments, so the value must have exactly the array's element type.
template <typename T, std::size_t N>
bool contains(const std::array<T, N>& values, T value)
{
    return std::find(values.begin(), values.end(), value) != values.end();
}

// A registry number taken as a signed 32-bit integer, as the registry's own reader does.
std::optional<std::int32_t> number(const platform::UsbProperty& property)
{
    // The cast keeps the low 32 bits, so 0x1000016C0 would read as 0x16C0; a property holding
    // anything but a number gives nullopt.
    if (const auto* value = std::get_if<std::int64_t>(&property))
        return static_cast<std::int32_t>(*value);
    return std::nullopt;
}

// Points into the property itself, so the result is valid only while the entry lives; null when
// the property holds no string.
const std::string* text(const platform::UsbProperty& property)
{
    return std::get_if<std::string>(&property);
}

} // namespace

std::optional<DeviceInfo> boardRecordFor(const platform::UsbDeviceEntry& entry)
{
    const auto vendor = number(entry.idVendor);
    if (!vendor || *vendor != DeviceExplorer::PJRC_VENDOR_ID)
        return std::nullopt;

    // A missing product id becomes 0, which is not among the accepted ids, so such an entry is
    // passed over.
    const std::int32_t product = number(entry.idProduct).value_or(0);
    if (!contains(ACCEPTED_PRODUCT_IDS, product))
        return std::nullopt;

    // The release number decides only for the filtered products: 0x0485 with release 0x0300 is
    // dropped, 0x0483 with the same release is listed. A missing one counts as 0, which fails for
    // the filtered products and is stored for the others.
    const std::int32_t release = number(entry.bcdDevice).value_or(0);
    if (contains(BCD_FILTERED_PRODUCT_IDS, product) && !contains(ACCEPTED_BCD_DEVICES, release))
        return std::nullopt;

    // The serial number is required because the port name is built from it and the lookups go by
    // it.
    const std::string* serial = text(entry.serialNumber);
    if (!serial)
        return std::nullopt;

    const std::string* productText = text(entry.productName);
    const std::string productName = productText ? *productText : std::string(DEFAULT_PRODUCT_NAME);

    DeviceInfo info;
    // Serial number "123450" gives "/dev/cu.usbmodem1234501"; isDeviceAlive builds the same name
    // without the "/dev/cu." part, so the two must change together.
    info.portName = "/dev/cu.usbmodem" + *serial + "1";
    info.deviceName = productName;
    info.serialNumber = *serial;
    info.USBvendorId = static_cast<std::int32_t>(DeviceExplorer::PJRC_VENDOR_ID);
    info.USBproductId = product;
    info.USBbcdDevice = release;
    info.USBproductName = productName;
    return info;
}

// Registry, network and console are held by reference and must outlive this object.
DeviceExplorer::DeviceExplorer(platform::UsbRegistry& registry,
                               platform::NetworkInterfaces& network, platform::Console& console,
                               QObject* parent)
    : QObject(parent), registry_(registry), network_(network), console_(console)
{
}

void DeviceExplorer::setDevices(const QList<DeviceInfo>& devices)
{
    // Stored before the signal goes out, so a directly connected slot that reads devices() sees
    // the new list.
    devices_ = devices;
    Q_EMIT devicesChanged(devices_);
}

void DeviceExplorer::setLastError(const QString& text)
{
    lastError_ = text;
    Q_EMIT lastErrorChanged(lastError_);
}

void DeviceExplorer::appendDevice(const DeviceInfo& info)
{
    devices_.append(info);
    Q_EMIT devicesChanged(devices_);
}

void DeviceExplorer::scanUSBDevices()
{
    // Emptied before the query, so boards unplugged since the last scan vanish even when the query
    // fails. With three boards found, listeners see lists of 0, 1, 2 and 3 records.
    setDevices({});

    const platform::UsbRegistryListing listing = registry_.listUsbDevices();
    // The failure goes to the console only; lastError keeps its earlier text.
    if (listing.status != 0) {
        console_.out("Erreur lors de l'obtention des services correspondants : "
                     + std::to_string(listing.status) + "\n");
        return;
    }

    for (const auto& entry : listing.devices)
        if (auto info = boardRecordFor(entry))
            appendDevice(*info);
}

DeviceInfo DeviceExplorer::deviceForSerialNumber(const std::string& serialNumber) const
{
    for (const auto& info : devices_)
        if (info.serialNumber == serialNumber)
            return info;
    // An unknown serial number gives empty texts and zero ids, so callers have to check the record
    // before using its port name.
    return DeviceInfo{};
}

bool DeviceExplorer::isHalfkayDevicePresent() const
{
    // Works because the bootloader's id is itself in ACCEPTED_PRODUCT_IDS; without it the scan
    // would never list such a board. An empty list gives false.
    return std::any_of(devices_.begin(), devices_.end(), [](const DeviceInfo& info) {
        return info.USBproductId == HALFKAY_PRODUCT_ID;
    });
}

bool DeviceExplorer::isDeviceAlive(const std::string& serialNumber) const
{
    // Compared whole, so serial number "12345" does not match the interface "usbmodem1234501".
    const std::string wanted = "usbmodem" + serialNumber + "1";
    const auto names = network_.interfaceNames();
    if (!names)
        return false;
    for (const auto& name : *names) {
        if (name.empty())
            continue;
        if (name == wanted)
            return true;
    }
    return false;
}
