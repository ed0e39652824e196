// SPDX-License-Identifier: MIT
// The loader entry: start of a programming run, the load status, and the reset of a
// board left waiting in the bootloader.
#include "loader/loader.h"

#include "loader/loader_internal.h"

#include <cstring>

namespace {

std::atomic<LoadStatus> loadStatus{LOAD_STATUS_IDLE};

constexpr std::size_t PATH_BUFFER_SIZE = 255;
char pathBuffer[PATH_BUFFER_SIZE];

constexpr std::size_t URL_PREFIX_LENGTH = 7; // "file://"
constexpr std::size_t MAX_URL_LENGTH = LOADER_MAX_FILE_URL_LENGTH;
constexpr int OPEN_ATTEMPTS = 10;
// The boot command of the 1024-byte-block parts, for a board whose report descriptor
// cannot be read.
constexpr std::int32_t RESET_REPORT_SIZE = 1088;
// hidraw's largest report; and a boot command needs its three 0xFF bytes.
constexpr std::size_t MAX_RESET_REPORT_SIZE = 4096;
constexpr std::size_t MIN_RESET_REPORT_SIZE = 3;

const char* failImport()
{
    setLoadStatus(LOAD_STATUS_ERROR_IMPORT_FILE);
    loader::logLine("> ZUMREL : Error during file import : Status = LOAD_STATUS_ERROR_IMPORT_FILE");
    return "Error: Could not read file";
}

} // namespace

extern "C" void setLoadStatus(LoadStatus value)
{
    loadStatus.store(value);
}

extern "C" LoadStatus getLoadStatus(void)
{
    return loadStatus.load();
}

extern "C" const char* setParameters(const char* fileUrl, const char* mcuName)
{
    using namespace loader;

    {
        // The worker of the last run still owns the device, the image and the status. The
        // test and the first write are one step against the worker's last write.
        std::unique_lock lock(runStateLock);
        if (workerRunning.load(std::memory_order_acquire)) {
            lock.unlock();
            logLine("> ZUMREL : Programming already in progress => setParameters refused");
            return "Error - Programming already in progress";
        }
        logLine("> ZUMREL : Entering setParameters....");
        setLoadStatus(LOAD_STATUS_IMPORT_FILE);
    }
    pause(0.5);

    // A URL text that does not fit is refused whole: a cut path would open another file.
    const std::size_t urlLength = fileUrl ? std::strlen(fileUrl) : 0;
    if (urlLength < URL_PREFIX_LENGTH || urlLength > MAX_URL_LENGTH)
        return failImport();
    std::memcpy(pathBuffer, fileUrl + URL_PREFIX_LENGTH, urlLength - URL_PREFIX_LENGTH + 1);

    if (!selectMcu(mcuName)) {
        setLoadStatus(LOAD_STATUS_ERROR_UNKNOWN_MCU);
        return "Error - Unknown MCU device";
    }

    const std::int32_t writeSize =
        (blockSize == 512 || blockSize == 1024) ? blockSize + 64 : blockSize + 2;

    logLine("> ZUMREL : Status set to LOAD_STATUS_IMPORT_FILE");
    const std::int32_t bytesRead = read_intel_hex(pathBuffer);
    logLine("> ZUMREL : Number of bytes read : %d\n", bytesRead);
    if (bytesRead < 0)
        return failImport();
    // Programming such a file erases the board and reports a success: block 0 goes out
    // all 0xFF when the file has no data, and data past the code size is cut off.
    if (bytesRead == 0) {
        logLine("> ZUMREL : No data in the file => nothing to program");
        return failImport();
    }
    const auto aboveCode = static_cast<std::uint32_t>(codeSize);
    if (std::memchr(firmwareMask + aboveCode, 1, IMAGE_SIZE - aboveCode)) {
        logLine("> ZUMREL : Data at or above the MCU's code size (0x%X) => file not for this MCU",
                static_cast<unsigned>(codeSize));
        return failImport();
    }

    logLine("> ZUMREL : Attempt to open HID device");
    int failedAttempts = 0;
    while (openHalfkayDevice() != 1) {
        pause(0.5);
        if (++failedAttempts == OPEN_ATTEMPTS) {
            logLine("> ZUMREL Could not open Teensy after programming mode has been set : "
                    "Abort\n");
            return "Error - Could not open Teensy";
        }
    }
    logLine("> ZUMREL : Teensy HID device open successful after %d loops", failedAttempts);

    setLoadStatus(LOAD_STATUS_PROGRAMMING);
    logLine("> ZUMREL : Start programming....: Status = LOAD_STATUS_PROGRAMMING");

    auto context = std::make_shared<RunContext>();
    context->writeSize = writeSize;
    workerRunning.store(true, std::memory_order_release);
    runInBackground([context] { programFirmware(*context); });
    return "Success";
}

extern "C" int32_t resetHalfkayDevice(void)
{
    using namespace loader;

    if (workerRunning.load(std::memory_order_acquire)) {
        logLine("> ZUMREL : Programming in progress => reset refused");
        return 0;
    }

    logLine("> ZUMREL : Check presence of a device in halfkay mode");
    iokit_teensy_reference = openHidDevice(PJRC_VENDOR_ID, HALFKAY_PRODUCT_ID);
    if (iokit_teensy_reference) {
        logLine("> ZUMREL : Halfkay mode device detected before programming attempt. Trying "
                "to reset...");
        // A bootloader takes only reports of its own length (130, 258, 576 or 1088 bytes):
        // the waiting board's descriptor says which, whatever MCU the next run is for.
        const std::size_t declared = iokit_teensy_reference->outputReportLength();
        const std::int32_t length =
            declared >= MIN_RESET_REPORT_SIZE && declared <= MAX_RESET_REPORT_SIZE
                ? static_cast<std::int32_t>(declared)
                : RESET_REPORT_SIZE;
        std::uint8_t report[MAX_RESET_REPORT_SIZE] = {};
        report[0] = 0xFF;
        report[1] = 0xFF;
        report[2] = 0xFF;
        writeHidReport(report, length, 1.0);
        pause(0.1);
        // The device stays the one in use; the next closeHalfkayDevice only forgets it.
        if (openedDevice == iokit_teensy_reference) {
            openedDevice->close();
            openedDevice.reset();
        }
        pause(2.0);
        logLine("> ZUMREL : Reset sent to device");
    } else {
        logLine("> ZUMREL : Resettor did not detect device in halfkay mode (OK)");
        pause(2.0);
    }
    return 0;
}
