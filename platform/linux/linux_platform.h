// SPDX-License-Identifier: MIT
#pragma once

#include "platform/linux/alsa_midi_client.h"
#include "platform/linux/hid_hidapi.h"
#include "platform/linux/keychain_account_key_store.h"
#include "platform/linux/linux_network_interfaces.h"
#include "platform/linux/qt_dispatch.h"
#include "platform/linux/std_console.h"
#include "platform/linux/syslog_log.h"
#include "platform/linux/system_clock.h"
#include "platform/linux/termios_serial_ports.h"
#include "platform/linux/udev_usb_registry.h"
#include "platform/platform.h"

namespace platform::linux_impl {

// Owns the real Linux services for the life of the process; made once in main(), after
// the QApplication.
class LinuxPlatform {
public:
    LinuxPlatform();
    LinuxPlatform(const LinuxPlatform&) = delete;
    LinuxPlatform& operator=(const LinuxPlatform&) = delete;

    // The reference points into this object and must not be used after the LinuxPlatform has been
    // destroyed.
    Platform& services() { return services_; }

private:
    SystemClock clock_;
    SyslogLog log_{"zumrel-firmware-loader"};
    StdConsole console_;
    QtDispatch dispatch_;
    UdevUsbRegistry usbRegistry_;
    LinuxNetworkInterfaces networkInterfaces_;
    TermiosSerialPorts serialPorts_;
    AlsaMidiSystem midi_;
    KeychainAccountKeyStore accountKeys_;
    // Its destructor calls hid_exit, so devices found through it must be gone before the platform
    // is destroyed.
    HidapiBus hid_;
    // Must stay the last member: it is made from those above, and members are constructed in
    // declaration order and destroyed in reverse.
    Platform services_;
};

} // namespace platform::linux_impl
