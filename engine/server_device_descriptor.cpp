// SPDX-License-Identifier: MIT
#include "engine/server_device_descriptor.h"

#include "service/console_text.h"

#include <nlohmann/json.hpp>

#include <limits>
#include <map>
#include <tuple>
#include <utility>

namespace {

using Json = nlohmann::json;
using Kind = DescriptorDecodingError::Kind;

// Thrown inside the decoder only, to leave it at the first failure.
struct Failure {
    DescriptorDecodingError error;
};

std::string foundName(const Json& value)
{
    switch (value.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return "a boolean";
    case Json::value_t::string: return "a string";
    case Json::value_t::array: return "an array";
    case Json::value_t::object: return "an object";
    case Json::value_t::binary: return "binary data";
    case Json::value_t::discarded: return "nothing";
    // The signed, unsigned and floating-point kinds all end here.
    default: return "a number";
    }
}

// The parser stops at a NUL byte as at the end of the text, so "[]\0<html>..." would
// read as a whole answer; no JSON text holds one.
std::optional<std::size_t> nulByte(std::string_view body)
{
    const std::size_t at = body.find('\0');
    if (at == std::string_view::npos)
        return std::nullopt;
    return at;
}

// The texts of the numbers that the parser holds as floating-point values, for the
// members of the top-level array's objects (the fields), by element index and key. The
// last of duplicate keys counts, as in the parsed document.
class FieldNumberTexts final : public nlohmann::json_sax<Json> {
public:
    const std::string* find(std::size_t index, const std::string& key) const
    {
        // No entry means that the field's last value was not held as floating point, or that there
        // is no such field.
        const auto found = texts_.find({index, key});
        return found == texts_.end() ? nullptr : &found->second;
    }

    // Values other than floats pass no text, which erases what an earlier duplicate left: after
    // {"setupDelay":2.5,"setupDelay":3} nothing is recorded for that key.
    bool null() override { return value(nullptr); }
    bool boolean(bool) override { return value(nullptr); }
    bool number_integer(number_integer_t) override { return value(nullptr); }
    bool number_unsigned(number_unsigned_t) override { return value(nullptr); }
    bool number_float(number_float_t, const string_t& text) override { return value(&text); }
    bool string(string_t&) override { return value(nullptr); }
    bool binary(binary_t&) override { return value(nullptr); }
    bool start_object(std::size_t) override { return open(false); }
    bool key(string_t& key) override
    {
        levels_.back().key = key;
        return true;
    }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(true); }
    bool end_array() override { return close(); }
    bool parse_error(std::size_t, const std::string&, const Json::exception&) override
    {
        // Stops the parse. The text has already been parsed once as a whole before this reader is
        // given it.
        return false;
    }

private:
    // One open array or object; the stack of these tells how deep the current value lies.
    struct Level {
        bool array = false;
        std::size_t count = 0; // elements so far, in an array
        std::string key;       // the current member's, in an object
    };

    // Records a text only with exactly two containers open, the top-level array and an object in
    // it; deeper values are passed over. In [{"mcu":"x"},{"setupDelay":2.5e2}] the text "2.5e2" is
    // stored under index 1 and "setupDelay".
    bool value(const std::string* floatText)
    {
        if (levels_.empty())
            return true;
        Level& top = levels_.back();
        if (top.array) {
            ++top.count;
        } else if (levels_.size() == 2 && levels_.front().array) {
            // The object was counted when it opened, so one less is its zero-based index, the same
            // that element() is given.
            std::pair<std::size_t, std::string> field{levels_.front().count - 1, top.key};
            if (floatText)
                texts_[std::move(field)] = *floatText;
            else
                texts_.erase(field);
        }
        return true;
    }
    bool open(bool array)
    {
        // A container is itself a value of its parent, so it must be counted before it is pushed;
        // afterwards it would count as its own element. This also erases the text of an earlier
        // duplicate key.
        value(nullptr);
        levels_.push_back({array, 0, {}});
        return true;
    }
    bool close()
    {
        levels_.pop_back();
        return true;
    }

    std::vector<Level> levels_;
    std::map<std::pair<std::size_t, std::string>, std::string> texts_;
};

// The whole number that a JSON number's text gives exactly: a magnitude of up to 64
// bits and its sign. Nothing for a fraction ("2.5", "1.0000000000000001") or a larger
// magnitude; "250.0" and "25e1" give 250, "-0.0" gives zero.
struct ExactInteger {
    bool negative = false;
    std::uint64_t magnitude = 0;
};

// Gathers the digits without the point, moves trailing zeros into the scale and then multiplies
// out. For "250.0" the digits are "2500" and the scale -1; trimming two zeros gives 25 and scale
// 1, so 250.
std::optional<ExactInteger> exactInteger(std::string_view text)
{
    const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    ExactInteger result;
    std::size_t i = 0;
    if (i < text.size() && text[i] == '-') {
        result.negative = true;
        ++i;
    }
    // The value is digits * 10^scale.
    std::string digits;
    std::int64_t scale = 0;
    for (; i < text.size() && isDigit(text[i]); ++i)
        digits += text[i];
    if (i < text.size() && text[i] == '.')
        for (++i; i < text.size() && isDigit(text[i]); ++i, --scale)
            digits += text[i];
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        bool negativeExponent = false;
        if (i < text.size() && (text[i] == '+' || text[i] == '-'))
            negativeExponent = text[i++] == '-';
        // Held far below overflow; beyond the bound the result is the same.
        constexpr std::int64_t bound = std::int64_t{1} << 52;
        std::int64_t exponent = 0;
        for (; i < text.size() && isDigit(text[i]); ++i)
            exponent = std::min(bound, exponent * 10 + (text[i] - '0'));
        scale += negativeExponent ? -exponent : exponent;
    }

    const std::size_t first = digits.find_first_not_of('0');
    // Decided before the scale is looked at; otherwise "0e-5" would be refused as a fraction.
    if (first == std::string::npos)
        return result; // zero, whatever its sign and scale
    std::size_t last = digits.find_last_not_of('0');
    scale += static_cast<std::int64_t>(digits.size() - 1 - last);
    // The last digit left is not zero, so a negative scale means a real fractional part.
    if (scale < 0)
        return std::nullopt;
    const std::size_t significant = last - first + 1;
    // The largest 64-bit value, 18446744073709551615, has 20 digits, so anything longer cannot
    // fit. Testing the scale by itself first keeps the sum small, and it also bounds the
    // multiplying loop below.
    if (scale > 20 || significant + static_cast<std::size_t>(scale) > 20)
        return std::nullopt;
    constexpr auto max = std::numeric_limits<std::uint64_t>::max();
    std::uint64_t magnitude = 0;
    for (std::size_t d = first; d <= last; ++d) {
        const auto digit = static_cast<std::uint64_t>(digits[d] - '0');
        // Tested before multiplying, since unsigned overflow would wrap silently. At
        // 1844674407370955161 a next digit of 5 still passes and gives the maximum, while 6 is
        // refused.
        if (magnitude > (max - digit) / 10)
            return std::nullopt;
        magnitude = magnitude * 10 + digit;
    }
    for (std::int64_t s = 0; s < scale; ++s) {
        if (magnitude > max / 10)
            return std::nullopt;
        magnitude *= 10;
    }
    result.magnitude = magnitude;
    return result;
}

// Turns array elements into descriptors one at a time and leaves by throwing Failure at the first
// field that does not fit. It holds only a view of the answer, which must outlive it.
class Decoder {
public:
    explicit Decoder(std::string_view body) : body_(body) {}

    ServerDeviceDescriptor element(const Json& value, std::size_t index)
    {
        // Must be set before any field is read: error paths and the lookup of number texts both
        // use it.
        index_ = index;
        if (!value.is_object())
            mismatch("Object", value, "");
        // The order of these reads decides which problem is reported when there are several: an
        // element {"mcu":1} fails for the missing "isValid", not for its "mcu". Keys not read here
        // are ignored.
        ServerDeviceDescriptor d;
        d.isValid = boolean(value, "isValid");
        d.midiName = optionalText(value, "midiName");
        d.deviceSerialNumber = text(value, "deviceSerialNumber");
        d.mcu = text(value, "mcu");
        d.firmwareName = text(value, "firmwareName");
        d.firmwareVersion = text(value, "firmwareVersion");
        d.setupDelay = unsigned32(value, "setupDelay");
        d.serverURL = text(value, "serverURL");
        d.serverDirectory = text(value, "serverDirectory");
        d.serverFile = text(value, "serverFile");
        d.sequenceNumber = signed64(value, "sequenceNumber");
        d.currentVersion = text(value, "currentVersion");
        return d;
    }

    [[noreturn]] void mismatch(const std::string& type, const Json& value, const char* key)
    {
        fail(Kind::TypeMismatch, type,
             "Expected to decode " + type + " but found " + foundName(value) + " instead.",
             key);
    }

private:
    // An empty key stands for the element itself: "[3]" for the element, "[3].mcu" for its field.
    std::string path(const char* key) const
    {
        std::string p = "[" + std::to_string(index_) + "]";
        if (*key)
            p += std::string(".") + key;
        return p;
    }

    // The subject is the expected type for a wrong type or a null, the key for a missing key, and
    // empty for corrupted data; decodingFailureLine() prints it accordingly.
    [[noreturn]] void fail(Kind kind, std::string subject, std::string text, const char* key)
    {
        throw Failure{{kind, std::move(subject),
                       service::consoleText(text + " (coding path: " + path(key) + ")")}};
    }

    // Tells a missing key from a null value, which are reported as different kinds. The reference
    // returned points into the parsed document and lives as long as that does.
    const Json& required(const Json& object, const char* key, const char* type)
    {
        const auto found = object.find(key);
        if (found == object.end())
            fail(Kind::KeyNotFound, key,
                 std::string("No value associated with key \"") + key + "\".", key);
        if (found->is_null())
            fail(Kind::ValueNotFound, type,
                 std::string("Expected ") + type + " value but found null instead.", key);
        return *found;
    }

    bool boolean(const Json& object, const char* key)
    {
        const Json& value = required(object, key, "Bool");
        if (!value.is_boolean())
            mismatch("Bool", value, key);
        return value.get<bool>();
    }

    std::string text(const Json& object, const char* key)
    {
        const Json& value = required(object, key, "String");
        if (!value.is_string())
            mismatch("String", value, key);
        return value.get<std::string>();
    }

    std::optional<std::string> optionalText(const Json& object, const char* key)
    {
        const auto found = object.find(key);
        // Missing and null both mean no value, but a value of another type still fails the whole
        // decoding.
        if (found == object.end() || found->is_null())
            return std::nullopt;
        if (!found->is_string())
            mismatch("String", *found, key);
        return found->get<std::string>();
    }

    [[noreturn]] void doesNotFit(const std::string& number, const char* type, const char* key)
    {
        fail(Kind::DataCorrupted, "",
             "Parsed JSON number <" + number + "> does not fit in " + type + ".", key);
    }

    // A number held as a floating-point value has been rounded: the field takes it only
    // when its text in the answer gives a whole number exactly (-9223372036854775809
    // rounds to -2^63 but does not fit, 4294967295.0000001 rounds to 2^32-1 but is no
    // whole number).
    std::pair<std::string, std::optional<ExactInteger>> exactFloat(const char* key)
    {
        // The answer is parsed a second time only when a field was held as floating point, and at
        // most once for all elements, so plain integers cost nothing extra.
        if (!numberTexts_) {
            numberTexts_.emplace();
            std::ignore = Json::sax_parse(body_, &*numberTexts_);
        }
        const std::string* text = numberTexts_->find(index_, key);
        // Without a text there is no exact value, and both callers then refuse the field.
        if (!text)
            return {"?", std::nullopt};
        return {*text, exactInteger(*text)};
    }

    // The parser holds a number in one of three ways, each with its own range check: 250 as
    // unsigned, -5 as signed, 2.5e2 as floating point. An integer too large for 64 bits also
    // arrives as floating point.
    std::uint32_t unsigned32(const Json& object, const char* key)
    {
        const Json& value = required(object, key, "UInt32");
        if (!value.is_number())
            mismatch("UInt32", value, key);
        constexpr auto max = std::numeric_limits<std::uint32_t>::max();
        if (value.is_number_unsigned()) {
            if (value.get<std::uint64_t>() > max)
                doesNotFit(value.dump(), "UInt32", key);
            return static_cast<std::uint32_t>(value.get<std::uint64_t>());
        }
        // The parser keeps a signed integer only for a leading minus: "-0" still fits.
        if (value.is_number_integer()) {
            if (value.get<std::int64_t>() != 0)
                doesNotFit(value.dump(), "UInt32", key);
            return 0;
        }
        const auto [text, exact] = exactFloat(key);
        // "-0.0" passes as zero while "-5.0" is refused; 4294967295.0 is the largest value taken.
        if (!exact || (exact->negative && exact->magnitude != 0) || exact->magnitude > max)
            doesNotFit(text, "UInt32", key);
        return static_cast<std::uint32_t>(exact->magnitude);
    }

    std::int64_t signed64(const Json& object, const char* key)
    {
        const Json& value = required(object, key, "Int64");
        if (!value.is_number())
            mismatch("Int64", value, key);
        constexpr auto max = std::numeric_limits<std::int64_t>::max();
        if (value.is_number_unsigned()) {
            // 9223372036854775808 still fits the parser's unsigned type, so it has to be stopped
            // here; the cast would turn it negative.
            if (value.get<std::uint64_t>() > static_cast<std::uint64_t>(max))
                doesNotFit(value.dump(), "Int64", key);
            return static_cast<std::int64_t>(value.get<std::uint64_t>());
        }
        if (value.is_number_integer())
            return value.get<std::int64_t>();
        const auto [text, exact] = exactFloat(key);
        // The range is [-2^63, 2^63).
        const std::uint64_t limit = static_cast<std::uint64_t>(max) + (exact && exact->negative);
        if (!exact || exact->magnitude > limit)
            doesNotFit(text, "Int64", key);
        if (!exact->negative)
            return static_cast<std::int64_t>(exact->magnitude);
        // -2^63 has no positive counterpart; negate in unsigned arithmetic.
        return static_cast<std::int64_t>(~exact->magnitude + 1);
    }

    std::string_view body_;
    std::optional<FieldNumberTexts> numberTexts_; // read when a field first needs them
    std::size_t index_ = 0;
};

} // namespace

// All or nothing: the result holds either every element or the first error. Failures come back in
// the result by kind and do not leave as exceptions of the decoder.
DescriptorDecoding decodeDeviceDescriptors(std::string_view body)
{
    DescriptorDecoding result;
    const auto notJson = [&](const std::string& why) {
        result.error = {Kind::DataCorrupted, "",
                        service::consoleText("The given data was not valid JSON. (" + why + ")")};
        return result;
    };
    if (const auto at = nulByte(body))
        return notJson("a NUL byte at byte " + std::to_string(*at));
    try {
        Json document;
        // The inner try covers the parse alone, so that only bad JSON counts as corrupted data; a
        // library exception from the later steps becomes Kind::Other.
        try {
            document = Json::parse(body);
        } catch (const Json::exception& e) {
            // A syntax error, or a number beyond a double's range (out_of_range 406).
            return notJson(e.what());
        }
        Decoder decoder(body);
        // The message is built here because Decoder::mismatch() would name an element index, and
        // there is none at the top level.
        if (!document.is_array()) {
            const std::string type = "Array";
            result.error = {Kind::TypeMismatch, type,
                            "Expected to decode " + type + " but found " + foundName(document)
                                + " instead. (coding path: top level)"};
            return result;
        }
        std::vector<ServerDeviceDescriptor> list;
        list.reserve(document.size());
        for (std::size_t i = 0; i < document.size(); ++i)
            list.push_back(decoder.element(document[i], i));
        // Set only after the last element, so a failure at any element leaves no partial list.
        result.descriptors = std::move(list);
    } catch (const Failure& failure) {
        result.error = failure.error;
    } catch (const std::exception& e) {
        result.error = {Kind::Other, "", service::consoleText(e.what())};
    }
    return result;
}

// Looks only at the syntax and the outermost type; nothing returned means no problem. "42" is
// valid JSON but is reported, and "{}" passes although decodeDeviceDescriptors() refuses it.
std::optional<std::string> jsonValidationProblem(std::string_view body)
{
    if (const auto at = nulByte(body))
        return "JSON text holds a NUL byte at byte " + std::to_string(*at) + ".";
    try {
        // accept() checks without building the document, which is dropped anyway; only a
        // failure is parsed again, for the parser's description.
        if (Json::accept(body)) {
            // The parser skips a leading UTF-8 byte order mark, and so must the check.
            std::string_view text = body;
            if (text.starts_with("\xEF\xBB\xBF"))
                text.remove_prefix(3);
            const auto first = text.find_first_not_of(" \t\n\r");
            if (first != std::string_view::npos && (text[first] == '[' || text[first] == '{'))
                return std::nullopt;
            return std::string("JSON text did not start with array or object.");
        }
        // Run for its exception, whose message is returned below; the fixed text after it serves
        // only if this parse succeeds after all.
        std::ignore = Json::parse(body);
        return std::string("JSON text is not valid.");
    } catch (const std::exception& e) {
        // The parser's message echoes the token it stopped at, which can be any length.
        return service::consoleText(e.what());
    }
}

std::string decodingFailureLine(const DescriptorDecodingError& error)
{
    switch (error.kind) {
    case Kind::TypeMismatch:
        return "Erreur : Type non conforme '" + error.subject + "' - " + error.description;
    case Kind::ValueNotFound:
        return "Erreur : Valeur non trouvée '" + error.subject + "' - " + error.description;
    case Kind::KeyNotFound:
        return "Erreur : Clé non trouvée '" + error.subject + "' - " + error.description;
    case Kind::DataCorrupted:
        return "Erreur : Données corrompues - " + error.description;
    // Leaves the switch for the general line at the end, which also covers a kind that matches no
    // case.
    case Kind::Other:
        break;
    }
    return "Erreur inattendue : " + error.description;
}
