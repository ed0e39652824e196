// SPDX-License-Identifier: MIT
#include "tests/sim/halfkay_board.h"

#include "tests/fakes/virtual_clock.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace sim {

namespace {
// Plays a bootloader by decoding each report the bus hands to takeReport() into a block address
// and data, and storing the data in a byte vector. The constructor finds the MCU in this table;
// its code and block sizes then decide the flash size, report length and address layout. State
// shared by sender and test threads is guarded by mutex_, which is released before the bus or the
// boot callback is called.
constexpr std::array<McuModel, 21> kModels{{
    {"at90usb162", 0x3E00, 128},   {"atmega32u4", 0x7E00, 128},
    {"at90usb646", 0xFC00, 256},   {"at90usb1286", 0x1FC00, 256},
    {"mkl26z64", 0xF800, 512},     {"mk20dx128", 0x20000, 1024},
    {"mk20dx256", 0x40000, 1024},  {"mk66fx1m0", 0x100000, 1024},
    {"mk64fx512", 0x80000, 1024},  {"imxrt1062", 0x1F0000, 1024},
    {"TEENSY2", 0x7E00, 128},      {"TEENSY2PP", 0x1FC00, 256},
    {"TEENSYLC", 0xF800, 512},     {"TEENSY30", 0x20000, 1024},
    {"TEENSY31", 0x40000, 1024},   {"TEENSY32", 0x40000, 1024},
    {"TEENSY35", 0x80000, 1024},   {"TEENSY36", 0x100000, 1024},
    {"TEENSY40", 0x1F0000, 1024},  {"TEENSY41", 0x7C0000, 1024},
    {"TEENSY_MICROMOD", 0xFC0000, 1024},
}};
// ASCII folding as the loader does it, whatever the C locale says.
bool equalIgnoringAsciiCase(std::string_view a, std::string_view b)
{
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    // The form with both end iterators also compares lengths, so TEENSY2 does not match TEENSY2PP.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [&](char x, char y) { return lower(x) == lower(y); });
}
} // namespace

// The pointer goes into a static table, so it stays valid for the whole run and nobody has to free
// it.
const McuModel* findMcuModel(const std::string& name)
{
    for (const auto& model : kModels)
        if (equalIgnoringAsciiCase(model.name, name))
            return &model;
    return nullptr;
}

HalfkayBoard::HalfkayBoard(fakes::FakeHidBus& bus, const std::string& mcu,
                           fakes::VirtualClock* clock)
    : bus_(bus), clock_(clock), mcu_(findMcuModel(mcu))
{
    // 0xFF is what erased flash reads as. An unknown MCU gets an empty flash.
    flash_.assign(mcu_ ? static_cast<std::size_t>(mcu_->codeSize) : 0, 0xFF);
}

HalfkayBoard::~HalfkayBoard()
{
    // Taken off the bus before the members are destroyed, so the bus can't reach a dead board.
    // This runs also for a board that has left the bus already.
    bus_.unplug(*this);
}

void HalfkayBoard::enterBootloader()
{
    {
        std::lock_guard lock(mutex_);
        inBootloader_ = true;
        // booted_ tells only of the time since the last entry into the bootloader, while
        // bootCount_ keeps adding up.
        booted_ = false;
    }
    // Called without the mutex: takeReport() locks it while the bus is locked, so holding it here
    // would take the two locks in opposite order and could deadlock. The state is set first
    // because a sender may find the board as soon as it is plugged in.
    bus_.plug(*this, VENDOR_ID, PRODUCT_ID);
}

void HalfkayBoard::vanish()
{
    {
        std::lock_guard lock(mutex_);
        // booted_ and bootCount_ stay as they are, which is how a pulled cable differs from a
        // restart.
        inBootloader_ = false;
    }
    bus_.unplug(*this);
}

bool HalfkayBoard::inBootloader() const
{
    std::lock_guard lock(mutex_);
    return inBootloader_;
}

bool HalfkayBoard::booted() const
{
    std::lock_guard lock(mutex_);
    return booted_;
}

int HalfkayBoard::bootCount() const
{
    std::lock_guard lock(mutex_);
    return bootCount_;
}

void HalfkayBoard::setOnBoot(std::function<void()> onBoot)
{
    std::lock_guard lock(mutex_);
    onBoot_ = std::move(onBoot);
}

// For example, refuseReports(2, 0.25, 3) lets three reports past, refuses the next two at a cost
// of 0.5 s in all, and then takes reports again. A negative count is never used up. secondsEach
// also becomes the cost of reports rejected as malformed.
void HalfkayBoard::refuseReports(int count, double secondsEach, int afterTaken)
{
    std::lock_guard lock(mutex_);
    refuseLeft_ = count;
    refuseCost_ = secondsEach;
    refuseAfterTaken_ = afterTaken;
}

int HalfkayBoard::refusedCount() const
{
    std::lock_guard lock(mutex_);
    return refused_;
}

void HalfkayBoard::hideReportDescriptor()
{
    std::lock_guard lock(mutex_);
    descriptorHidden_ = true;
}

std::size_t HalfkayBoard::outputReportLength() const
{
    std::lock_guard lock(mutex_);
    return descriptorHidden_ ? 0 : reportLength();
}

// The order of the tests matters. at90usb646 (0xFC00, blocks of 256) is caught by the first and
// gets A, while at90usb1286 (0x1FC00, also 256) falls through to B. mkl26z64 is below 0x10000 too,
// but its blocks of 512 lead to C.
HalfkayBoard::Layout HalfkayBoard::layout() const
{
    if (!mcu_)
        return Layout::None;
    if (mcu_->codeSize < 0x10000 && mcu_->blockSize <= 256)
        return Layout::A;
    if (mcu_->blockSize == 512 || mcu_->blockSize == 1024)
        return Layout::C;
    if (mcu_->blockSize == 256)
        return Layout::B;
    return Layout::None;
}

// The block plus its header: 128 + 2 = 130 bytes for atmega32u4, 1024 + 64 = 1088 for TEENSY40. It
// takes no lock, as mcu_ is never reassigned, and so can be called with the mutex held.
std::size_t HalfkayBoard::reportLength() const
{
    if (!mcu_)
        return 0;
    const auto header = layout() == Layout::C ? 64 : 2;
    return static_cast<std::size_t>(mcu_->blockSize + header);
}

std::vector<std::uint8_t> HalfkayBoard::flash() const
{
    std::lock_guard lock(mutex_);
    return flash_;
}

void HalfkayBoard::setFlash(std::vector<std::uint8_t> contents)
{
    std::lock_guard lock(mutex_);
    // Shorter contents are filled up with erased bytes and longer ones cut, so the flash keeps the
    // size that the address check relies on.
    contents.resize(flash_.size(), 0xFF);
    flash_ = std::move(contents);
}

std::vector<std::uint32_t> HalfkayBoard::blocksWritten() const
{
    std::lock_guard lock(mutex_);
    return blocks_;
}

std::vector<std::string> HalfkayBoard::protocolErrors() const
{
    std::lock_guard lock(mutex_);
    return protocolErrors_;
}

bool HalfkayBoard::takeReport(const std::uint8_t* report, std::size_t length, std::string& error)
{
    // Copied out under the lock and run after it is released, since the callback may call methods
    // that lock the mutex again, such as enterBootloader().
    std::function<void()> onBoot;
    {
        std::lock_guard lock(mutex_);
        if (refuseLeft_ != 0 && refuseAfterTaken_ == 0) {
            if (refuseLeft_ > 0)
                --refuseLeft_;
            ++refused_;
            if (clock_)
                clock_->advance(fakes::VirtualClock::Duration(refuseCost_));
            error = "Connection timed out";
            return false;
        }
        // Counts each report that gets past the refusal, even one rejected below for its length or
        // address.
        if (refuseAfterTaken_ > 0)
            --refuseAfterTaken_;

        const Layout kind = layout();
        // Must come before any byte is read: the fixed length is what keeps report[0] to report[2]
        // and the block copy inside the buffer.
        if (kind == Layout::None || length != reportLength()) {
            protocolErrors_.push_back("report of " + std::to_string(length) + " bytes");
            if (clock_)
                clock_->advance(fakes::VirtualClock::Duration(refuseCost_));
            error = "Invalid argument";
            return false;
        }
        // No valid block starts like this: the bytes would decode to 0xFFFF, 0xFFFF00 or 0xFFFFFF,
        // which is unaligned or beyond the flash of the MCUs with that layout.
        if (report[0] == 0xFF && report[1] == 0xFF && report[2] == 0xFF) {
            inBootloader_ = false;
            booted_ = true;
            ++bootCount_;
            onBoot = onBoot_;
        } else {
            std::uint32_t address = 0;
            std::size_t dataOffset = 2;
            switch (kind) {
            case Layout::A:
                // Low byte first: 0x80 0x01 is address 0x0180.
                address = report[0] | (report[1] << 8);
                break;
            case Layout::B:
                // The two bytes hold the address divided by 256, so 0x01 0x01 is 0x10100. The low
                // byte is always 0, which suits blocks of 256.
                address = (report[0] << 8) | (report[1] << 16);
                break;
            default:
                address = report[0] | (report[1] << 8) | (report[2] << 16);
                dataOffset = 64;
                break;
            }
            const auto block = static_cast<std::size_t>(mcu_->blockSize);
            // Only whole, aligned blocks fit. With 0x7E00 bytes and blocks of 128, 0x7D80 is the
            // last address taken; 0x7E00 is refused.
            if (address % block != 0 || address + block > flash_.size()) {
                protocolErrors_.push_back("block address " + std::to_string(address));
                if (clock_)
                    clock_->advance(fakes::VirtualClock::Duration(refuseCost_));
                error = "Invalid argument";
                return false;
            }
            // Sending block 0 again later wipes the blocks written since, so a sender has to begin
            // with it.
            if (address == 0)
                flash_.assign(flash_.size(), 0xFF);
            std::copy(report + dataOffset, report + dataOffset + block,
                      flash_.begin() + static_cast<std::ptrdiff_t>(address));
            blocks_.push_back(address);
            return true;
        }
    }
    // A restarting board leaves the bus at once; the sender's device then fails.
    bus_.unplug(*this);
    // Runs after the unplug so that the callback can plug the board in again. Calling an empty
    // std::function would throw.
    if (onBoot)
        onBoot();
    return true;
}

} // namespace sim
