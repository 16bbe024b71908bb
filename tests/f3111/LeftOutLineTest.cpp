// Drives a listing leaves out, on the default bank as the 3100 library lists it: each gets
// one line on the standard output per listing, naming the drive and why, whether the
// platform dropped it (a letter outside D-Z, a serial longer than a string descriptor) or
// the family did (a unit without its letter).
#include <gtest/gtest.h>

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

TEST_F(LeftOutLineTest, EachDriveLeftOutGetsOneLinePerListing)
{
    const std::string longSerial = "VDX5304A" + std::string(130, '7');
    struct Case {
        const char* what;
        std::function<void(nlohmann::json&)> shape;
        std::string name;  // what the line names the drive by
        const char* why;
    };
    const Case cases[] = {
        {"a CD-ROM letter outside D-Z",
         [](nlohmann::json& bank) { LunOf(DriveOf(bank, "VDX5104A00000001"), "cdrom")["letter"] = "B"; },
         "\"VDX5104A00000001\"", "its letter \"B\": letters run from D to Z"},
        {"a serial longer than a string descriptor, in the device's and the HID interface's record",
         [&](nlohmann::json& bank) { DriveOf(bank, "VDX5304A00000001")["serial"] = longSerial; },
         "\"" + longSerial.substr(0, 126) + "...\"", "its serial is longer than 126 characters"},
        {"a 3100 drive whose disk has no letter",
         [](nlohmann::json& bank) { LunOf(DriveOf(bank, "VDX3100A00000001"), "disk").erase("letter"); },
         "\"VDX3100A00000001\"", "its letters do not match its layout"},
    };
    for (const Case& c : cases) {
        std::ifstream file(emutest::DefaultBank());
        nlohmann::json bank = nlohmann::json::parse(file);
        c.shape(bank);
        StartOn(bank);
        DeviceWrapperOv<IDeviceWrapperOv3100> wrapper(Traits3100(), testvalues::Values(), "", clock_);
        ::testing::internal::CaptureStdout();
        EXPECT_TRUE(wrapper.Initialize(nullptr)->IsOk()) << c.what;
        IDeviceList* list = nullptr;
        EXPECT_TRUE(wrapper.GetDeviceList(&list)->IsOk()) << c.what;
        const std::string printed = ::testing::internal::GetCapturedStdout();
        if (list != nullptr) list->Release();
        // A listing that went over HID leaves the channel forced for the process's SDK.
        EXPECT_EQ(DOV_Force_to_Enable_HID_Channel(0), 0u);
        const std::vector<std::string> lines = LinesNaming(printed, c.name);
        EXPECT_EQ(lines.size(), 1u) << c.what << ":\n" << printed;
        if (!lines.empty()) {
            EXPECT_NE(lines[0].find(c.why), std::string::npos) << c.what << ": " << lines[0];
        }
    }
}

}  // namespace
}  // namespace f3111
