// SPDX-License-Identifier: MIT
// The status tick: follows the loader's load status, copies it into the selected row,
// and on success reports the board and ends the sequence or moves on to the next board.
#include "engine/upgrade_engine.h"

#include "loader/loader.h"

void UpgradeEngine::pollLoaderStatus()
{
    const auto [changed, status] = statusManager_.pollStatus();
    if (!changed)
        return;
    statusManager_.setStatusChanged(false);
    log("> ZUMREL : Acknowledged Status value = " + std::to_string(status));

    const QUuid selected = runState_.selectedDeviceId();
    if (selected.isNull())
        return;
    deviceManager_.setDeviceStatus(selected, status);

    // A failed programming run ends the sequence; the failed board stays selected.
    if (status == LOAD_STATUS_ERROR_FILE_FORMAT || status == LOAD_STATUS_ERROR_WRITE) {
        resetToIdle();
        return;
    }
    if (status != LOAD_STATUS_SUCCESS)
        return;

    startTask([this, selected] { return reportUploadComplete(selected); });

    const QList<BootableDevice> devices = deviceManager_.managedDevices();
    const auto finished = std::find_if(devices.cbegin(), devices.cend(),
                                       [&](const BootableDevice& d) { return d.id == selected; });
    // A rescan has replaced the list under the run: there is no next board to go to.
    if (finished == devices.cend()) {
        resetToIdle();
        selectDevice(QUuid());
        log("> ZUMREL : Finished board no longer listed => end of loading Sequence");
        return;
    }
    if (std::next(finished) == devices.cend()) {
        resetToIdle();
        selectDevice(QUuid());
        runState_.setProcedureComplete(!runState_.procedureComplete());
        log("> ZUMREL : End of loading Sequence");
        return;
    }

    const BootableDevice next = deviceManager_.nextDevice(selected);
    const std::uint32_t setupDelay = finished->setupDelay;
    log("> ZUMREL : Sleeping for " + std::to_string(setupDelay) + " milliseconds");
    // The whole delay, in milliseconds: counted in 32-bit microseconds it would wrap.
    if (setupDelay > 0)
        platform_.clock.sleepFor(std::chrono::duration<double, std::milli>(setupDelay));
    log("> ZUMREL : Check if next device is alive...");

    const BootableDevice nextNow = listedDevice(next.id).value_or(next);
    if (deviceManager_.deviceExplorer().isDeviceAlive(nextNow.portSerialNumber)) {
        runState_.setAutoSelect(true);
        selectDevice(nextNow.id);
        startTask([this, nextNow] { return uploadNextDevice(nextNow); });
        return;
    }
    // The sequence stops here; leaving the busy state lets the selection handler enable
    // Upload Firmware for this board once its serial interface is present.
    resetToIdle();
    selectDevice(nextNow.id);
}

QCoro::Task<void> UpgradeEngine::reportUploadComplete(QUuid id)
{
    co_await deviceManager_.sendUploadComplete(id);
}
