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
