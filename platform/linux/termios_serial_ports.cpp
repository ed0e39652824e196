// SPDX-License-Identifier: MIT
#include "platform/linux/termios_serial_ports.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace platform::linux_impl {

namespace {

// Opens serial ports as exclusive raw terminals and sets their line from the given settings.
// Making a port only stores its path; it must be opened before settings can be applied, and
// closing or destroying it gives the device back. The descriptor fd_ alone tells whether the port
// is open, and it is set only after every step of opening has succeeded. A failed system call
// comes back as the text of its errno, and nullopt means success.
SerialError systemError(int error)
{
    return SerialError{std::strerror(error)};
}

// termios takes its speeds as B constants, so a rate outside this table, such as 250000, gives
// nullopt and applySettings answers EINVAL. A rate of 0 ends there too, so B0, which means hang
// up, is never set.
std::optional<speed_t> speedConstant(std::uint32_t baud)
{
    switch (baud) {
    case 50: return B50;
    case 75: return B75;
    case 110: return B110;
    case 134: return B134;
    case 150: return B150;
    case 200: return B200;
    case 300: return B300;
    case 600: return B600;
    case 1200: return B1200;
    case 1800: return B1800;
    case 2400: return B2400;
    case 4800: return B4800;
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    case 230400: return B230400;
    case 460800: return B460800;
    case 921600: return B921600;
    default: return std::nullopt;
    }
}

// Only 8 reaches the default, because applySettings has already refused values outside 5 to 8.
tcflag_t sizeFlag(int dataBits)
{
    switch (dataBits) {
    case 5: return CS5;
    case 6: return CS6;
    case 7: return CS7;
    default: return CS8;
    }
}

class TermiosSerialPort final : public SerialPort {
public:
    explicit TermiosSerialPort(std::string path) : path_(std::move(path)) {}
    ~TermiosSerialPort() override { close(); }

    std::optional<SerialError> open(Mode mode) override
    {
        // Opening twice is refused, since overwriting fd_ would leak the first descriptor together
        // with its lock.
        if (fd_ >= 0)
            return systemError(EBUSY);
        if (auto refusal = unsafePortName(path_))
            return refusal;
        const int access = mode == Mode::ReadOnly ? O_RDONLY : O_RDWR;
        // O_NOCTTY keeps the tty from becoming the controlling terminal, O_NONBLOCK keeps open
        // from waiting for a carrier, and O_CLOEXEC keeps programs started later from inheriting
        // the port.
        const int fd = ::open(path_.c_str(), access | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            return systemError(errno);
        // The flock first: when another program holds it, the tty's exclusive mode has
        // not been touched, so the refusal leaves that program's port as it was. Closing
        // the descriptor releases the flock when TIOCEXCL then fails.
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::ioctl(fd, TIOCEXCL) != 0) {
            // Saved first because close may overwrite errno.
            const int error = errno;
            ::close(fd);
            return systemError(error);
        }
        fd_ = fd;
        return std::nullopt;
    }

    std::optional<SerialError> applySettings(const SerialLineSettings& settings) override
    {
        if (fd_ < 0)
            return systemError(EBADF);
        const auto inputSpeed = speedConstant(settings.inputSpeed);
        const auto outputSpeed = speedConstant(settings.outputSpeed);
        if (!inputSpeed || !outputSpeed || settings.dataBits < 5 || settings.dataBits > 8)
            return systemError(EINVAL);

        termios t{};
        if (::tcgetattr(fd_, &t) != 0)
            return systemError(errno);
        ::cfmakeraw(&t);
        t.c_cflag |= CLOCAL | CREAD;
        // Cleared before the settings are ORed in, because cfmakeraw leaves CS8 set and does not
        // touch the stop bit, odd parity or CRTSCTS of an earlier user. CS8 has both size bits
        // set, so CS7 ORed over it would still read as CS8.
        t.c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
        t.c_cflag |= sizeFlag(settings.dataBits);
        if (settings.parity != SerialLineSettings::Parity::None)
            t.c_cflag |= PARENB;
        if (settings.parity == SerialLineSettings::Parity::Odd)
            t.c_cflag |= PARODD;
        if (settings.stopBits == SerialLineSettings::StopBits::Two)
            t.c_cflag |= CSTOPB;
        if (settings.hardwareFlowControl)
            t.c_cflag |= CRTSCTS;
        // cfmakeraw clears only IXON of these three, so the others could remain from an earlier
        // user.
        t.c_iflag &= ~(IXON | IXOFF | IXANY);
        if (settings.softwareFlowControl)
            t.c_iflag |= IXON | IXOFF;
        // cfmakeraw has already cleared OPOST, so there is nothing to do when output processing is
        // off.
        if (settings.outputProcessing)
            t.c_oflag |= OPOST;
        t.c_cc[VMIN] = settings.minimumReadBytes;
        // VTIME counts tenths of a second, so a value of 5 means half a second.
        t.c_cc[VTIME] = settings.readTimeout;
        if (::cfsetispeed(&t, *inputSpeed) != 0 || ::cfsetospeed(&t, *outputSpeed) != 0)
            return systemError(errno);
        if (::tcsetattr(fd_, TCSANOW, &t) != 0)
            return systemError(errno);

        // tcsetattr succeeds when any part applied; the line must have taken all of it.
        termios applied{};
        if (::tcgetattr(fd_, &applied) != 0)
            return systemError(errno);
        const tcflag_t lineFlags = CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS | CLOCAL | CREAD;
        // Only the speeds and these line flags are compared. On a mismatch the port stays open
        // with whatever the driver accepted.
        if (::cfgetispeed(&applied) != *inputSpeed || ::cfgetospeed(&applied) != *outputSpeed
            || (applied.c_cflag & lineFlags) != (t.c_cflag & lineFlags))
            return systemError(EINVAL);
        return std::nullopt;
    }

    void close() override
    {
        // Makes a repeated close harmless, as when the destructor follows an explicit one.
        if (fd_ < 0)
            return;
        // Give the exclusive mode back explicitly: a pty keeps it while its master lives.
        ::ioctl(fd_, TIOCNXCL);
        ::close(fd_);
        fd_ = -1;
    }

    bool isOpen() const override { return fd_ >= 0; }
    const std::string& path() const override { return path_; }

private:
    std::string path_;
    int fd_ = -1;
};

} // namespace

std::unique_ptr<SerialPort> TermiosSerialPorts::makePort(std::string path)
{
    return std::make_unique<TermiosSerialPort>(std::move(path));
}

} // namespace platform::linux_impl
