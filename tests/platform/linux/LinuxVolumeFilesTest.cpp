/*
 * Checks listing and reading files in the root of a volume named by its letter. A mounted volume
 * is read through its mount point, here a temporary folder, and an unmounted CD-ROM straight from
 * its node, here an ISO image. The letter table is a plain map that the fixture and the tests
 * fill; the reader under test looks letters up in it at each call, so entries added after its
 * construction count.
 */
#include "platform/linux/LinuxVolumeFiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "platform/PosixProcessRunner.h"
#include "platform/WinError.h"
#include "tests/support/TempFolder.h"

namespace {

using namespace platform;
using Bytes = std::vector<std::uint8_t>;

class FixedLetters : public DriveLetters {
public:
    std::optional<LetterTarget> Resolve(char letter) override
    {
        const auto it = targets.find(letter);
        if (it == targets.end()) return std::nullopt;
        return it->second;
    }
    std::map<char, LetterTarget> targets;
};

LetterTarget Target(int scsiType, const std::string& node, const std::string& mountPoint)
{
    LetterTarget t;
    t.lun.scsiType = scsiType;
    t.volume.node = node;
    t.volume.mountPoint = mountPoint;
    return t;
}

class LinuxVolumeFilesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::filesystem::create_directories(root_ / "mnt");
        std::ofstream(root_ / "mnt" / "Version.INI") << "SpecialBuildNo: 7\n";
        letters_.targets['E'] = Target(0, "/dev/sdc1", (root_ / "mnt").string());
    }
    testsupport::TempFolder folder_;
    const std::filesystem::path root_ = folder_.Path();
    // Declared ahead of files_, which is built from it; members are built in this order, just as
    // root_ needs folder_ first.
    FixedLetters letters_;
    LinuxVolumeFiles files_{letters_};
};

TEST_F(LinuxVolumeFilesTest, MountedVolumesAreReadThroughTheirMountPointWhateverTheCase)
{
    std::vector<std::string> names;
    ASSERT_EQ(files_.ListRoot('E', names), kErrorSuccess);
    EXPECT_EQ(names, std::vector<std::string>{"Version.INI"});
    Bytes text;
    ASSERT_EQ(files_.ReadRootFile('E', "version.ini", 64, text), kErrorSuccess);
    EXPECT_EQ(std::string(text.begin(), text.end()), "SpecialBuildNo: 7\n");
    // The file holds 18 bytes, so a limit of 64 lets it through and a limit of 5 refuses it
    // outright instead of cutting it.
    EXPECT_EQ(files_.ReadRootFile('E', "version.ini", 5, text), kErrorInsufficientBuffer);
    EXPECT_EQ(files_.ReadRootFile('E', "missing.ini", 64, text), kErrorFileNotFound);
    EXPECT_EQ(files_.ReadRootFile('Q', "version.ini", 64, text), kErrorFileNotFound) << "no such letter";
}

TEST_F(LinuxVolumeFilesTest, LinksOnTheMediumAreNotFollowed)
{
    std::ofstream(root_ / "secret") << "host file";
    std::filesystem::remove(root_ / "mnt" / "Version.INI");
    // The target exists and the link has exactly the name asked for, so the refusal below can come
    // only from its being a link.
    std::filesystem::create_symlink(root_ / "secret", root_ / "mnt" / "version.ini");
    Bytes text;
    EXPECT_EQ(files_.ReadRootFile('E', "version.ini", 64, text), kErrorAccessDenied);
    EXPECT_TRUE(text.empty());
}

TEST_F(LinuxVolumeFilesTest, AnUnmountedCdRomIsReadFromItsNode)
{
    const auto content = root_ / "cd";
    std::filesystem::create_directories(content);
    std::ofstream(content / "version.ini") << "SpecialBuildNo: 9\n";
    const auto image = root_ / "cd.iso";
    ProcessResult run;
    ASSERT_EQ(PosixProcessRunner().Run(
                  {"/usr/bin/genisoimage", "-quiet", "-J", "-o", image.string(), content.string()}, run),
              kErrorSuccess);
    ASSERT_TRUE(run.exited && run.exitStatus == 0);
    letters_.targets['F'] = Target(5, image.string(), "");
    // The same image as F but with SCSI type 0 instead of 5: the type alone decides that the node
    // is not read.
    letters_.targets['G'] = Target(0, image.string(), "");

    Bytes text;
    ASSERT_EQ(files_.ReadRootFile('F', "VERSION.INI", 64, text), kErrorSuccess);
    EXPECT_EQ(std::string(text.begin(), text.end()), "SpecialBuildNo: 9\n");
    std::vector<std::string> names;
    EXPECT_EQ(files_.ListRoot('G', names), kErrorFileNotFound) << "an unmounted disk has no files to give";
}

}  // namespace
