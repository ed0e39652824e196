// SPDX-License-Identifier: MIT
#include "tests/fakes/fake_hid.h"

#include "tests/fakes/virtual_clock.h"

#include <algorithm>
#include <mutex>

namespace fakes {

// Simulates a HID bus in memory: endpoints are plugged in under vendor and product ids,
// findFirst() hands out a device for the first match, and that device passes output reports on to
// the endpoint. Bus and devices share one State through a shared_ptr, so a device may outlive the
// bus and then behaves as if unplugged. The methods of both lock the State's mutex. Scripted
// failures count down as they are used, and lookups, opens and reports are recorded for the tests.
struct FakeHidBus::State {
    struct Entry {
        // Not owned: an endpoint must stay alive while it is plugged in.
        HidEndpoint* endpoint;
        std::uint16_t vendorId;
        std::uint16_t productId;
        std::uint64_t plugId; // a fresh id for every plug-in, so a replug is a new device
    };

    // Recursive, so an endpoint may call back into the bus from takeReport(), which runs with the
    // lock held.
    mutable std::recursive_mutex mutex;
    bool alive = true;
    std::vector<Entry> entries;
    std::uint64_t nextPlugId = 1;
    LookupStatus failStatus = LookupStatus::NotFound;
    int failLookupsLeft = 0;
    int failOpensLeft = 0;
    std::string openError;
    bool keepBytes = true;
    VirtualClock* failedWriteClock = nullptr;
    double failedWriteCost = 0;
    int lookups = 0;
    int opens = 0;
    int openNow = 0;
    std::vector<Report> reports;

    // The pointer goes into entries, so it holds only under the lock and until the next plug or
    // unplug. Null means that this plug-in is over.
    const Entry* find(std::uint64_t plugId) const
    {
        for (const auto& entry : entries)
            if (entry.plugId == plugId)
                return &entry;
        return nullptr;
    }
};

namespace {

class FakeHidDevice final : public platform::HidDevice {
public:
    FakeHidDevice(std::shared_ptr<FakeHidBus::State> state, std::uint64_t plugId,
                  std::uint16_t vendorId, std::uint16_t productId)
        : state_(std::move(state)), plugId_(plugId), vendorId_(vendorId), productId_(productId)
    {
    }
    ~FakeHidDevice() override { close(); }

    bool open(std::string& error) override
    {
        std::lock_guard lock(state_->mutex);
        // A second open changes no count and uses up no scripted failure.
        if (opened_)
            return true;
        // Tested before the scripted failures, so opening a missing device does not use one up.
        if (!state_->alive || !state_->find(plugId_)) {
            error = "No such device";
            return false;
        }
        if (state_->failOpensLeft > 0) {
            --state_->failOpensLeft;
            error = state_->openError;
            return false;
        }
        opened_ = true;
        ++state_->opens;
        ++state_->openNow;
        return true;
    }

    bool writeOutputReport(const std::uint8_t* report, std::size_t length,
                           std::string& error) override
    {
        std::lock_guard lock(state_->mutex);
        if (!opened_) {
            error = "Bad file descriptor";
            return false;
        }
        // The length is kept even when the bytes are not. taken stays false unless the endpoint
        // accepts the report.
        FakeHidBus::Report record{vendorId_, productId_, {}, length, false};
        if (state_->keepBytes)
            record.bytes.assign(report, report + length);
        // Looked up by plug id: an endpoint plugged in as 1, removed and plugged in again becomes
        // 2, and a device found under 1 fails from then on.
        const auto* entry = state_->alive ? state_->find(plugId_) : nullptr;
        if (!entry) {
            // With a clock set, a write to a missing device also moves virtual time on by the set
            // cost.
            error = "No such device";
            if (state_->failedWriteClock)
                state_->failedWriteClock->advance(
                    VirtualClock::Duration(state_->failedWriteCost));
        }
        else
            record.taken = entry->endpoint->takeReport(report, length, error);
        // Read before the record is moved away. Refused and undeliverable reports are recorded
        // too, but a write on an unopened device is not.
        const bool taken = record.taken;
        state_->reports.push_back(std::move(record));
        return taken;
    }

    void close() override
    {
        std::lock_guard lock(state_->mutex);
        if (opened_) {
            opened_ = false;
            --state_->openNow;
        }
    }

    std::size_t outputReportLength() override
    {
        std::lock_guard lock(state_->mutex);
        const auto* entry = state_->alive ? state_->find(plugId_) : nullptr;
        return entry ? entry->endpoint->outputReportLength() : 0;
    }

private:
    std::shared_ptr<FakeHidBus::State> state_;
    std::uint64_t plugId_;
    std::uint16_t vendorId_;
    std::uint16_t productId_;
    bool opened_ = false;
};

} // namespace

FakeHidBus::FakeHidBus() : state_(std::make_shared<State>()) {}

FakeHidBus::~FakeHidBus()
{
    std::lock_guard lock(state_->mutex);
    state_->alive = false;
    state_->entries.clear();
    // A leftover device can still fail writes after this, and the clock may be gone by then.
    state_->failedWriteClock = nullptr;
}

void FakeHidBus::plug(HidEndpoint& endpoint, std::uint16_t vendorId, std::uint16_t productId)
{
    std::lock_guard lock(state_->mutex);
    // Plugging in an endpoint that is already there only changes its ids. The plug id stays, so
    // open devices keep working.
    for (auto& entry : state_->entries) {
        if (entry.endpoint == &endpoint) {
            entry.vendorId = vendorId;
            entry.productId = productId;
            return;
        }
    }
    state_->entries.push_back({&endpoint, vendorId, productId, state_->nextPlugId++});
}

void FakeHidBus::unplug(HidEndpoint& endpoint)
{
    std::lock_guard lock(state_->mutex);
    std::erase_if(state_->entries, [&](const State::Entry& e) { return e.endpoint == &endpoint; });
}

bool FakeHidBus::isPlugged(const HidEndpoint& endpoint) const
{
    std::lock_guard lock(state_->mutex);
    return std::any_of(state_->entries.begin(), state_->entries.end(),
                       [&](const State::Entry& e) { return e.endpoint == &endpoint; });
}

// Replaces whatever was left of an earlier script. With a count of 2, the next two lookups return
// the status even if a match is plugged in, and the third searches again.
void FakeHidBus::failLookups(LookupStatus status, int count)
{
    std::lock_guard lock(state_->mutex);
    state_->failStatus = status;
    state_->failLookupsLeft = count;
}

void FakeHidBus::failOpens(int count, std::string error)
{
    std::lock_guard lock(state_->mutex);
    state_->failOpensLeft = count;
    state_->openError = std::move(error);
}

void FakeHidBus::setFailedWriteCost(VirtualClock* clock, double seconds)
{
    std::lock_guard lock(state_->mutex);
    state_->failedWriteClock = clock;
    state_->failedWriteCost = seconds;
}

void FakeHidBus::recordReportBytes(bool keep)
{
    std::lock_guard lock(state_->mutex);
    state_->keepBytes = keep;
}

platform::HidBus::Lookup FakeHidBus::findFirst(std::uint16_t vendorId, std::uint16_t productId)
{
    std::lock_guard lock(state_->mutex);
    ++state_->lookups;
    if (state_->failLookupsLeft > 0) {
        --state_->failLookupsLeft;
        return {state_->failStatus, nullptr};
    }
    // Entries keep their plug-in order, so of two boards with equal ids the one plugged in earlier
    // is found.
    for (const auto& entry : state_->entries) {
        if (entry.vendorId == vendorId && entry.productId == productId)
            return {LookupStatus::Found,
                    std::make_unique<FakeHidDevice>(state_, entry.plugId, vendorId, productId)};
    }
    return {LookupStatus::NotFound, nullptr};
}

int FakeHidBus::lookupCount() const
{
    std::lock_guard lock(state_->mutex);
    return state_->lookups;
}

int FakeHidBus::openCount() const
{
    std::lock_guard lock(state_->mutex);
    return state_->opens;
}

int FakeHidBus::openDevices() const
{
    std::lock_guard lock(state_->mutex);
    return state_->openNow;
}

std::vector<FakeHidBus::Report> FakeHidBus::reports() const
{
    std::lock_guard lock(state_->mutex);
    return state_->reports;
}

// Leaves openNow alone, since devices may still be open and will lower it when they close. Pending
// scripted failures also stay.
void FakeHidBus::clearRecords()
{
    std::lock_guard lock(state_->mutex);
    state_->lookups = 0;
    state_->opens = 0;
    state_->reports.clear();
}

} // namespace fakes
