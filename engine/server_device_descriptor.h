// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The web service's record of one board of the account and the firmware it must run:
// one element of the descriptor answer, read from JSON only. The JSON keys are the
// field names; the fields are decoded in this order.
struct ServerDeviceDescriptor {
    bool isValid = false;
    std::optional<std::string> midiName;
    std::string deviceSerialNumber;
    std::string mcu;
    std::string firmwareName;
    std::string firmwareVersion;
    std::uint32_t setupDelay = 0; // milliseconds
    std::string serverURL;
    std::string serverDirectory;
    std::string serverFile;
    std::int64_t sequenceNumber = 0;
    std::string currentVersion;

    bool operator==(const ServerDeviceDescriptor&) const = default;
};

// Why an answer did not decode; the first failure in element and field order.
struct DescriptorDecodingError {
    enum class Kind { KeyNotFound, ValueNotFound, TypeMismatch, DataCorrupted, Other };
    Kind kind = Kind::Other;
    std::string subject;     // the missing key (KeyNotFound) or the expected type's name
    std::string description; // the decoder's own words, with the place it failed at
};

// Either the whole list, in the answer's order, or one failure; never a part of it.
struct DescriptorDecoding {
    std::optional<std::vector<ServerDeviceDescriptor>> descriptors;
    DescriptorDecodingError error; // meaningful only without descriptors
};

// Decodes an answer body as a JSON array of descriptors. Never throws.
DescriptorDecoding decodeDeviceDescriptors(std::string_view body);

// The plain validity parse: JSON text whose top level is an array or an object. Gives
// the parser's description of the problem, or nothing when the text is fine.
std::optional<std::string> jsonValidationProblem(std::string_view body);

// The console line for a failed decoding (without the line end):
// "Erreur : Clé non trouvée 'mcu' - ..." and the other kinds' lines.
std::string decodingFailureLine(const DescriptorDecodingError& error);
