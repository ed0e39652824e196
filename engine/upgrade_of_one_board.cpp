// SPDX-License-Identifier: MIT
// The upgrade of one board: the start event, the first and the next board's tasks, the
// firmware download and the hand-over to the bootloader and the loader.
#include "engine/upgrade_engine.h"

#include "loader/loader.h"
#include "service/debug_form.h"
#include "service/file_download.h"
#include "service/http_client.h"

#include <QPointer>

#include <string_view>

namespace {

constexpr double PAUSE_BEFORE_DOWNLOAD_S = 0.100;
constexpr double PAUSE_BEFORE_LOADER_S = 0.050;
// What the loader drops from the file URL text before it opens the rest as a path.
constexpr std::string_view FILE_URL_PREFIX = "file://";

} // namespace

void UpgradeEngine::onLoadingInProgressChanged(bool value)
{
    if (!value)
        return;
    const std::optional<BootableDevice> board = listedDevice(runState_.selectedDeviceId());
    // No board selected, or one that is no longer listed: nothing to upgrade.
    if (!board) {
        resetToIdle();
        return;
    }
    loadingViewModel_.setIsUploadButtonDisabled(true);
    loadingViewModel_.setActionButtonsDisabled(true);
    startTask([this, device = *board] { return uploadFirstDevice(device); });
}

QCoro::Task<void> UpgradeEngine::uploadFirstDevice(BootableDevice device)
{
    QPointer<UpgradeEngine> self(this);
    statusManager_.setStatusChanged(true);
    setLoadStatus(LOAD_STATUS_IMPORT_FILE);
    platform_.clock.sleepFor(platform::Clock::Duration(PAUSE_BEFORE_DOWNLOAD_S));
    log("> ZUMREL : Calling File loader...");

    const std::string file = co_await downloadFirmware(device);
    if (!self)
        co_return;
    log("> ZUMREL : File loader terminated");
    if (file == DOWNLOAD_FAILED) {
        log("> ZUMREL : File loader error Handling => @Todo");
        resetToIdle();
        startRescan();
        co_return;
    }

    statusManager_.setStatusChanged(true);
    setLoadStatus(LOAD_STATUS_PROGRAMMING);
    const bool started = co_await doUpload(file, device);
    if (!self)
        co_return;
    if (started) {
        log("> ZUMREL : doUpload terminated successfully");
        co_return;
    }
    log("> ZUMREL : doUpload terminated with errors");
    resetToIdle();
    selectDevice(QUuid());
}

QCoro::Task<void> UpgradeEngine::uploadNextDevice(BootableDevice device)
{
    QPointer<UpgradeEngine> self(this);
    log("> ZUMREL : Getting File for next device");
    statusManager_.setStatusChanged(true);
    setLoadStatus(LOAD_STATUS_IMPORT_FILE);
    platform_.clock.sleepFor(platform::Clock::Duration(PAUSE_BEFORE_DOWNLOAD_S));

    const std::string file = co_await downloadFirmware(device);
    if (!self)
        co_return;
    if (file == DOWNLOAD_FAILED) {
        log("> ZUMREL : @Todo : Error loading Hex file");
        co_return;
    }

    statusManager_.setStatusChanged(true);
    setLoadStatus(LOAD_STATUS_PROGRAMMING);
    log("> ZUMREL : doUpload Next Device");
    const bool started = co_await doUpload(file, device);
    if (!self)
        co_return;
    if (started) {
        log("> ZUMREL : doUpload terminated with no errors detected");
        co_return;
    }
    log("> ZUMREL : DoUpload terminated with error");
    resetToIdle();
    startRescan();
}

QCoro::Task<std::string> UpgradeEngine::downloadFirmware(BootableDevice device)
{
    QPointer<UpgradeEngine> self(this);
    const std::string text = device.firmwareServerURL + device.firmwareDir + device.firmwareFile;
    // Only an http or https address with a host is fetched: the client would also open
    // file: and data: addresses, and nothing is ever escaped into a valid one.
    const std::optional<QUrl> url = service::strictURL(text);
    if (!url) {
        platform_.console.out(service::debugLine({"Invalid URL : ." + text}));
        resetToIdle();
        co_return std::string(DOWNLOAD_FAILED);
    }

    // A path the loader cannot take fails here, before the board is switched into its
    // bootloader, where the loader's refusal would leave it waiting.
    constexpr auto maxPathBytes
        = static_cast<qsizetype>(LOADER_MAX_FILE_URL_LENGTH - FILE_URL_PREFIX.size());
    const service::DownloadOutcome outcome
        = co_await service::downloadToTemporaryFile(*url, maxPathBytes);
    if (!self)
        co_return std::string(DOWNLOAD_FAILED);
    if (outcome.ok) {
        const std::string path = outcome.path.toStdString();
        log("> ZUMREL : URL Temp = " + path);
        log("> ZUMREL : File Download complete");
        // The loader drops the scheme and its slashes and opens the rest as it stands, so
        // the path goes in plain, never percent-encoded.
        co_return std::string(FILE_URL_PREFIX) + path;
    }

    const std::string description = outcome.errorDescription.toStdString();
    log("> ZUMREL : Download Failed:  " + description);
    runState_.setDownloadErrorShowModal(!runState_.downloadErrorShowModal());
    runState_.setDownloadErrorText(outcome.errorDescription);
    resetToIdle();
    co_return std::string(DOWNLOAD_FAILED);
}

QCoro::Task<bool> UpgradeEngine::doUpload(std::string file, BootableDevice device)
{
    const QUuid selected = runState_.selectedDeviceId();
    // With no board selected there is no row to follow the run in: start nothing.
    if (selected.isNull()) {
        resetToIdle();
        co_return false;
    }
    deviceManager_.setDeviceStatus(selected, LOAD_STATUS_CHECKING_DEVICE);
    log("> ZUMREL : Starting Upload procedure...");
    resetHalfkayDevice();

    // The loader programs the first board it finds in the bootloader. If the reset did
    // not take, that would be the board left waiting, not this one: refuse the run.
    DeviceExplorer& explorer = deviceManager_.deviceExplorer();
    explorer.scanUSBDevices();
    if (explorer.isHalfkayDevicePresent()) {
        log("> ZUMREL : A board still waits in the bootloader => upload refused");
        runState_.setHalfkayModeDetected(true);
        co_return false;
    }

    const std::string port = "/dev/cu.usbmodem" + device.portSerialNumber + "1";
    if (!serialPortMgr_.checkPortAvailability(device, port)) {
        runState_.setPortBusyError(!runState_.portBusyError());
        co_return false;
    }
    deviceManager_.setDeviceStatus(selected, LOAD_STATUS_PROGRAMMING);
    if (!serialPortMgr_.requestHalfkayMode(port)) {
        runState_.setHalfkayModeFailed(!runState_.halfkayModeFailed());
        co_return false;
    }
    platform_.clock.sleepFor(platform::Clock::Duration(PAUSE_BEFORE_LOADER_S));

    const std::string result = setParameters(file.c_str(), device.mcu.c_str());
    if (result == "Success")
        co_return true;
    runState_.setUploadErrorText(QString::fromStdString(result));
    runState_.setUploadErrorShowModal(true);
    log("> ZUMREL : Upload failed => reason " + result);
    co_return false;
}
