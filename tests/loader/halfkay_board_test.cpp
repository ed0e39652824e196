// SPDX-License-Identifier: MIT
// The simulated HalfKay board on the fake bus: the programming tests rely on it.
#include "tests/fakes/fake_hid.h"
#include "tests/fakes/virtual_clock.h"
#include "tests/sim/halfkay_board.h"

#include <gtest/gtest.h>

namespace {

// Gives null when the lookup finds no board, so callers assert the result before using it. An open
// that fails is reported as a test failure with the bus's error text, but the device is still
// returned.
std::unique_ptr<platform::HidDevice> openBoard(fakes::FakeHidBus& bus)
{
    auto lookup = bus.findFirst(0x16C0, 0x0478);
    if (!lookup.device)
        return nullptr;
    std::string error;
    EXPECT_TRUE(lookup.device->open(error)) << error;
    return std::move(lookup.device);
}

} // namespace

TEST(HalfkayBoard, DecodesEachLayoutAndWritesTheBlockAtItsAddress)
{
    struct Case {
        const char* mcu;
        std::vector<std::uint8_t> header; // address bytes as sent
        std::uint32_t address;
        std::size_t dataOffset;
    };
    // The same address is packed in three ways. TEENSY2 sends its low byte first, so 80 7D is
    // 0x7D80. TEENSY2PP leaves out the lowest byte, so F0 01 is 0x01F0 times 256, or 0x1F000.
    // TEENSY40 sends three bytes, low first, and its data starts only at offset 64.
    const Case cases[] = {
        {"TEENSY2", {0x80, 0x7D}, 0x7D80, 2},
        {"TEENSY2PP", {0xF0, 0x01}, 0x1F000, 2},
        {"TEENSY40", {0x00, 0x24, 0x01}, 0x12400, 64},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mcu);
        fakes::FakeHidBus bus;
        sim::HalfkayBoard board(bus, c.mcu);
        board.enterBootloader();
        auto device = openBoard(bus);
        ASSERT_TRUE(device);
        std::vector<std::uint8_t> report(board.reportLength(), 0);
        std::copy(c.header.begin(), c.header.end(), report.begin());
        const auto block = static_cast<std::size_t>(board.mcu()->blockSize);
        // Neighbouring bytes differ in this pattern, so data taken from an offset one too low or
        // too high would not match.
        for (std::size_t i = 0; i < block; ++i)
            report[c.dataOffset + i] = static_cast<std::uint8_t>(i * 7 + 1);
        std::string error;
        ASSERT_TRUE(device->writeOutputReport(report.data(), report.size(), error)) << error;
        const auto flash = board.flash();
        for (std::size_t i = 0; i < block; ++i)
            ASSERT_EQ(flash[c.address + i], report[c.dataOffset + i]) << i;
        // Still erased, so the write did not start early. No case uses address 0, which keeps the
        // index valid.
        EXPECT_EQ(flash[c.address - 1], 0xFF);
        EXPECT_EQ(board.blocksWritten(), std::vector<std::uint32_t>{c.address});
    }
}

TEST(HalfkayBoard, BootCommandRestartsTheBoardAndTakesItOffTheBus)
{
    fakes::FakeHidBus bus;
    sim::HalfkayBoard board(bus, "TEENSYLC");
    int boots = 0;
    board.setOnBoot([&] { ++boots; });
    board.enterBootloader();
    auto device = openBoard(bus);
    ASSERT_TRUE(device);
    EXPECT_EQ(device->outputReportLength(), 576u);

    // Only a boot command of the bootloader's own report length is taken.
    std::vector<std::uint8_t> boot(1088, 0);
    boot[0] = boot[1] = boot[2] = 0xFF;
    std::string error;
    EXPECT_FALSE(device->writeOutputReport(boot.data(), boot.size(), error));
    EXPECT_EQ(error, "Invalid argument");
    EXPECT_FALSE(board.booted());
    // Shortening keeps the three leading 0xFF bytes, so this is the same command at the length the
    // board takes.
    boot.resize(576);
    EXPECT_TRUE(device->writeOutputReport(boot.data(), boot.size(), error));
    EXPECT_TRUE(board.booted());
    EXPECT_EQ(boots, 1);
    EXPECT_FALSE(bus.findFirst(0x16C0, 0x0478).device);
    // The handle was opened before the boot and is still held. Writing through it has to fail
    // because the board has left the bus.
    EXPECT_FALSE(device->writeOutputReport(boot.data(), boot.size(), error));
    EXPECT_EQ(error, "No such device");
    EXPECT_EQ(device->outputReportLength(), 0u); // gone with the board

    // The board can come back after a boot. Without a descriptor it is still found and opened, but
    // its report length reads as 0.
    board.enterBootloader();
    board.hideReportDescriptor();
    EXPECT_EQ(openBoard(bus)->outputReportLength(), 0u);
}

TEST(HalfkayBoard, RefusedReportsCostVirtualTimeAndVanishingFailsWrites)
{
    fakes::FakeHidBus bus;
    fakes::VirtualClock clock;
    sim::HalfkayBoard board(bus, "TEENSY41", &clock);
    board.enterBootloader();
    auto device = openBoard(bus);
    ASSERT_TRUE(device);
    // One report is let through, then two are refused at 0.5 s apiece. The four writes below
    // therefore go taken, refused, refused, taken.
    board.refuseReports(2, 0.5, 1);
    std::vector<std::uint8_t> report(board.reportLength(), 0);
    std::string error;
    const double start = clock.now();
    EXPECT_TRUE(device->writeOutputReport(report.data(), report.size(), error));
    EXPECT_FALSE(device->writeOutputReport(report.data(), report.size(), error));
    EXPECT_EQ(error, "Connection timed out");
    EXPECT_FALSE(device->writeOutputReport(report.data(), report.size(), error));
    EXPECT_TRUE(device->writeOutputReport(report.data(), report.size(), error));
    // 2 x 0.5 s: the two reports that were taken cost no virtual time.
    EXPECT_DOUBLE_EQ(clock.now() - start, 1.0);
    EXPECT_EQ(board.refusedCount(), 2);

    std::vector<std::uint8_t> wrongLength(130, 0);
    EXPECT_FALSE(device->writeOutputReport(wrongLength.data(), wrongLength.size(), error));
    // Only the wrong length counts as a protocol error. The two refusals before it do not.
    EXPECT_EQ(board.protocolErrors().size(), 1u);

    board.vanish();
    EXPECT_FALSE(device->writeOutputReport(report.data(), report.size(), error));
    EXPECT_EQ(error, "No such device");
    EXPECT_FALSE(board.booted());
    // The bus records attempts, not successes: four writes around the refusals, one of the wrong
    // length and one after the board vanished.
    EXPECT_EQ(bus.reports().size(), 6u);
}
