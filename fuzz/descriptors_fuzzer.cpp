// SPDX-License-Identifier: MIT
// Any bytes as the descriptor query's answer body: decoding gives the whole list or one
// failure, never a part of the answer, and never crashes; every text for the console is
// valid UTF-8 of bounded length.
#include "engine/server_device_descriptor.h"
#include "service/console_text.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view body(reinterpret_cast<const char*>(data), size);
    const auto problem = jsonValidationProblem(body);
    const DescriptorDecoding decoding = decodeDeviceDescriptors(body);

    // Made fit for the console already: consoleText leaves such a text as it is.
    const auto fitForConsole = [](const std::string& text) {
        return service::consoleText(text) == text;
    };
    if (problem && !fitForConsole(*problem))
        std::abort();

    if (decoding.descriptors) {
        // A decoded answer is a valid JSON array with exactly as many elements.
        if (problem)
            std::abort();
        const auto document = nlohmann::json::parse(body, nullptr, false);
        if (!document.is_array() || document.size() != decoding.descriptors->size())
            std::abort();
    } else {
        const std::string line = decodingFailureLine(decoding.error);
        if (line.empty() || line.find('\n') != std::string::npos
            || !fitForConsole(decoding.error.description))
            std::abort();
    }
    return 0;
}
