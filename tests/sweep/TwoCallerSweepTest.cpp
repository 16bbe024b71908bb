// Two callers on one drive, each a process of the client program (TwoCallerClient.cpp), the
// first's answer parked at each of its commands until the second has finished
// (tests/support/sweep/TwoCallerTable.h): every write that answered 0 reads back in a later
// session, nothing is left more open than it began, no run hangs.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/TempFolder.h"
#include "tests/support/sweep/TwoCallerTable.h"

namespace {

struct Drive {
    const char* serial;
    const char* productId;  // hex, as the client takes it
    const char* letter;     // the session's letter
};

void PrintTo(const Drive& drive, std::ostream* os)
{
    *os << drive.serial;
}

const Drive k5104{"VDX5104A00000001", "5104", "J"};
const Drive k5304{"VDX5304A00000001", "5304", "L"};
const Drive kDisk{"VDX6000A00000001", "6000", "N"};

// What the configure steps write, by step: property and value.
const std::map<std::string, std::map<int, std::string>> kWrites = {
    {"av", {{98, "false"}}}, {"ovms", {{14, "true"}, {118, "VNA"}}}};

class TwoCallers : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string error;
        emulator_ = emutest::EmulatorProcess::Start({}, &error);
        ASSERT_TRUE(emulator_) << error;
        emulator_->ExportEnvironment();
    }

    static std::vector<std::string> Client(const Drive& drive, std::vector<std::string> step)
    {
        std::vector<std::string> argv = {TWO_CALLER_CLIENT, TEST_LIBRARY_DIR, drive.productId, drive.letter};
        argv.insert(argv.end(), step.begin(), step.end());
        return argv;
    }

    // The string properties as a later session reads them: "CODE TEXT" by property.
    static std::map<int, std::string> ReadBack(const Drive& drive, const std::vector<int>& properties)
    {
        std::vector<std::string> step = {"read"};
        for (const int p : properties) step.push_back(std::to_string(p));
        std::istringstream lines(sweep::RunCaller(Client(drive, step)).output);
        std::map<int, std::string> values;
        for (std::string line; std::getline(lines, line);) {
            if (line.rfind("value ", 0) != 0) continue;
            std::istringstream fields(line.substr(6));
            int property = 0;
            fields >> property;
            std::string rest;
            std::getline(fields, rest);
            values[property] = rest.empty() ? rest : rest.substr(1);
        }
        return values;
    }

    // Each step of a caller that answered 0 reads back whole.
    static std::string StepsReadBack(const Drive& drive, const std::vector<std::pair<std::string, int>>& steps)
    {
        std::vector<int> properties;
        for (const auto& [step, code] : steps) {
            for (const auto& [property, value] : kWrites.at(step)) properties.push_back(property);
        }
        const std::map<int, std::string> read = ReadBack(drive, properties);
        std::string wrong;
        for (const auto& [step, code] : steps) {
            if (code != 0) continue;
            for (const auto& [property, value] : kWrites.at(step)) {
                const auto it = read.find(property);
                const std::string got = it == read.end() ? "nothing" : it->second;
                if (got != "0 " + value) wrong += " " + step + " answered 0, property " + std::to_string(property) + " reads " + got + ";";
            }
        }
        return wrong.empty() ? "" : "lost:" + wrong;
    }

    // The password a later session logs in with, of those given.
    static std::string OpensWith(const Drive& drive, const std::vector<std::string>& passwords)
    {
        for (const std::string& password : passwords) {
            if (sweep::RunCaller(Client(drive, {"login", password})).code == 0) return password;
        }
        return "none";
    }

    std::unique_ptr<emutest::EmulatorProcess> emulator_;
    testsupport::TempFolder folder_;
};

class SettingsSessions : public TwoCallers, public ::testing::WithParamInterface<Drive> {};

// Two processes each open a settings session on one drive and set a property of their own,
// as two copies of the program configuring one drive would.
TEST_P(SettingsSessions, EachWriteThatAnsweredZeroReadsBack)
{
    const Drive drive = GetParam();
    sweep::CallerPair pair{"settings write x settings write", Client(drive, {"av"}), Client(drive, {"ovms"})};
    pair.verify = [&](const sweep::PairRun& run) {
        return StepsReadBack(drive, {{"av", run.first.code}, {"ovms", run.second.code}});
    };
    pair.lastCommands = 64;
    pair.spread = 32;
    sweep::TwoCallerTable table(*emulator_, drive.serial);
    EXPECT_EQ(table.Run(pair).failed, 0u);
}

INSTANTIATE_TEST_SUITE_P(OneDriveEach, SettingsSessions, ::testing::Values(k5104, k5304, kDisk),
                         [](const auto& info) { return std::string(info.param.productId); });

// A password round (change, log in with the new, log out) beside a settings write.
TEST_F(TwoCallers, PasswordChangeBesideASettingsWrite)
{
    sweep::CallerPair pair{"password change x settings write", Client(k5104, {"round", "first-01", "next-02"}),
                           Client(k5104, {"av"})};
    pair.prepare = [&] { return sweep::RunCaller(Client(k5104, {"set", "first-01"})).code == 0; };
    pair.verify = [&](const sweep::PairRun& run) {
        std::string wrong = StepsReadBack(k5104, {{"av", run.second.code}});
        const std::string opens = OpensWith(k5104, {"next-02", "first-01"});
        if (run.first.code == 0 && opens != "next-02") wrong += " the round answered 0 but " + opens + " opens the drive";
        if (opens == "none") wrong += " no password opens the drive";
        return wrong;
    };
    pair.spread = 12;
    sweep::TwoCallerTable table(*emulator_, k5104.serial);
    EXPECT_EQ(table.Run(pair).failed, 0u);
}

// A CD-ROM burn over HID beside a password round, the burn parked at its commands (its
// stretches of block writes folded).
TEST_F(TwoCallers, BurnBesideAPasswordRoundOverHid)
{
    ASSERT_TRUE(emulator_->SetVendorAccess(false)) << emulator_->LastError();
    const std::filesystem::path image = folder_.Path() / "image.bin";
    std::vector<unsigned char> bytes(16 * 1024);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<unsigned char>(i * 7 + i / 512);
    std::ofstream(image, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                 static_cast<std::streamsize>(bytes.size()));
    sweep::CallerPair pair{"burn x password round", Client(k5104, {"burn", image.string()}),
                           Client(k5104, {"round", "first-01", "next-02"})};
    pair.prepare = [&] { return sweep::RunCaller(Client(k5104, {"set", "first-01"})).code == 0; };
    // The CD-ROM area as the burn alone leaves it (the callers one after the other, run first).
    std::string burnt;
    pair.verify = [&](const sweep::PairRun& run) {
        std::string wrong;
        std::string digest;
        for (const auto& lun : run.after["luns"]) {
            if (lun.value("type", "") == "cdrom") digest = lun.value("digest", "");
        }
        if (run.command == 0 && run.first.code == 0) burnt = digest;
        if (run.first.code == 0 && digest != burnt) wrong += " the burn answered 0 but the CD-ROM image differs;";
        const std::string opens = OpensWith(k5104, {"next-02", "first-01"});
        if (run.second.code == 0 && opens != "next-02") wrong += " the round answered 0 but " + opens + " opens the drive";
        if (opens == "none") wrong += " no password opens the drive";
        return wrong;
    };
    pair.foldMinimum = 5;
    pair.spread = 4;
    sweep::TwoCallerTable table(*emulator_, k5104.serial);
    EXPECT_EQ(table.Run(pair).failed, 0u);
}

}  // namespace
