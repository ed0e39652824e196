// SPDX-License-Identifier: MIT
#include "platform/linux/hid_hidapi.h"

#include "platform/linux/hid_report_descriptor.h"

#include <fcntl.h>
#include <hidapi.h>
#include <linux/hid.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <cwchar>
#include <vector>

namespace platform::linux_impl {

namespace {

std::string narrow(const wchar_t* text)
{
    if (!text)
        return {};
    std::string result;
    std::mbstate_t state{};
    char buffer[MB_LEN_MAX];
    for (; *text; ++text) {
        const std::size_t length = std::wcrtomb(buffer, *text, &state);
        if (length == static_cast<std::size_t>(-1))
            result += '?';
        else
            result.append(buffer, length);
    }
    return result;
}

class HidapiDevice final : public HidDevice {
public:
    explicit HidapiDevice(std::string path) : path_(std::move(path)) {}
    ~HidapiDevice() override { close(); }

    bool open(std::string& error) override
    {
        if (device_)
            return true;
        errno = 0;
        device_ = hid_open_path(path_.c_str());
        if (!device_) {
            // hidapi keeps no error of a failed open in 0.13; the open(2) errno remains.
            error = errno ? std::strerror(errno) : "Could not open the HID device";
            return false;
        }
        return true;
    }

    bool writeOutputReport(const std::uint8_t* report, std::size_t length,
                           std::string& error) override
    {
        if (!device_) {
            error = std::strerror(EBADF);
            return false;
        }
        // hidapi's first byte is the report ID; the length counts it.
        buffer_.resize(length + 1);
        buffer_[0] = 0;
        std::memcpy(buffer_.data() + 1, report, length);
        const int written = hid_write(device_, buffer_.data(), buffer_.size());
        if (written < 0) {
            error = narrow(hid_error(device_));
            return false;
        }
        return true;
    }

    void close() override
    {
        if (device_) {
            hid_close(device_);
            device_ = nullptr;
        }
    }

    std::size_t outputReportLength() override
    {
        // hidapi 0.13 has no call for the report descriptor; the kernel shows it beside
        // the hidraw node, whose name ends the path that enumeration gave.
        const std::string name = path_.substr(path_.rfind('/') + 1);
        if (!name.starts_with("hidraw") || name.size() == 6 ||
            name.find_first_not_of("0123456789", 6) != std::string::npos)
            return 0;
        const std::string file = "/sys/class/hidraw/" + name + "/device/report_descriptor";
        const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return 0;
        std::uint8_t descriptor[HID_MAX_DESCRIPTOR_SIZE];
        std::size_t length = 0;
        while (length < sizeof descriptor) {
            const ssize_t got = ::read(fd, descriptor + length, sizeof descriptor - length);
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0) {
                // Part of a descriptor could declare a shorter report than the device's.
                ::close(fd);
                return 0;
            }
            if (got == 0)
                break;
            length += static_cast<std::size_t>(got);
        }
        ::close(fd);
        return linux_impl::outputReportLength(descriptor, length);
    }

private:
    std::string path_;
    hid_device* device_ = nullptr;
    std::vector<unsigned char> buffer_;
};

} // namespace

HidapiBus::HidapiBus() : initialised_(hid_init() == 0) {}

HidapiBus::~HidapiBus()
{
    if (initialised_)
        hid_exit();
}

HidBus::Lookup HidapiBus::findFirst(std::uint16_t vendorId, std::uint16_t productId)
{
    if (!initialised_ && hid_init() != 0)
        return {LookupStatus::SetupFailed, nullptr};
    initialised_ = true;
    // hidraw's enumeration gives no error apart from "nothing": an empty list is no match.
    hid_device_info* list = hid_enumerate(vendorId, productId);
    Lookup result;
    if (list && list->path)
        result = {LookupStatus::Found, std::make_unique<HidapiDevice>(list->path)};
    hid_free_enumeration(list);
    return result;
}

} // namespace platform::linux_impl
