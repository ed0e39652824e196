// SPDX-License-Identifier: MIT
// The hidapi layer against a mock hidraw node (umockdev): the lookup, the bytes that a
// written report puts on the wire, and the text of a refused write.
// umockdev first: GLib's headers use names that Qt's keywords would take.
#include "tests/support/umockdev_test.h"

#include "platform/linux/hid_hidapi.h"

#include <gtest/gtest.h>
#include <linux/hidraw.h>
#include <sys/ioctl.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <vector>

using platform::HidBus;
using platform::linux_impl::HidapiBus;

namespace {

constexpr const char* kHalfkayNodes =
    "P: /devices/pci0000:00/usb1/1-2\n"
    "N: bus/usb/001/003\n"
    "E: SUBSYSTEM=usb\n"
    "E: DEVTYPE=usb_device\n"
    "A: idVendor=16c0\n"
    "A: idProduct=0478\n"
    "A: bcdDevice=0105\n"
    "A: manufacturer=Teensyduino\n"
    "A: product=HalfKay\n"
    "A: serial=0001\n"
    "A: busnum=1\n"
    "A: devnum=3\n"
    "\n"
    "P: /devices/pci0000:00/usb1/1-2/1-2:1.0\n"
    "E: SUBSYSTEM=usb\n"
    "E: DEVTYPE=usb_interface\n"
    "A: bInterfaceNumber=00\n"
    "\n"
    "P: /devices/pci0000:00/usb1/1-2/1-2:1.0/0003:16C0:0478.0002\n"
    "E: SUBSYSTEM=hid\n"
    "E: HID_ID=0003:000016C0:00000478\n"
    "E: HID_NAME=HalfKay\n"
    "E: HID_UNIQ=0001\n"
    "\n"
    "P: /devices/pci0000:00/usb1/1-2/1-2:1.0/0003:16C0:0478.0002/hidraw/hidraw3\n"
    "N: hidraw3\n"
    "E: SUBSYSTEM=hidraw\n"
    "E: DEVNAME=/dev/hidraw3\n"
    "L: device=../../\n";

// The same board with a report descriptor (hex digits) beside its hid device, as sysfs
// shows it in report_descriptor.
std::string halfkayNodesWithDescriptor(const std::string& hex)
{
    std::string nodes = kHalfkayNodes;
    const std::string hid = "E: HID_UNIQ=0001\n";
    nodes.insert(nodes.find(hid) + hid.size(), "H: report_descriptor=" + hex + "\n");
    return nodes;
}

// A keyboard on another port, found by nothing that asks for the HalfKay ids.
constexpr const char* kOtherNodes =
    "P: /devices/pci0000:00/usb1/1-1\n"
    "E: SUBSYSTEM=usb\n"
    "E: DEVTYPE=usb_device\n"
    "A: idVendor=046d\n"
    "A: idProduct=c31c\n"
    "A: busnum=1\n"
    "A: devnum=2\n"
    "\n"
    "P: /devices/pci0000:00/usb1/1-1/1-1:1.0\n"
    "E: SUBSYSTEM=usb\n"
    "E: DEVTYPE=usb_interface\n"
    "A: bInterfaceNumber=00\n"
    "\n"
    "P: /devices/pci0000:00/usb1/1-1/1-1:1.0/0003:046D:C31C.0001\n"
    "E: SUBSYSTEM=hid\n"
    "E: HID_ID=0003:0000046D:0000C31C\n"
    "E: HID_NAME=Keyboard\n"
    "E: HID_UNIQ=\n"
    "\n"
    "P: /devices/pci0000:00/usb1/1-1/1-1:1.0/0003:046D:C31C.0001/hidraw/hidraw0\n"
    "N: hidraw0\n"
    "E: SUBSYSTEM=hidraw\n"
    "E: DEVNAME=/dev/hidraw0\n"
    "L: device=../../\n";

// Plays the hidraw node: answers the descriptor ioctls and records or refuses writes.
// The handlers run on a GLib loop of their own thread while the test blocks in hidapi.
class MockHidraw {
public:
    MockHidraw(UMockdevTestbed* testbed, const char* node)
        : node_(testbed, node, [this](UMockdevIoctlBase* handler) {
              g_signal_connect(handler, "handle-ioctl", G_CALLBACK(&MockHidraw::onIoctl), this);
              g_signal_connect(handler, "handle-write", G_CALLBACK(&MockHidraw::onWrite), this);
          })
    {
    }

    bool attached() const { return node_.attached(); }
    void refuseWrites(int error) { refuseWith_ = error; }
    std::vector<std::vector<std::uint8_t>> writes() const
    {
        std::lock_guard lock(mutex_);
        return writes_;
    }

private:
    static gboolean onIoctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer)
    {
        const auto request = umockdev_ioctl_client_get_request(client);
        if (request == HIDIOCGRDESCSIZE) {
            UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
            GError* error = nullptr;
            UMockdevIoctlData* size =
                umockdev_ioctl_data_resolve(arg, 0, sizeof(int), &error);
            if (!size) {
                g_clear_error(&error);
                return FALSE;
            }
            const int descriptorSize = 0;
            std::memcpy(size->data, &descriptorSize, sizeof descriptorSize);
            umockdev_ioctl_client_complete(client, 0, 0);
            return TRUE;
        }
        return FALSE;
    }

    static gboolean onWrite(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer self)
    {
        auto* mock = static_cast<MockHidraw*>(self);
        UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
        const auto length = static_cast<std::size_t>(arg->data_len);
        {
            std::lock_guard lock(mock->mutex_);
            mock->writes_.emplace_back(arg->data, arg->data + length);
        }
        if (const int error = mock->refuseWith_.load())
            umockdev_ioctl_client_complete(client, -1, error);
        else
            umockdev_ioctl_client_complete(client, static_cast<glong>(length), 0);
        return TRUE;
    }

    std::atomic<int> refuseWith_{0};
    mutable std::mutex mutex_;
    std::vector<std::vector<std::uint8_t>> writes_;
    support::MockNode node_; // last: its thread stops before the state it uses goes
};

class HidapiLayer : public support::UmockdevTest {
protected:
    void addNodes(const char* description)
    {
        GError* error = nullptr;
        ASSERT_TRUE(umockdev_testbed_add_from_string(testbed_, description, &error))
            << (error ? error->message : "");
    }
};

} // namespace

TEST_F(HidapiLayer, FindsTheHalfkayDeviceAndWritesReportIdZeroBeforeTheReport)
{
    addNodes(kOtherNodes);
    HidapiBus bus;
    EXPECT_EQ(bus.findFirst(0x16C0, 0x0478).status, HidBus::LookupStatus::NotFound);

    addNodes(kHalfkayNodes);
    MockHidraw hidraw(testbed_, "/dev/hidraw3");
    ASSERT_TRUE(hidraw.attached());

    auto lookup = bus.findFirst(0x16C0, 0x0478);
    ASSERT_EQ(lookup.status, HidBus::LookupStatus::Found);
    ASSERT_TRUE(lookup.device);
    std::string error;
    ASSERT_TRUE(lookup.device->open(error)) << error;

    std::vector<std::uint8_t> report(130, 0);
    report[0] = 0x80;
    report[1] = 0x7D;
    report[129] = 0x5A;
    ASSERT_TRUE(lookup.device->writeOutputReport(report.data(), report.size(), error)) << error;

    std::vector<std::uint8_t> wire{0};
    wire.insert(wire.end(), report.begin(), report.end());
    EXPECT_EQ(hidraw.writes(), std::vector<std::vector<std::uint8_t>>{wire});

    lookup.device->close();
    EXPECT_FALSE(lookup.device->writeOutputReport(report.data(), report.size(), error));
    EXPECT_EQ(error, "Bad file descriptor");
}

TEST_F(HidapiLayer, ARefusedWriteFailsWithTheSystemsText)
{
    addNodes(kHalfkayNodes);
    MockHidraw hidraw(testbed_, "/dev/hidraw3");
    ASSERT_TRUE(hidraw.attached());
    HidapiBus bus;
    auto lookup = bus.findFirst(0x16C0, 0x0478);
    ASSERT_TRUE(lookup.device);
    std::string error;
    ASSERT_TRUE(lookup.device->open(error)) << error;

    hidraw.refuseWrites(ETIMEDOUT);
    const std::uint8_t report[4] = {0xFF, 0xFF, 0xFF, 0};
    EXPECT_FALSE(lookup.device->writeOutputReport(report, sizeof report, error));
    EXPECT_EQ(error, "Connection timed out");
}

namespace {

struct DescriptorCase {
    const char* name;
    const char* hex; // nullptr: no report_descriptor at all
    std::size_t length;
};

// The case's name in CTest's list, not its bytes.
void PrintTo(const DescriptorCase& c, std::ostream* os)
{
    *os << c.name;
}

class HidapiDescriptor : public HidapiLayer,
                         public ::testing::WithParamInterface<DescriptorCase> {};

} // namespace

TEST_P(HidapiDescriptor, GivesTheOutputReportLengthThatTheDescriptorDeclares)
{
    const auto& c = GetParam();
    addNodes(c.hex ? halfkayNodesWithDescriptor(c.hex).c_str() : kHalfkayNodes);
    HidapiBus bus;
    auto lookup = bus.findFirst(0x16C0, 0x0478);
    ASSERT_TRUE(lookup.device);
    EXPECT_EQ(lookup.device->outputReportLength(), c.length);
}

// HalfKay's descriptors: a vendor page (0xFF9C), one collection, one output report of
// 8-bit fields and no report ID; the report count says the length.
#define HALFKAY_DESCRIPTOR(usage, count) "069CFF09" usage "A101750815002600FF" count "9102C0"

INSTANTIATE_TEST_SUITE_P(
    Cases, HidapiDescriptor,
    ::testing::Values(
        // 130 in a one-byte report count: 0x82, unsigned.
        DescriptorCase{"Teensy2", HALFKAY_DESCRIPTOR("19", "9582"), 130},
        DescriptorCase{"Teensy2pp", HALFKAY_DESCRIPTOR("1A", "960201"), 258},
        DescriptorCase{"TeensyLC", HALFKAY_DESCRIPTOR("1B", "964002"), 576},
        DescriptorCase{"Teensy4", HALFKAY_DESCRIPTOR("1C", "964004"), 1088},
        // 1088 bytes in two outputs of 64 and 1024 bytes, an input report beside them,
        // the sizes pushed and popped around the input, and a long item.
        DescriptorCase{"SplitOutputs",
                       "069CFF091CA101" "750895409102" "A4" "750195108102" "B4"
                       "9600049102" "FE0201AAAA" "C0",
                       1088},
        // Every report behind a report ID: there is no report 0.
        DescriptorCase{"ReportIds", "069CFF091CA101850175089640049102C0", 0},
        // A malformed descriptor declares nothing, whatever came before the fault.
        DescriptorCase{"CutItem", "069CFF091CA1017508964004910296", 0},
        DescriptorCase{"PopWithoutPush", "069CFF091CA101B47508964004" "9102C0", 0},
        DescriptorCase{"Unreadable", nullptr, 0}),
    [](const ::testing::TestParamInfo<DescriptorCase>& each) { return each.param.name; });
