// SPDX-License-Identifier: MIT
// The device table's engine: its models and run state, what it does when the table is
// shown, the scans, the selection, the scan request and the OK of the alerts. The
// upgrade of one board and the status tick live in their own files.
#include "engine/upgrade_engine.h"

#include "loader/loader.h"

#include <QPointer>

namespace {

// Ends a started task and tells whoever waits that it has.
QCoro::Task<void> track(QPointer<UpgradeEngine> engine, QCoro::Task<void> task,
                        std::function<void()> finished)
{
    co_await std::move(task);
    if (engine)
        finished();
}

} // namespace

UpgradeEngine::UpgradeEngine(platform::Platform& platform, NotificationCenter& notificationCenter,
                             NotificationManager& notificationManager,
                             platform::MidiClient& midiManager,
                             SharedDeviceListModel& loadingViewModel, QObject* parent,
                             std::chrono::milliseconds tickInterval)
    : QObject(parent), platform_(platform), notificationCenter_(notificationCenter),
      notificationManager_(notificationManager), midiManager_(midiManager),
      loadingViewModel_(loadingViewModel),
      deviceManager_(platform.usbRegistry, platform.networkInterfaces, platform.console,
                     platform.accountKeys),
      serialPortMgr_(platform.serialPorts, platform.log)
{
    timer_.setInterval(tickInterval);
    timer_.setTimerType(Qt::CoarseTimer); // a tick may come up to one period late
    connect(&timer_, &QTimer::timeout, this, &UpgradeEngine::pollLoaderStatus);
}

UpgradeEngine::~UpgradeEngine() = default;

void UpgradeEngine::startWatching()
{
    stopWatching();
    timer_.start();
    notificationSubscription_ = notificationCenter_.subscribe(
        scanDevicesNotification(), this,
        [this](const Notification& notification) { onScanDevicesNotification(notification); });
    loadingSubscription_ = connect(&loadingViewModel_, &SharedDeviceListModel::loadingInProgressChanged,
                                   this, &UpgradeEngine::onLoadingInProgressChanged);
    onLoadingInProgressChanged(loadingViewModel_.loadingInProgress());
}

void UpgradeEngine::stopWatching()
{
    timer_.stop();
    disconnect(notificationSubscription_);
    disconnect(loadingSubscription_);
}

void UpgradeEngine::log(const std::string& line)
{
    platform_.log.line(line);
}

void UpgradeEngine::startTask(std::function<QCoro::Task<void>()> start)
{
    QMetaObject::invokeMethod(
        this,
        [this, start = std::move(start)] {
            track(QPointer<UpgradeEngine>(this), start(), [this] { Q_EMIT taskFinished(); });
        },
        Qt::QueuedConnection);
}

std::optional<BootableDevice> UpgradeEngine::listedDevice(const QUuid& id) const
{
    if (id.isNull())
        return std::nullopt;
    for (const BootableDevice& device : deviceManager_.managedDevices())
        if (device.id == id)
            return device;
    return std::nullopt;
}

bool UpgradeEngine::runInProgress() const
{
    return loadingViewModel_.loadingInProgress() && loadingViewModel_.actionButtonsDisabled();
}

// --- Selection -------------------------------------------------------------------------

void UpgradeEngine::selectDevice(const QUuid& id)
{
    const QUuid old = runState_.selectedDeviceId();
    runState_.setSelectedDeviceId(id);
    if (old != id)
        onSelectionChanged(old, id);
}

void UpgradeEngine::selectDeviceByUser(const QUuid& id)
{
    // Moving the selection under a running sequence would send its statuses, and its
    // completion report, to another board.
    if (runInProgress()) {
        runState_.setSelectedDeviceId(runState_.selectedDeviceId());
        return;
    }
    selectDevice(id);
}

void UpgradeEngine::onSelectionChanged(const QUuid& /*oldValue*/, const QUuid& newValue)
{
    if (runState_.autoSelect()) {
        runState_.setAutoSelect(false);
        return;
    }
    if (newValue.isNull())
        return;
    const std::optional<BootableDevice> board = listedDevice(newValue);
    if (!board)
        return;
    if (deviceManager_.deviceExplorer().isDeviceAlive(board->portSerialNumber))
        loadingViewModel_.enableUpload();
}

// --- Appearing and scans ---------------------------------------------------------------

void UpgradeEngine::onAppearAction()
{
    resetToIdle();
    startTask([this] { return initialScan(); });
}

QCoro::Task<void> UpgradeEngine::initialScan()
{
    return scan(true);
}

QCoro::Task<void> UpgradeEngine::refreshDeviceList()
{
    return scan(false);
}

QCoro::Task<void> UpgradeEngine::scan(bool initial)
{
    QPointer<UpgradeEngine> self(this);
    deviceManager_.setManagedDevices({});
    const std::string key = platform_.accountKeys.currentKey();
    const bool queried = co_await deviceManager_.loadDeviceDescriptors(key);
    if (!self)
        co_return;
    if (queried && runInProgress()) {
        // The run follows its board by id, and a build gives every board a new one; it
        // would also take the board being programmed for one left in the bootloader.
        // The descriptors are kept; the next scan after the run builds the list.
        log("> ZUMREL : Upgrade in progress => device list build deferred");
    } else if (queried) {
        const bool built = deviceManager_.buildManagedDevices(midiManager_);
        if (!built && deviceManager_.errorCode() == BootableDeviceManager::ERROR_CODE_HALFKAY_MODE) {
            runState_.setHalfkayModeDetected(true);
            co_return;
        }
    }
    if (initial)
        registerMidiHandler();
}

void UpgradeEngine::startRescan()
{
    startTask([this] { return refreshDeviceList(); });
}

void UpgradeEngine::registerMidiHandler()
{
    // The client keeps the handler after the table has gone; it then does nothing.
    QPointer<UpgradeEngine> self(this);
    midiManager_.setChangeHandler(
        [self](platform::MidiNotificationKind kind, platform::MidiClient& client) {
            if (self)
                self->handleMIDINotification(kind, client);
        });
}

void UpgradeEngine::handleMIDINotification(platform::MidiNotificationKind kind,
                                           platform::MidiClient& /*client*/)
{
    if (kind == platform::MidiNotificationKind::SetupChanged)
        deviceManager_.refreshOfflineStates(midiManager_);
}

void UpgradeEngine::onScanDevicesNotification(const Notification& /*notification*/)
{
    notificationManager_.setNotificationReceived(false);
    resetToIdle();
    startRescan();
}

// --- The OK of each alert ----------------------------------------------------------------

void UpgradeEngine::resetHalfkayBoard()
{
    selectDevice(QUuid());
    resetToIdle();
    runState_.setHalfkayModeDetected(!runState_.halfkayModeDetected());
    log("> ZUMREL : Resetting first Halfkay board found");
    resetHalfkayDevice();
    log("> ZUMREL : HalfKay reset sent");
    resetToIdle();
    startRescan();
}

void UpgradeEngine::acknowledgeProcedureComplete()
{
    runState_.setProcedureComplete(false);
}

void UpgradeEngine::acknowledgeUploadError()
{
    runState_.setUploadErrorShowModal(false);
    resetToIdle();
    startRescan();
}

void UpgradeEngine::acknowledgePortBusy()
{
    runState_.setPortBusyError(!runState_.portBusyError());
    resetToIdle();
    startRescan();
}

void UpgradeEngine::acknowledgeDownloadError()
{
    runState_.setDownloadErrorShowModal(false);
    resetToIdle();
    startRescan();
}

void UpgradeEngine::acknowledgeHalfkayModeFailed()
{
    runState_.setHalfkayModeFailed(!runState_.halfkayModeFailed());
    serialPortMgr_.setErrorText(QString());
    resetToIdle();
    startRescan();
}
