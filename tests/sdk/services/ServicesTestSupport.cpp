/*
 * Builds the surroundings the device tests run in. ScopedConf filters the shared settings line by
 * line, points the process environment at the copy and puts the earlier value back at the end, so
 * such objects may nest as long as the inner one goes first. PageDrive hooks the fake's SCSI
 * callback and looks its answers up at each call, so a test may change them between commands.
 */
#include "tests/sdk/services/ServicesTestSupport.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/Settings.h"
#include "tests/support/SettingsFile.h"

namespace servicestest {

std::filesystem::path TestData()
{
    return TEST_DATA_DIR;
}

Bytes ReadFile(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

ScopedConf::ScopedConf(const std::map<std::string, std::optional<std::string>>& sdk)
{
    if (const char* now = std::getenv(platform::Settings::kPathVariable)) previous_ = now;
    std::ifstream base(TestData() / "tolvane.conf");
    std::ostringstream out;
    std::string line, section;
    while (std::getline(base, line)) {
        if (!line.empty() && line.front() == '[') section = line;
        const auto equals = line.find('=');
        if (section == "[sdk]" && equals != std::string::npos) {
            std::string key = line.substr(0, equals);
            // Drops the blanks before the equals sign: "name = 1" is cut to "name " and then to
            // "name", the form the map's keys have.
            key.erase(key.find_last_not_of(' ') + 1);
            if (sdk.count(key) != 0) continue;
        }
        out << line << '\n';
    }
    out << "[sdk]\n";
    // A key without a value was skipped in the copy and is not written here either, which is how
    // it disappears.
    for (const auto& [key, value] : sdk) {
        if (value) out << key << " = " << *value << '\n';
    }
    file_ = testsupport::WriteSettingsFile(folder_ / "tolvane.conf", out.str());
    setenv(platform::Settings::kPathVariable, file_.c_str(), 1);
}

ScopedConf::~ScopedConf()
{
    if (previous_) {
        setenv(platform::Settings::kPathVariable, previous_->c_str(), 1);
    } else {
        unsetenv(platform::Settings::kPathVariable);
    }
}

PageDrive::PageDrive(commandstest::FakeCommandContext& context, char letter) : fake(context)
{
    fake.devices.AddLetter(letter, std::string("sg-") + letter);
    // The callback holds this, so the object must stay at its address for as long as the fake can
    // call it.
    fake.devices.scsiAnswer = [this](const commandstest::ScsiCall& call, std::span<std::uint8_t> in) {
        platform::ScsiResult result;
        result.transferred = call.length;
        if (call.cdb[0] == 0x06 && call.cdb[1] == 0x05) {
            std::string tag;
            // The tag is up to four characters in CDB bytes 2 to 5, ended by a zero: 'R', 'D', 0,
            // 0 gives "RD", and a zero in byte 2 gives the empty tag.
            for (int i = 2; i < 6 && call.cdb[i] != 0; ++i) tag.push_back(static_cast<char>(call.cdb[i]));
            const auto page = pages.find(tag);
            if (page == pages.end()) {
                // SCSI status 2 is CHECK CONDITION; the data buffer is left as it came.
                result.scsiStatus = 2;
                return result;
            }
            std::copy_n(page->second.begin(), std::min(in.size(), page->second.size()), in.begin());
            return result;
        }
        if (call.cdb[0] == 0x12 && call.cdb[1] == 0x00) {
            std::copy_n(inquiry.begin(), std::min(in.size(), inquiry.size()), in.begin());
            return result;
        }
        if (other) return other(call, in);
        std::fill(in.begin(), in.end(), 0);
        return result;
    };
}

std::vector<std::string> PageDrive::Cdbs() const
{
    std::vector<std::string> cdbs;
    for (const commandstest::ScsiCall& call : fake.devices.scsiCalls) cdbs.push_back(ToHex(call.cdb));
    return cdbs;
}

}  // namespace servicestest
