// Helpers of the device-services tests: the shared test data, a settings file of the
// test's own, and a drive played by the platform fake that answers pages and INQUIRY.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/crypto/Hex.h"
#include "tests/crypto/TestFolder.h"
#include "tests/sdk/commands/FakeCommandDevices.h"

namespace servicestest {

using Page = std::array<std::uint8_t, 528>;

std::filesystem::path TestData();
// The bytes of a file (empty when it cannot be read).
Bytes ReadFile(const std::filesystem::path& file);

// TOLVANE_CONF names a copy of the test data's settings for the object's life, with the
// [sdk] keys given set (an empty optional: the key removed).
class ScopedConf {
public:
    explicit ScopedConf(const std::map<std::string, std::optional<std::string>>& sdk = {});
    ~ScopedConf();
    ScopedConf(const ScopedConf&) = delete;
    ScopedConf& operator=(const ScopedConf&) = delete;
    const std::filesystem::path& File() const { return file_; }
    const TestFolder& Folder() const { return folder_; }

private:
    TestFolder folder_;
    std::filesystem::path file_;
    std::optional<std::string> previous_;
};

// One drive letter of the fake platform whose pass-through commands a test answers:
// information pages by tag, INQUIRY, and any other command by `other`. Every command is
// in fake.devices.scsiCalls.
struct PageDrive {
    explicit PageDrive(commandstest::FakeCommandContext& fake, char letter = 'G');

    std::map<std::string, Page> pages;  // "" the default page, "INFO", "RD", ...
    std::array<std::uint8_t, 44> inquiry{};
    // Other commands: fill dataIn and give the result (default: GOOD, zeros).
    std::function<platform::ScsiResult(const commandstest::ScsiCall&, std::span<std::uint8_t>)> other;

    // The CDBs sent, as hex.
    std::vector<std::string> Cdbs() const;

    commandstest::FakeCommandContext& fake;
};

}  // namespace servicestest
