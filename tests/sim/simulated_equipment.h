// SPDX-License-Identifier: MIT
#pragma once

#include "tests/fakes/fake_hid.h"
#include "tests/fakes/fake_network_interfaces.h"
#include "tests/fakes/fake_serial_ports.h"
#include "tests/fakes/fake_usb_registry.h"
#include "tests/sim/halfkay_board.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace sim {

struct BoardSetup {
    std::string serialNumber;
    std::int32_t runningProduct = 0x0483;
    std::int32_t runningRelease = 0x0280;
    std::optional<std::string> productName = std::string("Teensy MIDI"); // nullopt: none
    std::string mcu = "TEENSY40";
};

class SimulatedEquipment;

// One Teensy board of the equipment. While it runs its firmware it shows in the USB
// registry as its running product, has its serial port "/dev/cu.usbmodem" + serial + "1"
// and its serial interface "usbmodem" + serial + "1". Once its port has been opened, set
// to 134 baud and closed, it restarts into its HalfKay bootloader: the registry shows
// product 0x0478 at the same place, port and interface are gone and the HalfKay HID
// device is on the bus. When the bootloader boots, the board runs its firmware again.
//
// Faults: the port held by another program, line settings refused, a board that never
// enters its bootloader, a board unplugged. Thread-safe.
class SimulatedBoard final : public fakes::SerialEndpoint {
public:
    enum class State { Running, Bootloader, Unplugged };

    static constexpr std::int32_t BOOTLOADER_RELEASE = 0x0105;

    SimulatedBoard(SimulatedEquipment& equipment, BoardSetup setup, std::string usbPath);
    ~SimulatedBoard() override;

    const BoardSetup& setup() const { return setup_; }
    const std::string& serialNumber() const { return setup_.serialNumber; }
    std::string portName() const;
    std::string interfaceName() const;
    State state() const;
    HalfkayBoard& halfkay() { return halfkay_; }
    const HalfkayBoard& halfkay() const { return halfkay_; }
    // Bootloader requests the board has seen (134 baud set, then the port closed).
    int bootloaderRequests() const;

    void holdPortByOtherProgram(bool held);
    // Line settings are refused with this description; empty: taken again.
    void refuseLineSettings(std::string description = "Invalid argument");
    void neverEnterBootloader(bool never);
    void unplug();
    void plugIn(); // back, running its firmware

    void portOpened(platform::SerialPort::Mode mode) override;
    std::optional<platform::SerialError>
    settingsApplied(const platform::SerialLineSettings& settings) override;
    void portClosed() override;

private:
    void showRunning(); // the caller holds mutex_
    void hide();        // the caller holds mutex_
    void booted();

    SimulatedEquipment& equipment_;
    BoardSetup setup_;
    std::string usbPath_;
    HalfkayBoard halfkay_;
    mutable std::mutex mutex_;
    State state_ = State::Unplugged;
    bool requestArmed_ = false;
    bool heldByOther_ = false;
    bool neverEnter_ = false;
    std::string settingsRefusal_;
    int requests_ = 0;
};

// The equipment on the desk: Teensy boards behind the fakes of the USB registry, the
// network interfaces, the serial ports and the HID bus, which the code under test takes
// as its platform services. Boards are listed in the order they were added.
//
//     sim::SimulatedEquipment equipment(&clock);
//     auto& keys = equipment.addBoard({.serialNumber = "1234567", .mcu = "TEENSY41"});
//     DeviceExplorer explorer(equipment.registry(), equipment.network(), console);
//
// Other kinds of device that boards present (MIDI) hook in through onStateChange.
class SimulatedEquipment {
public:
    using StateObserver = std::function<void(SimulatedBoard&, SimulatedBoard::State)>;

    explicit SimulatedEquipment(fakes::VirtualClock* clock = nullptr);
    virtual ~SimulatedEquipment();
    SimulatedEquipment(const SimulatedEquipment&) = delete;
    SimulatedEquipment& operator=(const SimulatedEquipment&) = delete;

    // A new board, plugged in and running its firmware.
    SimulatedBoard& addBoard(BoardSetup setup);
    // The board with that serial number; nullptr when there is none.
    SimulatedBoard* board(const std::string& serialNumber);
    std::vector<SimulatedBoard*> boards();

    // Called after each change of a board's state, on the thread that caused it.
    void onStateChange(StateObserver observer);

    fakes::FakeUsbRegistry& registry() { return registry_; }
    fakes::FakeNetworkInterfaces& network() { return network_; }
    fakes::FakeSerialPorts& serialPorts() { return serialPorts_; }
    fakes::FakeHidBus& hidBus() { return hidBus_; }
    fakes::VirtualClock* clock() { return clock_; }

private:
    friend class SimulatedBoard;
    void notify(SimulatedBoard& board, SimulatedBoard::State state);

    fakes::VirtualClock* clock_;
    fakes::FakeUsbRegistry registry_;
    fakes::FakeNetworkInterfaces network_;
    fakes::FakeSerialPorts serialPorts_;
    fakes::FakeHidBus hidBus_;
    std::mutex mutex_;
    std::deque<std::unique_ptr<SimulatedBoard>> boards_;
    std::vector<StateObserver> observers_;
};

} // namespace sim
