// SPDX-License-Identifier: MIT
#pragma once

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace support {

// umockdev redirects /sys and /dev but not udev's database under /run/udev, where
// libudev looks to tell whether udev has handled a device. This puts the calling thread
// into a mount namespace of its own with an empty /run, so a test can mark testbed
// devices as handled without touching the machine's database. Root gets the namespace
// directly; another user through a user namespace. Returns the reason when neither
// works.
inline std::string enterPrivateUdevDatabase()
{
    if (::unshare(CLONE_NEWNS) != 0) {
        const uid_t uid = ::getuid();
        const gid_t gid = ::getgid();
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
            return std::string("no mount namespace: ") + std::strerror(errno);
        std::ofstream("/proc/self/setgroups") << "deny";
        std::ofstream("/proc/self/uid_map") << "0 " << uid << " 1";
        std::ofstream("/proc/self/gid_map") << "0 " << gid << " 1";
    }
    // Private first, so that the new /run stays in this namespace.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0
        || ::mount("none", "/run", "tmpfs", 0, nullptr) != 0)
        return std::string("no private /run: ") + std::strerror(errno);
    if (::mkdir("/run/udev", 0755) != 0 || ::mkdir("/run/udev/data", 0755) != 0)
        return std::string("no /run/udev/data: ") + std::strerror(errno);
    return {};
}

// Marks a testbed device without a device number as handled by udev: libudev takes a
// device with an entry in the database as initialised.
inline void markUdevInitialised(const std::string& subsystem, const std::string& sysname)
{
    std::ofstream("/run/udev/data/+" + subsystem + ":" + sysname) << "I:1\n";
}

} // namespace support
