// SPDX-License-Identifier: MIT
// HalfKay device access and block programming: the lookup, open and close of the
// bootloader's HID device, the timed report write, and the programming worker.
#include "loader/loader.h"
#include "loader/loader_internal.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <string>

namespace loader {

// Finds, opens, writes to and closes one bootloader device, and sends the firmware image to it
// block by block. openHalfkayDevice sets iokit_teensy_reference, writeHidReport sends through it,
// and closeHalfkayDevice clears it before another lookup and at the end of a run. programFirmware
// reads codeSize, blockSize and the image and mask, which selectMcu and read_intel_hex must have
// filled before it starts. A run ends in finishRun, which clears workerRunning and so lets
// setParameters begin again.
DeviceRef iokit_teensy_reference;
// Set by each lookup that gets past the status switch, even if the open then fails, so it can hold
// a device while iokit_teensy_reference is null.
DeviceRef openedDevice;
std::atomic<bool> workerRunning{false};
std::mutex runStateLock;

namespace {
// The longest report of the table: a 1024-byte block behind a 64-byte header.
constexpr std::int32_t MAX_REPORT_SIZE = 1024 + 64;

std::mutex contextsLock;
std::condition_variable contextsGone;
// Counts from construction to destruction, so a run that is queued but not yet executing is
// included.
int liveContexts = 0;
} // namespace

RunContext::RunContext()
{
    std::lock_guard lock(contextsLock);
    ++liveContexts;
}

RunContext::~RunContext()
{
    std::lock_guard lock(contextsLock);
    if (--liveContexts == 0)
        contextsGone.notify_all();
}

// Clearing the flag and writing the status are one step under runStateLock. setParameters tests
// the flag and writes its first status under the same lock, so the old run's status cannot land on
// top of a new run's.
void finishRun(LoadStatus finalStatus)
{
    std::lock_guard lock(runStateLock);
    workerRunning.store(false, std::memory_order_release);
    setLoadStatus(finalStatus);
}

DeviceRef openHidDevice(std::uint32_t vendorId, std::uint32_t productId)
{
    auto lookup = hidBus().findFirst(static_cast<std::uint16_t>(vendorId),
                                     static_cast<std::uint16_t>(productId));
    switch (lookup.status) {
    case platform::HidBus::LookupStatus::SetupFailed:
        logLine(">>> ZUMREL : Could not create USB devices dictionary => Abort");
        return nullptr;
    case platform::HidBus::LookupStatus::QueryFailed:
        logLine("> ZUMREL : Open device attempt => No device detected in halfkay mode");
        return nullptr;
    case platform::HidBus::LookupStatus::NotFound:
    case platform::HidBus::LookupStatus::Found:
        break;
    }
    // NotFound and Found both come here; the null test below decides between them.
    openedDevice = std::move(lookup.device);
    if (!openedDevice)
        return nullptr;
    std::string error;
    if (openedDevice->open(error)) {
        logLine("> ZUMREL : Device Open successfull!");
        return openedDevice;
    }
    logLine(">>> ZUMREL : Device Open failed => Abort!");
    // Without it a board that may not be opened (no udev rules: EACCES) looks like none.
    logLine(">>> ZUMREL : Device Open error => %s", error.c_str());
    return nullptr;
}

std::int32_t openHalfkayDevice()
{
    // The old device is let go before the next lookup. Each call then pauses 2.0, and
    // setParameters adds 0.5 per failed attempt, so its ten attempts take at least 25.0 in pauses.
    closeHalfkayDevice();
    pause(2.0);
    logLine("> ZUMREL : Fetching the First Teensy in Halfkay mode : VID:0x16C0 / PID:0x0478");
    iokit_teensy_reference = openHidDevice(PJRC_VENDOR_ID, HALFKAY_PRODUCT_ID);
    if (iokit_teensy_reference) {
        logLine("> ZUMREL : Teensy reference found!");
        return 1;
    }
    logLine("> ZUMREL : Teensy reference not set yet");
    return 0;
}

void closeHalfkayDevice()
{
    if (!iokit_teensy_reference)
        return;
    // After resetHalfkayDevice openedDevice is already null, so the two differ and the device is
    // not closed a second time.
    if (openedDevice == iokit_teensy_reference) {
        openedDevice->close();
        openedDevice.reset();
    }
    iokit_teensy_reference.reset();
    logLine("> ZUMREL : Teensy closed");
}

// Retries a failed write until the timeout has passed. The clock is checked before each attempt,
// so a timeout of zero sends nothing, and a write already under way is not cut short.
bool writeHidReport(const std::uint8_t* buffer, std::int32_t length, double timeout)
{
    if (!iokit_teensy_reference) {
        consoleOut(">>> iokit_teensy_reference lost!\n");
        return false;
    }
    const double start = now();
    std::string error;
    for (;;) {
        if (!(now() - timeout < start)) {
            consoleOut(">>> Timeout error!\n");
            return false;
        }
        if (iokit_teensy_reference->writeOutputReport(buffer, static_cast<std::size_t>(length),
                                                      error))
            break;
    }
    pause(0.010);
    return true;
}

bool sendBootCommand(std::uint8_t* buffer, std::int32_t length)
{
    logLine("> ZUMREL : Send BOOT Snippet to device....");
    // Clears the block data left in the buffer, so it must come before the three 0xFF bytes. The
    // length must be at least 3.
    std::memset(buffer, 0, static_cast<std::size_t>(length));
    buffer[0] = 0xFF;
    buffer[1] = 0xFF;
    buffer[2] = 0xFF;
    return writeHidReport(buffer, length, 0.5);
}

bool isBlockBlank(std::int32_t address, std::int32_t length)
{
    if (address < 0 || static_cast<std::uint32_t>(address) >= IMAGE_SIZE || length <= 0)
        return true;
    // The sum is taken in 64 bits so that it cannot overflow, then cut to the image's end.
    const auto end = static_cast<std::uint32_t>(std::min<std::uint64_t>(
        static_cast<std::uint64_t>(address) + static_cast<std::uint64_t>(length), IMAGE_SIZE));
    // A byte the file gives as 0xFF counts as blank, just like one it does not give.
    for (std::uint32_t i = static_cast<std::uint32_t>(address); i < end; ++i)
        if (firmwareMask[i] == 1 && firmwareImage[i] != 0xFF)
            return false;
    return true;
}

void copyImageBytes(std::int32_t address, std::int32_t length, std::uint8_t* destination)
{
    // A range that passes the limit is filled whole with 0xFF, not just its tail. The table's
    // highest block, 0xFBFC00 + 1024 = 0xFC0000, stays below it.
    if (address < 0 || length < 0 ||
        static_cast<std::int64_t>(address) + length > 0xFFFFFF) {
        if (length > 0)
            std::memset(destination, 0xFF, static_cast<std::size_t>(length));
        return;
    }
    for (std::int32_t i = 0; i < length; ++i) {
        const auto at = static_cast<std::uint32_t>(address + i);
        destination[i] = firmwareMask[at] == 1 ? firmwareImage[at] : 0xFF;
    }
}

namespace {

// Does no range check: the caller must have shown that the whole block lies inside the mask.
bool maskHasAny(std::uint32_t address, std::uint32_t length)
{
    for (std::uint32_t i = 0; i < length; ++i)
        if (firmwareMask[address + i] == 1)
            return true;
    return false;
}

void setUploadError(RunContext& context)
{
    std::lock_guard lock(context.uploadLock);
    context.uploadError = true;
}

bool uploadFailed(RunContext& context)
{
    std::lock_guard lock(context.uploadLock);
    return context.uploadError;
}

} // namespace

void programFirmware(RunContext& context)
{
    std::uint8_t report[MAX_REPORT_SIZE];
    // No row of the table asks for more; a larger size would overrun the buffer.
    const std::int32_t writeSize = std::min(context.writeSize, MAX_REPORT_SIZE);

    // A failure's status is written only after the device is closed: a main thread that
    // sees 10 or 11 may start the next run or a reset at once.
    LoadStatus failure = LOAD_STATUS_ERROR_WRITE;

    for (std::int32_t address = 0; address < codeSize; address += blockSize) {
        // Block 0 is sent even when blank; later blocks go out only if they hold a byte other than
        // 0xFF.
        if (address != 0) {
            const std::int64_t last = static_cast<std::int64_t>(address) + blockSize - 1;
            // The range tests must stay ahead of maskHasAny, which would otherwise read past the
            // mask.
            if (last >= static_cast<std::int64_t>(IMAGE_SIZE) ||
                static_cast<std::uint32_t>(address) >= IMAGE_SIZE ||
                !maskHasAny(static_cast<std::uint32_t>(address),
                            static_cast<std::uint32_t>(blockSize)) ||
                isBlockBlank(address, blockSize))
                continue;
        }

        const auto at = static_cast<std::uint32_t>(address);
        // Two address bytes, low first: block 0x1280 of an atmega32u4 gives 80 12, then 128 data
        // bytes, 130 in all.
        if (codeSize < 0x10000 && blockSize <= 256) {
            report[0] = static_cast<std::uint8_t>(at & 0xFF);
            report[1] = static_cast<std::uint8_t>((at >> 8) & 0xFF);
            copyImageBytes(address, blockSize, report + 2);
        } else if (blockSize == 512 || blockSize == 1024) {
            // Three address bytes, low first, then zeros up to offset 64: block 0x012400 gives 00
            // 24 01.
            report[0] = static_cast<std::uint8_t>(at & 0xFF);
            report[1] = static_cast<std::uint8_t>((at >> 8) & 0xFF);
            report[2] = static_cast<std::uint8_t>((at >> 16) & 0xFF);
            std::memset(report + 3, 0, 61);
            copyImageBytes(address, blockSize, report + 64);
        } else if (blockSize == 256) {
            // Reached with 256-byte blocks when the code size is 0x10000 or more. The address's
            // low byte is always zero here and is left out: 0x012300 gives 23 01.
            report[0] = static_cast<std::uint8_t>((at >> 8) & 0xFF);
            report[1] = static_cast<std::uint8_t>((at >> 16) & 0xFF);
            copyImageBytes(address, blockSize, report + 2);
        } else {
            failure = LOAD_STATUS_ERROR_FILE_FORMAT;
            setUploadError(context);
            logLine(">>> ZUMREL : Error -> Unkown code/block size => Status = "
                    "LOAD_STATUS_ERROR_FILE_FORMAT");
            break;
        }

        // The first block gets the longer timeout because the bootloader erases the flash on it.
        if (!writeHidReport(report, writeSize, address == 0 ? 5.0 : 2.0)) {
            logLine(">>> ZUMREL : Error writing to Teensy\n");
            failure = LOAD_STATUS_ERROR_WRITE;
            setUploadError(context);
            break;
        }
    }

    const bool failed = uploadFailed(context);
    if (!failed) {
        postToMain([] {
            setLoadStatus(LOAD_STATUS_REBOOTING);
            logLine("> ZUMREL : Programming sucessful : Rebooting....");
        });
        pause(1.0);
        sendBootCommand(report, writeSize);
    }

    // Must come before either finishRun, since a new run may open the device once workerRunning is
    // false.
    closeHalfkayDevice();

    if (!failed) {
        logLine("> ZUMREL : Reboot successful!");
        // The busy flag is cleared on the main thread with the 7, not here: a run started
        // before this task would otherwise have its status overwritten by it.
        postToMain([] {
            finishRun(LOAD_STATUS_SUCCESS);
            logLine("> ZUMREL : Status = LOAD_STATUS_SUCCESS!");
        });
    } else {
        finishRun(failure);
    }
}

// Returns at once if no context is alive. A thread that itself keeps a RunContext alive must not
// call this, as it would wait forever. The posted final status holds no context, so it may still
// be pending on return.
void waitUntilNoRunContext()
{
    std::unique_lock lock(contextsLock);
    contextsGone.wait(lock, [] { return liveContexts == 0; });
}

} // namespace loader
