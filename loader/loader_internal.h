// SPDX-License-Identifier: MIT
// The loader's parts as its own files, its tests, benchmarks and fuzz target see them.
// Nothing outside loader/ and its tests includes this: the rest of the system uses
// loader/loader.h.
#pragma once

#include "loader/loader.h"
#include "platform/hid.h"

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

namespace loader {

// ---- MCU table and Intel HEX reader

struct McuRow {
    const char* name;
    std::int32_t codeSize;
    std::int32_t blockSize;
};

constexpr int MCU_COUNT = 21;
// 21 rows and an empty one at the end.
extern const McuRow mcuTable[MCU_COUNT + 1];

constexpr std::uint32_t IMAGE_SIZE = 0x1000000;

extern std::int32_t codeSize;
extern std::int32_t blockSize;
extern std::uint8_t firmwareImage[IMAGE_SIZE];
extern std::uint8_t firmwareMask[IMAGE_SIZE];

// Chooses the MCU by name (any ASCII letter case). On a missing or unknown name prints
// why and the supported names, and returns false with the sizes unchanged.
bool selectMcu(const char* name);
void printSupportedMcus();

// Reads the file into firmwareImage/firmwareMask: the count of data bytes, -1 when the
// file cannot be read, -2 on a malformed line.
std::int32_t read_intel_hex(const char* path);

// ---- HalfKay device access and block programming

constexpr std::uint32_t PJRC_VENDOR_ID = 0x16C0;
constexpr std::uint32_t HALFKAY_PRODUCT_ID = 0x0478;

// One run's share between setParameters and its worker. Every context alive is counted:
// the worker holds its run's context until it has stopped using the services, and
// waitForProgrammingWorker() returns when none is left.
struct RunContext {
    RunContext();
    ~RunContext();
    RunContext(const RunContext&) = delete;
    RunContext& operator=(const RunContext&) = delete;

    std::int32_t writeSize = 0;
    bool uploadError = false;
    std::mutex uploadLock;
};

using DeviceRef = std::shared_ptr<platform::HidDevice>;

DeviceRef openHidDevice(std::uint32_t vendorId, std::uint32_t productId);
std::int32_t openHalfkayDevice();
void closeHalfkayDevice();
bool writeHidReport(const std::uint8_t* buffer, std::int32_t length, double timeout);
bool sendBootCommand(std::uint8_t* buffer, std::int32_t length);
bool isBlockBlank(std::int32_t address, std::int32_t length);
void copyImageBytes(std::int32_t address, std::int32_t length, std::uint8_t* destination);
void programFirmware(RunContext& context);

// The device in use (every report goes to it) and the device object made last.
extern DeviceRef iokit_teensy_reference;
extern DeviceRef openedDevice;

// True from the start of a run's worker until its outcome is in the load status.
extern std::atomic<bool> workerRunning;
// Held while the busy flag is tested or cleared together with a write of the status, so
// that a run's final status and the next run's first one cannot cross.
extern std::mutex runStateLock;
// The end of a run: clears the busy flag and writes its last status (7, 10 or 11) in one
// step, once the worker is done with the device.
void finishRun(LoadStatus finalStatus);
// Blocks until no RunContext is alive (waitForProgrammingWorker).
void waitUntilNoRunContext();

// ---- services (loader_services.cpp)

platform::HidBus& hidBus();
void pause(double seconds);
double now();
void runInBackground(std::function<void()> work);
void postToMain(std::function<void()> work);
// Fixed formats with variable text as arguments; one log entry / console text per call.
void logLine(const char* format, ...) __attribute__((format(printf, 1, 2)));
void consoleOut(const char* format, ...) __attribute__((format(printf, 1, 2)));
void consoleErr(const char* format, ...) __attribute__((format(printf, 1, 2)));

} // namespace loader
