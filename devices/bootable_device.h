// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include <QMetaType>
#include <QUuid>

// One board of the upgrade list, a value record. Identity is `id` (rows and the
// selection refer to a record by it); equality and hashing cover all 20 fields in order,
// so a copy stops being equal to the list's element as soon as one field changes.
struct BootableDevice {
    QUuid id = QUuid::createUuid(); // fresh for every record made, kept by copies
    std::optional<std::uint32_t> midiRef;
    std::optional<std::string> deviceName;
    std::optional<bool> isOffline;
    std::string portSerialNumber;
    std::string firmwareServerURL;
    std::string firmwareDir;
    std::string firmwareFile;
    std::string firmwareName;
    std::string firmwareVersion;
    std::string currentVersion;
    std::string mcu;
    std::int64_t sequenceNumber = 0;
    std::uint32_t setupDelay = 0; // milliseconds
    std::uint32_t status = 0;     // load status code
    std::optional<std::int32_t> USBVendorId;
    std::optional<std::int32_t> USBProductId;
    std::optional<std::int32_t> USBBCDDevice;
    float dlProgress = 0.0f;
    float ulProgress = 0.0f;

    // Field by field in order; floats compare numerically (0.0 equals -0.0).
    bool operator==(const BootableDevice&) const = default;
};

Q_DECLARE_METATYPE(BootableDevice)

// Feeds the 20 fields in order: an absent optional feeds 0, a present one 1 and then its
// value; both float zeros feed the same value, so equal records hash alike.
std::size_t hashValue(const BootableDevice& device, std::size_t seed = 0) noexcept;

inline std::size_t qHash(const BootableDevice& device, std::size_t seed = 0) noexcept
{
    return hashValue(device, seed);
}

template <>
struct std::hash<BootableDevice> {
    std::size_t operator()(const BootableDevice& device) const noexcept
    {
        return hashValue(device);
    }
};
