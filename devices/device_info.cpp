// SPDX-License-Identifier: MIT
#include "devices/device_info.h"

nlohmann::ordered_json toJson(const DeviceInfo& info)
{
    // The ordered JSON type keeps insertion order, so these assignments fix the key order of the
    // posted text; the plain type would sort keys by name.
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    json["portName"] = info.portName;
    json["deviceName"] = info.deviceName;
    json["serialNumber"] = info.serialNumber;
    json["USBvendorId"] = info.USBvendorId;
    json["USBproductId"] = info.USBproductId;
    json["USBbcdDevice"] = info.USBbcdDevice;
    json["USBproductName"] = info.USBproductName;
    return json;
}
