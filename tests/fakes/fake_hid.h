// SPDX-License-Identifier: MIT
#pragma once

#include "platform/hid.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace fakes {

class VirtualClock;

// What sits behind a fake HID device: the HID side of a simulated board
// (tests/sim/halfkay_board.h is one).
class HidEndpoint {
public:
    virtual ~HidEndpoint() = default;

    // One output report (without its report ID byte) sent to the device; true when
    // taken, else false and the error text the real layer would give. Called on the
    // sender's thread with the bus locked, so the endpoint may plug or unplug itself
    // from inside (the bus lock is recursive).
    virtual bool takeReport(const std::uint8_t* report, std::size_t length,
                            std::string& error) = 0;

    // The output report length that its HID report descriptor declares, 0 when the
    // descriptor cannot be read. Called with the bus locked.
    virtual std::size_t outputReportLength() const = 0;
};

// A HID bus for tests. Endpoints are plugged in under a vendor and product id and are
// found in the order they were plugged. Every report written through a device made by
// this bus is recorded with its bytes, taken or not.
//
// Usage:
//     fakes::FakeHidBus bus;
//     sim::HalfkayBoard board(bus, "TEENSY40", &clock);   // plugs itself in on demand
//     board.enterBootloader();
//     ... run the code under test with `bus` as its platform::HidBus ...
//     bus.reports();                                       // what was sent
//
// Devices keep working (they fail as unplugged) after the bus object is gone, so code
// with long-lived device references cannot touch freed memory. Thread-safe.
class FakeHidBus final : public platform::HidBus {
public:
    struct Report {
        std::uint16_t vendorId = 0;
        std::uint16_t productId = 0;
        std::vector<std::uint8_t> bytes; // empty while recordReportBytes(false)
        std::size_t length = 0;
        bool taken = false;
    };

    FakeHidBus();
    ~FakeHidBus() override;
    FakeHidBus(const FakeHidBus&) = delete;
    FakeHidBus& operator=(const FakeHidBus&) = delete;

    // Plugs an endpoint in after those already present; plugging a plugged one again
    // only changes its ids. The endpoint must unplug itself before it is destroyed.
    void plug(HidEndpoint& endpoint, std::uint16_t vendorId, std::uint16_t productId);
    // Unplugs it; devices opened on it fail from now on with "No such device".
    void unplug(HidEndpoint& endpoint);
    bool isPlugged(const HidEndpoint& endpoint) const;

    // The next `count` lookups fail with this status (SetupFailed or QueryFailed).
    void failLookups(LookupStatus status, int count);
    // The next `count` opens of a found device fail with this error text.
    void failOpens(int count, std::string error = "Permission denied");
    // A write to a device that is gone fails at once on hidraw; with a virtual clock
    // each such write may cost this much virtual time, so a sender's time-out passes.
    void setFailedWriteCost(VirtualClock* clock, double seconds);
    // Large runs (benchmarks) may switch off keeping the report bytes.
    void recordReportBytes(bool keep);

    Lookup findFirst(std::uint16_t vendorId, std::uint16_t productId) override;

    int lookupCount() const;
    int openCount() const;      // successful opens
    int openDevices() const;    // devices open right now
    std::vector<Report> reports() const;
    void clearRecords();

    struct State; // shared with the devices this bus made

private:
    std::shared_ptr<State> state_;
};

} // namespace fakes
