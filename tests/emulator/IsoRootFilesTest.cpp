// version.ini and the on-drive program from CD-ROM images made by genisoimage, directly and
// through a drive letter of the emulated backend.
#include "platform/IsoRootFiles.h"

#include <fstream>
#include <iterator>

#include "platform/WinError.h"
#include "tests/emulator/EmulatorFixture.h"
#include "tests/support/LargestAllocation.h"
#include "tests/support/TempFolder.h"

namespace emutest {
namespace {

using platform::IsoRootFiles;

std::string Text(const std::vector<std::uint8_t>& bytes)
{
    return {bytes.begin(), bytes.end()};
}

// A copy of the image whose volume descriptors all give the root folder this size.
std::filesystem::path WithRootFolderSize(const std::filesystem::path& image, const std::filesystem::path& copy,
                                         std::uint32_t size)
{
    // The whole image is held in memory and written out under the new name, so the shared test
    // image stays as it is.
    std::ifstream in(image, std::ios::binary);
    std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    constexpr std::size_t kSector = 2048, kRootSize = 156 + 10;  // the root record's data length, both-endian
    // Volume descriptors start at sector 16, byte 32768, and end with one whose first byte is
    // 0xFF. The size check stops the loop at the last whole sector if that end is missing.
    for (std::size_t at = 16 * kSector; at + kSector <= bytes.size() && bytes[at] != '\xFF'; at += kSector) {
        // The size is stored twice, low byte first and then high byte first. For 0xFE000800 bytes
        // 166 to 169 become 00 08 00 FE and bytes 170 to 173 become FE 00 08 00; writing one copy
        // alone would leave the two contradicting each other.
        for (int i = 0; i < 4; ++i) {
            bytes[at + kRootSize + i] = static_cast<char>(size >> (8 * i));
            bytes[at + kRootSize + 7 - i] = static_cast<char>(size >> (8 * i));
        }
    }
    // The temporary stream is closed at the end of this statement, so the copy is complete on disk
    // before the caller opens it.
    std::ofstream(copy, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return copy;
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
        // This comparison is exact in case: List must give the names as the table spells them,
        // although Read accepts either case.
        EXPECT_NE(std::find(names.begin(), names.end(), i.program), names.end());
        std::vector<std::uint8_t> lower, upper;
        ASSERT_EQ(iso.Read("version.ini", 4096, lower), 0);
        ASSERT_EQ(iso.Read("VERSION.INI", 4096, upper), 0);
        EXPECT_EQ(lower, upper);
        // Searching backwards from position 0 can match just at the very start, so this tests for
        // a prefix.
        EXPECT_EQ(Text(lower).rfind("SpecialBuildNo: ", 0), 0u);
        // The line ends must arrive as CR LF, so the bytes are handed over without text
        // conversion.
        EXPECT_NE(Text(lower).find("\r\n"), std::string::npos);
    }
    std::vector<std::uint8_t> program;
    // The image stores this name in capitals, so a request in mixed case has to match it as well.
    ASSERT_EQ(IsoRootFiles(TestDataDir() / "cd" / "plain-names.iso").Read("OVDTouchLT3.exe", 4096, program), 0);
    EXPECT_FALSE(program.empty());
}

TEST(IsoRootFiles, RefusesWhatItCannotOrMayNotRead)
{
    const auto image = TestDataDir() / "cd" / "vardex-3111.iso";
    std::vector<std::uint8_t> out;
    EXPECT_EQ(IsoRootFiles(image).Read("missing.ini", 4096, out), platform::kErrorFileNotFound);
    // A file longer than the limit is refused as a whole: out stays empty instead of holding the
    // first ten bytes.
    EXPECT_EQ(IsoRootFiles(image).Read("version.ini", 10, out), platform::kErrorInsufficientBuffer);
    EXPECT_TRUE(out.empty());
    const testsupport::TempFolder folder;
    const auto notIso = folder.Path() / "not-an-iso.bin";
    // At 64 KiB the file reaches past sector 16, which starts at 32 KiB, so there are bytes to
    // read where a volume descriptor belongs, and it is their content that gets refused.
    std::ofstream(notIso) << std::string(64 * 1024, 'x');
    EXPECT_EQ(IsoRootFiles(notIso).Read("version.ini", 4096, out), platform::kErrorGenFailure);
    std::vector<std::string> names;
    // An image that cannot be opened gives the same error as one that is no ISO image, not the
    // file-not-found of a name missing inside it.
    EXPECT_EQ(IsoRootFiles(notIso.string() + ".missing").List(names), platform::kErrorGenFailure);
}

TEST(IsoRootFiles, ARootFolderThatClaimsGigabytesIsRefusedWithoutTakingThem)
{
    const testsupport::TempFolder folder;
    const IsoRootFiles damaged(
        WithRootFolderSize(TestDataDir() / "cd" / "vardex-3111.iso", folder.Path() / "damaged.iso", 0xFE000800));
    // Listing and reading both run inside the measurement, since either has to go through the root
    // folder first.
    const auto largest = testsupport::LargestAllocation([&] {
        std::vector<std::string> names;
        EXPECT_EQ(damaged.List(names), platform::kErrorGenFailure);
        std::vector<std::uint8_t> out;
        EXPECT_EQ(damaged.Read("version.ini", 4096, out), platform::kErrorGenFailure);
    });
    // There may be no figure, in which case the error codes above are the whole test. The bound of
    // 16 MiB is a small fraction of the claimed size.
    if (largest) {
        EXPECT_LT(*largest, std::size_t{16} << 20) << "the record's size was allocated";
    }
}

using VolumeFilesOnTheEmulator = EmulatorFixture;

TEST_F(VolumeFilesOnTheEmulator, CdLettersServeTheirRootFiles)
{
    // One letter is in lower case on purpose, as is the odd spelling of the file name: neither may
    // matter.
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
    // A letter that serves no files gives the same error whether it belongs to a disk volume or,
    // like this one, to no mounted CD.
    EXPECT_EQ(devices_->Files().ReadRootFile('Y', "version.ini", 4096, none), platform::kErrorFileNotFound);
}

}  // namespace
}  // namespace emutest
