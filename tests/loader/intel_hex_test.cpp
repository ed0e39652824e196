// SPDX-License-Identifier: MIT
#include "loader/loader_internal.h"
#include "loader/loader_services.h"
#include "tests/fakes/fake_hid.h"
#include "tests/fakes/recorders.h"
#include "tests/fakes/virtual_clock.h"
#include "tests/loader/hex_reference.h"
#include "tests/loader/hex_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>

using hexfile::record;

namespace {

// The loader's services include a dispatcher, but selecting an MCU and reading a file should hand
// it no work. Work that does arrive is dropped and marks the test as failed.
class UnusedDispatch final : public platform::Dispatch {
public:
    void runInBackground(Work) override { ADD_FAILURE() << "no worker expected"; }
    void postToMain(Work) override { ADD_FAILURE() << "no main work expected"; }
};

class IntelHexTest : public ::testing::Test {
protected:
    // GoogleTest makes a new fixture object for each test, so the loader has to be given this
    // one's services before it is used.
    void SetUp() override
    {
        setLoaderServices(bus, clock, recorder.log, recorder.console, dispatch);
    }

    // The MCU has to be selected before the read, because its code and block size decide how
    // addresses from 0x60000000 up are taken. The same file name is used each time, so a second
    // read replaces the first one's file.
    std::int32_t read(const char* mcu, const std::string& text)
    {
        EXPECT_TRUE(loader::selectMcu(mcu));
        const auto path = dir.write("firmware.hex", text);
        // Comes after the selection and right before the read, so the recorder then holds what the
        // reader itself wrote.
        recorder.clear();
        return loader::read_intel_hex(path.c_str());
    }

    // Joined into one string, so that a test does not depend on how many writes a message was made
    // of.
    std::string consoleOut() const
    {
        std::string all;
        for (const auto& text : recorder.outText())
            all += text;
        return all;
    }

    fakes::Recorder recorder;
    fakes::VirtualClock clock;
    fakes::FakeHidBus bus;
    UnusedDispatch dispatch;
    hexfile::TempDir dir;
};

std::string data(std::uint16_t address, std::vector<std::uint8_t> bytes)
{
    return record(0x00, address, bytes);
}

// Goes through both arrays to their ends, not just the selected MCU's code size. Blank means 0xFF
// in the image and 0 in the mask.
bool imageUntouched()
{
    return std::all_of(std::begin(loader::firmwareImage), std::end(loader::firmwareImage),
                       [](std::uint8_t b) { return b == 0xFF; }) &&
           std::all_of(std::begin(loader::firmwareMask), std::end(loader::firmwareMask),
                       [](std::uint8_t b) { return b == 0; });
}

} // namespace

TEST_F(IntelHexTest, RecordsAndLinesAsTheFormatAndTheLineBufferHaveThem)
{
    using loader::firmwareImage;
    using loader::firmwareMask;
    const std::string end = hexfile::endRecord();
    std::vector<std::uint8_t> sixteen(16);
    for (std::size_t i = 0; i < sixteen.size(); ++i)
        sixteen[i] = static_cast<std::uint8_t>(i);
    std::string badLongRecord = record(0x00, 0, sixteen);
    // Nine characters come before the data and each byte takes two, so this is index 32, the
    // second digit of byte 11. 'g' is the first character past the hexadecimal letters.
    badLongRecord[9 + 2 * 11 + 1] = 'g';
    const std::string longLine = ":0100000055AA" + std::string(1100, '7') + "\n";
    struct Case {
        const char* name;
        const char* mcu;
        std::string text;
        std::int32_t result;
        std::string out;
        // May be empty, in which case the result and the message are all that is compared.
        std::function<bool()> check;
    };
    // The limits are tried on both sides. From 0xFFFFF0, 16 bytes end at 0x1000000 and are
    // refused, while 15 end at 0xFFFFFF and are taken. Upper half 0x607C is 0x7C0000 past
    // 0x60000000, just the code size of a TEENSY41, so the address is not moved down and falls
    // outside the image. The micromod cases use a part whose code size lets the image's end be
    // reached without the 0x60000000 base.
    const Case cases[] = {
        {"empty file", "TEENSY40", "", 0, "", imageUntouched},
        {"end record only", "TEENSY40", end, 0, "", imageUntouched},
        {"no end record", "TEENSY2", data(0x10, {1, 2, 3}), 3, "",
         [] { return firmwareImage[0x12] == 3 && firmwareMask[0x12] == 1 && firmwareMask[0x13] == 0; }},
        {"data after the end record", "TEENSY2", data(0, {1}) + end + data(1, {2}) + "junk\n", 1,
         "", [] { return firmwareMask[1] == 0; }},
        {"same address twice counts twice", "TEENSY2", data(0, {1}) + data(0, {9}) + end, 2, "",
         [] { return firmwareImage[0] == 9; }},
        {"empty line", "TEENSY2", data(0, {1}) + "\n" + end, -2, "Warning, HEX parse error line 2\n",
         [] { return firmwareImage[0] == 1; }},
        {"NUL line skipped but counted", "TEENSY2", std::string("\0\n", 2) + data(0, {1}) + "x\n",
         -2, "Warning, HEX parse error line 3\n", nullptr},
        {"CRLF", "TEENSY2", ":0200000012AB41\r\n:00000001FF\r\n", 2, "",
         [] { return firmwareImage[1] == 0xAB; }},
        {"lower-case digits", "TEENSY2", ":0200000012ab41\n", 2, "",
         [] { return firmwareImage[1] == 0xAB; }},
        {"short line", "TEENSY2", ":0000001F\n", -2, "Warning, HEX parse error line 1\n", nullptr},
        {"no colon", "TEENSY2", "00000001FF0\n", -2, "Warning, HEX parse error line 1\n", nullptr},
        {"length beyond the line", "TEENSY2", ":0300000012AB\n", -2,
         "Warning, HEX parse error line 1\n", nullptr},
        {"data checksum", "TEENSY2", ":0200000012AB42\n", -2, "Warning, HEX parse error line 1\n",
         nullptr},
        {"bad digit in a long record keeps the bytes before it", "TEENSY2", badLongRecord, -2,
         "Warning, HEX parse error line 1\n",
         [] {
             // Bytes are stored as they are read, so 0 to 10 stay although the record fails. Byte
             // 11 and those after it must not have been touched.
             return firmwareImage[10] == 10 && firmwareMask[10] == 1 && firmwareImage[11] == 0xFF &&
                    firmwareMask[11] == 0 && firmwareMask[15] == 0;
         }},
        {"bad data digit", "TEENSY2", ":0200000012AG41\n", -2, "Warning, HEX parse error line 1\n",
         nullptr},
        // A field is two (or four) hex digits, nothing else.
        {"blank in a field", "TEENSY2", ": 200000012AB41\n", -2,
         "Warning, HEX parse error line 1\n", nullptr},
        {"sign in a data byte", "TEENSY2", ":02000000+2AB41\n", -2,
         "Warning, HEX parse error line 1\n", nullptr},
        {"0x in the address", "TEENSY2", ":020x000012AB41\n", -2, "Warning, HEX parse error line 1\n",
         nullptr},
        {"record ending at the image's end", "TEENSY_MICROMOD",
         hexfile::extendedLinear(0x00FF) + record(0x00, 0xFFF0, std::vector<std::uint8_t>(16, 1)),
         -2, "Warning, HEX parse error line 2\n", nullptr},
        {"record ending a byte before", "TEENSY_MICROMOD",
         hexfile::extendedLinear(0x00FF) + record(0x00, 0xFFF0, std::vector<std::uint8_t>(15, 1)),
         15, "", [] { return firmwareImage[0xFFFFFE] == 1 && firmwareMask[0xFFFFFF] == 0; }},
        {"bound checked for every type", "TEENSY_MICROMOD",
         hexfile::extendedLinear(0x00FF) + record(0x05, 0xFFFF, {1, 2, 3, 4}), -2,
         "Warning, HEX parse error line 2\n", nullptr},
        {"type 02 sets segment", "TEENSY2PP", record(0x02, 0, {0x10, 0x00}) + data(0, {7}), 1, "",
         [] { return firmwareImage[0x10000] == 7; }},
        {"type 02 bad checksum ignored", "TEENSY2PP", ":020000021000EB\n" + data(0, {7}), 1, "",
         [] { return firmwareImage[0] == 7; }},
        {"type 04 bad checksum ignored", "TEENSY40", ":020000040001FA\n" + data(0, {7}), 1, "",
         [] { return firmwareImage[0] == 7; }},
        {"type 04 bad digit ignored", "TEENSY40", ":0200000400G1F9\n" + data(0, {7}), 1, "",
         [] { return firmwareImage[0] == 7; }},
        {"type 04 long form ignored", "TEENSY40", record(0x04, 0, {0, 1, 0}) + data(0, {7}), 1, "",
         [] { return firmwareImage[0] == 7; }},
        {"0x6000 on a Teensy 4", "TEENSY40", hexfile::extendedLinear(0x6000) + data(0x20, {5}), 1,
         "", [] { return firmwareImage[0x20] == 5; }},
        {"0x6000 beyond a Teensy 4's flash", "TEENSY41", hexfile::extendedLinear(0x607C) + data(0, {5}),
         -2, "Warning, HEX parse error line 2\n", nullptr},
        {"0x6000 on a 1 MiB part", "TEENSY36", hexfile::extendedLinear(0x6000) + data(0x20, {5}), -2,
         "Warning, HEX parse error line 2\n", nullptr},
        {"other types ignored", "TEENSY2",
         record(0x03, 0, {0, 0, 0, 0}) + record(0x05, 0, {0, 0, 0, 0}) + data(0, {1}) + end, 1, "",
         nullptr},
        // 1023 characters are one line, the rest of it is the next.
        {"line longer than the buffer", "TEENSY2", longLine, -2,
         "Warning, HEX parse error line 2\n", [] { return firmwareImage[0] == 0x55; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(read(c.mcu, c.text), c.result);
        EXPECT_EQ(consoleOut(), c.out);
        // The parse warnings go to the console's standard output, so its error output stays empty
        // even for malformed files.
        EXPECT_TRUE(recorder.errText().empty());
        // Calling an empty std::function would throw, so cases that have no check are passed over.
        if (c.check) {
            EXPECT_TRUE(c.check());
        }
    }
}

// The two files use different addresses. Bytes of the first would still be visible after the
// second if the reader did not blank the image and the mask at its start.
TEST_F(IntelHexTest, EachReadStartsFromABlankImageAndLogsItsFile)
{
    ASSERT_EQ(read("TEENSY2", data(0, {1, 2})), 2);
    ASSERT_EQ(read("TEENSY2", data(4, {3})), 1);
    EXPECT_EQ(loader::firmwareMask[0], 0);
    EXPECT_EQ(loader::firmwareImage[0], 0xFF);
    const auto path = (dir.path() / "firmware.hex").string();
    // One line only, although the file was read twice, because read() clears the recorder before
    // each read.
    EXPECT_EQ(recorder.logLines(),
              std::vector<std::string>{"> ZUMREL : read_intel_hex(Filename = " + path + "\n"});
}

// The folder is there because opening one for reading can succeed on Linux and fail only when data
// is asked for. A reader that checked the open alone would take it for an empty file.
TEST_F(IntelHexTest, AFileThatCannotBeReadIsMinusOne)
{
    ASSERT_TRUE(loader::selectMcu("TEENSY2"));
    for (const std::string& path : {(dir.path() / "missing.hex").string(), dir.path().string()}) {
        recorder.clear();
        EXPECT_EQ(loader::read_intel_hex(path.c_str()), -1);
        EXPECT_EQ(recorder.outText(), std::vector<std::string>{"Unable to read file " + path + "\n"});
    }
}

TEST_F(IntelHexTest, McuNamesMatchInAnyCaseAndUnknownOnesAreReported)
{
    ASSERT_TRUE(loader::selectMcu("teensy40"));
    EXPECT_EQ(loader::codeSize, 0x1F0000);
    EXPECT_EQ(loader::blockSize, 1024);

    // Built from the loader's own table, so the test asks for every name in table order without a
    // second copy of the list.
    std::vector<std::string> list{"Supported MCUs are:\n"};
    for (int i = 0; i < loader::MCU_COUNT; ++i)
        list.push_back(std::string(" - ") + loader::mcuTable[i].name + "\n");
    ASSERT_EQ(list.size(), 22u);
    // The heading is entry 0, so entry 20 is row 19 of the table.
    EXPECT_EQ(list[20], " - TEENSY41\n");

    recorder.clear();
    EXPECT_FALSE(loader::selectMcu("TEENSY99"));
    EXPECT_EQ(recorder.errText(), std::vector<std::string>{"Unknown MCU type \"TEENSY99\"\n"});
    EXPECT_EQ(recorder.outText(), list);
    // A name that is not known leaves the earlier selection in force instead of clearing it.
    EXPECT_EQ(loader::codeSize, 0x1F0000); // unchanged

    recorder.clear();
    EXPECT_FALSE(loader::selectMcu(nullptr));
    EXPECT_EQ(recorder.errText(), std::vector<std::string>{"No MCU specified.\n"});
    EXPECT_EQ(recorder.outText(), list);
}

// Turns on a Turkish locale, in which the C library's case rules differ from ASCII for
// 'I' and 'i'; built for the test with localedef where the machine has none. Puts the C
// locale back when it goes.
class TurkishLocale {
public:
    // Does not report failure: where the locale can be neither found nor built, the constructor
    // just returns and the caller finds out through bites().
    explicit TurkishLocale(const std::filesystem::path& scratch)
    {
        if (std::setlocale(LC_ALL, "tr_TR.UTF-8"))
            return;
        // Compiles the locale into the test's own scratch folder, so nothing is installed on the
        // machine and no special rights are needed. The quotes keep a path with blanks in one
        // piece.
        const auto command = "localedef -i tr_TR -f UTF-8 '" + (scratch / "tr_TR.UTF-8").string() +
                             "' >/dev/null 2>&1";
        if (std::system(command.c_str()) != 0)
            return;
        ::setenv("LOCPATH", scratch.c_str(), 1);
        // A second try, now that LOCPATH sends the C library to the scratch folder.
        std::setlocale(LC_ALL, "tr_TR.UTF-8");
    }
    ~TurkishLocale()
    {
        // The locale belongs to the whole process, so without this the tests that run later would
        // get Turkish case rules as well.
        std::setlocale(LC_ALL, "C");
        ::unsetenv("LOCPATH");
    }
    // A copy would put the C locale back when it went, while the original was still relied on.
    TurkishLocale(const TurkishLocale&) = delete;
    TurkishLocale& operator=(const TurkishLocale&) = delete;

    // The locale is on and its case rules do part 'I' from 'i'. (Asked of tolower: the
    // sanitizers' strcasecmp is ASCII whatever the locale.)
    static bool bites() { return std::tolower('I') != 'i'; }
};

TEST_F(IntelHexTest, McuNamesMatchWhateverTheLocaleSays)
{
    const TurkishLocale turkish(dir.path());
    // Stops here when the locale is not on. The name checks below would otherwise pass under
    // ordinary case rules and prove nothing.
    ASSERT_TRUE(TurkishLocale::bites()) << "no Turkish locale (localedef and the locales "
                                           "package, tools/setup, make one)";
    struct Case {
        const char* name;
        std::int32_t codeSize;
    };
    // The first three names contain the letter whose case rules differ. The last has none and
    // shows that the other letters still fold under this locale.
    const Case cases[] = {
        {"teensy_micromod", 0xFC0000},
        {"Teensy_MicroMod", 0xFC0000},
        {"IMXRT1062", 0x1F0000},
        {"TeEnSy41", 0x7C0000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Two neighbouring cases expect the same size, so a value left over from the first could
        // hide a selection that did nothing in the second.
        loader::codeSize = 0;
        EXPECT_TRUE(loader::selectMcu(c.name));
        EXPECT_EQ(loader::codeSize, c.codeSize);
    }
    // Only ASCII letters fold: a dotless or dotted i is no "I".
    EXPECT_FALSE(loader::selectMcu("\xC4\xB1mxrt1062"));
    // Both names are the UTF-8 bytes of a Turkish i followed by the rest of a known name, so just
    // the first letter can make them fail.
    EXPECT_FALSE(loader::selectMcu("\xC4\xB0MXRT1062"));
}

// A round trip: random chunks are written as HEX text, read back, and compared with an image built
// directly from the same bytes.
TEST_F(IntelHexTest, RandomImagesOfEveryMcuComeBackAsWritten)
{
    // A fixed seed gives the same files in every run, so a failure can be repeated.
    std::mt19937 random(20261218);
    for (int row = 0; row < loader::MCU_COUNT; ++row) {
        const auto& mcu = loader::mcuTable[row];
        SCOPED_TRACE(mcu.name);
        // The same condition under which the reader moves addresses down from 0x60000000. These
        // parts get files based there, the others files based at 0.
        const bool teensy4 = mcu.codeSize > 0x100000 && mcu.blockSize >= 1024;
        const std::uint32_t base = teensy4 ? 0x60000000u : 0;
        std::vector<hexfile::Chunk> chunks;
        std::vector<std::pair<std::uint32_t, std::uint8_t>> expected;
        for (int n = 0; n < 12; ++n) {
            const auto size = static_cast<std::uint32_t>(random() % 300 + 1);
            // The start is at most codeSize - size - 1, so the whole chunk lies below the code
            // size. This needs a code size above 300, the largest chunk.
            const auto at = static_cast<std::uint32_t>(random() % (mcu.codeSize - size));
            hexfile::Chunk chunk{base + at, {}};
            for (std::uint32_t i = 0; i < size; ++i) {
                chunk.bytes.push_back(static_cast<std::uint8_t>(random()));
                // Kept without the base, since the image is indexed from 0 whatever address the
                // file gives.
                expected.emplace_back(at + i, chunk.bytes.back());
            }
            chunks.push_back(std::move(chunk));
        }
        const std::size_t perRecord = random() % 2 ? 16 : 32;
        std::string text = hexfile::fromChunks(chunks, perRecord);
        if (row % 2) // digits in either case
            std::transform(text.begin(), text.end(), text.begin(),
                           [](char c) { return static_cast<char>(std::tolower(c)); });
        const auto count = read(mcu.name, text);
        // Chunks may overlap. The reader counts a byte each time it is stored, and the list holds
        // one entry for each of them too, so the two agree.
        EXPECT_EQ(count, static_cast<std::int32_t>(expected.size()));
        std::vector<std::uint8_t> image(static_cast<std::size_t>(mcu.codeSize), 0xFF);
        std::vector<std::uint8_t> mask(image.size(), 0);
        for (const auto& [address, value] : expected) { // later chunks overwrite
            image[address] = value;
            mask[address] = 1;
        }
        EXPECT_TRUE(std::equal(image.begin(), image.end(), loader::firmwareImage));
        EXPECT_TRUE(std::equal(mask.begin(), mask.end(), loader::firmwareMask));
        // Nothing may be marked past the code size. The comparisons above stop there and would not
        // notice it.
        EXPECT_TRUE(std::all_of(loader::firmwareMask + mcu.codeSize, std::end(loader::firmwareMask),
                                [](std::uint8_t b) { return b == 0; }));
    }
}

namespace {

// Random files of every kind of line, then damaged here and there: characters next to
// the digit ranges, NUL, line ends, bytes with the high bit set. Half of the files hold
// only good data and address records and get one damaged character in their data, so
// that the damage is read rather than hidden behind an earlier bad line.
std::string randomHexFile(std::mt19937& random)
{
    // Gives 0 to n - 1, so n must not be 0. A chance of one in n is written as below(n) == 0.
    auto below = [&](unsigned n) { return static_cast<unsigned>(random() % n); };
    const bool clean = below(2) == 0;
    const unsigned lines = below(10) == 0 ? 2000 + below(3000) : 1 + below(60);
    std::string text;
    std::vector<std::size_t> dataDigits; // where the data digits of data records are
    for (unsigned n = 0; n < lines; ++n) {
        std::string line;
        // The kinds under 85 are data, linear address and segment records. Stopping there keeps
        // end records and bad lines out of the undamaged half.
        const unsigned kind = clean ? below(85) : below(100);
        if (kind < 70) {
            // Two lengths in three come from this list of 11, the others from the full range of 0
            // to 255.
            static const unsigned lengths[] = {16, 32, 8, 7, 9, 15, 17, 24, 255, 0, 1};
            const unsigned length = below(3) ? lengths[below(11)] : below(256);
            std::vector<std::uint8_t> bytes(length);
            // About one byte in five is 0xFF, the value of a blank image. Whether such a byte was
            // stored shows in the mask alone.
            for (auto& b : bytes)
                b = static_cast<std::uint8_t>(below(5) ? random() : 0xFF);
            line = record(0x00, static_cast<std::uint16_t>(random()), bytes);
            // The line is not appended yet, so text.size() is where it will start, and 9 passes
            // the colon and the eight digits of length, address and type. The edits further down
            // keep these positions right: one changes case in place, the other inserts behind the
            // data.
            for (std::size_t i = 0; i < 2 * length; ++i)
                dataDigits.push_back(text.size() + 9 + i);
        } else if (kind < 80) {
            // Undamaged files use the first three, which keep records inside the image: 0x00FE0000
            // + 0xFFFF + 255 is 0xFF00FE, below 0x1000000. The others lie around the Teensy 4 code
            // sizes. For example, 0x601F is the first upper half past the 0x1F0000 of a TEENSY40.
            static const std::uint16_t uppers[] = {0, 1, 0x00FE, 0x6000, 0x6001, 0x601F, 0x607C, 0x60FB};
            line = hexfile::extendedLinear(clean      ? uppers[below(3)]
                                           : below(4) ? uppers[below(8)]
                                                      : static_cast<std::uint16_t>(random()));
        } else if (kind < 85) {
            const auto segment = static_cast<std::uint16_t>(random());
            line = record(0x02, 0, {static_cast<std::uint8_t>(segment >> 8),
                                    static_cast<std::uint8_t>(segment)});
        } else if (kind < 90) {
            // Types 3 to 6 with 0 to 5 data bytes. That includes type 4, which sets an address at
            // a length of 2 and is ignored at the others.
            line = record(static_cast<std::uint8_t>(3 + below(4)), static_cast<std::uint16_t>(random()),
                          std::vector<std::uint8_t>(below(6), 0x12));
        } else if (kind < 92) {
            // May fall in the middle of the file, and what comes after it must then have no
            // effect.
            line = hexfile::endRecord();
        } else if (kind < 94) {
            // The NUL is added as a string of its own, because a literal beginning with one would
            // convert to an empty string.
            line = std::string(1, '\0') + ":garbage\n";
        } else if (kind < 96) {
            // Between 909 and 1208 characters before the line end, so some of these lines fit the
            // 1023-character limit and others are cut by it.
            line = ":10000000" + std::string(900 + below(300), 'A') + "\n";
        } else {
            line = record(0x00, static_cast<std::uint16_t>(random()), {1, 2, 3}) + "trailing\n";
        }
        if (below(4) == 0 && line.size() > 1 && line[line.size() - 1] == '\n')
            line.insert(line.size() - 1, "\r");
        if (below(3) == 0)
            std::transform(line.begin(), line.end(), line.begin(), [&](char c) {
                // Decided for each character, so both cases can occur within one byte. The cast
                // keeps a negative char away from tolower, which does not accept it.
                return below(2) ? static_cast<char>(std::tolower(static_cast<unsigned char>(c))) : c;
            });
        text += line;
    }
    // Includes the direct neighbours of the digit ranges, such as '/' and ':' around 0 to 9, and
    // digits with the top bit set: 0xC1 is 'A' with it and 0xB9 is '9'. A lookup that dropped that
    // bit would take them as digits. Some entries are valid digits, which spoil a value or a
    // checksum instead.
    static const char damage[] = {'/', ':', '@', 'G', '`', 'g', ' ', '+', '-', 'x', 'X', '\0',
                                  '\n', '\r', '0', '9', 'a', 'F', '\x80', '\xC1', '\xE6',
                                  '\xB9', '\xC6', '\xFF'};
    if (clean) {
        // Replaces a character and shifts nothing. A file without data digits stays as it is.
        if (!dataDigits.empty())
            text[dataDigits[random() % dataDigits.size()]] = damage[below(sizeof damage)];
        return text;
    }
    // One file in three of this half is left undamaged, the others get one to three changes.
    const unsigned damages = below(3) == 0 ? 0 : 1 + below(3);
    for (unsigned d = 0; d < damages && !text.empty(); ++d) {
        const bool inData = !dataDigits.empty() && below(2);
        // The positions are not adjusted after an erasure or insertion, so a later one may miss
        // the digit it was meant for. It still lies inside the text: at least two checksum digits
        // and a line end follow the last data digit, and at most two characters have been erased
        // by then.
        const std::size_t at = inData ? dataDigits[random() % dataDigits.size()] : random() % text.size();
        switch (below(4)) {
        case 0:
            text.erase(at, 1);
            break;
        case 1:
            text.insert(at, 1, damage[below(sizeof damage)]);
            break;
        // Takes two of the four values, so replacing is as likely as erasing and inserting
        // together.
        default:
            text[at] = below(4) ? damage[below(sizeof damage)] : static_cast<char>(random());
        }
    }
    // Cuts one file in eight at a random place, which can be inside a record or leave nothing at
    // all.
    if (below(8) == 0 && !text.empty())
        text.resize(random() % text.size());
    return text;
}

// The image and mask that the plain reading gives, kept between files and put back
// after each comparison.
std::uint8_t expectedImage[loader::IMAGE_SIZE];
// Both arrays are as large as the loader's whole image, too much for a stack, hence static
// storage.
std::uint8_t expectedMask[loader::IMAGE_SIZE];

} // namespace

TEST_F(IntelHexTest, TheReaderAgreesWithAPlainReadingOnRandomAndDamagedFiles)
{
    // Filled in full once. After that just the addresses a file stored to are reset, which saves
    // clearing both arrays for each of the 160 files.
    std::memset(expectedImage, 0xFF, sizeof expectedImage);
    std::memset(expectedMask, 0, sizeof expectedMask);
    std::mt19937 random(1024);
    // Eight rows of the table used in turn, so each gets 20 files. Row 19 is the TEENSY41.
    static const int rows[] = {10, 17, 18, 19, 20, 1, 4, 12};
    for (int n = 0; n < 160; ++n) {
        const auto& mcu = loader::mcuTable[rows[n % 8]];
        const std::string text = randomHexFile(random);
        SCOPED_TRACE("file " + std::to_string(n) + " for " + mcu.name);
        // The plain reading works on the text in memory, while the real reader gets the same bytes
        // from a file. It needs the MCU's sizes for the same rule about addresses from 0x60000000
        // up.
        const auto expected = hexreference::read(text, mcu.codeSize, mcu.blockSize);
        const auto value = read(mcu.name, text);
        // Stops at the first file that differs. The trace above gives its number and MCU, and the
        // fixed seed brings the same file back.
        ASSERT_EQ(value, expected.value);
        ASSERT_EQ(consoleOut(), expected.errorLine ? "Warning, HEX parse error line " +
                                                         std::to_string(expected.errorLine) + "\n"
                                                   : "");
        // Filled in for malformed files as well: the bytes stored before the bad line stay in the
        // image and have to match.
        for (const auto& [address, byte] : expected.bytes) {
            expectedImage[address] = byte;
            expectedMask[address] = 1;
        }
        // Compares the arrays in full, so a byte stored at an address the plain reading did not
        // touch is found too.
        const bool same = std::memcmp(expectedImage, loader::firmwareImage, sizeof expectedImage) == 0 &&
                          std::memcmp(expectedMask, loader::firmwareMask, sizeof expectedMask) == 0;
        // Done before the result is asserted, so both arrays are blank again whether or not this
        // file matched.
        for (const auto& entry : expected.bytes) {
            expectedImage[entry.first] = 0xFF;
            expectedMask[entry.first] = 0;
        }
        ASSERT_TRUE(same) << "image or mask differs";
    }
}
