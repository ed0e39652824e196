// SPDX-License-Identifier: MIT
#include "tests/sim/simulated_equipment.h"

#include <cstdio>

namespace sim {

// Moves simulated boards between running, bootloader and unplugged, and makes the fake USB
// registry, network interfaces and serial ports match. A board is driven through its serial port:
// opening clears a pending request, setting 134 baud arms one and closing carries it out; the
// bootloader's boot callback later brings the firmware back. Each transition changes the fakes and
// the state together under the board's mutex, and releases it before calling the bootloader or the
// equipment's observers, which run on the calling thread.
SimulatedBoard::SimulatedBoard(SimulatedEquipment& equipment, BoardSetup setup,
                               std::string usbPath)
    : equipment_(equipment), setup_(std::move(setup)), usbPath_(std::move(usbPath)),
      halfkay_(equipment.hidBus(), setup_.mcu, equipment.clock())
{
    // The callback keeps this board's address, so a board must not move; the equipment holds each
    // one by unique_ptr.
    halfkay_.setOnBoot([this] { booted(); });
}

SimulatedBoard::~SimulatedBoard()
{
    // The port's node was given a pointer to this board, so it has to go before the board does.
    equipment_.serialPorts().removeNode(portName());
}

std::string SimulatedBoard::portName() const
{
    // Serial number "1234567" gives "/dev/cu.usbmodem12345671".
    return "/dev/cu.usbmodem" + setup_.serialNumber + "1";
}

std::string SimulatedBoard::interfaceName() const
{
    return "usbmodem" + setup_.serialNumber + "1";
}

SimulatedBoard::State SimulatedBoard::state() const
{
    std::lock_guard lock(mutex_);
    return state_;
}

int SimulatedBoard::bootloaderRequests() const
{
    std::lock_guard lock(mutex_);
    return requests_;
}

void SimulatedBoard::showRunning()
{
    platform::UsbDeviceEntry entry;
    entry.idVendor = std::int64_t{HalfkayBoard::VENDOR_ID};
    entry.idProduct = std::int64_t{setup_.runningProduct};
    entry.bcdDevice = std::int64_t{setup_.runningRelease};
    entry.serialNumber = setup_.serialNumber;
    if (setup_.productName)
        entry.productName = *setup_.productName;
    equipment_.registry().plug(usbPath_, entry);
    equipment_.network().add(interfaceName());
    equipment_.serialPorts().addNode(portName(), this);
    // hide() removes the node, so the hold is applied anew each time. One set while the board was
    // away takes effect here.
    equipment_.serialPorts().holdByOtherProgram(portName(), heldByOther_);
    state_ = State::Running;
}

void SimulatedBoard::hide()
{
    // plugIn() also calls this for a new board that shows nothing yet, so each removal must accept
    // a missing entry. The state is left to the caller.
    equipment_.registry().unplug(usbPath_);
    equipment_.network().remove(interfaceName());
    equipment_.serialPorts().removeNode(portName());
}

void SimulatedBoard::holdPortByOtherProgram(bool held)
{
    std::lock_guard lock(mutex_);
    heldByOther_ = held;
    equipment_.serialPorts().holdByOtherProgram(portName(), held);
}

void SimulatedBoard::refuseLineSettings(std::string description)
{
    std::lock_guard lock(mutex_);
    settingsRefusal_ = std::move(description);
}

void SimulatedBoard::neverEnterBootloader(bool never)
{
    std::lock_guard lock(mutex_);
    neverEnter_ = never;
}

void SimulatedBoard::unplug()
{
    {
        std::lock_guard lock(mutex_);
        if (state_ == State::Unplugged)
            return;
        hide();
        // Otherwise a request armed before the unplug could be carried out by a close after the
        // board is back.
        requestArmed_ = false;
        state_ = State::Unplugged;
    }
    // The state is Unplugged by now, so a boot callback from here on is ignored by booted().
    halfkay_.vanish();
    equipment_.notify(*this, State::Unplugged);
}

void SimulatedBoard::plugIn()
{
    {
        std::lock_guard lock(mutex_);
        // Only a running board is left as it is; one waiting in its bootloader goes back to its
        // firmware.
        if (state_ == State::Running)
            return;
        hide();
        showRunning();
    }
    halfkay_.vanish();
    equipment_.notify(*this, State::Running);
}

void SimulatedBoard::portOpened(platform::SerialPort::Mode)
{
    std::lock_guard lock(mutex_);
    requestArmed_ = false;
}

std::optional<platform::SerialError>
SimulatedBoard::settingsApplied(const platform::SerialLineSettings& settings)
{
    // The last accepted setting decides: 134 followed by 9600 leaves no request. A refused setting
    // leaves the request as it was.
    std::lock_guard lock(mutex_);
    if (!settingsRefusal_.empty())
        return platform::SerialError{settingsRefusal_};
    // The firmware's USB serial code reboots into HalfKay on a 134 baud line coding.
    requestArmed_ = settings.outputSpeed == 134;
    return std::nullopt;
}

void SimulatedBoard::portClosed()
{
    {
        std::lock_guard lock(mutex_);
        if (!requestArmed_ || state_ != State::Running)
            return;
        requestArmed_ = false;
        // Counted before the test below, so a board that never enters its bootloader still reports
        // the request.
        ++requests_;
        if (neverEnter_)
            return;
        hide();
        platform::UsbDeviceEntry entry;
        entry.idVendor = std::int64_t{HalfkayBoard::VENDOR_ID};
        entry.idProduct = std::int64_t{HalfkayBoard::PRODUCT_ID};
        entry.bcdDevice = std::int64_t{BOOTLOADER_RELEASE};
        entry.serialNumber = setup_.serialNumber;
        equipment_.registry().plug(usbPath_, entry);
        // Set before enterBootloader(), because booted() does nothing in any other state.
        state_ = State::Bootloader;
    }
    // Outside the board's lock: the bus calls back into booted() with its own lock held.
    halfkay_.enterBootloader();
    equipment_.notify(*this, State::Bootloader);
}

void SimulatedBoard::booted()
{
    {
        std::lock_guard lock(mutex_);
        // The board may have been unplugged or plugged in anew since it entered the bootloader; a
        // late boot must not undo that.
        if (state_ != State::Bootloader)
            return;
        hide();
        showRunning();
    }
    equipment_.notify(*this, State::Running);
}

SimulatedEquipment::SimulatedEquipment(fakes::VirtualClock* clock) : clock_(clock) {}

SimulatedEquipment::~SimulatedEquipment()
{
    // The boards are destroyed under this lock, so their destructor must not call anything that
    // takes it, such as notify().
    std::lock_guard lock(mutex_);
    observers_.clear();
    boards_.clear();
}

SimulatedBoard& SimulatedEquipment::addBoard(BoardSetup setup)
{
    SimulatedBoard* added = nullptr;
    {
        std::lock_guard lock(mutex_);
        char path[32];
        // The first board gets "usb1/1-001". Boards are not removed one by one, so the count gives
        // each a path of its own.
        std::snprintf(path, sizeof path, "usb1/1-%03zu", boards_.size() + 1);
        boards_.push_back(std::make_unique<SimulatedBoard>(*this, std::move(setup), path));
        added = boards_.back().get();
    }
    // Outside the lock, because plugIn() ends in notify(), which takes it.
    added->plugIn();
    return *added;
}

SimulatedBoard* SimulatedEquipment::board(const std::string& serialNumber)
{
    std::lock_guard lock(mutex_);
    for (const auto& b : boards_)
        if (b->serialNumber() == serialNumber)
            return b.get();
    return nullptr;
}

std::vector<SimulatedBoard*> SimulatedEquipment::boards()
{
    std::lock_guard lock(mutex_);
    std::vector<SimulatedBoard*> result;
    // The pointers stay good as long as the equipment lives, also when more boards are added.
    for (const auto& b : boards_)
        result.push_back(b.get());
    return result;
}

void SimulatedEquipment::onStateChange(StateObserver observer)
{
    std::lock_guard lock(mutex_);
    observers_.push_back(std::move(observer));
}

void SimulatedEquipment::notify(SimulatedBoard& board, SimulatedBoard::State state)
{
    std::vector<StateObserver> observers;
    {
        std::lock_guard lock(mutex_);
        // Copied so that observers run without the lock and may call boards() or onStateChange().
        // One added meanwhile hears of the next change, not this one.
        observers = observers_;
    }
    for (const auto& observer : observers)
        observer(board, state);
}

} // namespace sim
