// SPDX-License-Identifier: MIT
#include "engine/status_manager.h"

#include "loader/loader.h"

#include <algorithm>
#include <array>

namespace {

// Turns the loader's numeric load status into published state and into display text and colour.
// Polling compares the loader's code with the last one stored and raises a flag that stays up
// until a caller lowers it through setStatusChanged. The text and colour lookups read only the
// constant table, not the stored state.
struct StatusLook {
    const char* text;
    StatusColor color;
};

// Index 13 stands for every code of 13 and above.
constexpr std::array<StatusLook, 14> STATUS_TABLE = {{
    {"Idle", StatusColor::Gray},
    {"Preparing...", StatusColor::Orange},
    {"Importing file...", StatusColor::White},
    {"Moving file...", StatusColor::White},
    {"Checking device state...", StatusColor::Orange},
    {"Programming...", StatusColor::Orange},
    {"Rebooting...", StatusColor::Orange},
    {"Success", StatusColor::Green},
    {"Error - Unknown MCU device", StatusColor::Red},
    {"Could not import file", StatusColor::Red},
    {"Bad file format", StatusColor::Red},
    {"Program error", StatusColor::Red},
    {"Permission denied", StatusColor::Red},
    {"", StatusColor::None},
}};

const StatusLook& lookUp(std::uint32_t code)
{
    // The code is the index, so entry order matters: 7 gives "Success", 200 is clamped to 13.
    return STATUS_TABLE[std::min<std::uint32_t>(code, 13)];
}

} // namespace

StatusManager::StatusManager(QObject* parent) : QObject(parent) {}

void StatusManager::setStatusState(std::uint32_t value)
{
    statusState_ = value;
    Q_EMIT statusStateChanged(value);
}

void StatusManager::setStatusChanged(bool value)
{
    statusChanged_ = value;
    Q_EMIT statusChangedChanged(value);
}

std::pair<bool, std::uint32_t> StatusManager::pollStatus()
{
    const std::uint32_t status = getLoadStatus();
    if (status != statusState_) {
        setStatusState(status);
        setStatusChanged(true);
    }
    // The flag can be true without a new code: uploadFirstDevice raises it itself, so the next
    // poll reports even an unchanged status.
    return {statusChanged_, statusState_};
}

std::string StatusManager::statusText(std::uint32_t code)
{
    return lookUp(code).text;
}

StatusColor StatusManager::statusColor(std::uint32_t code)
{
    return lookUp(code).color;
}
