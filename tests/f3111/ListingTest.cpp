// Listing and selection against emulated drives: each build lists only its own product
// IDs, with the letters in the order CD-ROM, public area, secure area.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <utility>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "families/f3111/DeviceWrapperOv.h"
#include "families/f3111/api/Dov32Api.h"
#include "frame/DWLogger.h"
#include "frame/IDeviceWrapper.h"
#include "platform/Library.h"
#include "tests/f3111/FamilyValues.h"
#include "tests/f3111/LoadedWrapper.h"
#include "tests/sdk/commands/EmulatorContext.h"

namespace f3111 {
namespace {

// A 3111/3100 drive: LUN 0 the secure disk, LUN 1 the CD-ROM.
nlohmann::json Drive(const std::string& serial, const std::string& productId, const std::string& disk,
                     const std::string& cdrom)
{
    const auto lun = [](const char* type, const std::string& letter) {
        nlohmann::json l = {{"type", type}, {"removable", true}, {"vendor", "Vardex"}, {"revision", "1.00"},
                            {"model", std::string(type) == "cdrom" ? "CD-ROM" : "Secure Drive"},
                            {"inquiryTail", "504d415031323334"}};
        if (std::string(type) == "cdrom") {
            l["image"] = "cd/vardex-3111.iso";
        } else {
            l["sectors"] = 2048;
        }
        if (!letter.empty()) l["letter"] = letter;
        return l;
    };
    return {{"serial", serial},
            {"productId", productId},
            {"manufacturer", "Orvanta"},
            {"product", "Vardex " + productId.substr(2)},
            {"family", "f3111"},
            {"luns", {lun("disk", disk), lun("cdrom", cdrom)}},
            {"hid",
             {{"inputReportLength", 65},
              {"outputReportLength", 65},
              {"featureReportLength", 65},
              {"usagePage", "0x000C"},
              {"usage", "0x0001"}}}};
}

nlohmann::json ThreeDrives()
{
    return {{"drives",
             {Drive("VDX3111A00000001", "0x3111", "F", "E"), Drive("VDX3200A00000001", "0x3200", "H", "G"),
              Drive("VDX3100A00000001", "0x3100", "K", "J")}}};
}

std::vector<std::string> Letters(IDeviceList* list)
{
    std::vector<std::string> out;
    for (unsigned i = 0; i < list->GetCount(); ++i) {
        IUsbDev* dev = list->GetItem(i);
        std::string letters;
        for (unsigned j = 0; j < dev->GetLetterCount(); ++j) letters += dev->GetLetter(j);
        out.push_back(letters);
    }
    return out;
}

class ListingTest : public commandstest::EmulatorContextTest {
protected:
    template <class Interface>
    std::vector<std::string> List(DeviceWrapperOv<Interface>& wrapper)
    {
        IDWStatusPtr init = wrapper.Initialize(nullptr);
        EXPECT_TRUE(init->IsOk()) << init->GetMessage();
        IDeviceList* list = nullptr;
        IDWStatusPtr status = wrapper.GetDeviceList(&list);
        EXPECT_TRUE(status->IsOk()) << status->GetMessage();
        std::vector<std::string> letters = Letters(list);
        list->Release();
        return letters;
    }
};

TEST_F(ListingTest, EachBuildListsItsOwnDrives)
{
    StartOn(ThreeDrives());
    {
        DeviceWrapperOv<IDeviceWrapperOv3111> v3111(Traits3111(), testvalues::Values(), "", clock_);
        EXPECT_EQ(List(v3111), std::vector<std::string>{"EF"});
    }
    DeviceWrapperOv<IDeviceWrapperOv3100> v3100(Traits3100(), testvalues::Values(), "", clock_);
    EXPECT_EQ(List(v3100), (std::vector<std::string>{"GH", "JK"}));
}

// Each library as the program loads it, on the same bank: its type, and only its own drives.
TEST_F(ListingTest, EachLibraryLoadedAsTheProgramDoesListsItsOwnDrives)
{
    StartOn(ThreeDrives());
    emu_->ExportEnvironment();
    struct Case {
        const char* library;
        int type;
        std::vector<std::string> letters;
    };
    const Case cases[] = {{"libDWOv3111.so", 11, {"EF"}}, {"libDWOv3100.so", 10, {"GH", "JK"}}};
    for (const Case& c : cases) {
        std::string error;
        auto library = platform::Library::Open(TEST_LIBRARY_DIR, c.library, &error);
        ASSERT_TRUE(library) << error;
        const auto create = reinterpret_cast<CreateIDeviceWrapperFn>(library->Symbol("CreateIDeviceWrapper"));
        const auto destroy = reinterpret_cast<DestroyIDeviceWrapperFn>(library->Symbol("DestroyIDeviceWrapper"));
        ASSERT_TRUE(create && destroy && library->Symbol("SetDWLogger")) << c.library;
        IDeviceWrapper* wrapper = create();
        ASSERT_NE(wrapper, nullptr) << c.library;
        EXPECT_EQ(wrapper->GetControllerType(), c.type) << c.library;
        IDWStatusPtr init = wrapper->Initialize(nullptr);
        EXPECT_TRUE(init->IsOk()) << c.library << ": " << init->GetMessage();
        IDeviceList* list = nullptr;
        IDWStatusPtr listed = wrapper->GetDeviceList(&list);
        EXPECT_TRUE(listed->IsOk()) << c.library << ": " << listed->GetMessage();
        if (list != nullptr) {
            EXPECT_EQ(Letters(list), c.letters) << c.library;
            list->Release();
        }
        destroy(wrapper);
    }
}

TEST_F(ListingTest, SelectionReadsTheIdentityAndMountPoints)
{
    StartOn(ThreeDrives());
    DeviceWrapperOv<IDeviceWrapperOv3111> wrapper(Traits3111(), testvalues::Values(), "", clock_);
    ASSERT_EQ(List(wrapper), std::vector<std::string>{"EF"});
    IDWStatusPtr selected = wrapper.SetActiveDevice('F');  // the second letter selects the device too
    ASSERT_TRUE(selected->IsOk()) << selected->GetMessage();
    EXPECT_EQ(wrapper.GetActiveDriveLetter(), 'F');
    EXPECT_STREQ(wrapper.GetSerial(), "VDX3111A00000001");
    EXPECT_STREQ(wrapper.GetVendorName(), "Orvanta");
    EXPECT_STREQ(wrapper.GetProductName(), "Vardex 3111");
    EXPECT_EQ(wrapper.GetVendorId(), 0x5C2E);
    EXPECT_EQ(wrapper.GetProductId(), 0x3111);

    struct Case {
        bool security;
        unsigned int room;
        int code;
        const char* text;  // copied, or the message
        unsigned int length;
    };
    const Case cases[] = {
        {false, 3, 0, "E:", 2},
        {true, 3, 0, "F:", 2},
        {false, 2, 2, "VE3111:: Operation failed.", 3},
    };
    for (const Case& c : cases) {
        char buffer[8] = {};
        unsigned int length = c.room;
        IDWStatusPtr status =
            c.security ? wrapper.GetSecurityMountPoint(buffer, &length) : wrapper.GetPublicMountPoint(buffer, &length);
        EXPECT_EQ(status->GetCode(), c.code);
        EXPECT_STREQ(c.code == 0 ? buffer : status->GetMessage(), c.text);
        EXPECT_EQ(length, c.length);
    }

    IDWStatusPtr unknown = wrapper.SetActiveDevice('Q');
    EXPECT_EQ(unknown->GetCode(), 6);
    EXPECT_EQ(wrapper.GetActiveDriveLetter(), '_');
    EXPECT_STREQ(wrapper.GetSerial(), "");
}

// The drive's LUNs in order, as (type, letter) pairs, with the layout code its pages report.
nlohmann::json Shaped(const std::string& serial, int layout,
                      std::initializer_list<std::pair<const char*, const char*>> luns)
{
    nlohmann::json drive = Drive(serial, "0x3111", "", "");
    drive["luns"] = nlohmann::json::array();
    for (const auto& [type, letter] : luns) {
        nlohmann::json lun = {{"type", type}, {"removable", true}, {"vendor", "Vardex"}, {"revision", "1.00"},
                              {"model", "Drive"}, {"inquiryTail", "504d415031323334"}};
        if (std::string(type) == "cdrom") {
            lun["image"] = "cd/vardex-3111.iso";
        } else {
            lun["sectors"] = 2048;
        }
        if (*letter != '\0') lun["letter"] = letter;
        drive["luns"].push_back(lun);
    }
    drive["model"] = {{"layoutCode", layout}};
    return drive;
}

// Letters in the order CD-ROM, public area, secure area, whatever the LUNs' order; the last
// letter selects the drive too; the mount points by role (public: the CD-ROM when there is
// one, security: the secure area); a drive whose LUNs have no letters is not listed.
TEST_F(ListingTest, LettersAndMountPointsFollowTheRolesOfTheLayout)
{
    struct Case {
        int layout;
        std::initializer_list<std::pair<const char*, const char*>> luns;
        const char* letters;
        const char* publicMount;
        const char* securityMount;
    };
    const Case cases[] = {
        {21, {{"disk", "F"}, {"cdrom", "E"}}, "EF", "E:", "F:"},
        {33, {{"disk", "G"}, {"disk", "H"}}, "GH", "G:", "H:"},
        {31, {{"cdrom", "E"}, {"disk", "H"}, {"disk", "G"}}, "EGH", "E:", "H:"},
    };
    for (const Case& c : cases) {
        StartOn(nlohmann::json{{"drives",
                                {Shaped("VDX3111A00000001", c.layout, c.luns),
                                 Shaped("VDX3111A00000002", 21, {{"disk", ""}, {"cdrom", ""}})}}});
        DeviceWrapperOv<IDeviceWrapperOv3111> wrapper(Traits3111(), testvalues::Values(), "", clock_);
        EXPECT_EQ(List(wrapper), std::vector<std::string>{c.letters}) << c.layout;
        IDWStatusPtr selected = wrapper.SetActiveDevice(c.letters[std::strlen(c.letters) - 1]);
        ASSERT_TRUE(selected->IsOk()) << c.layout << ": " << selected->GetMessage();
        char mount[8] = {};
        unsigned int length = sizeof mount;
        EXPECT_TRUE(wrapper.GetPublicMountPoint(mount, &length)->IsOk()) << c.layout;
        EXPECT_STREQ(mount, c.publicMount) << c.layout;
        length = sizeof mount;
        EXPECT_TRUE(wrapper.GetSecurityMountPoint(mount, &length)->IsOk()) << c.layout;
        EXPECT_STREQ(mount, c.securityMount) << c.layout;
    }
}

// A drive whose letters do not match its layout (a unit without a letter, as when letters
// run out) is left out with a line of its own on the standard output, as the SDK's
// diagnostics go, and the sound drive beside it is listed and selected, in either order,
// still in storage mode: the HID channel would not give the odd drive a letter either.
TEST_F(ListingTest, ADriveMissingALetterDoesNotHideTheOthers)
{
    const nlohmann::json sound = Drive("VDX3100A00000001", "0x3100", "F", "E");
    const nlohmann::json odd = Drive("VDX3100A00000002", "0x3100", "", "G");
    for (const nlohmann::json& drives : {nlohmann::json{odd, sound}, nlohmann::json{sound, odd}}) {
        StartOn(nlohmann::json{{"drives", drives}});
        DeviceWrapperOv<IDeviceWrapperOv3100> wrapper(Traits3100(), testvalues::Values(), "", clock_);
        // Were the channel forced, it is the process's SDK state: put back while the SDK runs.
        struct ChannelPutBack {
            ~ChannelPutBack() { EXPECT_EQ(DOV_Force_to_Enable_HID_Channel(0), 0u); }
        } putBack;
        ::testing::internal::CaptureStdout();
        const std::vector<std::string> listed = List(wrapper);
        const std::string printed = ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(listed, std::vector<std::string>{"EF"});
        EXPECT_NE(printed.find("DOV_DD_ListTokens: the device of drive letters \"G\" is left out"), std::string::npos)
            << printed;
        IDWStatusPtr selected = wrapper.SetActiveDevice('F');
        EXPECT_TRUE(selected->IsOk()) << selected->GetMessage();
        EXPECT_STREQ(wrapper.GetSerial(), "VDX3100A00000001");
        EXPECT_EQ(wrapper.SetActiveDevice('G')->GetCode(), 6) << "the odd drive is not listed";
        EXPECT_EQ(emu_->State("VDX3100A00000001").value("productId", 0), 0x3100) << "moved to the HID channel";
    }
}

// A secure disk that is not removable has no letter among the drives pass-through scans:
// the library lists again over HID, where the drive shows all its letters, beside a sound
// one, and works there.
TEST_F(ListingTest, ADriveWithAFixedSecureDiskIsListedOverHid)
{
    nlohmann::json fixed = Drive("VDX3111A00000002", "0x3111", "H", "G");
    fixed["luns"][0]["removable"] = false;
    StartOn(nlohmann::json{{"drives", {Drive("VDX3111A00000001", "0x3111", "F", "E"), fixed}}});
    emu_->ExportEnvironment();
    LoadedWrapper wrapper("libDWOv3111.so");
    ASSERT_TRUE(wrapper.Loaded());
    std::vector<std::string> listed = wrapper.List();
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, (std::vector<std::string>{"EF", "GH"}));
    IDWStatusPtr selected = wrapper->SetActiveDevice('H');
    ASSERT_TRUE(selected->IsOk()) << selected->GetMessage();
    EXPECT_STREQ(wrapper->GetSerial(), "VDX3111A00000002");
    char mount[8] = {};
    unsigned int length = sizeof mount;
    IDWStatusPtr secure = wrapper->GetSecurityMountPoint(mount, &length);
    EXPECT_TRUE(secure->IsOk()) << secure->GetMessage();
    EXPECT_STREQ(mount, "H:");
    constexpr const char* kPassword = "master-pass-1";
    IDWStatusPtr set = wrapper->SetPassword(kPassword, 13);
    EXPECT_TRUE(set->IsOk()) << set->GetMessage();
    IDWStatusPtr login = wrapper->Login(kPassword, 13);
    EXPECT_TRUE(login->IsOk()) << login->GetMessage();
}

// The letter already active answers success: with a device selected after refreshing its
// information, with none ('_') after sending nothing. Any other letter selects afresh.
TEST_F(ListingTest, TheActiveLetterAgainAnswersSuccess)
{
    StartOn(ThreeDrives());
    emu_->ExportEnvironment();
    struct Case {
        char before;  // selected first, '_' for none
        char letter;
        int code;
        char activeAfter;
        bool sends;
    };
    const Case cases[] = {
        {'_', '_', 0, '_', false},
        {'F', 'F', 0, 'F', true},
        {'F', '_', 6, '_', false},
    };
    for (const Case& c : cases) {
        LoadedWrapper wrapper("libDWOv3111.so");
        ASSERT_TRUE(wrapper.Loaded());
        if (c.before == '_') {
            wrapper.List();
        } else {
            wrapper.Select(c.before);
        }
        emu_->CommandLog(true);
        IDWStatusPtr status = wrapper->SetActiveDevice(c.letter);
        EXPECT_EQ(status->GetCode(), c.code) << c.before << c.letter << ": " << status->GetMessage();
        EXPECT_EQ(wrapper->GetActiveDriveLetter(), c.activeAfter) << c.before << c.letter;
        EXPECT_EQ(!emu_->CommandLog(true).empty(), c.sends) << c.before << c.letter;
    }
}

std::vector<std::string> g_names;

void CollectName(const char* record, void*)
{
    const std::string text(record);
    const std::size_t from = text.find(' ') + 1;
    g_names.push_back(text.substr(from, text.find_first_of(" (", from) - from));
}

std::size_t Count(const char* name) { return static_cast<std::size_t>(std::count(g_names.begin(), g_names.end(), name)); }

// Posted calls leave a trace record; the directly called ones leave none. The 3111 build
// calls the device information directly, the 3100 build posts it.
TEST_F(ListingTest, OnlyPostedCallsAreTraced)
{
    StartOn(ThreeDrives());
    struct Case {
        char letter;
        bool infoPosted;
    };
    for (const Case c : {Case{'E', false}, Case{'G', true}}) {
        g_names.clear();
        DWLogger::Instance()->SetCallback(&CollectName);
        unsigned int protection = 0;
        if (c.letter == 'E') {
            DeviceWrapperOv<IDeviceWrapperOv3111> w(Traits3111(), testvalues::Values(), "", clock_);
            List(w);
            EXPECT_TRUE(w.SetActiveDevice(c.letter)->IsOk());
            w.GetWriteProtect(&protection);
            w.SetWriteProtect(0);
        } else {
            DeviceWrapperOv<IDeviceWrapperOv3100> w(Traits3100(), testvalues::Values(), "", clock_);
            List(w);
            EXPECT_TRUE(w.SetActiveDevice(c.letter)->IsOk());
            w.GetWriteProtect(&protection);
            w.SetWriteProtect(0);
        }
        DWLogger::Instance()->SetCallback(nullptr);
        EXPECT_GE(Count("DOV_InitAPI"), 1u) << c.letter;
        EXPECT_GE(Count("DOV_DD_ListTokens"), 1u) << c.letter;
        EXPECT_EQ(Count("DOV_DD_GetDeviceInfo") != 0, c.infoPosted) << c.letter;
        EXPECT_EQ(Count("DOV_SS_GetWriteProtect"), 0u) << c.letter;
        EXPECT_EQ(Count("DOV_SS_SetWriteProtect"), 0u) << c.letter;
    }
}

}  // namespace
}  // namespace f3111
