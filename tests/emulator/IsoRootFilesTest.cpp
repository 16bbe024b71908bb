// version.ini and the on-drive program from CD-ROM images made by genisoimage, directly and
// through a drive letter of the emulated backend.
#include "platform/IsoRootFiles.h"

#include <fstream>

#include "platform/WinError.h"
#include "tests/emulator/EmulatorFixture.h"
#include "tests/support/TempFolder.h"

namespace emutest {
namespace {

using platform::IsoRootFiles;

std::string Text(const std::vector<std::uint8_t>& bytes)
{
    return {bytes.begin(), bytes.end()};
}

TEST(IsoRootFiles, FindsVersionIniWhateverTheCaseOfEitherName)
{
    const struct {
        const char* image;
        const char* program;
    } images[] = {
        {"vardex-3100.iso", "OVDT3.exe"},    {"vardex-3111.iso", "OVDProS.exe"}, {"vardex-5104.iso", "OVDLProS.exe"},
        {"vardex-5304.iso", "OVDTouch.exe"}, {"vardex-6000.iso", "OVDH.exe"},
        {"plain-names.iso", "OVDTOUCHLT3.EXE"},  // ISO 9660 names only: VERSION.INI;1
    };
    for (const auto& i : images) {
        SCOPED_TRACE(i.image);
        const IsoRootFiles iso(TestDataDir() / "cd" / i.image);
        std::vector<std::string> names;
        ASSERT_EQ(iso.List(names), 0);
        EXPECT_NE(std::find(names.begin(), names.end(), i.program), names.end());
        std::vector<std::uint8_t> lower, upper;
        ASSERT_EQ(iso.Read("version.ini", 4096, lower), 0);
        ASSERT_EQ(iso.Read("VERSION.INI", 4096, upper), 0);
        EXPECT_EQ(lower, upper);
        EXPECT_EQ(Text(lower).rfind("SpecialBuildNo: ", 0), 0u);
        EXPECT_NE(Text(lower).find("\r\n"), std::string::npos);
    }
    std::vector<std::uint8_t> program;
    ASSERT_EQ(IsoRootFiles(TestDataDir() / "cd" / "plain-names.iso").Read("OVDTouchLT3.exe", 4096, program), 0);
    EXPECT_FALSE(program.empty());
}

TEST(IsoRootFiles, RefusesWhatItCannotOrMayNotRead)
{
    const auto image = TestDataDir() / "cd" / "vardex-3111.iso";
    std::vector<std::uint8_t> out;
    EXPECT_EQ(IsoRootFiles(image).Read("missing.ini", 4096, out), platform::kErrorFileNotFound);
    EXPECT_EQ(IsoRootFiles(image).Read("version.ini", 10, out), platform::kErrorInsufficientBuffer);
    EXPECT_TRUE(out.empty());
    const testsupport::TempFolder folder;
    const auto notIso = folder.Path() / "not-an-iso.bin";
    std::ofstream(notIso) << std::string(64 * 1024, 'x');
    EXPECT_EQ(IsoRootFiles(notIso).Read("version.ini", 4096, out), platform::kErrorGenFailure);
    std::vector<std::string> names;
    EXPECT_EQ(IsoRootFiles(notIso.string() + ".missing").List(names), platform::kErrorGenFailure);
}

using VolumeFilesOnTheEmulator = EmulatorFixture;

TEST_F(VolumeFilesOnTheEmulator, CdLettersServeTheirRootFiles)
{
    for (const char letter : {'E', 'g', 'I', 'K', 'M'}) {
        SCOPED_TRACE(letter);
        std::vector<std::uint8_t> ini;
        ASSERT_EQ(devices_->Files().ReadRootFile(letter, "Version.INI", 4096, ini), 0);
        EXPECT_EQ(Text(ini).rfind("SpecialBuildNo: ", 0), 0u);
        std::vector<std::string> names;
        ASSERT_EQ(devices_->Files().ListRoot(letter, names), 0);
        EXPECT_EQ(names.size(), 2u);
    }
    std::vector<std::uint8_t> none;
    EXPECT_EQ(devices_->Files().ReadRootFile('F', "version.ini", 4096, none), platform::kErrorFileNotFound)
        << "a disk volume is not mounted in the emulator";
    EXPECT_EQ(devices_->Files().ReadRootFile('Y', "version.ini", 4096, none), platform::kErrorFileNotFound);
}

}  // namespace
}  // namespace emutest
