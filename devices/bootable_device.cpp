// SPDX-License-Identifier: MIT
#include "devices/bootable_device.h"

#include <string_view>
#include <type_traits>

namespace {

// FNV-1a over the bytes of each value, in the order they are fed.
class Hasher {
public:
    // The seed is XORed into the starting state, so seed 0 starts from the unmodified FNV offset
    // basis and another seed gives another hash for the same record.
    explicit Hasher(std::size_t seed) : state_(0xcbf29ce484222325ull ^ seed) {}

    void bytes(const void* data, std::size_t size)
    {
        // Unsigned bytes XOR in as 0 to 255; a signed char above 127 would sign-extend and flip
        // the upper bits of the state too.
        const auto* p = static_cast<const unsigned char*>(data);
        for (std::size_t i = 0; i < size; ++i) {
            state_ ^= p[i];
            state_ *= 0x100000001b3ull;
        }
    }

    template <typename Integer>
        requires std::is_integral_v<Integer>
    void feed(Integer value)
    {
        // The value goes in with its own width and the machine's byte order, so changing a field's
        // integer type changes the hash.
        bytes(&value, sizeof value);
    }

    void feed(float value)
    {
        if (value == 0.0f)
            value = 0.0f; // -0.0 equals 0.0, so it must hash as 0.0
        bytes(&value, sizeof value);
    }

    void feed(const std::string& text)
    {
        // The length first, so that ("ab", "c") and ("a", "bc") feed different bytes.
        feed(static_cast<std::uint64_t>(text.size()));
        bytes(text.data(), text.size());
    }

    void feed(const QUuid& uuid)
    {
        // Fed member by member, 4 + 2 + 2 + 8 = 16 bytes.
        feed(uuid.data1);
        feed(uuid.data2);
        feed(uuid.data3);
        bytes(uuid.data4, sizeof uuid.data4);
    }

    template <typename T>
    void feed(const std::optional<T>& value)
    {
        // The marker byte keeps absent apart from zero: an absent 32-bit id feeds one byte, a
        // present 0 feeds five (1, 0, 0, 0, 0).
        if (!value) {
            feed(std::uint8_t{0});
            return;
        }
        feed(std::uint8_t{1});
        feed(*value);
    }

    std::size_t result() const { return static_cast<std::size_t>(state_); }

private:
    std::uint64_t state_;
};

} // namespace

std::size_t hashValue(const BootableDevice& device, std::size_t seed) noexcept
{
    Hasher h(seed);
    // A field added to the record needs a line here as well: equality picks it up by itself, while
    // records differing only in that field would otherwise all collide.
    h.feed(device.id);
    h.feed(device.midiRef);
    h.feed(device.deviceName);
    h.feed(device.isOffline);
    h.feed(device.portSerialNumber);
    h.feed(device.firmwareServerURL);
    h.feed(device.firmwareDir);
    h.feed(device.firmwareFile);
    h.feed(device.firmwareName);
    h.feed(device.firmwareVersion);
    h.feed(device.currentVersion);
    h.feed(device.mcu);
    h.feed(device.sequenceNumber);
    h.feed(device.setupDelay);
    h.feed(device.status);
    h.feed(device.USBVendorId);
    h.feed(device.USBProductId);
    h.feed(device.USBBCDDevice);
    h.feed(device.dlProgress);
    h.feed(device.ulProgress);
    return h.result();
}
