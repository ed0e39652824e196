// SPDX-License-Identifier: MIT
// Arbitrary bytes as a HID report descriptor, as a device's sysfs entry may give them.
// The reading must stay inside the bytes and give a length that a report can have.
#include "platform/linux/hid_report_descriptor.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::size_t length = platform::linux_impl::outputReportLength(data, size);
    // At most 2^32 bits however the items add up.
    if (length > (std::size_t{1} << 29))
        std::abort();
    return 0;
}
