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
    // How many of a settings step's last commands are its session on the drive (0: all), from
    // its load's first read of the hidden area: a park between the load and the write lets the
    // other session's whole write in.
    unsigned sessionCommands;
    // Another process opening the drive leaves a session's continuous access whole, so that
    // both sessions answer 0. Not so for the 5304: the handle set-up of the other's device
    // selection, before its settings session waits, ends the parked session's access (it then
    // answers a failure, and no write that answered 0 is lost).
    bool openingKeepsSessions;
};

void PrintTo(const Drive& drive, std::ostream* os)
{
    *os << drive.serial;
}

// A settings step sends: 5104 238 commands, 5304 211 (its load from 68 on), the disk family
// 210 tunnel commands (all of them its session).
const Drive k5104{"VDX5104A00000001", "5104", "J", 64, true};
const Drive k5304{"VDX5304A00000001", "5304", "L", 144, false};
const Drive kDisk{"VDX6000A00000001", "6000", "N", 0, true};

// What the configure steps write, by step: property and value.
const std::map<std::string, std::map<int, std::string>> kWrites = {
    {"av", {{98, "false"}}}, {"ovms", {{14, "true"}, {118, "VNA"}}}, {"autoscan", {{188, "true"}}}};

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

    // Each step that answered 0 reads back whole, and each answered 0 where the drive's
    // opening keeps the other's session whole: the second caller waits for the first's end.
    static std::string StepsJudged(const Drive& drive, const std::vector<std::pair<std::string, int>>& steps)
    {
        std::string wrong = StepsReadBack(drive, steps);
        for (const auto& [step, code] : steps) {
            if (drive.openingKeepsSessions && code != 0) wrong += " " + step + " failed beside the other;";
        }
        return wrong;
    }

    // The steps of a configure run as its caller said them ("step OPTION CODE" lines).
    static std::vector<std::pair<std::string, int>> ConfigureSteps(const sweep::CallerRun& run)
    {
        std::vector<std::pair<std::string, int>> steps;
        std::istringstream lines(run.output);
        for (std::string line; std::getline(lines, line);) {
            std::istringstream fields(line);
            std::string word, option;
            int code = -1;
            if (fields >> word >> option >> code && word == "step") steps.emplace_back(option, code);
        }
        return steps;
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
// as two copies of the program configuring one drive would: the second session waits for the
// first's end, so both answer 0 (where the drive's opening allows), and both read back.
TEST_P(SettingsSessions, EachWriteThatAnsweredZeroReadsBack)
{
    const Drive drive = GetParam();
    sweep::CallerPair pair{"settings write x settings write", Client(drive, {"av"}), Client(drive, {"ovms"})};
    pair.verify = [&](const sweep::PairRun& run) {
        return StepsJudged(drive, {{"av", run.first.code}, {"ovms", run.second.code}});
    };
    pair.lastCommands = drive.sessionCommands;
    pair.spread = 32;
    sweep::TwoCallerTable table(*emulator_, drive.serial);
    EXPECT_EQ(table.Run(pair).failed, 0u);
}

INSTANTIATE_TEST_SUITE_P(OneDriveEach, SettingsSessions, ::testing::Values(k5104, k5304, kDisk),
                         [](const auto& info) { return std::string(info.param.productId); });

// Two library users each running the program's configure of one drive, as two copies of the
// program would (the program itself refuses a second copy): a refresh, then one option each
// (autoscan is the 5304's alone), judged as the settings pair is.
TEST_F(TwoCallers, ConfigureBesideAConfigure)
{
    sweep::CallerPair pair{"configure x configure", Client(k5304, {"configure", "av"}),
                           Client(k5304, {"configure", "autoscan", "1"})};
    pair.verify = [&](const sweep::PairRun& run) {
        std::vector<std::pair<std::string, int>> steps = ConfigureSteps(run.first);
        const auto second = ConfigureSteps(run.second);
        steps.insert(steps.end(), second.begin(), second.end());
        if (steps.size() != 2) return std::string("a caller did not reach its configure step");
        return StepsJudged(k5304, steps);
    };
    pair.lastCommands = k5304.sessionCommands;
    pair.spread = 12;
    sweep::TwoCallerTable table(*emulator_, k5304.serial);
    EXPECT_EQ(table.Run(pair).failed, 0u);
}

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
// stretches of block writes folded). Each is a procedure of many commands on the drive's one
// key exchange and lock state, taken whole in the drive's turn: neither may break the other,
// so both answer 0.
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
        if (run.first.code != 0 || run.second.code != 0) wrong += " a caller failed beside the other;";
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

