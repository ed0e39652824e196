// SPDX-License-Identifier: MIT
#pragma once

#include "engine/bootable_device_manager.h"
#include "platform/linux/qt_dispatch.h"
#include "tests/fakes/memory_account_key_store.h"
#include "tests/fakes/recorders.h"
#include "tests/fakes/virtual_clock.h"
#include "tests/sim/sim_midi.h"
#include "tests/sim/simulated_equipment.h"
#include "tests/webservice/web_service_environment.h"

#include <QCoroTask>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

namespace uirig {

// A descriptor of the service's answer for the board with that serial number; the
// fields the table shows are given, the others fixed.
struct Row {
    std::string serial;
    std::int64_t sequenceNumber = 1;
    std::string firmwareName = "Varnoth Main";
    std::string currentVersion = "1.0.0";
    std::string firmwareVersion = "2.0.0";
    std::string mcu = "TEENSY40";
};

inline nlohmann::ordered_json descriptor(const Row& row, const std::string& base = "")
{
    return { { "isValid", true }, { "midiName", nullptr }, { "deviceSerialNumber", row.serial },
        { "mcu", row.mcu }, { "firmwareName", row.firmwareName },
        { "firmwareVersion", row.firmwareVersion }, { "setupDelay", 500 }, { "serverURL", base },
        { "serverDirectory", "/firmware/" }, { "serverFile", row.serial + ".hex" },
        { "sequenceNumber", row.sequenceNumber }, { "currentVersion", row.currentVersion } };
}

template <typename Rows> std::string answer(const Rows& rows, const std::string& base = "")
{
    auto list = nlohmann::ordered_json::array();
    for (const Row& row : rows)
        list.push_back(descriptor(row, base));
    return list.dump();
}

// The equipment on the desk (boards and their MIDI devices), the services around it, and
// a started MIDI client named as the app names its own.
struct Desk {
    fakes::Recorder recorder;
    fakes::VirtualClock clock;
    sim::SimulatedEquipment equipment { &clock };
    platform::linux_impl::QtDispatch dispatch;
    sim::SimMidiSystem midiSystem { dispatch };
    fakes::MemoryAccountKeyStore keys { dispatch, std::string("account-key") };
    std::unique_ptr<platform::MidiClient> midi
        = midiSystem.createClient("Varnoth_Firmware_loader", "V1.0", "Welo Electronic");

    // A board with a MIDI device of that name and offline state.
    sim::SimulatedBoard& addBoard(
        const std::string& serial, const std::string& midiName, bool offline = false)
    {
        auto& board = equipment.addBoard({ .serialNumber = serial });
        midiSystem.addDevice(midiName, serial, offline);
        return board;
    }
};

} // namespace uirig
