// A CD update of a U32 drive played by the emulator: the image signed here goes in by the
// protected CD commands, and the drive keeps it only when its signatures hold.
#include <gtest/gtest.h>
#include <openssl/sha.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "platform/PosixProcessRunner.h"
#include "sdk/services/CUDVDevice.h"
#include "sdk/services/DeviceAuthKey.h"
#include "tests/sdk/commands/EmulatorContext.h"
#include "tests/sdk/services/FlashBank.h"
#include "tests/sdk/services/ServicesTestSupport.h"

namespace {

using nlohmann::json;
using servicestest::ReadFile;
using servicestest::TestData;

// Start gives this text to the emulated drive as its factoryPassword and Update hashes the same
// text, so the two must agree for the session to open.
constexpr const char* kPersonal = "12345678";
constexpr std::uint8_t kMaster = 0, kCdDomain = 0;
// Counted in CD blocks of 2048 bytes, so one signature covers at most 8 MiB of the image.
constexpr std::uint32_t kChunkBlocks = 4096;

// True only if the runner itself succeeded and the tool exited with status 0; a tool ended by a
// signal counts as a failure.
bool RunTool(const std::vector<std::string>& argv)
{
    platform::ProcessResult result;
    return platform::PosixProcessRunner().Run(argv, result) == 0 && result.exited && result.exitStatus == 0;
}

Bytes Sha256(const void* data, std::size_t n)
{
    Bytes digest(32);
    SHA256(static_cast<const unsigned char*>(data), n, digest.data());
    return digest;
}

// Each test starts a bank of one drive with its CD-ROM on G and its disk on H. Start must come
// first, because CdListing finds the drive by the serial stored there.
class CdUpdateTest : public commandstest::EmulatorContextTest {
protected:
    void Start(const char* serial, const char* productId)
    {
        serial_ = serial;
        json drive = servicestest::FlashDrive(serial, productId, "u32", {{"cdrom", "G"}, {"disk", "H"}},
                                              servicestest::kU32Signature);
        drive["family"] = "secure-flash";
        drive["model"]["factoryPassword"] = kPersonal;
        StartOn(servicestest::Bank({drive}));
    }

    // An ISO 9660 image holding NEWFILE.TXT, padded to whole access units of the CD domain.
    std::filesystem::path MakeImage(std::uint32_t unitSectors)
    {
        const auto root = folder_ / "root";
        // Succeeds when the directory is already there, so MakeImage can run again for the next
        // drive in the same folder.
        std::filesystem::create_directories(root);
        std::ofstream(root / "NEWFILE.TXT") << "the updated CD-ROM\n";
        const auto image = folder_ / "new.iso";
        EXPECT_TRUE(RunTool({"/usr/bin/genisoimage", "-quiet", "-V", "UPDATED", "-o", image.string(), root.string()}));
        const std::uint64_t unitBytes = std::uint64_t{unitSectors} * 512;
        const std::uint64_t size = std::filesystem::file_size(image);
        // Rounds the size up to a whole unit. With 32 sectors a unit is 16384 bytes, so an image
        // of 370000 bytes grows to 23 units, 376832 bytes; one that already fits keeps its size.
        std::filesystem::resize_file(image, (size + unitBytes - 1) / unitBytes * unitBytes);
        return image;
    }

    // The update from start to end in one session: 0, or the first refusal.
    std::uint32_t Update(const Bytes& image, const Bytes& signatures)
    {
        CUDVDevice device('G', kNoHandle);
        std::uint8_t key[64];
        EXPECT_TRUE(AssembleDeviceAuthKey(key));
        // The session is opened with digests, not with the secrets themselves: SHA-256 of the
        // 64-byte assembled key, and SHA-256 of the password without its terminating zero.
        const Bytes secret1 = Sha256(key, 64), secret2 = Sha256(kPersonal, std::strlen(kPersonal));
        // Filled when the session opens and handed to every later protected command, so it has to
        // outlive the whole update.
        Bytes record(128);
        EXPECT_EQ(device.EstablishSecureSession(record.data(), secret1.data(), secret2.data(), kMaster, kCdDomain, 255,
                                                0, 0),
                  0u);
        Bytes table(446);
        EXPECT_EQ(device.ReadDomainTable(record.data(), table.data()), 0u);
        std::uint32_t unit = 0;
        // The access unit, in 512-byte sectors, is the 32-bit number at offset 8 of the table. It
        // is copied out because the byte buffer promises no alignment.
        std::memcpy(&unit, table.data() + 8, 4);
        std::uint32_t result = device.StartUpdateCD(record.data(), 0);
        // page counts sectors, not units: with a unit of 32 the writes start at 0, 32, 64 and so
        // on. The image must be a whole number of units long, or the last write would read past
        // its end. The first refusal ends the loop and becomes the result.
        for (std::uint32_t page = 0; result == 0 && page * 512 < image.size(); page += unit) {
            result = device.WriteBlockCD(record.data(), page, unit, image.data() + std::size_t{page} * 512, unit * 512,
                                         unit);
        }
        const auto blocks = static_cast<std::uint32_t>(image.size() / 2048);
        // Bit 0 marks the first chunk and bit 1 the last. An image of 5000 blocks sends 4096
        // blocks with flags 1, then 904 with flags 2; one of 4096 blocks or fewer sends a single
        // chunk with flags 3.
        std::uint8_t flags = 1;
        for (std::uint32_t chunk = 0; result == 0 && chunk * kChunkBlocks < blocks; ++chunk) {
            const std::uint32_t left = blocks - chunk * kChunkBlocks;
            if (left <= kChunkBlocks) flags |= 2;
            // The signature file has 16 bytes ahead of its 256-byte signatures, so chunk 0 reads
            // at offset 16 and chunk 1 at 272.
            result = device.VerifyEndUpdateCD(record.data(), left < kChunkBlocks ? left : kChunkBlocks,
                                              signatures.data() + 16 + 256 * chunk, flags);
            flags &= static_cast<std::uint8_t>(~1);
        }
        // Reached after a refusal too, since the loops above stop without returning; the refusal
        // is still what the caller gets.
        EXPECT_EQ(device.SendSessionBlock(record[29], kMaster, kCdDomain, record.data() + 64, record.data() + 96), 0u);
        return result;
    }

    // The names isoinfo lists on the drive's CD-ROM LUN.
    std::string CdListing()
    {
        const auto dump = folder_ / "lun0.iso";
        EXPECT_TRUE(emu_->Dump(serial_, "lun0", dump));
        const auto listing = folder_ / "listing.txt";
        // With -f isoinfo prints full paths, one to a line, which is why the test looks for a name
        // with a leading slash. Plain ISO 9660 names may end in a version such as ;1, so the
        // search is for a substring.
        const std::string command = "/usr/bin/isoinfo -i '" + dump.string() + "' -f > '" + listing.string() + "'";
        // The shell itself: the runner takes no program through a link.
        EXPECT_TRUE(RunTool({std::filesystem::canonical("/bin/sh").string(), "-c", command}));
        const Bytes text = ReadFile(listing);
        return std::string(text.begin(), text.end());
    }

    TestFolder folder_;
    std::string serial_;
    servicestest::ScopedConf conf_;
};

// For each drive the changed image goes first, while the old CD-ROM is still there to compare
// with. The good image then goes to the same drive, which also shows that a refused update does
// not block the next one.
TEST_F(CdUpdateTest, TheDriveTakesAWellSignedImageAndRefusesAChangedOne)
{
    const Bytes n = ReadFile(TestData() / "services/cd-update.n.bin");
    const Bytes d = ReadFile(TestData() / "services/cd-update.d.bin");
    struct Row {
        const char* serial;
        const char* productId;
    };
    const Row rows[] = {{"VDXCDUP300000111", "0x3111"}, {"VDXCDUP300000100", "0x3100"}};  // chained, whole image
    for (const Row& r : rows) {
        SCOPED_TRACE(r.productId);
        Start(r.serial, r.productId);
        // Needed only to learn the controller id, which SignCdImage takes as a parameter; Update
        // opens a device of its own.
        CUDVDevice device('G', kNoHandle);
        ASSERT_EQ(device.ReadDeviceStrings(), 0);
        const auto image = MakeImage(32);
        const auto signature = folder_ / "new.sig";
        // Keeps whatever the signing prints out of the test's output.
        testing::internal::CaptureStdout();
        ASSERT_TRUE(CUDVDevice_U32::SignCdImage(image.c_str(), signature.c_str(), n.data(), d.data(),
                                                static_cast<int>(device.strings.controllerId)));
        testing::internal::GetCapturedStdout();
        const Bytes signatures = ReadFile(signature);
        Bytes changed = ReadFile(image);
        // One flipped bit in the middle leaves the size and the signatures as they were, so only
        // the check of the content can refuse the image.
        changed[changed.size() / 2] ^= 0x01;

        const std::string before = CdListing();
        EXPECT_NE(Update(changed, signatures), 0u) << "a flipped byte";
        EXPECT_EQ(CdListing(), before) << "the old CD-ROM stays";
        EXPECT_EQ(Update(ReadFile(image), signatures), 0u);
        EXPECT_NE(CdListing().find("/NEWFILE.TXT"), std::string::npos) << CdListing();
    }
}

}  // namespace
