// SPDX-License-Identifier: MIT
#pragma once

#include <libudev.h>
#include <memory>

namespace platform::linux_impl {

// Owning handles for libudev objects: nothing is left referenced on any path.
struct UdevUnref {
    void operator()(udev* u) const { udev_unref(u); }
    void operator()(udev_enumerate* e) const { udev_enumerate_unref(e); }
    void operator()(udev_device* d) const { udev_device_unref(d); }
};
using UdevHandle = std::unique_ptr<udev, UdevUnref>;
using UdevEnumerateHandle = std::unique_ptr<udev_enumerate, UdevUnref>;
using UdevDeviceHandle = std::unique_ptr<udev_device, UdevUnref>;

} // namespace platform::linux_impl
