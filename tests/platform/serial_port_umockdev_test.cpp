// SPDX-License-Identifier: MIT
// umockdev first: GLib's headers use names that Qt's keywords would take.
#include <umockdev.h>

#include "platform/linux/termios_serial_ports.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

using platform::SerialLineSettings;
using platform::SerialPort;

namespace {

// umockdev answers ioctls on its device nodes itself (a tty's TIOCEXCL would fail with
// ENOTTY); completing with -100 hands the call on to the pty behind the node.
gboolean passThrough(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer)
{
    umockdev_ioctl_client_complete(client, -100, 0);
    // TRUE tells umockdev that the ioctl has been dealt with, so it looks for no other handler.
    return TRUE;
}

// Gives each test a mock board in three layers: a USB device with its ids and serial number, its
// interface, and the tty ttyACM0 below that. The nesting of the paths makes each the parent of the
// next. Opening /dev/ttyACM0 then reaches a pseudo-terminal, so termios calls have a real line to
// work on.
class SerialPortTestbed : public ::testing::Test {
protected:
    void SetUp() override
    {
        testbed_ = umockdev_testbed_new();
        // Checked before anything is added, because without the wrapper's preloaded library the
        // /dev paths below would mean the real machine's devices.
        ASSERT_TRUE(umockdev_in_mock_environment()) << "run under umockdev-wrapper";
        GError* error = nullptr;
        // In these descriptions P is the sysfs path, N the device node, E a udev property and A a
        // sysfs attribute.
        ASSERT_TRUE(umockdev_testbed_add_from_string(
            testbed_,
            "P: /devices/usb1/1-1\n"
            "N: bus/usb/001/002\n"
            "E: SUBSYSTEM=usb\n"
            "E: DEVTYPE=usb_device\n"
            "A: idVendor=16c0\n"
            "A: idProduct=0483\n"
            "A: serial=4242421\n",
            &error))
            << (error ? error->message : "");
        ASSERT_TRUE(umockdev_testbed_add_from_string(testbed_,
                                                     "P: /devices/usb1/1-1/1-1:1.0\n"
                                                     "E: SUBSYSTEM=usb\n"
                                                     "E: DEVTYPE=usb_interface\n",
                                                     &error))
            << (error ? error->message : "");
        ASSERT_TRUE(umockdev_testbed_add_from_string(testbed_,
                                                     "P: /devices/usb1/1-1/1-1:1.0/tty/ttyACM0\n"
                                                     "N: ttyACM0\n"
                                                     "E: SUBSYSTEM=tty\n"
                                                     "E: DEVNAME=/dev/ttyACM0\n",
                                                     &error))
            << (error ? error->message : "");
        handler_ = umockdev_ioctl_base_new();
        // Connected before the handler is attached to the node, so that the first ioctl already
        // finds passThrough() in place.
        g_signal_connect(handler_, "handle-ioctl", G_CALLBACK(passThrough), nullptr);
        ASSERT_TRUE(umockdev_testbed_attach_ioctl(testbed_, "/dev/ttyACM0", handler_, &error))
            << (error ? error->message : "");
    }

    void TearDown() override
    {
        // Detached while testbed and handler both still exist; after that the fixture's references
        // are dropped.
        umockdev_testbed_detach_ioctl(testbed_, "/dev/ttyACM0", nullptr);
        g_object_unref(handler_);
        g_object_unref(testbed_);
    }

    UMockdevTestbed* testbed_ = nullptr;
    UMockdevIoctlBase* handler_ = nullptr;
};

} // namespace

TEST_F(SerialPortTestbed, BoardsTtyTakesTheBootloaderRequest)
{
    platform::linux_impl::TermiosSerialPorts ports;
    auto serial = ports.makePort("/dev/ttyACM0");
    // Read-only access is enough here, since the request consists of line settings and writes no
    // data.
    auto error = serial->open(SerialPort::Mode::ReadOnly);
    ASSERT_FALSE(error.has_value()) << error->description;
    SerialLineSettings settings;
    settings.inputSpeed = 134;
    settings.outputSpeed = 134;
    error = serial->applySettings(settings);
    ASSERT_FALSE(error.has_value()) << error->description;
    serial->close();

    // The tty keeps the line settings after the port is closed.
    const int fd = ::open("/dev/ttyACM0", O_RDONLY | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    termios t{};
    ASSERT_EQ(tcgetattr(fd, &t), 0);
    ::close(fd);
    // The request carries the plain number 134, while termios reports the constant B134.
    EXPECT_EQ(cfgetospeed(&t), B134);
    EXPECT_EQ(cfgetispeed(&t), B134);
    EXPECT_EQ(t.c_lflag & ICANON, 0u);
}

TEST_F(SerialPortTestbed, MissingBoardNodeGivesTheSystemsText)
{
    platform::linux_impl::TermiosSerialPorts ports;
    // The testbed has ttyACM0 and no ttyACM7. The name itself is acceptable, so the failure comes
    // from opening it and carries the text of ENOENT.
    auto serial = ports.makePort("/dev/ttyACM7");
    const auto error = serial->open(SerialPort::Mode::ReadWrite);
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->description, "No such file or directory");
}
