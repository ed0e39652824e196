// SPDX-License-Identifier: MIT
#include "devices/device_explorer.h"
#include "tests/fakes/fake_network_interfaces.h"
#include "tests/fakes/fake_usb_registry.h"
#include "tests/fakes/recorders.h"

#include <QSignalSpy>
#include <gtest/gtest.h>
#include <ostream>

using platform::UsbDeviceEntry;
using platform::UsbProperty;

namespace {

// Checks which USB entries the explorer accepts, what record it makes of each, and how lookups and
// signals follow a scan. The helpers form a pair: board() makes a registry entry and record() the
// DeviceInfo expected from it, so a table case sets input beside result. A fake registry and fake
// network interfaces stand behind the explorer, and a recorder keeps what it prints. Scans read
// the registry and fill the list; lookups by serial number read that list, while the liveness
// check asks the network interfaces alone.
UsbDeviceEntry board(std::int64_t product, std::string serial, UsbProperty bcd = std::int64_t{0x0280},
                     UsbProperty name = std::string("Teensy MIDI"))
{
    return {std::int64_t{0x16C0}, product, std::move(bcd), std::move(serial), std::move(name)};
}

// The product name fills both deviceName and USBproductName, and the port name is made from the
// serial number with a "1" after it. 5824 is 0x16C0, the vendor that board() sets.
DeviceInfo record(std::int32_t product, const std::string& serial, std::int32_t bcd = 0x0280,
                  const std::string& name = "Teensy MIDI")
{
    return {"/dev/cu.usbmodem" + serial + "1", name, serial, 5824, product, bcd, name};
}

// The explorer is built from the three members above it, so it must stay the last one.
struct Fixture {
    fakes::FakeUsbRegistry registry;
    fakes::FakeNetworkInterfaces network;
    fakes::Recorder recorder;
    DeviceExplorer explorer{registry, network, recorder.console};
};

struct ScanCase {
    const char* name;
    std::vector<UsbDeviceEntry> entries;
    std::vector<DeviceInfo> expected;
};

// Test names and failure messages show the case by its name.
void PrintTo(const ScanCase& c, std::ostream* os)
{
    *os << c.name;
}

// Holds no state; each case builds its own Fixture in the test body.
class ScanTable : public ::testing::TestWithParam<ScanCase> {};

} // namespace

TEST_P(ScanTable, ListsExactlyTheAcceptedBoardsInRegistryOrder)
{
    Fixture f;
    f.registry.setEntries(GetParam().entries);
    f.explorer.scanUSBDevices();
    const QList<DeviceInfo> devices = f.explorer.devices();
    // Compares order as well as content: the list must follow the registry, not the serial
    // numbers.
    EXPECT_EQ(std::vector<DeviceInfo>(devices.begin(), devices.end()), GetParam().expected);
    // Entries that are passed over are dropped silently; even a case full of unusable ones prints
    // nothing.
    EXPECT_TRUE(f.recorder.all().empty());
}

// A property the registry does not have, as opposed to one that is present but empty or of the
// wrong type.
const std::monostate absent{};

// An entry needs a numeric vendor and product and a text serial number. Products 0x0485, 0x0488,
// 0x0489 and 0x048A also need an accepted release, so a missing one or the text "0280" drops them;
// other listed products keep any release, and a missing one becomes 0. A missing name becomes "Raw
// HID Device", but an empty one stays empty. Numbers keep their low 32 bits, read as signed:
// 0x1000016C0 becomes 0x16C0 and passes as the vendor, and a release of 0xFFFFFFFF becomes -1.
INSTANTIATE_TEST_SUITE_P(
    Scan, ScanTable,
    ::testing::Values(
        ScanCase{"NoBoard", {}, {}},
        ScanCase{"OtherVendorsOnly",
                 {{std::int64_t{0x1d6b}, std::int64_t{0x0002}, std::int64_t{0x0515},
                   std::string("0000:00:14.0"), std::string("xHCI Host Controller")},
                  {std::int64_t{0x16C1}, std::int64_t{0x0483}, absent, std::string("1"), absent}},
                 {}},
        ScanCase{"NoBcdOnAnUnfilteredProduct",
                 {board(0x0483, "100", absent)},
                 {record(0x0483, "100", 0)}},
        ScanCase{"FilteredProductsWithAcceptedRelease",
                 {board(0x0485, "1", std::int64_t{0x0280}), board(0x0488, "2", std::int64_t{0x0200}),
                  board(0x0489, "3", std::int64_t{0x0281}), board(0x048A, "4", std::int64_t{0x0211})},
                 {record(0x0485, "1", 0x0280), record(0x0488, "2", 0x0200),
                  record(0x0489, "3", 0x0281), record(0x048A, "4", 0x0211)}},
        ScanCase{"FilteredProductsWithOtherOrNoRelease",
                 {board(0x0485, "1", std::int64_t{0x0100}), board(0x0488, "2", absent),
                  board(0x0489, "3", std::string("0280")), board(0x048A, "4", std::int64_t{0x0278})},
                 {}},
        ScanCase{"UnfilteredProductKeepsAnyRelease",
                 {board(0x0486, "7", std::int64_t{0x1234})},
                 {record(0x0486, "7", 0x1234)}},
        ScanCase{"ProductOutsideTheListOrMissingOrMistyped",
                 {board(0x0484, "1"), board(0x04D5, "2"),
                  {std::int64_t{0x16C0}, absent, absent, std::string("3"), absent},
                  {std::int64_t{0x16C0}, std::string("0483"), absent, std::string("4"), absent}},
                 {}},
        ScanCase{"VendorMissingOrMistyped",
                 {{absent, std::int64_t{0x0483}, absent, std::string("1"), absent},
                  {std::string("16c0"), std::int64_t{0x0483}, absent, std::string("2"), absent}},
                 {}},
        ScanCase{"NoProductStringGivesRawHidDevice",
                 {board(0x0483, "5", absent, absent), board(0x0483, "6", absent, std::string(""))},
                 {record(0x0483, "5", 0, "Raw HID Device"), record(0x0483, "6", 0, "")}},
        ScanCase{"NoSerialAmongGoodBoards",
                 {board(0x0483, "1"), {std::int64_t{0x16C0}, std::int64_t{0x0483}, absent, absent, absent},
                  {std::int64_t{0x16C0}, std::int64_t{0x0483}, absent, std::int64_t{42}, absent},
                  board(0x0487, "2")},
                 {record(0x0483, "1"), record(0x0487, "2")}},
        ScanCase{"BoardInItsBootloader",
                 {board(0x0478, "4711", std::int64_t{0x0105}, absent)},
                 {record(0x0478, "4711", 0x0105, "Raw HID Device")}},
        ScanCase{"DuplicateSerialsKeptAndTextsTakenAsGiven",
                 {board(0x0483, " a b "), board(0x0476, " a b ")},
                 {record(0x0483, " a b "), record(0x0476, " a b ")}},
        ScanCase{"NumbersTakenAsSigned32Bit",
                 {{std::int64_t{0x1'0000'16C0}, std::int64_t{0x0483}, std::int64_t{0xFFFF'FFFF},
                   std::string("9"), absent}},
                 {record(0x0483, "9", -1, "Raw HID Device")}}),
    [](const auto& param) { return std::string(param.param.name); });

// A scan publishes the emptied list first and then again after each board it adds, so listeners
// see the list grow.
TEST(DeviceExplorer, StartsEmptyAndPublishesOncePerChangeOfAScan)
{
    Fixture f;
    EXPECT_TRUE(f.explorer.devices().isEmpty());
    EXPECT_EQ(f.explorer.lastError(), QString());
    EXPECT_EQ(DeviceExplorer::PJRC_VENDOR_ID, 5824);
    // Read by name through Qt's property system, which would give an invalid value, and so 0, if
    // the property were not declared.
    EXPECT_EQ(f.explorer.property("PJRC_VENDOR_ID").toLongLong(), 5824);

    // Product 0x0484 is not accepted, so three entries give two boards and no signal for the one
    // in the middle.
    f.registry.setEntries({board(0x0483, "1"), board(0x0484, "x"), board(0x0487, "2")});
    QSignalSpy spy(&f.explorer, &DeviceExplorer::devicesChanged);
    f.explorer.scanUSBDevices();
    ASSERT_EQ(spy.count(), 3); // emptied, then one per accepted board
    // Each signal carries the list as it was at that moment, not the final one.
    EXPECT_TRUE(spy.at(0).at(0).value<QList<DeviceInfo>>().isEmpty());
    EXPECT_EQ(spy.at(1).at(0).value<QList<DeviceInfo>>().size(), 1);
    EXPECT_EQ(spy.at(2).at(0).value<QList<DeviceInfo>>().size(), 2);
}

TEST(DeviceExplorer, SecondScanAfterAnUnplugKeepsNothingOfTheFirst)
{
    Fixture f;
    // The first argument is the key under which unplug() later finds the entry.
    f.registry.plug("1-1", board(0x0483, "1"));
    f.registry.plug("1-2", board(0x0483, "2"));
    f.explorer.scanUSBDevices();
    ASSERT_EQ(f.explorer.devices().size(), 2);

    f.registry.unplug("1-1");
    f.explorer.scanUSBDevices();
    EXPECT_EQ(f.explorer.devices(), QList<DeviceInfo>{record(0x0483, "2")});
    // A serial number that is not found gives a default record, not an error, so callers have to
    // compare the result.
    EXPECT_EQ(f.explorer.deviceForSerialNumber("1"), DeviceInfo{});
}

TEST(DeviceExplorer, FailedQueryPrintsItsStatusAndLeavesTheListEmpty)
{
    Fixture f;
    f.registry.setEntries({board(0x0483, "1")});
    // Fills the list first; otherwise an empty list after the failure would show nothing.
    f.explorer.scanUSBDevices();
    f.registry.failWith(-19);
    QSignalSpy spy(&f.explorer, &DeviceExplorer::devicesChanged);
    f.explorer.scanUSBDevices();
    EXPECT_TRUE(f.explorer.devices().isEmpty());
    // One signal for the emptied list; the failed query adds no boards.
    EXPECT_EQ(spy.count(), 1);
    // The message is compared to the letter, with its line end, and goes to the console output,
    // not to the log.
    EXPECT_EQ(f.recorder.outText(), std::vector<std::string>{
                                        "Erreur lors de l'obtention des services correspondants : -19\n"});
    EXPECT_TRUE(f.recorder.logLines().empty());
}

TEST(DeviceExplorer, LooksUpTheLastScanOnly)
{
    Fixture f;
    EXPECT_FALSE(f.explorer.isHalfkayDevicePresent());
    // Nothing is listed yet, so even an empty serial number matches no record.
    EXPECT_EQ(f.explorer.deviceForSerialNumber(""), DeviceInfo{});

    // Two boards share a serial number; the lookup gives the first in registry order.
    f.registry.setEntries({board(0x0483, "A", absent, std::string("first")),
                           board(0x0487, "A", absent, std::string("second"))});
    EXPECT_EQ(f.explorer.deviceForSerialNumber("A"), DeviceInfo{}); // no scan yet
    f.explorer.scanUSBDevices();
    EXPECT_EQ(f.explorer.deviceForSerialNumber("A").deviceName, "first");
    // The match is exact, so case matters.
    EXPECT_EQ(f.explorer.deviceForSerialNumber("a"), DeviceInfo{});
    EXPECT_FALSE(f.explorer.isHalfkayDevicePresent());

    f.registry.plug("zz", board(0x0478, "B"));
    EXPECT_FALSE(f.explorer.isHalfkayDevicePresent()); // reads the list, never scans
    f.explorer.scanUSBDevices();
    EXPECT_TRUE(f.explorer.isHalfkayDevicePresent());
    // Two scans made two queries. The lookups in between added none, which shows that they work
    // from the stored list.
    EXPECT_EQ(f.registry.queryCount(), 2);
}

// The name looked for is "usbmodem", the serial number and "1", matched whole. "12345" finds
// "usbmodem123451"; "1234" would need "usbmodem12341" and "123451" would need "usbmodem1234511",
// and neither exists.
TEST(DeviceExplorer, DeviceIsAliveExactlyWhenItsInterfaceExists)
{
    Fixture f;
    f.network.add("eth0");
    // Lacks the closing "1". A search by prefix, or one that left the "1" out, would take it for a
    // board and fail the checks below.
    f.network.add("usbmodem12345");
    f.network.add("usbmodem123451");
    EXPECT_TRUE(f.explorer.isDeviceAlive("12345")); // no scan needed
    EXPECT_FALSE(f.explorer.isDeviceAlive("1234"));
    EXPECT_FALSE(f.explorer.isDeviceAlive("123451"));
    EXPECT_FALSE(f.explorer.isDeviceAlive(""));

    f.registry.setEntries({board(0x0483, "777")});
    f.explorer.scanUSBDevices();
    EXPECT_FALSE(f.explorer.isDeviceAlive("777")); // listed, but no interface

    // When the interfaces cannot be read, a board that was alive a moment ago counts as not alive.
    f.network.setUnavailable(true);
    EXPECT_FALSE(f.explorer.isDeviceAlive("12345"));
}

TEST(DeviceInfo, JsonFormHasTheSevenMembersInOrder)
{
    // The quote in the serial number must come out escaped, in the port name too, while the slash
    // in the name stays as it is.
    const DeviceInfo info = record(0x0483, "12\"34", 0x0280, "Teensy/MIDI");
    // Compared as text, so the order of the members counts. Ids are written in decimal: 0x0483 is
    // 1155 and 0x0280 is 640.
    EXPECT_EQ(toJson(info).dump(),
              R"({"portName":"/dev/cu.usbmodem12\"341","deviceName":"Teensy/MIDI",)"
              R"("serialNumber":"12\"34","USBvendorId":5824,"USBproductId":1155,)"
              R"("USBbcdDevice":640,"USBproductName":"Teensy/MIDI"})");
    // A default record still writes all its members, with empty texts and zeros, and leaves none
    // out.
    EXPECT_EQ(toJson(DeviceInfo{}).dump(),
              R"({"portName":"","deviceName":"","serialNumber":"","USBvendorId":0,)"
              R"("USBproductId":0,"USBbcdDevice":0,"USBproductName":""})");
}
