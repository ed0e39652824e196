// SPDX-License-Identifier: MIT
#include "tests/fakes/recorders.h"
#include "ui/opened_url.h"

#include <gtest/gtest.h>

namespace {

// `name` ends up in the test's name, so each one must be unique and alphanumeric; `taken` is the
// expected verdict.
struct URLCase {
    const char* name;
    QString text;
    bool taken;
};
// GoogleTest finds this function by argument-dependent lookup and prints the short name in place
// of the structure's raw bytes.
void PrintTo(const URLCase& url, std::ostream* out)
{
    *out << url.name;
}

class ZumrelURL : public testing::TestWithParam<URLCase> { };

TEST_P(ZumrelURL, IsTakenOnlyWhenWellFormedOfTheSchemeAndOnOneLine)
{
    EXPECT_EQ(isZumrelURL(GetParam().text), GetParam().taken) << GetParam().text.toStdString();
}

const QString longest = "zumrel://x/" + QString(MAX_OPENED_URL_BYTES - 11, 'a');

// The scheme matches in either case. Line breaks, U+2028 and control characters are refused, since
// an accepted URL has to fit on the single line that logOpenedURL() writes; %zz fails because its
// digits are not hexadecimal.
INSTANTIATE_TEST_SUITE_P(Cases, ZumrelURL,
    testing::Values(URLCase { "Plain", "zumrel://device/123?serial=4711&v=2.1", true },
        URLCase { "NoAuthority", "zumrel:open", true },
        URLCase { "UpperCaseScheme", "ZUMREL://device", true },
        URLCase { "NonAscii", "zumrel://device/r%C3%A9glage/é", true },
        URLCase { "Longest", longest, true }, URLCase { "OneByteTooLong", longest + "a", false },
        URLCase { "OtherScheme", "https://example.com/", false },
        URLCase { "NoScheme", "device/123", false }, URLCase { "Option", "--help", false },
        URLCase { "Empty", "", false }, URLCase { "Blank", "zumrel://a b", false },
        URLCase { "LineBreak", "zumrel://a\nURL reçue : zumrel://forged", false },
        URLCase { "CarriageReturn", "zumrel://a\r", false },
        URLCase { "Escape", "zumrel://a\x1b[2J", false },
        URLCase { "LineSeparator", QString("zumrel://a") + QChar(0x2028), false },
        URLCase { "BadEscape", "zumrel://a%zz", false }),
    [](const auto& param) { return std::string(param.param.name); });

TEST(OpenedURLArgument, TakesTheFirstURLAndIgnoresEveryOtherArgument)
{
    EXPECT_EQ(openedURLArgument({ "app" }), std::nullopt);
    // The first element is the program's own name and is skipped even when it looks like a URL.
    EXPECT_EQ(openedURLArgument({ "zumrel://program-name-is-not-an-argument" }), std::nullopt);
    EXPECT_EQ(openedURLArgument({ "app", "--verbose", "file.hex" }), std::nullopt);
    EXPECT_EQ(openedURLArgument({ "app", "--x", "zumrel://one", "zumrel://two" }),
        QString("zumrel://one"));
}

TEST(LogOpenedURL, WritesOneLineToStandardOutput)
{
    fakes::Recorder recorder;
    logOpenedURL(recorder.console, "zumrel://device/é?x=1");
    // The expected bytes are the UTF-8 forms of ç and é, in a single record that includes the
    // line's end.
    EXPECT_EQ(recorder.all(),
        (std::vector<fakes::RecordedLine> { { fakes::RecordedLine::Sink::Out,
            "URL re\xc3\xa7ue : zumrel://device/\xc3\xa9?x=1\n" } }));
}

} // namespace
