// SPDX-License-Identifier: MIT
// The termios serial ports against a real pseudo-terminal.
#include "platform/linux/termios_serial_ports.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <pty.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

using platform::SerialLineSettings;
using platform::SerialPort;

namespace {

// Runs the termios serial ports against a fresh pseudo-terminal for each test. The port opens the
// slave by its path, while the fixture keeps its own descriptor of the same slave. Line settings
// and exclusive mode belong to the tty and not to a descriptor, so what the port changes through
// its own can be read back through the fixture's. The tests follow a port from opening through
// settings to closing, and check the error text when a step is refused.
class Pty : public ::testing::Test {
protected:
    void SetUp() override
    {
        // openpty() writes the slave's path here without being told the array's size, so the array
        // has to be long enough for it.
        char name[128] = {};
        ASSERT_EQ(openpty(&master_, &slave_, name, nullptr, nullptr), 0) << std::strerror(errno);
        path_ = name;
        // Start from cooked settings at another speed, so every change is seen.
        termios t{};
        ASSERT_EQ(tcgetattr(slave_, &t), 0);
        t.c_lflag |= ICANON | ECHO | ISIG;
        t.c_oflag |= OPOST;
        cfsetispeed(&t, B9600);
        cfsetospeed(&t, B9600);
        ASSERT_EQ(tcsetattr(slave_, TCSANOW, &t), 0);
    }

    void TearDown() override
    {
        ::close(slave_);
        ::close(master_);
    }

    termios lineSettings() const
    {
        termios t{};
        EXPECT_EQ(tcgetattr(slave_, &t), 0);
        return t;
    }

    // Asks the tty for the flag that TIOCEXCL sets, through the fixture's descriptor, so it works
    // whether or not a port is open.
    bool exclusive() const
    {
        int state = 0;
        EXPECT_EQ(ioctl(slave_, TIOCGEXCL, &state), 0);
        return state != 0;
    }

    std::unique_ptr<SerialPort> port(const std::string& path)
    {
        return ports_.makePort(path);
    }

    // Sets the two speeds and leaves the rest at the defaults, which the first test shows to be
    // raw mode with 8 data bits, no parity and one stop bit.
    static SerialLineSettings halfkayRequest()
    {
        SerialLineSettings s;
        s.inputSpeed = 134;
        s.outputSpeed = 134;
        return s;
    }

    platform::linux_impl::TermiosSerialPorts ports_;
    // Stays -1 if openpty() fails. TearDown() runs even then, and closing -1 touches no other
    // descriptor.
    int master_ = -1;
    int slave_ = -1;
    std::string path_;
};

// Version 3 of the call returns the capabilities as two 32-bit words. CAP_SYS_ADMIN is number 21,
// so it is bit 21 of word 0. A failed call counts as not having it.
bool hasCapSysAdmin()
{
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2] = {};
    if (syscall(SYS_capget, &header, data) != 0)
        return false;
    return (data[CAP_SYS_ADMIN / 32].effective & (1u << (CAP_SYS_ADMIN % 32))) != 0;
}

// Drops CAP_SYS_ADMIN, which lets an opener past a tty's exclusive mode.
bool dropCapSysAdmin()
{
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2] = {};
    if (syscall(SYS_capget, &header, data) != 0)
        return false;
    // Both sets are cleared, because the kernel refuses an effective capability that is not also
    // permitted.
    data[CAP_SYS_ADMIN / 32].effective &= ~(1u << (CAP_SYS_ADMIN % 32));
    data[CAP_SYS_ADMIN / 32].permitted &= ~(1u << (CAP_SYS_ADMIN % 32));
    return syscall(SYS_capset, &header, data) == 0;
}

} // namespace

TEST_F(Pty, ReadWriteAndReadOnlyPortsTake134BaudRaw)
{
    // Changing line settings needs no write access, so a read-only port must reach the same
    // result.
    for (const auto mode : {SerialPort::Mode::ReadWrite, SerialPort::Mode::ReadOnly}) {
        auto serial = port(path_);
        ASSERT_EQ(serial->open(mode), std::nullopt);
        EXPECT_TRUE(serial->isOpen());
        const auto error = serial->applySettings(halfkayRequest());
        // The text after << is evaluated only when the check fails, so an empty error is not
        // dereferenced.
        EXPECT_FALSE(error.has_value()) << error->description;

        const termios t = lineSettings();
        EXPECT_EQ(cfgetispeed(&t), B134);
        EXPECT_EQ(cfgetospeed(&t), B134);
        EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ECHONL | ISIG | IEXTEN), 0u);
        EXPECT_EQ(t.c_oflag & OPOST, 0u);
        EXPECT_EQ(t.c_iflag & (IXON | IXOFF | IXANY | ICRNL), 0u);
        EXPECT_EQ(t.c_cflag & (CSIZE | PARENB | CSTOPB | CRTSCTS), tcflag_t{CS8});
        EXPECT_EQ(t.c_cflag & (CLOCAL | CREAD), tcflag_t{CLOCAL | CREAD});
        // A read waits for at least one byte and has no timer.
        EXPECT_EQ(t.c_cc[VMIN], 1);
        EXPECT_EQ(t.c_cc[VTIME], 0);

        serial->close();
        EXPECT_FALSE(serial->isOpen());
    }
}

TEST_F(Pty, OtherLineSettingsReachTheLineAndOnesItCannotTakeAreRefused)
{
    SerialLineSettings s;
    s.inputSpeed = 115200;
    s.outputSpeed = 115200;
    s.stopBits = SerialLineSettings::StopBits::Two;
    s.softwareFlowControl = true;
    s.outputProcessing = true;
    // These two become VMIN and VTIME unchanged. VTIME counts tenths of a second, so 0 and 5 let a
    // read return empty after half a second.
    s.minimumReadBytes = 0;
    s.readTimeout = 5;
    auto serial = port(path_);
    ASSERT_EQ(serial->open(SerialPort::Mode::ReadWrite), std::nullopt);
    const auto error = serial->applySettings(s);
    ASSERT_FALSE(error.has_value()) << error->description;
    const termios t = lineSettings();
    EXPECT_EQ(cfgetospeed(&t), B115200);
    EXPECT_EQ(t.c_cflag & (CSIZE | PARENB | CSTOPB), tcflag_t{CS8 | CSTOPB});
    EXPECT_EQ(t.c_iflag & (IXON | IXOFF), tcflag_t{IXON | IXOFF});
    EXPECT_NE(t.c_oflag & OPOST, 0u);
    EXPECT_EQ(t.c_cc[VMIN], 0);
    EXPECT_EQ(t.c_cc[VTIME], 5);

    // A pty keeps 8 data bits without parity whatever it is asked: tcsetattr reports
    // success, the read-back finds the difference.
    s.dataBits = 7;
    s.parity = SerialLineSettings::Parity::Odd;
    const auto refused = serial->applySettings(s);
    ASSERT_TRUE(refused.has_value());
    EXPECT_EQ(refused->description, "Invalid argument");
}

TEST_F(Pty, OpenPortHoldsTheExclusiveModeUntilItIsClosed)
{
    {
        auto serial = port(path_);
        ASSERT_EQ(serial->open(SerialPort::Mode::ReadWrite), std::nullopt);
        EXPECT_TRUE(exclusive());

        // A second opener of this process fails on the port's lock, with the system's text.
        auto second = port(path_);
        const auto refused = second->open(SerialPort::Mode::ReadOnly);
        ASSERT_TRUE(refused.has_value());
        // The failing step depends on privilege. With CAP_SYS_ADMIN the open gets past exclusive
        // mode and stops at the lock with EWOULDBLOCK; without it the open itself fails with
        // EBUSY.
        EXPECT_EQ(refused->description,
                  std::strerror(hasCapSysAdmin() ? EWOULDBLOCK : EBUSY));
        EXPECT_FALSE(second->isOpen());

        // Another program without CAP_SYS_ADMIN is refused by the tty itself.
        int pipeFds[2];
        ASSERT_EQ(pipe(pipeFds), 0);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(pipeFds[0]);
            // The value 2 means that the capability could not be dropped and 0 that the open went
            // through. Neither equals EBUSY, so both fail the check in the parent.
            int result = 2;
            if (dropCapSysAdmin()) {
                // O_NOCTTY keeps the tty from becoming the child's controlling terminal, and
                // O_NONBLOCK keeps the open from waiting for a carrier.
                const int fd = ::open(path_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
                result = fd < 0 ? errno : 0;
            }
            (void)!write(pipeFds[1], &result, sizeof result);
            // Leaves without running exit handlers or flushing the stdio buffers copied from the
            // parent, which would otherwise be written twice.
            _exit(0);
        }
        ::close(pipeFds[1]);
        // The parent has closed its writing end, so if the child dies early the read returns 0
        // instead of hanging, and -1 remains.
        int childErrno = -1;
        EXPECT_EQ(read(pipeFds[0], &childErrno, sizeof childErrno),
                  static_cast<ssize_t>(sizeof childErrno));
        ::close(pipeFds[0]);
        waitpid(child, nullptr, 0);
        EXPECT_EQ(childErrno, EBUSY) << std::strerror(childErrno);
    } // destroying the open port closes it

    // The fixture still has the slave open, so the flag cannot vanish with the tty's last close.
    // The port has to clear it.
    EXPECT_FALSE(exclusive());
    auto again = port(path_);
    EXPECT_EQ(again->open(SerialPort::Mode::ReadWrite), std::nullopt);
}

TEST_F(Pty, OpenRefusedByAnotherProgramsLockLeavesTheTtyShared)
{
    // Another serial program holds the port's flock, not its exclusive mode.
    ASSERT_EQ(flock(slave_, LOCK_EX | LOCK_NB), 0) << std::strerror(errno);
    // A flock belongs to the open file description. The port opens the path anew and so conflicts
    // with slave_, although both are in this process.
    auto serial = port(path_);
    const auto refused = serial->open(SerialPort::Mode::ReadOnly);
    ASSERT_TRUE(refused.has_value());
    EXPECT_EQ(refused->description, std::strerror(EWOULDBLOCK));
    EXPECT_FALSE(serial->isOpen());
    // A refused open must not leave exclusive mode behind, or the program holding the lock would
    // find the tty closed to further openers.
    EXPECT_FALSE(exclusive());
    ASSERT_EQ(flock(slave_, LOCK_UN), 0);
}

TEST_F(Pty, FailuresCarryTheSystemsDescription)
{
    // An array and not a pointer to a literal, because mkstemp() replaces the X characters in
    // place.
    char plainFile[] = "/tmp/zumrel-serial-XXXXXX";
    const int fd = mkstemp(plainFile);
    ASSERT_GE(fd, 0);
    ::close(fd);

    struct Case {
        std::string path;
        std::string description;
    };
    // Taken from the name check itself, so the cases below compare with its text without repeating
    // it.
    const std::string refusal = platform::unsafePortName("..")->description;
    // The first path is well formed but missing, and the second opens but is no terminal. The
    // others must fail on their names. With path_ as /dev/pts/3, substr(5) gives /dev/../pts/3.
    // The last has an explicit length of 20, so the null character and the /x behind it stay in
    // the string.
    const std::vector<Case> cases = {
        {"/dev/cu.usbmodem-no-such-board1", "No such file or directory"},
        {plainFile, "Inappropriate ioctl for device"},
        {"/dev/cu.usbmodem../.." + path_ + "1", refusal},
        {"/dev/cu.usbmodem/../tmp/x1", refusal},
        {"/dev/cu.usbmodema/b1", refusal},
        {"/dev/../" + path_.substr(5), refusal},
        {std::string("/dev/cu.usbmodem1\0/x", 20), refusal},
    };
    for (const auto& c : cases) {
        auto serial = port(c.path);
        const auto error = serial->open(SerialPort::Mode::ReadWrite);
        ASSERT_TRUE(error.has_value()) << c.path;
        EXPECT_EQ(error->description, c.description) << c.path;
        EXPECT_FALSE(serial->isOpen());
    }
    ::unlink(plainFile);

    auto serial = port(path_);
    // Applying settings before open() is an error with the text of EBADF, not a crash or a silent
    // success.
    EXPECT_EQ(serial->applySettings(halfkayRequest())->description, "Bad file descriptor");
    ASSERT_EQ(serial->open(SerialPort::Mode::ReadWrite), std::nullopt);
    SerialLineSettings odd;
    // 12345 is not a rate that termios has a constant for, so the request is refused.
    odd.outputSpeed = 12345;
    EXPECT_EQ(serial->applySettings(odd)->description, "Invalid argument");
    const termios untouched = lineSettings();
    // The refused request left the line alone: this is still the speed from SetUp().
    EXPECT_EQ(cfgetospeed(&untouched), B9600);
}
