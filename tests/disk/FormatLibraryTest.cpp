// Formatting through dlopen against the emulated drives: the volume texts and letters
// that start the formatter and those that start nothing, its exit status, and a real NTFS
// format of the secure volume checked with ntfsinfo.
#include <gtest/gtest.h>

#include <fstream>

#include "families/disk/DeviceWrapperOvHdd.h"
#include "platform/PosixProcessRunner.h"
#include "tests/disk/LibraryRig.h"

namespace {

using disktest::LibraryRig;
using disktest::Outcome;
using disktest::Take;

const Outcome kRefused{8, "DWOvHdd: FormatPartition: Formatting device failed."};

IDWStatusPtr Format(IDeviceWrapper& w, const wchar_t* volume)
{
    // Slot 41 belongs to the class; a caller that knows it reaches it through the object's table.
    return static_cast<disk::DeviceWrapperOvHdd&>(static_cast<IDeviceWrapperOvHdd&>(w)).FormatPartition(volume);
}

class FormatLibrary : public ::testing::Test {
protected:
    // A formatter that records its arguments and ends as the body says.
    void Formatter(const std::string& body)
    {
        const auto script = rig_.Emulator().Folder() / "formatter";
        std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$@\" > " << Args() << "\n" << body << "\n";
        std::filesystem::permissions(script, std::filesystem::perms::owner_all);
        rig_.UseDiskSetting("formatter = " + script.string());
    }
    std::filesystem::path Args() { return rig_.Emulator().Folder() / "args"; }
    // The formatter's arguments, one a line; empty when it never ran (and forgotten).
    std::string TakeArgs()
    {
        std::ifstream in(Args());
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::filesystem::remove(Args());
        return text;
    }

    LibraryRig rig_;
};

TEST_F(FormatLibrary, OnlyTheActiveDrivesSecureVolumeIsFormatted)
{
    Formatter("exit 0");
    const std::string node = (rig_.Emulator().StateDir() / "drive-HDD6000A0001" / "lun1.img").string();
    const std::string started = "--quick\n--force\n" + node + "\n";
    struct Case {
        const wchar_t* volume;
        bool starts;
    };
    const Case cases[] = {{L"N:", true}, {L"n:\\", true}, {L"N:\\ ", false}, {L"N: /Q", false}, {L"N", false},
                          {L"", false},  {L"M:", false},  {L"P:", false},    {L"Z:", false},    {nullptr, false}};
    auto w = rig_.Open();
    for (const Case& c : cases) {
        const std::wstring shown = c.volume ? c.volume : L"(null)";
        SCOPED_TRACE(std::string(shown.begin(), shown.end()));
        EXPECT_EQ(Take(Format(*w, c.volume)), (c.starts ? Outcome{0, ""} : kRefused));
        EXPECT_EQ(TakeArgs(), c.starts ? started : "");
    }
}

TEST_F(FormatLibrary, OkOnlyWhenTheFormatterExitsWithZero)
{
    struct Case {
        const char* body;
        Outcome outcome;
    };
    for (const Case& c : {Case{"exit 0", {0, ""}}, Case{"exit 3", kRefused}, Case{"kill -9 $$", kRefused}}) {
        SCOPED_TRACE(c.body);
        Formatter(c.body);
        auto w = rig_.Open();
        EXPECT_EQ(Take(Format(*w, L"N:")), c.outcome);
        EXPECT_FALSE(TakeArgs().empty());
    }
}

TEST_F(FormatLibrary, TheSecureVolumeGetsNtfs)
{
    const auto ntfsinfo = [&](const std::filesystem::path& image) {
        platform::ProcessResult result;
        platform::PosixProcessRunner().Run({"/usr/bin/ntfsinfo", "-m", "-f", image.string()}, result);
        return result.exited && result.exitStatus == 0;
    };
    const auto image = rig_.Emulator().Folder() / "disk.img";
    ASSERT_TRUE(rig_.Emulator().Dump(disktest::kSerial, "lun1", image));
    EXPECT_FALSE(ntfsinfo(image));
    auto w = rig_.Open();
    EXPECT_EQ(Take(Format(*w, L"N:")), (Outcome{0, ""}));
    ASSERT_TRUE(rig_.Emulator().Dump(disktest::kSerial, "lun1", image));
    EXPECT_TRUE(ntfsinfo(image));
}

}  // namespace
