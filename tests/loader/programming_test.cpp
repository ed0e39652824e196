// SPDX-License-Identifier: MIT
// Programming runs against the simulated HalfKay board: what reaches its flash, the
// reports on the bus, the time-outs on virtual time and the order of the statuses.
#include "tests/loader/loader_fixture.h"
#include "tests/sim/halfkay_board.h"

#include <chrono>
#include <future>
#include <random>

using loadertest::LoaderTest;

namespace {

// Builds the report that the tests expect as the boot command: three 0xFF bytes, then zeros up to
// the report size. A length of 130 gives FF FF FF and 127 zeros. The length must be at least 3,
// since the first three bytes are written unchecked.
std::vector<std::uint8_t> bootCommand(std::size_t length)
{
    std::vector<std::uint8_t> boot(length, 0);
    boot[0] = boot[1] = boot[2] = 0xFF;
    return boot;
}

// A log that also notes, at each line, what a main thread polling the loader would see:
// the load status, whether the loader is busy, and how many HID devices are open.
class SnapshotLog final : public platform::SystemLog {
public:
    struct Snapshot {
        std::string text;
        LoadStatus status;
        bool busy;
        int openDevices;
    };

    // Both arguments are kept as references, so the wrapped log and the bus must outlive this
    // object.
    SnapshotLog(platform::SystemLog& next, const fakes::FakeHidBus& bus) : next_(next), bus_(bus) {}

    // Runs on whichever thread logs, so the status, the busy flag and the open count are read at
    // the moment of the line. The lock covers only the snapshot and is released before the line is
    // passed on to the wrapped log.
    void line(std::string_view text) override
    {
        {
            std::lock_guard lock(mutex_);
            snapshots_.push_back({std::string(text), getLoadStatus(),
                                  loader::workerRunning.load(), bus_.openDevices()});
        }
        next_.line(text);
    }

    // Returns a copy, so a test can walk the snapshots without holding the lock.
    std::vector<Snapshot> snapshots() const
    {
        std::lock_guard lock(mutex_);
        return snapshots_;
    }

private:
    platform::SystemLog& next_;
    const fakes::FakeHidBus& bus_;
    mutable std::mutex mutex_;
    std::vector<Snapshot> snapshots_;
};

} // namespace

// Each case ends a run in a different status, then searches the log's snapshots. A caller that
// polls and sees the final status may start the next run at once, so by then the busy flag must be
// down and the device closed.
TEST_F(LoaderTest, AFinalStatusIsSeenOnlyOnceTheWorkerIsDoneWithTheDevice)
{
    struct Case {
        const char* name;
        LoadStatus final;
    };
    const Case cases[] = {
        {"block write fails", LOAD_STATUS_ERROR_WRITE},
        {"no report layout", LOAD_STATUS_ERROR_FILE_FORMAT},
        {"success", LOAD_STATUS_SUCCESS},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SnapshotLog log(recorder.log, bus);
        setLoaderServices(bus, clock, log, recorder.console, dispatch);
        sim::HalfkayBoard board(bus, "TEENSY2", &clock);
        board.enterBootloader();
        // This case skips setParameters and calls programFirmware directly on the test thread. The
        // busy flag is therefore raised by hand, so that the check after the run proves that
        // programFirmware lowers it.
        if (c.final == LOAD_STATUS_ERROR_FILE_FORMAT) {
            // No row of the table gets here: a 128-byte block on a part of 64 KiB.
            ASSERT_EQ(loader::openHalfkayDevice(), 1);
            loader::codeSize = 0x10000;
            loader::blockSize = 128;
            loader::RunContext context;
            context.writeSize = 130;
            loader::workerRunning.store(true);
            loader::programFirmware(context);
        } else {
            const auto url = fileUrl(hexfile::fromChunks({{0, {1, 2, 3}}}));
            ASSERT_STREQ(setParameters(url.c_str(), "TEENSY2"), "Success");
            // The refusal can be set up here because the worker is still held: setParameters has
            // returned, but no block has been sent.
            if (c.final == LOAD_STATUS_ERROR_WRITE)
                board.refuseReports(sim::HalfkayBoard::FOREVER, 0.25);
            // The dispatch keeps its task records across the cases of the loop, so the wait counts
            // from the number already there.
            const auto tasksBefore = dispatch.mainTasks().size();
            dispatch.runWorker();
            // Only a successful run posts its last two statuses to the main thread. The failing
            // runs have their final status as soon as runWorker returns.
            if (c.final == LOAD_STATUS_SUCCESS) {
                ASSERT_TRUE(dispatch.waitForMainTasks(tasksBefore + 2));
            }
        }
        EXPECT_EQ(getLoadStatus(), c.final);
        EXPECT_FALSE(loader::workerRunning.load());
        // Lines logged under an earlier status are skipped, as the device may rightly be open and
        // the loader busy at that point.
        for (const auto& seen : log.snapshots()) {
            if (seen.status != c.final)
                continue;
            EXPECT_FALSE(seen.busy) << seen.text;
            EXPECT_EQ(seen.openDevices, 0) << seen.text;
        }
        // The snapshot log dies with this pass of the loop, so the loader is pointed back at the
        // fixture's log first.
        setLoaderServices(bus, clock, recorder.log, recorder.console, dispatch);
    }
}

// Runs one image through four report formats and checks both ends: the flash the board ends up
// with and the raw bytes on the bus. The image mixes full, partly filled, blank and absent blocks,
// so padding and skipping are covered too.
TEST_F(LoaderTest, TheBoardsFlashHoldsTheImageForEveryReportLayout)
{
    struct Case {
        const char* mcu;
        std::uint32_t fileBase;              // where the file places flash address 0
        std::uint32_t exampleBlock;          // a block with one byte set
        // The address is relative to the start of flash, low byte first: 0x7D80 becomes 80 7D, and
        // 0x12400 becomes 00 24 01 even though the file places it at 0x60012400. TEENSY2PP sends
        // the address divided by 256, so 0x1F000 becomes F0 01.
        std::vector<std::uint8_t> header;    // that block's address bytes in its report
        std::size_t dataOffset;
        // The data offset plus one block: 2 + 128 = 130, 2 + 256 = 258, 64 + 512 = 576 and 64 +
        // 1024 = 1088.
        std::size_t writeSize;
    };
    const Case cases[] = {
        {"TEENSY2", 0, 0x7D80, {0x80, 0x7D}, 2, 130},
        {"TEENSY2PP", 0, 0x1F000, {0xF0, 0x01}, 2, 258},
        {"TeensyLC", 0, 0xE000, {0x00, 0xE0, 0x00}, 64, 576},
        {"TEENSY40", 0x60000000, 0x12400, {0x00, 0x24, 0x01}, 64, 1088},
    };
    // The fixed seed gives the same image bytes on every run, so a failure can be repeated.
    std::mt19937 random(7);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mcu);
        recorder.clear();
        bus.clearRecords();
        sim::HalfkayBoard board(bus, c.mcu, &clock);
        const auto blockSize = static_cast<std::uint32_t>(board.mcu()->blockSize);
        // Bytes of 0x5A that survive the run would fail the comparison below, which expects 0xFF
        // wherever the file has no data. This shows that skipped blocks are erased too.
        board.setFlash(std::vector<std::uint8_t>(board.flash().size(), 0x5A)); // old firmware

        // Data from 0 over three blocks; a block the file fills with 0xFF; one byte
        // alone in the example block.
        std::vector<hexfile::Chunk> chunks;
        // With 128-byte blocks this is 273 bytes: blocks 0 and 1 in full and 17 bytes of block 2,
        // whose other 111 bytes must be padded with 0xFF.
        chunks.push_back({c.fileBase, std::vector<std::uint8_t>(blockSize * 2 + 17)});
        for (auto& b : chunks.back().bytes)
            b = static_cast<std::uint8_t>(random());
        chunks.push_back({c.fileBase + blockSize * 4, std::vector<std::uint8_t>(blockSize, 0xFF)});
        // Offset 5 puts the byte inside the block, so the report must carry the block's start
        // address and not the address of the byte.
        chunks.push_back({c.fileBase + c.exampleBlock + 5, {0x42}});

        std::vector<std::uint8_t> expected(board.flash().size(), 0xFF);
        std::copy(chunks[0].bytes.begin(), chunks[0].bytes.end(), expected.begin());
        expected[c.exampleBlock + 5] = 0x42;

        board.enterBootloader();
        ASSERT_STREQ(setParameters(fileUrl(hexfile::fromChunks(chunks)).c_str(), c.mcu), "Success");
        EXPECT_EQ(getLoadStatus(), LOAD_STATUS_PROGRAMMING);
        EXPECT_TRUE(bus.reports().empty()); // the worker has not run yet

        const auto tasksBefore = dispatch.mainTasks().size();
        EXPECT_TRUE(dispatch.runWorker());
        EXPECT_EQ(getLoadStatus(), LOAD_STATUS_PROGRAMMING); // 6 and 7 go through main
        ASSERT_TRUE(dispatch.waitForMainTasks(tasksBefore + 2));
        // The two tasks are checked in the order they ran: the first leaves the status at
        // rebooting, the second at success.
        const auto tasks = dispatch.mainTasks();
        EXPECT_TRUE(tasks[tasksBefore].onMainThread);
        EXPECT_EQ(tasks[tasksBefore].statusAfter, LOAD_STATUS_REBOOTING);
        EXPECT_TRUE(tasks[tasksBefore + 1].onMainThread);
        EXPECT_EQ(tasks[tasksBefore + 1].statusAfter, LOAD_STATUS_SUCCESS);

        EXPECT_TRUE(board.flash() == expected);
        // Block 3 has no data and block 4 is all 0xFF, so neither is sent. For TEENSY2 the list is
        // 0, 128, 256 and 32128.
        EXPECT_EQ(board.blocksWritten(),
                  (std::vector<std::uint32_t>{0, blockSize, blockSize * 2, c.exampleBlock}));
        EXPECT_TRUE(board.protocolErrors().empty());
        EXPECT_EQ(board.bootCount(), 1);
        EXPECT_EQ(bus.openDevices(), 0);

        const auto reports = bus.reports();
        // Four blocks and the boot command, which must come last and have the same length as a
        // block report.
        ASSERT_EQ(reports.size(), 5u);
        for (const auto& report : reports)
            EXPECT_EQ(report.length, c.writeSize);
        EXPECT_EQ(reports.back().bytes, bootCommand(c.writeSize));
        // Reports follow the order of the blocks, so index 3 is the example block.
        const auto& example = reports[3].bytes;
        EXPECT_TRUE(std::equal(c.header.begin(), c.header.end(), example.begin()));
        // Bytes between the address and the data must be zero: 3 to 63 for TeensyLC. With a 2-byte
        // address and data at offset 2 the range is empty.
        EXPECT_TRUE(std::all_of(example.begin() + static_cast<std::ptrdiff_t>(c.header.size()),
                                example.begin() + static_cast<std::ptrdiff_t>(c.dataOffset),
                                [](std::uint8_t b) { return b == 0; }));
        for (std::size_t i = 0; i < blockSize; ++i)
            ASSERT_EQ(example[c.dataOffset + i], i == 5 ? 0x42 : 0xFF) << i;
    }
}

TEST_F(LoaderTest, ABlankImageStillSendsBlockZeroAndBootsWithTheTextsInOrder)
{
    sim::HalfkayBoard board(bus, "TEENSY2", &clock);
    board.enterBootloader();
    // One byte, and that 0xFF: every block is blank. (A file of no data at all is
    // refused before the worker.)
    const auto url = fileUrl(hexfile::fromChunks({{0, {0xFF}}}));
    ASSERT_STREQ(setParameters(url.c_str(), "TEENSY2"), "Success");
    dispatch.runWorker();
    ASSERT_TRUE(dispatch.waitForMainTasks(2));

    // Two zero address bytes followed by 128 bytes of 0xFF: block 0 goes out although it is blank,
    // while the other blank blocks are left out.
    std::vector<std::uint8_t> block(130, 0xFF);
    block[0] = block[1] = 0;
    const auto reports = bus.reports();
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0].bytes, block);
    EXPECT_EQ(reports[1].bytes, bootCommand(130));

    EXPECT_EQ(recorder.logLines(),
              (std::vector<std::string>{
                  "> ZUMREL : Entering setParameters....",
                  "> ZUMREL : Status set to LOAD_STATUS_IMPORT_FILE",
                  "> ZUMREL : read_intel_hex(Filename = " + url.substr(7) + "\n",
                  "> ZUMREL : Number of bytes read : 1\n",
                  "> ZUMREL : Attempt to open HID device",
                  "> ZUMREL : Fetching the First Teensy in Halfkay mode : VID:0x16C0 / PID:0x0478",
                  "> ZUMREL : Device Open successfull!",
                  "> ZUMREL : Teensy reference found!",
                  "> ZUMREL : Teensy HID device open successful after 0 loops",
                  "> ZUMREL : Start programming....: Status = LOAD_STATUS_PROGRAMMING",
                  "> ZUMREL : Send BOOT Snippet to device....",
                  "> ZUMREL : Teensy closed",
                  "> ZUMREL : Reboot successful!",
                  "> ZUMREL : Programming sucessful : Rebooting....",
                  "> ZUMREL : Status = LOAD_STATUS_SUCCESS!",
              }));
    EXPECT_TRUE(recorder.outText().empty());
    EXPECT_TRUE(recorder.errText().empty());
    // Entry, one open attempt, a taken block, the pause before the boot command, the boot.
    EXPECT_EQ(clock.sleeps(), (std::vector<double>{0.5, 2.0, 0.01, 1.0, 0.01}));
}

// The first block gets a longer time-out than later ones: 20 sends of 0.25 s make 5.0 s, 8 sends
// make 2.0 s. The 3000 bytes fill three 1024-byte blocks, none of them blank, so a second block
// exists to fail on.
TEST_F(LoaderTest, AReportNotTakenInTimeEndsTheRunClosedAtStatus11)
{
    struct Case {
        const char* name;
        int takenFirst;  // reports taken before the board stops taking them
        bool vanish;     // the board is unplugged instead
        int sends;       // sends of the failing report, 0.25 s of virtual time each
    };
    const Case cases[] = {
        {"first block, 5.0 s", 0, false, 20},
        {"later block, 2.0 s", 1, false, 8},
        {"board unplugged", 0, true, 20},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bus.clearRecords();
        sim::HalfkayBoard board(bus, "TEENSY41", &clock);
        board.enterBootloader();
        const auto url = fileUrl(hexfile::fromChunks(
            {{0x60000000, std::vector<std::uint8_t>(3000, 0x11)}}));
        ASSERT_STREQ(setParameters(url.c_str(), "TEENSY41"), "Success");
        // The board goes away only after setParameters has found and opened it. SetUp gives failed
        // writes on the bus a cost of 0.25 s as well, so the unplugged case also ends after 20
        // sends.
        if (c.vanish)
            board.vanish();
        else
            board.refuseReports(sim::HalfkayBoard::FOREVER, 0.25, c.takenFirst);
        recorder.clear();
        const auto tasksBefore = dispatch.mainTasks().size();

        dispatch.runWorker();
        EXPECT_EQ(getLoadStatus(), LOAD_STATUS_ERROR_WRITE); // written by the worker itself
        // Gives a task posted by mistake the chance to run, so the unchanged count below means
        // that none was queued.
        QCoreApplication::processEvents();
        EXPECT_EQ(dispatch.mainTasks().size(), tasksBefore); // no 6, no 7
        EXPECT_EQ(getLoadStatus(), LOAD_STATUS_ERROR_WRITE);
        EXPECT_FALSE(loader::workerRunning.load());

        const auto reports = bus.reports();
        // The bus records refused sends as well as taken ones. In the second case that is 1 + 8 =
        // 9 reports.
        ASSERT_EQ(reports.size(), static_cast<std::size_t>(c.takenFirst + c.sends));
        EXPECT_FALSE(reports.back().taken);
        EXPECT_EQ(board.bootCount(), 0);
        EXPECT_EQ(bus.openDevices(), 0);
        EXPECT_EQ(recorder.outText(), std::vector<std::string>{">>> Timeout error!\n"});
        EXPECT_EQ(recorder.logLines(), (std::vector<std::string>{
                                           ">>> ZUMREL : Error writing to Teensy\n",
                                           "> ZUMREL : Teensy closed",
                                       }));
    }
}

// The held worker has not started, yet the loader already counts as busy from the moment
// setParameters returned success.
TEST_F(LoaderTest, ARunOrResetWhileTheWorkerRunsIsRefused)
{
    sim::HalfkayBoard board(bus, "TEENSY32", &clock);
    board.enterBootloader();
    const auto url = fileUrl(hexfile::fromChunks({{0, {1, 2, 3}}}));
    ASSERT_STREQ(setParameters(url.c_str(), "TEENSY32"), "Success");
    // Taken after the first call, so that the checks below can show that a refused call neither
    // searches the bus nor spends any virtual time.
    const int lookups = bus.lookupCount();
    const double time = clock.now();
    recorder.clear();

    EXPECT_STREQ(setParameters(url.c_str(), "TEENSY32"), "Error - Programming already in progress");
    EXPECT_EQ(resetHalfkayDevice(), 0);
    EXPECT_EQ(getLoadStatus(), LOAD_STATUS_PROGRAMMING);
    EXPECT_EQ(bus.lookupCount(), lookups);
    EXPECT_EQ(clock.now(), time);
    EXPECT_EQ(recorder.logLines(),
              (std::vector<std::string>{
                  "> ZUMREL : Programming already in progress => setParameters refused",
                  "> ZUMREL : Programming in progress => reset refused",
              }));

    dispatch.runWorker();
    // Still busy until the outcome is in the status: 7 is yet to come from main.
    EXPECT_STREQ(setParameters(url.c_str(), "TEENSY32"), "Error - Programming already in progress");
    ASSERT_TRUE(dispatch.waitForMainTasks(2));
    // The finished run booted the board out of its bootloader, so it has to enter it again before
    // another run can find it.
    board.enterBootloader();
    // The worker queued by this call stays held when the test ends, and TearDown runs it.
    EXPECT_STREQ(setParameters(url.c_str(), "TEENSY32"), "Success");
}

TEST_F(LoaderTest, ABootCommandThatIsNotTakenStillEndsTheRunAsASuccess)
{
    sim::HalfkayBoard board(bus, "TEENSY40", &clock);
    board.enterBootloader();
    const auto url = fileUrl(hexfile::fromChunks({{0x60000000, {1, 2, 3}}}));
    ASSERT_STREQ(setParameters(url.c_str(), "TEENSY40"), "Success");
    // The three bytes fit in block 0, so the next report, the first to be refused, is the boot
    // command.
    board.refuseReports(sim::HalfkayBoard::FOREVER, 0.25, 1); // takes block 0 only
    recorder.clear();
    const double start = clock.now();

    dispatch.runWorker();
    ASSERT_TRUE(dispatch.waitForMainTasks(2));
    EXPECT_EQ(dispatch.mainTasks()[0].statusAfter, LOAD_STATUS_REBOOTING);
    EXPECT_EQ(getLoadStatus(), LOAD_STATUS_SUCCESS);
    EXPECT_EQ(board.refusedCount(), 2); // 0.5 s
    // 0.01 s after the block, the 1.0 s pause and two refused sends of 0.25 s: 1.51 s in all. The
    // short sleep that follows a taken boot command does not occur here.
    EXPECT_NEAR(clock.now() - start, 0.01 + 1.0 + 0.5, 1e-9);
    EXPECT_EQ(recorder.outText(), std::vector<std::string>{">>> Timeout error!\n"});
    EXPECT_EQ(board.bootCount(), 0);
    EXPECT_EQ(bus.openDevices(), 0);
}

TEST_F(LoaderTest, ABlockSizeThatFitsNoReportLayoutEndsTheRunAtStatus10)
{
    // No row of the table gets here: a 128-byte block on a part of 64 KiB or more.
    sim::HalfkayBoard board(bus, "TEENSY2", &clock);
    board.enterBootloader();
    // Opening the device directly queues no worker, so the run below is the only one and happens
    // on the test thread.
    ASSERT_EQ(loader::openHalfkayDevice(), 1);
    loader::codeSize = 0x10000;
    loader::blockSize = 128;
    bus.clearRecords();
    recorder.clear();
    loader::RunContext context;
    context.writeSize = 130;

    loader::programFirmware(context);
    QCoreApplication::processEvents();
    EXPECT_EQ(getLoadStatus(), LOAD_STATUS_ERROR_FILE_FORMAT);
    EXPECT_TRUE(context.uploadError);
    EXPECT_TRUE(dispatch.mainTasks().empty());
    // The run stops before its first send, so the board gets neither a block nor a boot command.
    EXPECT_TRUE(bus.reports().empty());
    EXPECT_EQ(bus.openDevices(), 0);
    EXPECT_EQ(recorder.logLines(),
              (std::vector<std::string>{
                  ">>> ZUMREL : Error -> Unkown code/block size => Status = "
                  "LOAD_STATUS_ERROR_FILE_FORMAT",
                  "> ZUMREL : Teensy closed",
              }));
}

TEST_F(LoaderTest, AtQuitTheWorkerEndsItsRunBeforeTheServicesGo)
{
    // As in main(): the services on the heap, the worker on a real pool thread; the main
    // thread waits with its event loop stopped, then destroys the services.
    struct Services {
        fakes::Recorder recorder;
        fakes::VirtualClock clock;
        fakes::FakeHidBus bus;
        platform::linux_impl::QtDispatch dispatch;
        // Declared last and so destroyed first, because the board is built on the bus and the
        // clock above it.
        sim::HalfkayBoard board{bus, "TEENSY41", &clock};
    };
    auto services = std::make_unique<Services>();
    // The worker starts only a moment after the wait has begun.
    std::promise<void> go;
    std::shared_future<void> started = go.get_future().share();
    // Passes work to the real pool but makes it wait there for the signal, so the worker is
    // already queued and unfinished when the main thread starts waiting. Main-thread work passes
    // through unchanged.
    class LateDispatch final : public platform::Dispatch {
    public:
        LateDispatch(platform::Dispatch& real, std::shared_future<void> start)
            : real_(real), start_(std::move(start))
        {
        }
        void runInBackground(Work work) override
        {
            real_.runInBackground([start = start_, work = std::move(work)] {
                start.wait();
                work();
            });
        }
        void postToMain(Work work) override { real_.postToMain(std::move(work)); }

    private:
        platform::Dispatch& real_;
        std::shared_future<void> start_;
    } late(services->dispatch, started);
    setLoaderServices(services->bus, services->clock, services->recorder.log,
                      services->recorder.console, late);

    // 40000 bytes fill 39 blocks of 1024 and leave 64 bytes for the last one.
    const std::vector<std::uint8_t> image(40000, 0x3C); // 40 blocks
    services->board.enterBootloader();
    const auto url = fileUrl(hexfile::fromChunks({{0x60000000, image}}));
    ASSERT_STREQ(setParameters(url.c_str(), "TEENSY41"), "Success");
    // The signal has to come from another thread, as the main thread is blocked in the wait below.
    // The 50 ms are real time, since the virtual clock does not drive these threads.
    std::thread opener([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        go.set_value();
    });
    waitForProgrammingWorker();
    opener.join();

    // The whole run is done, though its 6 and 7 have not reached the main thread.
    const auto flash = services->board.flash();
    EXPECT_TRUE(std::equal(image.begin(), image.end(), flash.begin()));
    EXPECT_EQ(services->board.bootCount(), 1);
    EXPECT_EQ(services->bus.openDevices(), 0);
    // This is the last line the worker logs itself; the lines about rebooting and success come
    // with the two main-thread tasks.
    EXPECT_EQ(services->recorder.logLines().back(), "> ZUMREL : Reboot successful!");
    EXPECT_EQ(getLoadStatus(), LOAD_STATUS_PROGRAMMING);
    services.reset();

    // Should the 6 and 7 still queued for the main thread run now, they touch nothing
    // that is gone.
    ASSERT_TRUE(support::processEventsUntil([] { return !loader::workerRunning.load(); }));
    EXPECT_EQ(getLoadStatus(), LOAD_STATUS_SUCCESS);
    // The services used so far are gone and the late dispatch is local to this test, so the loader
    // gets the fixture's own back before TearDown.
    setLoaderServices(bus, clock, recorder.log, recorder.console, dispatch);
}
