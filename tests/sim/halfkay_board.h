// SPDX-License-Identifier: MIT
#pragma once

#include "tests/fakes/fake_hid.h"

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace fakes {
class VirtualClock;
}

namespace sim {

// The MCUs a board can have: flash size covered by a run and bytes per block.
struct McuModel {
    const char* name;
    std::int32_t codeSize;
    std::int32_t blockSize;
};
// The model of a name (any letter case), or nullptr.
const McuModel* findMcuModel(const std::string& name);

// The HalfKay bootloader of one board, as USB HID shows it (vendor 0x16C0, product
// 0x0478) on a fakes::FakeHidBus.
//
// enterBootloader() plugs it into the bus; from then on each output report is decoded
// with the layout of the board's MCU and its block written into the flash at its
// address, as the bootloader would (the chip is erased when block 0 arrives). The boot
// command (bytes 0-2 0xFF) restarts the board: it leaves the bus, booted() turns true,
// bootCount() goes up and the boot callback runs. vanish() pulls the device off the bus
// without a boot (an unplugged cable). Like the real bootloader, it takes only reports of
// its own length (reportLength(), which its report descriptor declares), the boot command
// included.
//
// Faults: refuseReports() makes the next sends fail as hidraw would ("Connection timed
// out"); with a virtual clock each refused send, and each report it cannot take, moves
// virtual time on by the given seconds (0.25 s unless set), so a sender's time-out on
// that clock comes to pass. hideReportDescriptor()
// makes its descriptor unreadable (outputReportLength() 0).
//
// A running board of the simulated equipment (tests/sim) owns one of these and calls
// enterBootloader() when it is asked into its bootloader; setOnBoot tells it when it
// starts its firmware again. Tests read the programmed flash with flash().
//
// The bus must outlive the board. Thread-safe; the boot callback runs on the thread that
// sent the boot command, with the bus locked (it may plug or unplug endpoints).
class HalfkayBoard final : public fakes::HidEndpoint {
public:
    static constexpr std::uint16_t VENDOR_ID = 0x16C0;
    static constexpr std::uint16_t PRODUCT_ID = 0x0478;
    static constexpr int FOREVER = -1;

    // mcu is a name of the MCU table (any case); an unknown name gives a board of 0
    // bytes that refuses every report. clock may be null (real time: no time passes).
    HalfkayBoard(fakes::FakeHidBus& bus, const std::string& mcu,
                 fakes::VirtualClock* clock = nullptr);
    ~HalfkayBoard() override;
    HalfkayBoard(const HalfkayBoard&) = delete;
    HalfkayBoard& operator=(const HalfkayBoard&) = delete;

    void enterBootloader();
    void vanish();
    bool inBootloader() const;
    bool booted() const;
    int bootCount() const;
    void setOnBoot(std::function<void()> onBoot);

    // The next `count` sends (FOREVER: all) are refused, each costing secondsEach of
    // virtual time; refusals start once `afterTaken` more reports have been taken.
    void refuseReports(int count, double secondsEach = 0.25, int afterTaken = 0);
    int refusedCount() const;
    void hideReportDescriptor();

    const McuModel* mcu() const { return mcu_; }
    // Length of a block report for this MCU (also the length of a boot command).
    std::size_t reportLength() const;
    std::vector<std::uint8_t> flash() const;
    void setFlash(std::vector<std::uint8_t> contents); // resized to the flash size
    // Start addresses of the blocks written, in order of arrival.
    std::vector<std::uint32_t> blocksWritten() const;
    // Reports that made no sense to the bootloader (wrong length, address out of range).
    std::vector<std::string> protocolErrors() const;

    bool takeReport(const std::uint8_t* report, std::size_t length, std::string& error) override;
    std::size_t outputReportLength() const override;

private:
    enum class Layout { A, B, C, None };
    Layout layout() const;

    fakes::FakeHidBus& bus_;
    fakes::VirtualClock* clock_;
    const McuModel* mcu_;
    mutable std::mutex mutex_;
    std::vector<std::uint8_t> flash_;
    std::vector<std::uint32_t> blocks_;
    std::vector<std::string> protocolErrors_;
    bool inBootloader_ = false;
    bool booted_ = false;
    int bootCount_ = 0;
    int refuseLeft_ = 0;
    int refuseAfterTaken_ = 0;
    double refuseCost_ = 0.25;
    int refused_ = 0;
    bool descriptorHidden_ = false;
    std::function<void()> onBoot_;
};

} // namespace sim
