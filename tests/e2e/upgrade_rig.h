// SPDX-License-Identifier: MIT
// The upgrade engine over the simulated equipment and the local web service, on virtual
// time: boards with their firmware files and descriptors, the engine of one device table,
// and what the run left behind (log, console, flash, completion reports).
#pragma once

#include "engine/notification_center.h"
#include "engine/notification_manager.h"
#include "engine/shared_device_list_model.h"
#include "engine/upgrade_engine.h"
#include "loader/loader.h"
#include "loader/loader_services.h"
#include "platform/linux/qt_dispatch.h"
#include "tests/fakes/memory_account_key_store.h"
#include "tests/fakes/recorders.h"
#include "tests/fakes/virtual_clock.h"
#include "tests/loader/hex_writer.h"
#include "tests/sim/sim_midi.h"
#include "tests/sim/simulated_equipment.h"
#include "tests/support/event_loop.h"
#include "tests/webservice/web_service_environment.h"

#include <nlohmann/json.hpp>

#include <QByteArray>

#include <cstdint>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace e2e {

// A board of the rig: its simulated board, the image its firmware file holds and the
// descriptor the service answers for it.
struct RigBoard {
    sim::SimulatedBoard* board = nullptr;
    std::vector<std::uint8_t> image; // what the flash must hold after the upgrade
    nlohmann::ordered_json descriptor;
    std::string filePath; // on the local service
};

// Where an MCU's HEX addresses start.
inline std::uint32_t flashBase(const std::string& mcu)
{
    return mcu.rfind("TEENSY4", 0) == 0 || mcu == "TEENSY_MICROMOD" ? 0x60000000u : 0u;
}

// The real Qt dispatch, but a programming worker can be made to run to its end before
// the loader start returns (on a thread of its own, joined at once), so that what the
// worker does lands at one known point of the sequence; or be held back, the board
// waiting in its bootloader, until the test lets it go.
class JoinableDispatch final : public platform::Dispatch {
public:
    bool joinWorkers = false;
    bool holdWorkers = false;

    void runInBackground(Work work) override
    {
        if (holdWorkers) {
            held_.push_back(std::move(work));
            return;
        }
        if (!joinWorkers) {
            real_.runInBackground(std::move(work));
            return;
        }
        std::thread worker(std::move(work));
        worker.join();
    }
    void postToMain(Work work) override { real_.postToMain(std::move(work)); }

    // Starts the workers held so far; later ones run at once again.
    void releaseWorkers()
    {
        holdWorkers = false;
        for (Work& work : std::exchange(held_, {}))
            runInBackground(std::move(work));
    }

private:
    platform::linux_impl::QtDispatch real_;
    std::vector<Work> held_; // started from the main thread only
};

// The system log of the rig: recorded, and shown to a watcher if one is set (any thread).
class WatchedLog final : public platform::SystemLog {
public:
    explicit WatchedLog(platform::SystemLog& recorded) : recorded_(recorded) {}
    void line(std::string_view text) override
    {
        if (watcher)
            watcher(text);
        recorded_.line(text);
    }
    std::function<void(std::string_view)> watcher;

private:
    platform::SystemLog& recorded_;
};

class UpgradeRig {
public:
    // With `realClock` the run takes real time on that clock (the benchmark); otherwise
    // it runs on the virtual clock.
    explicit UpgradeRig(webservice::LocalWebService& web,
                        std::chrono::milliseconds tick = std::chrono::milliseconds(1),
                        platform::Clock* realClock = nullptr)
        : runClock(realClock ? *realClock : clock), equipment(realClock ? nullptr : &clock),
          web_(web), tick_(tick)
    {
        // Downloads are kept by design; they go to a folder of the test's own.
        qputenv("TMPDIR", QByteArray::fromStdString(downloads_.path().string()));
        setLoaderServices(platform);
        setLoadStatus(LOAD_STATUS_IDLE);
        sim::attachMidiDevices(equipment, midiSystem);
        midi = midiSystem.createClient("Varnoth_Firmware_loader", "V1.0", "Welo Electronic");
        keys.store("account-key", [](const platform::AccountKeyStore::Result&) {});
    }

    ~UpgradeRig()
    {
        // A run still programming uses the rig's services: let it end first.
        dispatch.releaseWorkers();
        waitForProgrammingWorker();
        engine.reset();
        qunsetenv("TMPDIR");
    }

    // A board with a firmware file of `size` random bytes (with a gap, so blank blocks
    // are skipped) and its descriptor; listed by the service in the order added.
    RigBoard& addBoard(const std::string& serial, const std::string& mcu,
                       std::uint32_t setupDelay, std::size_t size = 5000)
    {
        RigBoard entry;
        entry.board = &equipment.addBoard({.serialNumber = serial, .mcu = mcu});
        std::mt19937 random(static_cast<std::uint32_t>(std::hash<std::string>{}(serial)));
        entry.image.assign(size, 0xFF);
        for (std::size_t i = 0; i < size; ++i)
            if (i < 1500 || i >= 3000) // a blank stretch in the middle
                entry.image[i] = static_cast<std::uint8_t>(random());
        std::vector<hexfile::Chunk> chunks{{flashBase(mcu), {entry.image.begin(), entry.image.begin() + 1500}}};
        if (size > 3000)
            chunks.push_back({flashBase(mcu) + 3000, {entry.image.begin() + 3000, entry.image.end()}});
        entry.filePath = "/firmware/" + serial + ".hex";
        webservice::Answer file;
        file.body = hexfile::fromChunks(chunks);
        file.contentType = "application/octet-stream";
        file.delayMs = fileDelayMs;
        file.held = holdFiles;
        web_.serveFile(entry.filePath, std::move(file));
        entry.descriptor = {{"isValid", true},
                            {"midiName", nullptr},
                            {"deviceSerialNumber", serial},
                            {"mcu", mcu},
                            {"firmwareName", "fw-" + serial},
                            {"firmwareVersion", "2.0"},
                            {"setupDelay", setupDelay},
                            {"serverURL", web_.baseURL()},
                            {"serverDirectory", "/firmware/"},
                            {"serverFile", serial + ".hex"},
                            {"sequenceNumber", static_cast<int>(boards_.size()) + 1},
                            {"currentVersion", "1.0"}};
        boards_.push_back(std::move(entry));
        return boards_.back();
    }

    // How long the service takes for each firmware file of the boards added after this,
    // and whether it holds them until released.
    int fileDelayMs = 0;
    bool holdFiles = false;

    std::deque<RigBoard>& boards() { return boards_; }

    // The descriptor answer that lists every board added so far.
    webservice::Answer descriptorAnswer() const
    {
        auto list = nlohmann::ordered_json::array();
        for (const auto& entry : boards_)
            list.push_back(entry.descriptor);
        return webservice::Answer::json(list.dump());
    }

    // The service's answer lists every board added so far.
    void publishDescriptors() { web_.setDescriptorAnswer(descriptorAnswer()); }

    // The device table is shown: MIDI started, the table's engine made, its appear
    // action run and its events watched; returns once the initial scan has ended.
    bool show()
    {
        midi->start();
        engine = std::make_unique<UpgradeEngine>(platform, center, notificationManager, *midi,
                                                 loading, nullptr, tick_);
        int finished = 0;
        const auto counting = QObject::connect(engine.get(), &UpgradeEngine::taskFinished,
                                               [&finished] { ++finished; });
        engine->onAppearAction();
        engine->startWatching();
        const bool scanned = support::processEventsUntil([&] { return finished > 0; });
        QObject::disconnect(counting);
        return scanned;
    }

    // The id of the listed board with that serial number (null when not listed).
    QUuid idOf(const std::string& serial) const
    {
        for (const auto& device : engine->deviceManager().managedDevices())
            if (device.portSerialNumber == serial)
                return device.id;
        return {};
    }

    std::uint32_t rowStatus(const std::string& serial) const
    {
        for (const auto& device : engine->deviceManager().managedDevices())
            if (device.portSerialNumber == serial)
                return device.status;
        return 0xFFFFFFFF;
    }

    // The user selects the board's row and presses Upload Firmware.
    void upload(const std::string& serial)
    {
        engine->selectDeviceByUser(idOf(serial));
        loading.setLoadingInProgress(true);
    }

    bool idle() const
    {
        return loading.isUploadButtonDisabled() && !loading.loadingInProgress()
            && !loading.actionButtonsDisabled();
    }

    // Runs the event loop until the condition holds (real-time limit only against hangs).
    template <typename Condition>
    bool waitFor(Condition condition, int limitMs = 20000)
    {
        return support::processEventsUntil(condition, limitMs);
    }

    // Everything logged and printed, for a failed test's output.
    void printTranscript() const
    {
        for (const auto& line : recorder.all())
            std::fprintf(stderr, "%s %s%s", line.sink == fakes::RecordedLine::Sink::Log ? "LOG" : "OUT",
                         line.text.c_str(), line.text.empty() || line.text.back() != '\n' ? "\n" : "");
    }

    // Flash equals image for this board, over the image's length.
    bool flashHoldsImage(const RigBoard& entry) const
    {
        const auto flash = entry.board->halfkay().flash();
        return flash.size() >= entry.image.size()
            && std::equal(entry.image.begin(), entry.image.end(), flash.begin());
    }

    // The temporary folder the downloads go to (TMPDIR while the rig lives).
    const std::filesystem::path& downloadsFolder() const { return downloads_.path(); }

    // The files in that folder and below.
    std::vector<std::filesystem::path> downloadedFiles() const
    {
        std::vector<std::filesystem::path> files;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(downloads_.path()))
            if (entry.is_regular_file())
                files.push_back(entry.path());
        return files;
    }

    fakes::VirtualClock clock;
    platform::Clock& runClock;
    fakes::Recorder recorder;
    WatchedLog log{recorder.log};
    sim::SimulatedEquipment equipment;
    JoinableDispatch dispatch;
    sim::SimMidiSystem midiSystem{dispatch};
    fakes::MemoryAccountKeyStore keys{dispatch};
    platform::Platform platform{runClock,
                                log,
                                recorder.console,
                                dispatch,
                                equipment.registry(),
                                equipment.network(),
                                equipment.serialPorts(),
                                midiSystem,
                                keys,
                                equipment.hidBus()};
    std::unique_ptr<platform::MidiClient> midi;
    NotificationCenter center;
    NotificationManager notificationManager;
    SharedDeviceListModel loading;
    std::unique_ptr<UpgradeEngine> engine;

private:
    webservice::LocalWebService& web_;
    std::chrono::milliseconds tick_;
    hexfile::TempDir downloads_;
    std::deque<RigBoard> boards_;
};

// A test with a fresh rig over the local service; a failed test prints what the run
// logged and printed.
class RigTest : public webservice::WebServiceTest {
protected:
    void SetUp() override
    {
        WebServiceTest::SetUp();
        rig = std::make_unique<UpgradeRig>(web());
    }
    void TearDown() override
    {
        if (HasFailure())
            rig->printTranscript();
        rig.reset();
    }

    std::unique_ptr<UpgradeRig> rig;
};

} // namespace e2e
