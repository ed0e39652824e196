// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace platform {

// One USB HID device found on the bus. Made by HidBus::findFirst, closed until open()
// succeeds; destroying it closes it.
//
// Not thread-safe: one device is used by one thread at a time (the caller hands it from
// thread to thread, never shares it). Errors come back as false plus the system's text
// of the failure (strerror form, e.g. "Connection timed out"); nothing is thrown.
class HidDevice {
public:
    virtual ~HidDevice() = default;

    // Opens the device for writing. Fails when it is gone or access is refused.
    virtual bool open(std::string& error) = 0;

    // Sends one output report with report ID 0; `report` is the report itself, without
    // a report ID byte. Blocks until the transfer has ended: on Linux hidraw waits up to
    // about 5 s in the kernel for a device that does not take it, then fails. A closed
    // or vanished device fails at once.
    virtual bool writeOutputReport(const std::uint8_t* report, std::size_t length,
                                   std::string& error) = 0;

    // Closes the device; a closed device stays closed. Never fails.
    virtual void close() = 0;

    // The length in bytes of the output report (report ID 0, without that byte) that the
    // device's HID report descriptor declares; 0 when the descriptor cannot be read (the
    // device is gone) or declares no such report. Reads the descriptor at each call;
    // works whether or not the device is open.
    virtual std::size_t outputReportLength() = 0;
};

// The USB HID devices of the machine.
//
// May be called from any thread, one call at a time. Ownership of a found device passes
// to the caller.
class HidBus {
public:
    enum class LookupStatus {
        Found,       // device holds the first match
        NotFound,    // the lookup ran and nothing matched
        SetupFailed, // the HID layer itself could not be set up
        QueryFailed, // the device list could not be read
    };

    struct Lookup {
        LookupStatus status = LookupStatus::NotFound;
        std::unique_ptr<HidDevice> device; // set only with Found, not yet open
    };

    virtual ~HidBus() = default;

    // Looks up the first HID device with these USB vendor and product ids, in the
    // system's device order. Does not open it.
    virtual Lookup findFirst(std::uint16_t vendorId, std::uint16_t productId) = 0;
};

} // namespace platform
