/*
 * Builds a ServerConfig from the arguments in one pass. --refuse stands alone; the other options
 * take the next argument as their value. The first problem ends the pass with a message in *error,
 * and the required options are checked only after the loop, so their order is free.
 */
#include "testserver/ServerConfig.h"

#include <charconv>
#include <string_view>

namespace {

std::optional<int> Number(std::string_view text, int min, int max)
{
    int value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be a number within min and max: "80a", "" and " 80" are all refused.
    if (ec != std::errc() || end != text.data() + text.size() || value < min || value > max) return std::nullopt;
    return value;
}

}  // namespace

std::optional<ServerConfig> ServerConfig::Parse(int argc, char** argv, std::string* error)
{
    ServerConfig config;
    for (int i = 1; i < argc; ++i) {
        const std::string_view option = argv[i];
        if (option == "--refuse") {
            config.refuse = true;
            continue;
        }
        // Tested before the option is recognised, so an unknown option in last place is reported
        // as lacking a value.
        if (i + 1 >= argc) {
            *error = "missing value after " + std::string(option);
            return std::nullopt;
        }
        const std::string_view value = argv[++i];
        // Filled inside the conditions below: a value that does not parse makes its branch false
        // and falls through to the last one, so "--port 70000" is reported as a bad option.
        std::optional<int> number;
        std::optional<Failure> failure;
        if (option == "--cert") {
            config.certificate = value;
        } else if (option == "--key") {
            config.key = value;
        } else if (option == "--record") {
            config.recordFile = value;
        } else if (option == "--ovms-id") {
            config.ovmsIds.emplace(value);
        } else if (option == "--port" && (number = Number(value, 0, 65535))) {
            config.port = *number;
        } else if (option == "--ready-fd" && (number = Number(value, 0, 1 << 20))) {
            config.readyFd = *number;
        } else if (option == "--fail" && (failure = Failure::Parse(value))) {
            config.failures.push_back(*failure);
        } else {
            *error = "bad option " + std::string(option) + " " + std::string(value);
            return std::nullopt;
        }
    }
    if (config.certificate.empty() || config.key.empty()) {
        *error = "--cert and --key are required";
        return std::nullopt;
    }
    return config;
}
