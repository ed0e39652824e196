// SPDX-License-Identifier: MIT
#pragma once

#include "platform/account_key_store.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/dispatch.h"
#include "platform/hid.h"
#include "platform/midi_client.h"
#include "platform/network_interfaces.h"
#include "platform/serial_port.h"
#include "platform/system_log.h"
#include "platform/usb_registry.h"

namespace platform {

// The services of the machine the app runs on, handed down from main() (the Linux set,
// platform/linux/linux_platform.h) or from a test (fakes). Each model takes the services
// it uses in its constructor; this aggregate only carries them there. The referenced
// objects outlive everything that is given them.
struct Platform {
    Clock& clock;
    SystemLog& log;
    Console& console;
    Dispatch& dispatch;
    UsbRegistry& usbRegistry;
    NetworkInterfaces& networkInterfaces;
    SerialPorts& serialPorts;
    MidiSystem& midi;
    AccountKeyStore& accountKeys;
    HidBus& hid;
};

} // namespace platform
