// SPDX-License-Identifier: MIT
#pragma once

#include "engine/bootable_device_manager.h"
#include "platform/linux/qt_dispatch.h"
#include "tests/fakes/fake_midi_client.h"
#include "tests/fakes/fake_network_interfaces.h"
#include "tests/fakes/fake_usb_registry.h"
#include "tests/fakes/memory_account_key_store.h"
#include "tests/fakes/recorders.h"

#include <QCoroTask>
#include <nlohmann/json.hpp>

#include <memory>
#include <string>
#include <vector>

namespace rig {

// A board as the USB registry shows it: a Teensy running its firmware, or one waiting in
// its bootloader.
inline platform::UsbDeviceEntry board(const std::string& serial, std::int64_t product = 0x0483,
                                      const std::string& name = "Teensy MIDI")
{
    platform::UsbDeviceEntry entry;
    entry.idVendor = std::int64_t{0x16C0};
    entry.idProduct = product;
    entry.bcdDevice = std::int64_t{0x0280};
    entry.serialNumber = serial;
    entry.productName = name;
    return entry;
}

// A MIDI device presented by the board with that serial number.
inline fakes::FakeMidiDevice midiDevice(platform::MidiObjectRef ref, const std::string& name,
                                        std::optional<std::string> serial,
                                        std::optional<std::int64_t> offline = 0)
{
    return {name, ref, platform::MidiDeviceProperties{std::move(serial), offline}};
}

inline nlohmann::ordered_json descriptor(const std::string& serial, const std::string& version = "2.0.0")
{
    return {{"isValid", true},
            {"midiName", nullptr},
            {"deviceSerialNumber", serial},
            {"mcu", "TEENSY41"},
            {"firmwareName", "fw-" + serial},
            {"firmwareVersion", version},
            {"setupDelay", 1500},
            {"serverURL", "https://fw.example.com/"},
            {"serverDirectory", "boards/"},
            {"serverFile", serial + ".hex"},
            {"sequenceNumber", 3},
            {"currentVersion", "1.0.0"}};
}

inline std::string answer(const std::vector<std::string>& serials)
{
    auto list = nlohmann::ordered_json::array();
    for (const auto& serial : serials)
        list.push_back(descriptor(serial));
    return list.dump();
}

// The catalogue's surroundings: USB registry, network interfaces, MIDI client, account
// key and console, all fakes, and the manager itself.
struct Catalogue {
    // The MIDI system's devices, taken into the client's list as the library does.
    void setMidi(std::vector<fakes::FakeMidiDevice> devices)
    {
        midi.setDevices(std::move(devices));
        if (midi.isStarted())
            midi.notify(platform::MidiNotificationKind::SetupChanged);
        else
            midi.start();
    }

    fakes::Recorder recorder;
    fakes::FakeUsbRegistry registry;
    fakes::FakeNetworkInterfaces network;
    fakes::FakeMidiClient midi{"Varnoth_Firmware_loader", "V1.0", "Welo Electronic"};
    platform::linux_impl::QtDispatch dispatch;
    fakes::MemoryAccountKeyStore keys{dispatch};
    std::unique_ptr<BootableDeviceManager> manager = std::make_unique<BootableDeviceManager>(
        registry, network, recorder.console, keys);

    bool load(const std::string& key = "account-key")
    {
        return QCoro::waitFor(manager->loadDeviceDescriptors(key));
    }
    // One row put in place by hand, where no descriptor answer builds the list: board "A"
    // at version 1.0.0, with 3.0.0 as its target.
    BootableDevice listOneRow()
    {
        BootableDevice row;
        row.portSerialNumber = "A";
        row.firmwareVersion = "3.0.0";
        row.currentVersion = "1.0.0";
        manager->setManagedDevices({ row });
        return row;
    }
    std::vector<std::string> serials() const
    {
        std::vector<std::string> result;
        for (const auto& device : manager->managedDevices())
            result.push_back(device.portSerialNumber);
        return result;
    }
};

} // namespace rig
