// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform::linux_impl {

// The length in bytes of the output report with report ID 0 that a HID report
// descriptor declares (the Output items' Report Size x Report Count bits, rounded up to
// whole bytes), without a report ID byte. 0 when it declares none, when all its reports
// carry report IDs, or when the descriptor is malformed (a cut item, a Pop without a
// Push, a report ID of 0). The bytes come from the device: any input is safe.
std::size_t outputReportLength(const std::uint8_t* descriptor, std::size_t length);

} // namespace platform::linux_impl
