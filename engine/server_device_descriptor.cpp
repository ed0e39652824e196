// SPDX-License-Identifier: MIT
#include "engine/server_device_descriptor.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <tuple>
#include <limits>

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
    default: return "a number";
    }
}

class Decoder {
public:
    ServerDeviceDescriptor element(const Json& value, std::size_t index)
    {
        index_ = index;
        if (!value.is_object())
            mismatch("Object", value, "");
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
    std::string path(const char* key) const
    {
        std::string p = "[" + std::to_string(index_) + "]";
        if (*key)
            p += std::string(".") + key;
        return p;
    }

    [[noreturn]] void fail(Kind kind, std::string subject, std::string text, const char* key)
    {
        throw Failure{{kind, std::move(subject), text + " (coding path: " + path(key) + ")"}};
    }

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
        if (found == object.end() || found->is_null())
            return std::nullopt;
        if (!found->is_string())
            mismatch("String", *found, key);
        return found->get<std::string>();
    }

    [[noreturn]] void doesNotFit(const Json& value, const char* type, const char* key)
    {
        fail(Kind::DataCorrupted, "",
             "Parsed JSON number <" + value.dump() + "> does not fit in " + type + ".", key);
    }

    std::uint32_t unsigned32(const Json& object, const char* key)
    {
        const Json& value = required(object, key, "UInt32");
        if (!value.is_number())
            mismatch("UInt32", value, key);
        constexpr auto max = std::numeric_limits<std::uint32_t>::max();
        if (value.is_number_unsigned()) {
            if (value.get<std::uint64_t>() > max)
                doesNotFit(value, "UInt32", key);
            return static_cast<std::uint32_t>(value.get<std::uint64_t>());
        }
        // The parser keeps a signed integer only for a leading minus: "-0" still fits.
        if (value.is_number_integer()) {
            if (value.get<std::int64_t>() != 0)
                doesNotFit(value, "UInt32", key);
            return 0;
        }
        const double number = value.get<double>();
        if (!(number >= 0.0 && number <= static_cast<double>(max)) || std::trunc(number) != number)
            doesNotFit(value, "UInt32", key);
        return static_cast<std::uint32_t>(number);
    }

    std::int64_t signed64(const Json& object, const char* key)
    {
        const Json& value = required(object, key, "Int64");
        if (!value.is_number())
            mismatch("Int64", value, key);
        constexpr auto max = std::numeric_limits<std::int64_t>::max();
        if (value.is_number_unsigned()) {
            if (value.get<std::uint64_t>() > static_cast<std::uint64_t>(max))
                doesNotFit(value, "Int64", key);
            return static_cast<std::int64_t>(value.get<std::uint64_t>());
        }
        if (value.is_number_integer())
            return value.get<std::int64_t>();
        // 2^63 is exact as a double; the range is [-2^63, 2^63).
        const double number = value.get<double>();
        constexpr double limit = 9223372036854775808.0;
        if (!(number >= -limit && number < limit) || std::trunc(number) != number)
            doesNotFit(value, "Int64", key);
        return static_cast<std::int64_t>(number);
    }

    std::size_t index_ = 0;
};

} // namespace

DescriptorDecoding decodeDeviceDescriptors(std::string_view body)
{
    DescriptorDecoding result;
    try {
        Json document;
        try {
            document = Json::parse(body);
        } catch (const Json::parse_error& e) {
            result.error = {Kind::DataCorrupted, "",
                            std::string("The given data was not valid JSON. (") + e.what() + ")"};
            return result;
        }
        Decoder decoder;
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
        result.descriptors = std::move(list);
    } catch (const Failure& failure) {
        result.error = failure.error;
    } catch (const std::exception& e) {
        result.error = {Kind::Other, "", e.what()};
    }
    return result;
}

std::optional<std::string> jsonValidationProblem(std::string_view body)
{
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
        std::ignore = Json::parse(body);
        return std::string("JSON text is not valid.");
    } catch (const std::exception& e) {
        return std::string(e.what());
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
    case Kind::Other:
        break;
    }
    return "Erreur inattendue : " + error.description;
}
