// SPDX-License-Identifier: MIT
#include "engine/server_device_descriptor.h"

#include <nlohmann/json.hpp>

#include <QString>

#include <gtest/gtest.h>
#include <optional>
#include <ostream>

namespace {

using Kind = DescriptorDecodingError::Kind;
using Json = nlohmann::ordered_json;

// Feeds JSON texts to the descriptor decoder and to the separate validity parse, and checks the
// decoded values or the failure's kind, subject and console line. The helpers start from one valid
// element and change a single thing in it, so a failure can be traced to that change. Numbers
// whose exact spelling matters are put into the finished text, because a parsed value would
// already be rounded. The tests share no state.
Json descriptorJson(const std::string& serial = "1234567")
{
    return Json{{"isValid", true},
                {"midiName", "Varnoth Keys"},
                {"deviceSerialNumber", serial},
                {"mcu", "TEENSY41"},
                {"firmwareName", "keys"},
                {"firmwareVersion", "2.1.0"},
                {"setupDelay", 3000},
                {"serverURL", "https://fw.example.com/"},
                {"serverDirectory", "keys/"},
                {"serverFile", "keys-2.1.0.hex"},
                {"sequenceNumber", 7},
                {"currentVersion", "2.0.3"}};
}

TEST(DescriptorDecoding, DecodesEveryFieldInAnswerOrder)
{
    Json second = descriptorJson("89");
    second["isValid"] = false; // decoded like any other
    second["midiName"] = nullptr;
    // The largest value of an unsigned 32-bit integer, 2^32-1, must pass unchanged.
    second["setupDelay"] = 4294967295u;
    // The smallest 64-bit integer is written as a subtraction because 9223372036854775808 on its
    // own does not fit in a long long, and the minus sign is applied only after the literal is
    // read.
    second["sequenceNumber"] = -9223372036854775807LL - 1;
    second["extra"] = {{"nested", 1}}; // ignored
    const auto decoding = decodeDeviceDescriptors(Json::array({descriptorJson(), second}).dump());

    ASSERT_TRUE(decoding.descriptors.has_value());
    ASSERT_EQ(decoding.descriptors->size(), 2u);
    const ServerDeviceDescriptor& first = (*decoding.descriptors)[0];
    EXPECT_TRUE(first.isValid);
    EXPECT_EQ(first.midiName, "Varnoth Keys");
    EXPECT_EQ(first.deviceSerialNumber, "1234567");
    EXPECT_EQ(first.mcu, "TEENSY41");
    EXPECT_EQ(first.firmwareName, "keys");
    EXPECT_EQ(first.firmwareVersion, "2.1.0");
    EXPECT_EQ(first.setupDelay, 3000u);
    EXPECT_EQ(first.serverURL, "https://fw.example.com/");
    EXPECT_EQ(first.serverDirectory, "keys/");
    EXPECT_EQ(first.serverFile, "keys-2.1.0.hex");
    EXPECT_EQ(first.sequenceNumber, 7);
    EXPECT_EQ(first.currentVersion, "2.0.3");

    const ServerDeviceDescriptor& last = (*decoding.descriptors)[1];
    EXPECT_FALSE(last.isValid);
    EXPECT_FALSE(last.midiName.has_value());
    EXPECT_EQ(last.deviceSerialNumber, "89");
    EXPECT_EQ(last.setupDelay, 4294967295u);
    EXPECT_EQ(last.sequenceNumber, INT64_MIN);
}

// When decodes is true the kind, subject and prefix are never read, which is why those cases leave
// them empty.
struct DecodingCase {
    const char* name;
    std::string body;
    bool decodes;
    Kind kind;
    std::string subject;    // the missing key or the expected type
    std::string linePrefix; // how the console line starts
};

// Test names and failure messages show the case by its name.
void PrintTo(const DecodingCase& c, std::ostream* os)
{
    *os << c.name;
}

// A good element stands in front of the changed one. A failure in the second must therefore
// discard the whole list, since a decoder that returned the good first element would not pass.
std::string answerWith(const std::function<void(Json&)>& change)
{
    Json element = descriptorJson();
    change(element);
    return Json::array({descriptorJson("first"), element}).dump();
}

class DescriptorDecodingCases : public ::testing::TestWithParam<DecodingCase> {};

// The result is either the full list or one failure. A case that decodes ends early, because its
// error carries nothing to compare.
TEST_P(DescriptorDecodingCases, GivesTheWholeListOrTheFirstFailure)
{
    const DecodingCase& c = GetParam();
    const auto decoding = decodeDeviceDescriptors(c.body);
    ASSERT_EQ(decoding.descriptors.has_value(), c.decodes) << decodingFailureLine(decoding.error);
    if (c.decodes)
        return;
    EXPECT_EQ(decoding.error.kind, c.kind);
    EXPECT_EQ(decoding.error.subject, c.subject);
    const std::string line = decodingFailureLine(decoding.error);
    EXPECT_EQ(line.rfind(c.linePrefix, 0), 0u) << line;
    // The line comes without a line break, so whoever prints it has to add one.
    EXPECT_EQ(line.find('\n'), std::string::npos) << line;
}

// The quoted part that follows is the failure's subject: the name of the key for a missing key,
// the expected type for a null or a value of another type.
const std::string mismatch = "Erreur : Type non conforme '";
const std::string notFound = "Erreur : Valeur non trouvée '";
const std::string noKey = "Erreur : Clé non trouvée '";
const std::string corrupted = "Erreur : Données corrompues - ";

// Three rules sort the failures. A value of another JSON type is a type mismatch, as with the
// delay given as the string "3000". A null in a required field is a value not found, while
// midiName may be null or absent. A number that the field can't hold is corrupted data without a
// subject: 4294967296 is one above the 32-bit limit, 9223372036854775808 one above the signed
// 64-bit limit, and 2.5 is no whole number. If two keys are missing, mcu is reported before
// serverURL.
INSTANTIATE_TEST_SUITE_P(Cases, DescriptorDecodingCases, ::testing::Values(
    DecodingCase{"empty_array", "[]", true, {}, "", ""},
    DecodingCase{"midi_name_absent", answerWith([](Json& e) { e.erase("midiName"); }), true,
                 {}, "", ""},
    DecodingCase{"midi_name_null", answerWith([](Json& e) { e["midiName"] = nullptr; }), true,
                 {}, "", ""},
    DecodingCase{"is_valid_false", answerWith([](Json& e) { e["isValid"] = false; }), true,
                 {}, "", ""},
    DecodingCase{"extra_key", answerWith([](Json& e) { e["colour"] = "red"; }), true, {}, "", ""},
    DecodingCase{"integral_float_delay", answerWith([](Json& e) { e["setupDelay"] = 250.0; }),
                 true, {}, "", ""},
    DecodingCase{"midi_name_number", answerWith([](Json& e) { e["midiName"] = 5; }), false,
                 Kind::TypeMismatch, "String", mismatch + "String' - "},
    DecodingCase{"mcu_and_server_url_missing",
                 answerWith([](Json& e) { e.erase("mcu"); e.erase("serverURL"); }), false,
                 Kind::KeyNotFound, "mcu", noKey + "mcu' - "},
    DecodingCase{"first_field_missing", answerWith([](Json& e) { e.erase("isValid"); }), false,
                 Kind::KeyNotFound, "isValid", noKey + "isValid' - "},
    DecodingCase{"required_null", answerWith([](Json& e) { e["firmwareName"] = nullptr; }),
                 false, Kind::ValueNotFound, "String", notFound + "String' - "},
    DecodingCase{"delay_negative_zero",
                 R"([{"isValid":true,"deviceSerialNumber":"1","mcu":"m","firmwareName":"f",)"
                 R"("firmwareVersion":"v","setupDelay":-0,"serverURL":"u","serverDirectory":"d",)"
                 R"("serverFile":"f","sequenceNumber":0,"currentVersion":"c"}])", true, {}, "", ""},
    DecodingCase{"delay_negative", answerWith([](Json& e) { e["setupDelay"] = -1; }), false,
                 Kind::DataCorrupted, "", corrupted},
    DecodingCase{"delay_too_large", answerWith([](Json& e) { e["setupDelay"] = 4294967296LL; }),
                 false, Kind::DataCorrupted, "", corrupted},
    DecodingCase{"delay_fraction", answerWith([](Json& e) { e["setupDelay"] = 2.5; }), false,
                 Kind::DataCorrupted, "", corrupted},
    DecodingCase{"delay_string", answerWith([](Json& e) { e["setupDelay"] = "3000"; }), false,
                 Kind::TypeMismatch, "UInt32", mismatch + "UInt32' - "},
    DecodingCase{"sequence_too_large", R"([{"isValid":true,"deviceSerialNumber":"1","mcu":"m",)"
                 R"("firmwareName":"f","firmwareVersion":"v","setupDelay":0,"serverURL":"u",)"
                 R"("serverDirectory":"d","serverFile":"f","sequenceNumber":9223372036854775808,)"
                 R"("currentVersion":"c"}])", false, Kind::DataCorrupted, "", corrupted},
    DecodingCase{"is_valid_number", answerWith([](Json& e) { e["isValid"] = 1; }), false,
                 Kind::TypeMismatch, "Bool", mismatch + "Bool' - "},
    DecodingCase{"text_as_number", answerWith([](Json& e) { e["currentVersion"] = 2; }), false,
                 Kind::TypeMismatch, "String", mismatch + "String' - "},
    DecodingCase{"object_at_top", R"({"error":"unknown key"})", false, Kind::TypeMismatch,
                 "Array", mismatch + "Array' - "},
    DecodingCase{"element_not_object", R"([[]])", false, Kind::TypeMismatch, "Object",
                 mismatch + "Object' - "},
    DecodingCase{"number_at_top", "42", false, Kind::TypeMismatch, "Array", mismatch},
    DecodingCase{"empty_body", "", false, Kind::DataCorrupted, "", corrupted},
    DecodingCase{"html_page", "<html><body>500</body></html>", false, Kind::DataCorrupted, "",
                 corrupted},
    DecodingCase{"truncated", R"([{"isValid": true, "deviceSerialNumber": "12)", false,
                 Kind::DataCorrupted, "", corrupted},
    DecodingCase{"bad_utf8", "[\"\xff\"]", false, Kind::DataCorrupted, "", corrupted},
    DecodingCase{"nul_after_json", std::string("[]\0<html>500 Internal Server Error</html>", 41),
                 false, Kind::DataCorrupted, "", corrupted},
    DecodingCase{"number_beyond_double", "[1e400]", false, Kind::DataCorrupted, "", corrupted},
    DecodingCase{"field_beyond_double",
                 R"([{"isValid":true,"deviceSerialNumber":"1","mcu":"m","firmwareName":"f",)"
                 R"("firmwareVersion":"v","setupDelay":-1e400,"serverURL":"u",)"
                 R"("serverDirectory":"d","serverFile":"f","sequenceNumber":0,)"
                 R"("currentVersion":"c"}])", false, Kind::DataCorrupted, "", corrupted}),
    [](const auto& param) { return std::string(param.param.name); });

// The answer with one descriptor whose number field holds this text as it stands.
std::string answerWithNumberText(const std::string& field, const std::string& text)
{
    Json element = descriptorJson();
    // A string placeholder takes the field's place and is dumped as "@" with its quotes. Those
    // three characters are then replaced by the wanted text, so the decoder sees every digit as
    // written.
    element[field] = "@";
    std::string body = Json::array({element}).dump();
    body.replace(body.find("\"@\""), 3, text);
    return body;
}

// A double has 53 bits of precision, so a check on the parsed number would let wrong values pass.
// 4294967295.0000001 rounds to 4294967295 and would look whole, and 9223372036854775807.0 rounds
// up to 2^63 and would look too large. The decision has to come from the digits in the text.
TEST(DescriptorDecoding, IntegerFieldsTakeOnlyWholeNumbersTheTextGivesExactly)
{
    struct Case {
        std::string field;
        std::string text;
        std::optional<std::int64_t> value; // nothing: corrupted data
    };
    // The exponent moves the decimal point before the value is judged: 2500E-1 is 250,
    // 42949672950e-1 is 4294967295, and -92233720368547758.08e2 is exactly the smallest 64-bit
    // integer. A zero stays zero whatever its exponent, and -0.0 is accepted even for the unsigned
    // delay, while -1.0 is not. The last two entries smuggle a second key of the same name into
    // the text, so the exact check must look at the same occurrence that the parser keeps.
    const std::vector<Case> cases = {
        {"setupDelay", "250.0", 250},
        {"setupDelay", "25e1", 250},
        {"setupDelay", "2500E-1", 250},
        {"setupDelay", "-0.0", 0},
        {"setupDelay", "0e999999999999999999999", 0},
        {"setupDelay", "4294967295e0", 4294967295},
        {"setupDelay", "4294967295.0000001", std::nullopt}, // rounds to 2^32-1
        {"setupDelay", "1.0000000000000001", std::nullopt},  // rounds to 1
        {"setupDelay", "1e-400", std::nullopt},              // rounds to 0
        {"setupDelay", "42949672950e-1", 4294967295},
        {"setupDelay", "4294967296.0", std::nullopt},
        {"setupDelay", "-1.0", std::nullopt},
        {"sequenceNumber", "-9223372036854775809", std::nullopt}, // rounds to -2^63
        {"sequenceNumber", "-9223372036854775808.0", INT64_MIN},
        {"sequenceNumber", "-92233720368547758.08e2", INT64_MIN},
        {"sequenceNumber", "9223372036854775807.0", INT64_MAX}, // rounds to 2^63
        {"sequenceNumber", "9223372036854775808.0", std::nullopt},
        {"sequenceNumber", "18446744073709551616", std::nullopt},
        {"sequenceNumber", "-1e18", -1000000000000000000},
        {"sequenceNumber", "1e19", std::nullopt},
        {"sequenceNumber", "7.5", std::nullopt},
        // Of duplicate keys the last counts, as in the parsed document.
        {"sequenceNumber", "1.5,\"sequenceNumber\":2.0", 2},
        {"sequenceNumber", "2.0,\"sequenceNumber\":1.5", std::nullopt},
    };
    // Failed ASSERT lines end the whole test, so the field and text in the message tell which
    // entry stopped it.
    for (const auto& c : cases) {
        const auto decoding = decodeDeviceDescriptors(answerWithNumberText(c.field, c.text));
        if (!c.value) {
            ASSERT_FALSE(decoding.descriptors.has_value()) << c.field << " " << c.text;
            EXPECT_EQ(decoding.error.kind, Kind::DataCorrupted) << c.field << " " << c.text;
            continue;
        }
        ASSERT_TRUE(decoding.descriptors.has_value())
            << c.field << " " << c.text << ": " << decodingFailureLine(decoding.error);
        const ServerDeviceDescriptor& d = decoding.descriptors->front();
        // The braces allow only a conversion that loses nothing, so the 32-bit delay is widened
        // here and both fields can be compared as 64-bit values.
        const std::int64_t value =
            c.field == "setupDelay" ? std::int64_t{d.setupDelay} : d.sequenceNumber;
        EXPECT_EQ(value, *c.value) << c.field << " " << c.text;
    }
}

// Decoding replaces invalid bytes with the replacement character, so a text with such bytes comes
// back different. A lone 0xFF, for example, returns as the three bytes EF BF BD.
bool isUtf8(const std::string& text)
{
    return QString::fromUtf8(text).toUtf8().toStdString() == text;
}

// Failure lines echo parts of the body, which may be huge or may hold bytes that are not UTF-8.
// Neither may reach the console unchanged.
TEST(DescriptorDecoding, FailureTextsAreValidUtf8OfBoundedLength)
{
    const std::string megabyte(1'000'000, 'a');
    struct Case {
        const char* name;
        std::string body;
        bool cut; // the echoed token was cut
    };
    // The two fraction cases stand on either side of the cut: the shorter number has 102
    // characters and is echoed whole, the longer one has 1000003 and is cut. The cases with bad
    // bytes are short, so they test the encoding without any cut.
    const std::vector<Case> cases = {
        {"unterminated_string", "[\"" + megabyte, true},
        // Built with append: GCC 12 at -O3 misreads "x" + std::string(n, c) as an
        // overlapping copy (-Wrestrict).
        {"number_beyond_double", std::string("[").append(1'000'000, '9').append("]"), true},
        {"fraction_delay",
         answerWithNumberText("setupDelay", std::string("0.").append(99, '0').append("1")), false},
        {"huge_fraction_delay",
         answerWithNumberText("setupDelay", std::string("0.").append(1'000'000, '0').append("1")),
         true},
        {"bad_byte_outside_strings", "[\xff\xfe]", false},
        {"bad_byte_after_array", "[] \xc3", false},
    };
    for (const auto& c : cases) {
        // The validity parse may find nothing wrong where the decoder fails. The fraction cases
        // are valid JSON, and then only the decoder's line is checked.
        const auto problem = jsonValidationProblem(c.body);
        const auto decoding = decodeDeviceDescriptors(c.body);
        ASSERT_FALSE(decoding.descriptors.has_value()) << c.name;
        std::vector<std::string> lines = {decodingFailureLine(decoding.error)};
        if (problem)
            lines.push_back("Erreur de validation JSON : " + *problem);
        for (const std::string& line : lines) {
            // size() counts bytes, not characters, so accented letters in the line take two each
            // of the 600.
            EXPECT_LE(line.size(), 600u) << c.name;
            EXPECT_TRUE(isUtf8(line)) << c.name << ": " << line;
        }
        // The front line is the decoder's. The cut marker must be there exactly when the case
        // expects it, so a short token that was cut needlessly would fail as well.
        EXPECT_EQ(lines.front().find(" bytes cut ...]") != std::string::npos, c.cut)
            << c.name << ": " << lines.front();
    }
}

TEST(DescriptorDecoding, ValidityParseWantsAnArrayOrAnObject)
{
    EXPECT_FALSE(jsonValidationProblem("[]").has_value());
    EXPECT_FALSE(jsonValidationProblem(R"({"a":1})").has_value());
    EXPECT_TRUE(jsonValidationProblem("").has_value());
    // A lone number is valid JSON, but the validity parse accepts only an array or an object at
    // the top. An object passes here although the decoder later refuses it as a type mismatch.
    EXPECT_TRUE(jsonValidationProblem("42").has_value());
    EXPECT_TRUE(jsonValidationProblem("[1,").has_value());
    // A byte order mark in front is skipped, as the decoder skips it.
    EXPECT_FALSE(jsonValidationProblem("\xEF\xBB\xBF [\n]").has_value());
    EXPECT_TRUE(decodeDeviceDescriptors("\xEF\xBB\xBF [\n]").descriptors.has_value());
    // Skipping the byte order mark does not loosen the rule: the string behind it is still refused
    // as a top-level value.
    EXPECT_TRUE(jsonValidationProblem("\xEF\xBB\xBF\"x\"").has_value());
    // The parser would stop at a NUL as at the end of the text.
    EXPECT_TRUE(jsonValidationProblem(std::string("[]\0<html>", 9)).has_value());
    // The syntax is correct, but 1e400 lies beyond the largest double, about 1.8e308, and counts
    // as a problem as well.
    EXPECT_TRUE(jsonValidationProblem("[1e400]").has_value());
}

// The first three kinds show their subject in quotes before the detail. Corrupted data and the
// remaining kind leave it out, and the latter is the only one with the opening "Erreur
// inattendue".
TEST(DescriptorDecoding, FailureLinesNameTheKindInFrench)
{
    using E = DescriptorDecodingError;
    EXPECT_EQ(decodingFailureLine(E{Kind::KeyNotFound, "mcu", "d"}),
              "Erreur : Clé non trouvée 'mcu' - d");
    EXPECT_EQ(decodingFailureLine(E{Kind::ValueNotFound, "String", "d"}),
              "Erreur : Valeur non trouvée 'String' - d");
    EXPECT_EQ(decodingFailureLine(E{Kind::TypeMismatch, "Array", "d"}),
              "Erreur : Type non conforme 'Array' - d");
    EXPECT_EQ(decodingFailureLine(E{Kind::DataCorrupted, "", "d"}), "Erreur : Données corrompues - d");
    EXPECT_EQ(decodingFailureLine(E{Kind::Other, "", "d"}), "Erreur inattendue : d");
}

} // namespace
