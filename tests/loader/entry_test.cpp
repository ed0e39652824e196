// SPDX-License-Identifier: MIT
// The loader entry and the reset of a waiting board: result texts, load status, pauses.
#include "tests/loader/loader_fixture.h"
#include "tests/sim/halfkay_board.h"

#include <algorithm>

using loadertest::LoaderTest;

namespace {

// Compares whole lines: a logged line that ends in a newline is found only if the text asked for
// ends in one too.
bool hasLine(const std::vector<std::string>& lines, const std::string& text)
{
    return std::find(lines.begin(), lines.end(), text) != lines.end();
}

// The reader logs this line with the file name when it is called, so its absence shows that a
// request was turned down before any file was read. The name differs from test to test, hence the
// comparison of the prefix alone.
bool readAnything(const std::vector<std::string>& lines)
{
    return std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
        return line.starts_with("> ZUMREL : read_intel_hex(");
    });
}

} // namespace

// The file itself is good, so the call gets past the import and fails at the open. That is why the
// status is still LOAD_STATUS_IMPORT_FILE and no worker has been started.
TEST_F(LoaderTest, NoBoardInTheBootloaderGivesUpAfterTenAttempts)
{
    const auto url = fileUrl(hexfile::fromChunks({{0, {1}}}));
    // The virtual clock does not start at 0, so elapsed time has to be taken as a difference.
    const double start = clock.now();
    EXPECT_STREQ(setParameters(url.c_str(), "TEENSY31"), "Error - Could not open Teensy");
    // All the pauses of the ten attempts together. They pass on the virtual clock, so the test
    // itself does not wait.
    EXPECT_DOUBLE_EQ(clock.now() - start, 25.5);
    EXPECT_EQ(getLoadStatus(), LOAD_STATUS_IMPORT_FILE);
    EXPECT_EQ(bus.lookupCount(), 10);
    EXPECT_EQ(dispatch.pendingWorkers(), 0u);
    const auto lines = recorder.logLines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "> ZUMREL : Teensy reference not set yet"), 10);
    EXPECT_EQ(lines.back(),
              "> ZUMREL Could not open Teensy after programming mode has been set : Abort\n");
}

// The board is in its bootloader throughout, so a lookup would have found it. The zero lookups and
// zero boots at the end therefore mean that the loader did not try, not that there was nothing to
// find.
TEST_F(LoaderTest, AFileThatCannotBeReadOrHasNothingForThisMcuTouchesNoDevice)
{
    sim::HalfkayBoard board(bus, "TEENSY2", &clock); // code size 0x7E00
    board.enterBootloader();
    struct Case {
        std::string url;
        std::vector<std::string> out;
        // Compared with the end of the log only, since the lines before them name the file, which
        // differs from case to case.
        std::vector<std::string> lastLines;
    };
    const auto missing = (dir.path() / "missing.hex").string();
    const std::string importError =
        "> ZUMREL : Error during file import : Status = LOAD_STATUS_ERROR_IMPORT_FILE";
    const std::string noData = "> ZUMREL : No data in the file => nothing to program";
    const std::string beyond =
        "> ZUMREL : Data at or above the MCU's code size (0x7E00) => file not for this MCU";
    // The number is what the reader returns: -1 for a file it cannot read, -2 for a malformed
    // line, otherwise the count of data bytes.
    const auto bytesRead = [](int n) {
        return "> ZUMREL : Number of bytes read : " + std::to_string(n) + "\n";
    };
    // The range check comes after the whole file is read, so bytes out of range are still counted:
    // larger.hex has one byte at 0 and one at 0x7E00 and reports 2. The first address refused is
    // 0x7E00 itself, and 0x7DFF is still accepted below.
    const Case cases[] = {
        {fileUrl(":0100000001FF\n", "bad.hex"), {"Warning, HEX parse error line 1\n"},
         {bytesRead(-2), importError}},
        {"file://" + missing, {"Unable to read file " + missing + "\n"},
         {bytesRead(-1), importError}},
        // An empty download would erase the board's block 0 and boot it as a success.
        {fileUrl("", "empty.hex"), {}, {bytesRead(0), noData, importError}},
        {fileUrl(hexfile::endRecord(), "end.hex"), {}, {bytesRead(0), noData, importError}},
        // A file for a larger part would be cut at the code size.
        {fileUrl(hexfile::fromChunks({{0, {1}}, {0x7E00, {2}}}), "larger.hex"), {},
         {bytesRead(2), beyond, importError}},
        {fileUrl(hexfile::fromChunks({{0x1F000, {1}}}), "teensy2pp.hex"), {},
         {bytesRead(1), beyond, importError}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        recorder.clear();
        EXPECT_STREQ(setParameters(c.url.c_str(), "TEENSY2"), "Error: Could not read file");
        EXPECT_EQ(getLoadStatus(), LOAD_STATUS_ERROR_IMPORT_FILE);
        EXPECT_EQ(recorder.outText(), c.out);
        const auto lines = recorder.logLines();
        // Has to stop the test when it fails: stepping back from end() by more than the log holds
        // would be undefined behaviour.
        ASSERT_GE(lines.size(), c.lastLines.size());
        EXPECT_EQ(std::vector<std::string>(lines.end() - static_cast<std::ptrdiff_t>(
                                                             c.lastLines.size()),
                                           lines.end()),
                  c.lastLines);
    }
    // Checked once after the loop, so these three cover all the cases together.
    EXPECT_EQ(bus.lookupCount(), 0);
    EXPECT_EQ(dispatch.pendingWorkers(), 0u);
    EXPECT_EQ(board.bootCount(), 0);

    // The last byte below the code size is this MCU's.
    EXPECT_STREQ(setParameters(fileUrl(hexfile::fromChunks({{0x7DFF, {3}}})).c_str(), "TEENSY2"),
                 "Success");
}

TEST_F(LoaderTest, UrlTextsUpTo255BytesAreTakenAndOthersRefusedWhole)
{
    sim::HalfkayBoard board(bus, "TEENSY2", &clock);
    const auto hex = hexfile::fromChunks({{0, {1}}});
    // "file://" and a path of 248 bytes.
    const std::size_t dirLength = dir.path().string().size() + 1;
    // The name's length below is an unsigned subtraction, which would wrap to a huge value if the
    // temporary folder's path were too long. The margin of 20 leaves room for ".hex" and some
    // letters.
    ASSERT_LT(dirLength + 20, 248u);
    const std::string name = std::string(248 - dirLength - 4, 'f') + ".hex";
    const auto url = fileUrl(hex, name);
    ASSERT_EQ(url.size(), 255u);
    board.enterBootloader();
    EXPECT_STREQ(setParameters(url.c_str(), "TEENSY2"), "Success");
    EXPECT_TRUE(hasLine(recorder.logLines(),
                        "> ZUMREL : read_intel_hex(Filename = " + url.substr(7) + "\n"));
    // "Success" comes back while the programming is still waiting as a worker. The test runs it by
    // hand and waits for two main tasks before it looks at the flash.
    dispatch.runWorker();
    ASSERT_TRUE(dispatch.waitForMainTasks(2));
    EXPECT_EQ(board.flash()[0], 1);

    // One byte more would have been cut to a different path: refused, as is a text
    // that cannot even hold the prefix.
    const auto tooLong = fileUrl(hex, "x" + name);
    // The first text is 256 bytes long and names a file that exists, so its length is what gets it
    // refused. The second has 6 characters where the prefix needs 7.
    for (const std::string& text : {tooLong, std::string("file:/")}) {
        SCOPED_TRACE(text);
        recorder.clear();
        // The successful load above has already used the bus, so the count is compared with its
        // value here and not with 0.
        const int lookups = bus.lookupCount();
        EXPECT_STREQ(setParameters(text.c_str(), "TEENSY2"), "Error: Could not read file");
        EXPECT_EQ(getLoadStatus(), LOAD_STATUS_ERROR_IMPORT_FILE);
        EXPECT_FALSE(readAnything(recorder.logLines()));
        EXPECT_EQ(bus.lookupCount(), lookups);
    }
    // A null text ends in the same result as one that is refused.
    EXPECT_STREQ(setParameters(nullptr, "TEENSY2"), "Error: Could not read file");
}

TEST_F(LoaderTest, AnUnknownMcuIsReportedWithoutReadingOrOpening)
{
    const auto url = fileUrl(hexfile::fromChunks({{0, {1}}}));
    // The cast gives both elements one type. Without it the list would hold a string literal and a
    // nullptr, from which the loop could deduce no element type.
    for (const char* mcu : {"TEENSY5", static_cast<const char*>(nullptr)}) {
        recorder.clear();
        EXPECT_STREQ(setParameters(url.c_str(), mcu), "Error - Unknown MCU device");
        EXPECT_EQ(getLoadStatus(), LOAD_STATUS_ERROR_UNKNOWN_MCU);
        EXPECT_EQ(recorder.errText(), std::vector<std::string>{mcu ? "Unknown MCU type \"TEENSY5\"\n"
                                                                   : "No MCU specified.\n"});
        const auto out = recorder.outText();
        // One heading and 21 names.
        ASSERT_EQ(out.size(), 22u);
        EXPECT_EQ(out.front(), "Supported MCUs are:\n");
        EXPECT_EQ(out.back(), " - TEENSY_MICROMOD\n");
        EXPECT_FALSE(readAnything(recorder.logLines()));
    }
    EXPECT_EQ(bus.lookupCount(), 0);
}

// Calls openHalfkayDevice directly, so a single attempt is seen without the retries and pauses
// that setParameters puts around it.
TEST_F(LoaderTest, EachWayALookupOrOpenFailsHasItsLine)
{
    sim::HalfkayBoard board(bus, "TEENSY2", &clock);
    board.enterBootloader();
    struct Case {
        std::function<void()> fault;
        std::vector<std::string> lines;
    };
    const std::string fetching =
        "> ZUMREL : Fetching the First Teensy in Halfkay mode : VID:0x16C0 / PID:0x0478";
    const std::string notYet = "> ZUMREL : Teensy reference not set yet";
    // The order matters: the failed open needs a board that the lookup can find, so the case in
    // which the board vanishes comes last.
    const Case cases[] = {
        {[&] { bus.failLookups(platform::HidBus::LookupStatus::SetupFailed, 1); },
         {fetching, ">>> ZUMREL : Could not create USB devices dictionary => Abort", notYet}},
        {[&] { bus.failLookups(platform::HidBus::LookupStatus::QueryFailed, 1); },
         {fetching, "> ZUMREL : Open device attempt => No device detected in halfkay mode", notYet}},
        // The system's reason tells a board without access rights from no board at all.
        {[&] { bus.failOpens(1, "Permission denied"); },
         {fetching, ">>> ZUMREL : Device Open failed => Abort!",
          ">>> ZUMREL : Device Open error => Permission denied", notYet}},
        {[&] { board.vanish(); }, {fetching, notYet}},
    };
    for (const auto& c : cases) {
        recorder.clear();
        c.fault();
        EXPECT_EQ(loader::openHalfkayDevice(), 0);
        // The whole log is compared, so an additional line fails the test as much as a missing
        // one.
        EXPECT_EQ(recorder.logLines(), c.lines);
    }
    EXPECT_EQ(bus.openDevices(), 0);

    // A failed attempt is counted in the line of the one that works.
    board.enterBootloader();
    // One open fails and the next works, so the success line says "after 1 loops": it counts the
    // failures before it, not the attempts.
    bus.failOpens(1);
    recorder.clear();
    EXPECT_STREQ(setParameters(fileUrl(hexfile::fromChunks({{0, {1}}})).c_str(), "TEENSY2"),
                 "Success");
    EXPECT_TRUE(hasLine(recorder.logLines(),
                        "> ZUMREL : Teensy HID device open successful after 1 loops"));
}

TEST_F(LoaderTest, ResetWithoutAWaitingBoardTakesTwoSeconds)
{
    // Set beforehand so that the check below can show that a reset leaves the load status as it
    // found it.
    setLoadStatus(LOAD_STATUS_PROGRAMMING);
    EXPECT_EQ(resetHalfkayDevice(), 0);
    EXPECT_EQ(getLoadStatus(), LOAD_STATUS_PROGRAMMING);
    // The full list is compared, so this is a single pause of 2.0 s and not several that add up to
    // it.
    EXPECT_EQ(clock.sleeps(), std::vector<double>{2.0});
    EXPECT_EQ(recorder.logLines(),
              (std::vector<std::string>{
                  "> ZUMREL : Check presence of a device in halfkay mode",
                  "> ZUMREL : Resettor did not detect device in halfkay mode (OK)",
              }));
}

TEST_F(LoaderTest, ResetBootsAWaitingBoardWithItsOwnReportLengthAndLeavesItToBeForgotten)
{
    struct Case {
        const char* mcu;
        bool descriptorReadable;
        // Header and block together: 2 + 128 = 130 for a TEENSY2, 64 + 1024 = 1088 for a TEENSY40.
        std::size_t sent;
        bool booted;
    };
    const Case cases[] = {
        {"TEENSY2", true, 130, true},
        {"TEENSY2PP", true, 258, true},
        {"TEENSYLC", true, 576, true},
        {"TEENSY40", true, 1088, true},
        // No descriptor: 1088, which only a board of 1024-byte blocks takes.
        {"TEENSY41", false, 1088, true},
        {"TEENSY2", false, 1088, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.mcu) + (c.descriptorReadable ? "" : ", no descriptor"));
        // The bus, the recorder and the clock outlive a case while the board does not, so what the
        // previous case left behind has to go before the reports and lines are compared.
        bus.clearRecords();
        recorder.clear();
        sim::HalfkayBoard board(bus, c.mcu, &clock);
        if (!c.descriptorReadable)
            board.hideReportDescriptor();
        board.enterBootloader();
        // The clock's list of sleeps is not cleared between cases. Its length here marks where
        // this case's pauses begin.
        const auto sleepsBefore = clock.sleeps().size();
        EXPECT_EQ(resetHalfkayDevice(), 0);

        const auto reports = bus.reports();
        ASSERT_FALSE(reports.empty());
        // The boot command is three 0xFF bytes, with zeros up to the report length.
        std::vector<std::uint8_t> boot(c.sent, 0);
        boot[0] = boot[1] = boot[2] = 0xFF;
        // A refused command may have been sent more than once, so every report is checked and
        // their number is left open.
        for (const auto& report : reports)
            EXPECT_EQ(report.bytes, boot);
        EXPECT_EQ(board.booted(), c.booted);
        EXPECT_EQ(bus.openDevices(), 0);
        const auto sleeps = clock.sleeps();
        // The pause of 0.01 s appears only when the board took the command. The other two follow
        // in either case.
        EXPECT_EQ(std::vector<double>(sleeps.begin() + static_cast<std::ptrdiff_t>(sleepsBefore),
                                      sleeps.end()),
                  c.booted ? (std::vector<double>{0.01, 0.1, 2.0})
                           : (std::vector<double>{0.1, 2.0}));
        EXPECT_EQ(recorder.outText(), c.booted ? std::vector<std::string>{}
                                               : std::vector<std::string>{">>> Timeout error!\n"});
        // These lines are the same whether or not the board booted. A refused command shows in the
        // timeout text on the console, not here.
        EXPECT_EQ(recorder.logLines(),
                  (std::vector<std::string>{
                      "> ZUMREL : Check presence of a device in halfkay mode",
                      "> ZUMREL : Device Open successfull!",
                      "> ZUMREL : Halfkay mode device detected before programming attempt. "
                      "Trying to reset...",
                      "> ZUMREL : Reset sent to device",
                  }));
        // The loader still remembers the device after a reset, as the end of this test shows. It
        // is made to drop it before this case's board goes out of scope.
        loader::closeHalfkayDevice();
    }

    // The next open attempt forgets that device without closing it again.
    sim::HalfkayBoard board(bus, "TEENSY2", &clock);
    board.enterBootloader();
    EXPECT_EQ(resetHalfkayDevice(), 0);
    recorder.clear();
    // Returns 0 because the reset has booted the board and so taken it off the bus.
    EXPECT_EQ(loader::openHalfkayDevice(), 0);
    EXPECT_EQ(recorder.logLines().front(), "> ZUMREL : Teensy closed");
    recorder.clear();
    EXPECT_EQ(loader::openHalfkayDevice(), 0);
    // The remembered device was dropped by the attempt before, so the line about closing does not
    // come a second time.
    EXPECT_NE(recorder.logLines().front(), "> ZUMREL : Teensy closed");
}

TEST_F(LoaderTest, AResetThatIsNotTakenTimesOutAndReturnsZero)
{
    sim::HalfkayBoard board(bus, "TEENSY40", &clock);
    board.enterBootloader();
    // A refused write costs 0.25 s of virtual time, so the fourth brings the total to 1.0 s, where
    // the reset gives up.
    board.refuseReports(sim::HalfkayBoard::FOREVER, 0.25);
    EXPECT_EQ(resetHalfkayDevice(), 0);
    EXPECT_EQ(board.refusedCount(), 4); // 1.0 s
    EXPECT_EQ(recorder.outText(), std::vector<std::string>{">>> Timeout error!\n"});
    EXPECT_FALSE(board.booted());
    EXPECT_EQ(bus.openDevices(), 0);
}
