// SPDX-License-Identifier: MIT
// How long the descriptor query's decoding of a 1,000-descriptor answer takes, and one
// build of the board catalogue from those descriptors against 32 simulated boards and 32
// MIDI devices (the build runs on the main thread between two 0.25 s status ticks).
//
//   bench_catalogue [--benchmark_repetitions=N ...]
#include "engine/bootable_device_manager.h"
#include "engine/server_device_descriptor.h"
#include "platform/linux/qt_dispatch.h"
#include "service/service_addresses.h"
#include "tests/fakes/memory_account_key_store.h"
#include "tests/fakes/recorders.h"
#include "tests/sim/sim_midi.h"
#include "tests/sim/simulated_equipment.h"
#include "tests/webservice/local_web_service.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <memory>
#include <string>

namespace {

constexpr int DESCRIPTORS = 1000;
// At a spacing of 31, the last board falls on descriptor 31 * 31 = 961, so all 32 fit within the
// 1,000. Raising this count or lowering DESCRIPTORS can leave boards without a descriptor.
constexpr int BOARDS = 32;

// Shared by answerBody and Rig, so that the descriptors and the simulated boards agree on their
// serial numbers.
std::string serialOf(int i)
{
    return std::to_string(4000000 + i);
}

// 1,000 descriptors; every 31st names one of the 32 boards, the rest boards not present.
std::string answerBody()
{
    auto list = nlohmann::ordered_json::array();
    int board = 0;
    for (int i = 0; i < DESCRIPTORS; ++i) {
        // The board limit matters at i = 992, also a multiple of 31: the 32 boards are used up by
        // then, so it becomes an absent one.
        const bool connected = i % 31 == 0 && board < BOARDS;
        // board advances only for a connected entry, giving 4000000 to 4000031. Absent serials
        // start at 9000001, so the two ranges cannot meet.
        const std::string serial = connected ? serialOf(board++) : std::to_string(9000000 + i);
        list.push_back({{"isValid", true},
                        {"midiName", i % 2 ? nlohmann::ordered_json(nullptr)
                                           : nlohmann::ordered_json("Varnoth " + serial)},
                        {"deviceSerialNumber", serial},
                        {"mcu", "TEENSY41"},
                        {"firmwareName", "firmware-" + std::to_string(i % 7)},
                        {"firmwareVersion", "2.4." + std::to_string(i % 10)},
                        {"setupDelay", 1500 + i},
                        {"serverURL", "https://firmware.example.com/"},
                        {"serverDirectory", "boards/" + std::to_string(i % 7) + "/"},
                        {"serverFile", serial + ".hex"},
                        {"sequenceNumber", i},
                        {"currentVersion", "2.3.0"}});
    }
    return list.dump();
}

void BM_DecodeDescriptorAnswer(benchmark::State& state)
{
    // Built once, outside the timed loop, so that only validating and decoding are measured.
    const std::string body = answerBody();
    for (auto _ : state) {
        // The query's two passes: the plain validity parse, then the decoding.
        benchmark::DoNotOptimize(jsonValidationProblem(body));
        DescriptorDecoding decoding = decodeDeviceDescriptors(body);
        // The optional result is tested before its size is read. A wrong count marks the benchmark
        // as failed, so no time is reported for a partial decoding.
        if (!decoding.descriptors || decoding.descriptors->size() != DESCRIPTORS)
            state.SkipWithError("the answer did not decode");
        benchmark::DoNotOptimize(decoding);
    }
    state.counters["bytes"] = static_cast<double>(body.size());
}
BENCHMARK(BM_DecodeDescriptorAnswer)->Unit(benchmark::kMillisecond);

// The members are declared in dependency order: dispatch comes before the MIDI system and key
// store that take it, and manager after the equipment, recorder and keys it is built from.
// Destruction runs in reverse, so midi goes first.
struct Rig {
    Rig()
    {
        for (int i = 0; i < BOARDS; ++i) {
            equipment.addBoard({.serialNumber = serialOf(i)});
            midiSystem.addDevice("Varnoth " + serialOf(i), serialOf(i), i % 4 == 0);
        }
        midi = midiSystem.createClient("Varnoth_Firmware_loader", "V1.0", "Welo Electronic");
        midi->start();
        // The local service stands in for the web service; nothing has read the base yet.
        service::setServiceBaseURLForTesting(web.baseURL());
        web.setDescriptorAnswer(webservice::Answer::json(answerBody()));
        // Blocks until the coroutine ends while the Qt event loop runs, so a QCoreApplication must
        // already exist. The base address and the answer have to be set before this.
        QCoro::waitFor(manager.loadDeviceDescriptors("bench"));
    }
    fakes::Recorder recorder;
    sim::SimulatedEquipment equipment;
    platform::linux_impl::QtDispatch dispatch;
    sim::SimMidiSystem midiSystem{dispatch};
    fakes::MemoryAccountKeyStore keys{dispatch};
    webservice::LocalWebService web;
    BootableDeviceManager manager{equipment.registry(), equipment.network(), recorder.console, keys};
    std::unique_ptr<platform::MidiClient> midi;
};

// A pointer, because a plain global would be constructed before main creates the QCoreApplication.
std::unique_ptr<Rig> rig;

void BM_BuildCatalogue(benchmark::State& state)
{
    for (auto _ : state) {
        const bool built = rig->manager.buildManagedDevices(*rig->midi);
        // Each pass rebuilds on the same manager, so this also catches entries piling up from one
        // build to the next.
        if (!built || rig->manager.managedDevices().size() != BOARDS)
            state.SkipWithError("the catalogue is not complete");
    }
}
BENCHMARK(BM_BuildCatalogue)->Unit(benchmark::kMillisecond);

void BM_RefreshOfflineStates(benchmark::State& state)
{
    // Untimed, and done here so that this benchmark has a catalogue even when a filter leaves
    // BM_BuildCatalogue out.
    rig->manager.buildManagedDevices(*rig->midi);
    for (auto _ : state)
        rig->manager.refreshOfflineStates(*rig->midi);
}
BENCHMARK(BM_RefreshOfflineStates)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ::benchmark::Initialize(&argc, argv);
    rig = std::make_unique<Rig>();
    ::benchmark::RunSpecifiedBenchmarks();
    ::benchmark::Shutdown();
    // Destroyed while app is still alive; left to static destruction, it would outlive it.
    rig.reset();
    return 0;
}
