// Drives a listing leaves out, on the default bank as the 3100 library lists it: each gets
// one line on the standard output per listing (Initialize, and each GetDeviceList), naming
// the drive and why, whether the platform dropped it (a letter outside D-Z, a serial longer
// than a string descriptor) or the family did (a unit without its letter), also when
// passes of a listing end early.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "families/f3111/DeviceWrapperOv.h"
#include "families/f3111/api/Dov32Api.h"
#include "tests/f3111/FamilyValues.h"
#include "tests/sdk/commands/EmulatorContext.h"

namespace f3111 {
namespace {

nlohmann::json& DriveOf(nlohmann::json& bank, const std::string& serial)
{
    for (nlohmann::json& drive : bank.at("drives")) {
        if (drive.at("serial") == serial) return drive;
    }
    throw std::runtime_error("no drive " + serial + " in the bank");
}

nlohmann::json& LunOf(nlohmann::json& drive, const char* type)
{
    for (nlohmann::json& lun : drive.at("luns")) {
        if (lun.at("type") == type) return lun;
    }
    throw std::runtime_error(std::string("no ") + type + " LUN");
}

std::vector<std::string> LinesNaming(const std::string& printed, const std::string& name)
{
    std::vector<std::string> lines;
    std::istringstream in(printed);
    for (std::string line; std::getline(in, line);) {
        if (line.find(name) != std::string::npos) lines.push_back(line);
    }
    return lines;
}

class LeftOutLineTest : public commandstest::EmulatorContextTest {};

// The INFO page as a 3100 drive reads it over HID, and how often a HID exchange sends a
// command that timed out before it fails.
constexpr const char* kHidInfoRead = "cmd:f30082494e464f";
constexpr unsigned kHidAttempts = 10;

// The INFO reads of the drive over HID that timed out, in the command log.
std::size_t TimedOutInfoReads(const std::vector<std::string>& log, const std::string& serial)
{
    return static_cast<std::size_t>(std::count_if(log.begin(), log.end(), [&](const std::string& line) {
        return line.rfind(serial + " hid.write PMAP f30082494e464f", 0) == 0 && line.ends_with("-> 121");
    }));
}

TEST_F(LeftOutLineTest, EachDriveLeftOutGetsOneLinePerListing)
{
    const std::string longSerial = "VDX5304A" + std::string(130, '7');
    struct Case {
        const char* what;
        std::function<void(nlohmann::json&)> shape;
        std::string name;  // what the line names the drive by
        const char* why;
        // Before each listing call: faults that end passes of it early.
        std::function<void(emutest::EmulatorProcess&)> arm;
    };
    const Case cases[] = {
        {"a CD-ROM letter outside D-Z",
         [](nlohmann::json& bank) { LunOf(DriveOf(bank, "VDX5104A00000001"), "cdrom")["letter"] = "B"; },
         "\"VDX5104A00000001\"", "its letter \"B\": letters run from D to Z", {}},
        {"a serial longer than a string descriptor, in the device's and the HID interface's record",
         [&](nlohmann::json& bank) { DriveOf(bank, "VDX5304A00000001")["serial"] = longSerial; },
         "\"" + longSerial.substr(0, 126) + "...\"", "its serial is longer than 126 characters", {}},
        {"a 3100 drive whose disk has no letter",
         [](nlohmann::json& bank) { LunOf(DriveOf(bank, "VDX3100A00000001"), "disk").erase("letter"); },
         "\"VDX3100A00000001\"", "its letters do not match its layout", {}},
        // Over HID (vendor commands refused through pass-through): listed first, the odd
        // drive's line is gathered before the sound drive's pages fail (the pass ends early),
        // then its own pages fail early in the next pass, before its line; the third pass
        // lists both.
        {"a 3100 drive without a disk letter beside one whose HID pages fail to read",
         [](nlohmann::json& bank) {
             nlohmann::json odd = DriveOf(bank, "VDX3100A00000001");
             odd["serial"] = "VDX3100A00000002";
             LunOf(odd, "cdrom")["letter"] = "O";
             LunOf(odd, "disk").erase("letter");
             bank.at("drives").insert(bank.at("drives").begin(), odd);
         },
         "\"VDX3100A00000002\"", "its letters do not match its layout",
         [](emutest::EmulatorProcess& emu) {
             ASSERT_TRUE(emu.SetVendorAccess(false)) << emu.LastError();
             ASSERT_TRUE(emu.Arm({"VDX3100A00000001", kHidInfoRead, "timeout", kHidAttempts})) << emu.LastError();
             ASSERT_TRUE(emu.Arm(emutest::Fault("VDX3100A00000002", kHidInfoRead, "timeout", kHidAttempts).After(1)))
                 << emu.LastError();
         }},
    };
    for (const Case& c : cases) {
        std::ifstream file(emutest::DefaultBank());
        nlohmann::json bank = nlohmann::json::parse(file);
        c.shape(bank);
        StartOn(bank);
        DeviceWrapperOv<IDeviceWrapperOv3100> wrapper(Traits3100(), testvalues::Values(), "", clock_);
        // A listing that went over HID leaves the channel forced for the process's SDK.
        struct ChannelPutBack {
            ~ChannelPutBack() { EXPECT_EQ(DOV_Force_to_Enable_HID_Channel(0), 0u); }
        } putBack;
        const auto listing = [&](const char* call, const std::function<bool()>& run) {
            if (c.arm) c.arm(*emu_);
            ::testing::internal::CaptureStdout();
            EXPECT_TRUE(run()) << c.what << ": " << call;
            const std::string printed = ::testing::internal::GetCapturedStdout();
            if (c.arm) {
                // Each of the two drives ended a pass early.
                const std::vector<std::string> log = emu_->CommandLog(true);
                EXPECT_EQ(TimedOutInfoReads(log, "VDX3100A00000001"), kHidAttempts) << c.what << ": " << call;
                EXPECT_EQ(TimedOutInfoReads(log, "VDX3100A00000002"), kHidAttempts) << c.what << ": " << call;
            }
            const std::vector<std::string> lines = LinesNaming(printed, c.name);
            ASSERT_EQ(lines.size(), 1u) << c.what << ": " << call << ":\n" << printed;
            EXPECT_NE(lines[0].find(c.why), std::string::npos) << c.what << ": " << call << ": " << lines[0];
        };
        listing("Initialize", [&] { return wrapper.Initialize(nullptr)->IsOk(); });
        for (const char* call : {"the first GetDeviceList", "the second GetDeviceList"}) {
            listing(call, [&] {
                IDeviceList* list = nullptr;
                const bool ok = wrapper.GetDeviceList(&list)->IsOk();
                if (list != nullptr) list->Release();
                return ok;
            });
        }
    }
}

}  // namespace
}  // namespace f3111
