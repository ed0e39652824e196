// SPDX-License-Identifier: MIT
#include "service/console_text.h"
#include "service/debug_form.h"
#include "service/form_body.h"
#include "service/http_client.h"

#include <gtest/gtest.h>
#include <ostream>

namespace {

// Checks the text functions of the service layer without network or event loop: form encoding,
// quoted debug lines, console text repair and address checking. Encoding and addresses are tested
// from tables of cases. Googletest finds the PrintTo() of EncodeCase and UrlCase by argument
// lookup, and both go through printText(), so control bytes or raw UTF-8 in a case cannot garble
// the test output.
struct EncodeCase {
    std::string text;
    std::string encoded;
};

// Test names show the case's text, with every byte outside printable ASCII as \xNN so
// that each name stays one line.
void printText(const std::string& text, std::ostream* os)
{
    static const char digits[] = "0123456789ABCDEF";
    *os << '"';
    for (const char c : text) {
        // char may be signed; without the cast a byte such as 0xC3 would be negative and index
        // digits out of bounds. As unsigned it gives 0xC and 0x3, printed as \xC3.
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7F && c != '"' && c != '\\')
            *os << c;
        else
            *os << "\\x" << digits[byte >> 4] << digits[byte & 0xF];
    }
    *os << '"';
}

void PrintTo(const EncodeCase& c, std::ostream* os)
{
    printText(c.text, os);
}

class FormEncode : public ::testing::TestWithParam<EncodeCase> {};

TEST_P(FormEncode, EncodesAsTheFormSerialisationDoes)
{
    EXPECT_EQ(service::formEncode(GetParam().text), GetParam().encoded);
}

// Only letters, digits and * - . _ pass unchanged; ~ ! ' ( ) are encoded although many URL
// encoders leave them alone. Characters beyond ASCII are encoded byte by byte, so é becomes
// %C3%A9. The explicit length 3 keeps the leading NUL, at which a plain literal would end.
INSTANTIATE_TEST_SUITE_P(Cases, FormEncode, ::testing::Values(
    EncodeCase{"", ""},
    EncodeCase{"azAZ09*-._", "azAZ09*-._"},
    EncodeCase{"a b", "a+b"},
    EncodeCase{"&=+%", "%26%3D%2B%25"},
    EncodeCase{"~!'()/?#", "%7E%21%27%28%29%2F%3F%23"},
    EncodeCase{"é€", "%C3%A9%E2%82%AC"},
    EncodeCase{std::string("\0\n\x7f", 3), "%00%0A%7F"}));

TEST(FormBody, JoinsPairsInOrderAndKeepsEmptyValues)
{
    EXPECT_EQ(service::formBody({{"KEY", ""}}), "KEY=");
    EXPECT_EQ(service::formBody({{"TOKEN", "a b"}, {"DEVICE_SERIAL_NUMBER", "12&3"},
                                 {"DEVICE_FIRMWARE_NAME", "x=y"}}),
              "TOKEN=a+b&DEVICE_SERIAL_NUMBER=12%263&DEVICE_FIRMWARE_NAME=x%3Dy");
    // No pairs give an empty body, without a stray separator.
    EXPECT_EQ(service::formBody({}), "");
}

TEST(DebugForm, QuotesAndEscapesEachValue)
{
    EXPECT_EQ(service::quoted(""), "\"\"");
    EXPECT_EQ(service::quoted("say \"hi\"\\"), R"("say \"hi\"\\")");
    EXPECT_EQ(service::quoted("a\nb\tc\rd"), R"("a\nb\tc\rd")");
    // NUL has its short form; other control characters are written as a code point in upper-case
    // hex without padding.
    EXPECT_EQ(service::quoted(std::string("\0\x1b\x7f", 3)), R"("\0\u{1B}\u{7F}")");
    // The bytes C2 85 are the single character U+0085, so escaping has to work on decoded
    // characters and not on bytes.
    EXPECT_EQ(service::quoted("\xc2\x85 \xc3\xa9"), "\"\\u{85} \xc3\xa9\""); // C1 control, é kept
    // One space joins the quoted values and a newline ends the line. The other space seen here
    // belongs to the first value, inside its quotes.
    EXPECT_EQ(service::debugLine({">Next Device serial number is : ", "123\"4"}),
              "\">Next Device serial number is : \" \"123\\\"4\"\n");
    EXPECT_EQ(service::debugLine({"one"}), "\"one\"\n");
}

TEST(ConsoleText, RepairsIllFormedUtf8AndCutsLongTextInTheMiddle)
{
    const std::string fffd = "\xEF\xBF\xBD";
    struct Case {
        std::string text;
        std::string repaired;
    };
    // A cut-off start of a valid character counts as one error, so E2 82 gives one replacement. A
    // byte that can't begin or continue a character is replaced alone: A0 may not follow ED, so
    // all three bytes of the surrogate are. The literal "a\xFF" "b" is split because the hex
    // escape would otherwise swallow the b.
    const std::vector<Case> cases = {
        {"plain text", "plain text"},
        {"\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xB9", "\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xB9"},
        {"a\xFF" "b", "a" + fffd + "b"},
        {"\xE2\x82", fffd},                      // cut short: one replacement
        {"\xE2\x82x", fffd + "x"},
        {"\xC0\xAF", fffd + fffd},               // overlong
        {"\xED\xA0\x80", fffd + fffd + fffd},    // a surrogate
        {"\xF4\x90\x80\x80", fffd + fffd + fffd + fffd}, // beyond U+10FFFF
        {"\x80\xBF", fffd + fffd},
    };
    for (const auto& c : cases)
        EXPECT_EQ(service::consoleText(c.text), c.repaired) << ::testing::PrintToString(c.text);

    // The limit is inclusive: text of exactly this length is left whole.
    const std::string exact(service::CONSOLE_TEXT_LIMIT, 'x');
    EXPECT_EQ(service::consoleText(exact), exact);

    // 10 MB of two-byte letters with an ill-formed byte at each end.
    std::string huge = "\xFF<";
    for (int i = 0; i < 5'000'000; ++i)
        huge += "\xC3\xA9";
    huge += ">\xFE";
    const std::string cut = service::consoleText(huge);
    // The limit covers the finished text, with the cut marker and the replacements, each of which
    // turns one bad byte into three.
    EXPECT_LE(cut.size(), service::CONSOLE_TEXT_LIMIT);
    // rfind() with position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(cut.rfind(fffd + "<\xC3\xA9", 0), 0u);
    EXPECT_TRUE(cut.ends_with("\xC3\xA9>" + fffd));
    EXPECT_NE(cut.find(" bytes cut ...]"), std::string::npos);
    // Half a two-byte letter at the cut would be replaced on this second pass and change the text.
    EXPECT_EQ(service::consoleText(cut), cut); // well-formed: no character was split
}

struct UrlCase {
    std::string text;
    bool valid;
};

void PrintTo(const UrlCase& c, std::ostream* os)
{
    printText(c.text, os);
}

class StrictUrl : public ::testing::TestWithParam<UrlCase> {};

TEST_P(StrictUrl, AcceptsOnlyWholeWebAddresses)
{
    const auto url = service::strictURL(GetParam().text);
    EXPECT_EQ(url.has_value(), GetParam().valid) << GetParam().text;
    if (url) {
        // The parsed address must spell out exactly as it was given, which catches a parser that
        // quietly repairs its input.
        EXPECT_EQ(url->toString(QUrl::FullyEncoded).toStdString(), GetParam().text);
    }
}

// The refused cases include what a tolerant parser would mend (a space, a raw é, %zz), addresses
// without a host or scheme, schemes other than http and https, and a port above 65535.
INSTANTIATE_TEST_SUITE_P(Cases, StrictUrl, ::testing::Values(
    UrlCase{"https://example.com/services/loaderInfo.php", true},
    UrlCase{"http://127.0.0.1:8080/services/uploadComplete.php", true},
    UrlCase{"https://example.com/fw/a%20b.hex", true},
    UrlCase{"https://example.com/fw/a b.hex", false},
    UrlCase{"https://example.com/fw/\xc3\xa9.hex", false},
    UrlCase{"https://example.com/fw/a%zz.hex", false},
    UrlCase{"https://example.com/<x>", false},
    UrlCase{"https://", false},
    UrlCase{"https:example.com", false},
    UrlCase{"example.com", false},
    UrlCase{"", false},
    UrlCase{"file:///etc/passwd", false},
    UrlCase{"data:text/plain,hello", false},
    UrlCase{"ftp://example.com/x", false},
    UrlCase{"https://example.com:99999/", false}));

} // namespace
