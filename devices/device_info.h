// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

#include <QMetaType>

// One board found in the USB registry. Texts are UTF-8 as the registry gave them.
struct DeviceInfo {
    std::string portName;     // "/dev/cu.usbmodem" + serial number + "1"
    std::string deviceName;   // the USB product string
    std::string serialNumber; // the USB serial number string
    std::int32_t USBvendorId = 0;
    std::int32_t USBproductId = 0;
    std::int32_t USBbcdDevice = 0;
    std::string USBproductName; // the same text as deviceName

    bool operator==(const DeviceInfo&) const = default;
};

Q_DECLARE_METATYPE(DeviceInfo)

// The record's JSON form: the seven members in field order, the ids as integers.
nlohmann::ordered_json toJson(const DeviceInfo& info);
