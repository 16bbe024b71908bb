// CD-image signatures checked record by record with the openssl CLI.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <random>

#include "sdk/services/CUDVDevice_U32.h"
#include "tests/sdk/services/OpenSsl.h"
#include "tests/sdk/services/ServicesTestSupport.h"

namespace {

using servicestest::OpenSsl;
using servicestest::ReadFile;
using servicestest::TestData;

constexpr std::size_t kSector = 2048;
constexpr std::uint64_t kChunk = 4096;
constexpr int kChained = 0x2275;
constexpr int kChained2 = 0x2285;
constexpr int kWhole = 0x2315;

struct CdKey {
    Bytes n = ReadFile(TestData() / "services/cd-update.n.bin");
    Bytes d = ReadFile(TestData() / "services/cd-update.d.bin");
    std::string pem = (TestData() / "services/cd-update.pem").string();
};

// An image of pseudo-random sectors.
std::filesystem::path MakeImage(const TestFolder& folder, const std::string& name, std::uint64_t sectors)
{
    const auto path = folder / name;
    std::ofstream out(path, std::ios::binary);
    std::mt19937 generator(static_cast<unsigned>(sectors));
    std::vector<char> sector(kSector);
    for (std::uint64_t i = 0; i < sectors; ++i) {
        for (auto& b : sector) b = static_cast<char>(generator());
        out.write(sector.data(), kSector);
    }
    return path;
}

std::string Slice(const std::filesystem::path& image, std::uint64_t firstSector, std::uint64_t sectors)
{
    std::ifstream in(image, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(firstSector * kSector));
    std::string bytes(sectors * kSector, '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return bytes;
}

// openssl's SHA-256 of a file.
Bytes Digest(const TestFolder& folder, const std::filesystem::path& file)
{
    const auto out = folder / "digest";
    EXPECT_TRUE(OpenSsl({"dgst", "-sha256", "-binary", "-out", out, file}));
    return ReadFile(out);
}

// Whether openssl accepts the little-endian record as the PKCS #1 signature of the digest.
bool Verifies(const TestFolder& folder, const CdKey& key, const Bytes& recordLe, const Bytes& digest)
{
    const Bytes bigEndian(recordLe.rbegin(), recordLe.rend());
    const auto sig = folder.Write("record", std::string(bigEndian.begin(), bigEndian.end()));
    const auto dig = folder.Write("digest-in", std::string(digest.begin(), digest.end()));
    return OpenSsl({"pkeyutl", "-verify", "-inkey", key.pem, "-pkeyopt", "digest:sha256", "-in", dig, "-sigfile", sig,
                    "-out", folder / "verified"});
}

TEST(CdSigning, EveryRecordIsTheSignatureItsModeAsksFor)
{
    const CdKey key;
    ASSERT_EQ(key.n.size(), 256u);
    struct Row {
        std::uint64_t sectors;
        int controllerId;
    };
    const Row rows[] = {{4096, kChained}, {4097, kChained}, {9000, kChained2},
                        {4096, kWhole},   {4097, kWhole},   {9000, kWhole}};
    for (const Row& r : rows) {
        SCOPED_TRACE(std::to_string(r.sectors) + " sectors, controller " + std::to_string(r.controllerId));
        TestFolder folder;
        const auto image = MakeImage(folder, "image.iso", r.sectors);
        const auto signature = folder / "image.sig";
        ASSERT_TRUE(CUDVDevice_U32::SignCdImage(image.c_str(), signature.c_str(), key.n.data(), key.d.data(),
                                                r.controllerId));
        const Bytes file = ReadFile(signature);
        const std::uint64_t records = (r.sectors + kChunk - 1) / kChunk;
        ASSERT_EQ(file.size(), 16 + 256 * records);
        EXPECT_EQ(std::string(file.begin(), file.begin() + 16), std::string("CDSignaturefile", 16));
        const auto record = [&](std::uint64_t i) {
            return Bytes(file.begin() + static_cast<long>(16 + 256 * i), file.begin() + static_cast<long>(16 + 256 * (i + 1)));
        };
        if (r.controllerId == kWhole) {
            for (std::uint64_t i = 0; i + 1 < records; ++i) EXPECT_EQ(record(i), Bytes(256, 0)) << "record " << i;
            EXPECT_TRUE(Verifies(folder, key, record(records - 1), Digest(folder, image)));
            continue;
        }
        Bytes previous(32, 0);
        for (std::uint64_t i = 0; i < records; ++i) {
            const bool last = i + 1 == records;
            std::string prefix(512, '\0');
            std::copy(previous.begin(), previous.end(), prefix.begin());
            prefix[64] = last ? 0x02 : 0x00;
            const std::uint64_t sectors = last ? r.sectors - i * kChunk : kChunk;
            const auto chunk = folder.Write("chunk", prefix + Slice(image, i * kChunk, sectors));
            previous = Digest(folder, chunk);
            EXPECT_TRUE(Verifies(folder, key, record(i), previous)) << "record " << i;
        }
    }
}

TEST(CdSigning, ImagesOfFourGibibytesHashWithTheirWholeLength)
{
    const CdKey key;
    TestFolder folder;
    const auto image = folder / "big.iso";
    { std::ofstream(image, std::ios::binary); }
    std::filesystem::resize_file(image, std::uint64_t{1} << 32);  // sparse
    const auto signature = folder / "big.sig";
    ASSERT_TRUE(CUDVDevice_U32::SignCdImage(image.c_str(), signature.c_str(), key.n.data(), key.d.data(), kWhole));
    const Bytes file = ReadFile(signature);
    ASSERT_EQ(file.size(), 16u + 256u * 512u);
    const Bytes last(file.end() - 256, file.end());
    // The SHA-256 of 2^32 zero bytes, from openssl dgst -sha256 and sha256sum over such a file.
    const Bytes digest = FromHex("8479e43911dc45e89f934fe48d01297e16f51d17aa561d4d1c216b1ae0fcddca");
    EXPECT_TRUE(Verifies(folder, key, last, digest));
}

TEST(CdSigning, RefusalsSayWhatIsWrongAndWriteNothing)
{
    const CdKey key;
    TestFolder folder;
    const auto missing = folder / "missing.iso";
    const auto empty = folder.Write("empty.iso", "");
    const auto odd = folder.Write("odd.iso", std::string(2047, 'x'));
    const auto huge = folder / "huge.iso";
    { std::ofstream(huge, std::ios::binary); }
    std::filesystem::resize_file(huge, std::uint64_t{1} << 41);
    const auto good = MakeImage(folder, "good.iso", 2);
    const auto sig = folder / "out.sig";
    const auto noFolder = folder / "no-such-folder" / "out.sig";
    const auto folderThere = folder / "folder.sig";
    std::filesystem::create_directory(folderThere);
    const auto fifo = folder / "fifo.iso";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const auto opening = [](const std::filesystem::path& i, const std::filesystem::path& s) {
        return "\nSign CD Image file \"" + i.string() + "\" and save Signature to\nfile \"" + s.string() + "\" ... ";
    };
    struct Row {
        std::filesystem::path image, signature;
        bool nullKey;
        std::string said;
    };
    const Row rows[] = {
        {good, sig, true, "\nNULL Pointer found!\n"},
        {missing, sig, false, opening(missing, sig) + "\nError in opening file \"" + missing.string() + "\"!\n"},
        {empty, sig, false, opening(empty, sig) + "\nFile size of \"" + empty.string() + "\" is zero!\n"},
        {odd, sig, false,
         opening(odd, sig) + "\nFile size of \"" + odd.string() + "\" is not a multiple of 2048 bytes!\n"},
        {huge, sig, false, opening(huge, sig) + "\nFile size of \"" + huge.string() + "\" is out of 2TBytes!\n"},
        {good, noFolder, false,
         opening(good, noFolder) + "\nError in opening file \"" + noFolder.string() + "\" for write!\n"},
        // Found before the image is read and signed, not when the finished file is renamed.
        {good, folderThere, false,
         opening(good, folderThere) + "\nError in opening file \"" + folderThere.string() + "\" for write!\n"},
        // Refused at once: opening it would wait for a writer.
        {fifo, sig, false, opening(fifo, sig) + "\nError in opening file \"" + fifo.string() + "\"!\n"},
    };
    for (const Row& r : rows) {
        testing::internal::CaptureStdout();
        EXPECT_FALSE(CUDVDevice_U32::SignCdImage(r.image.c_str(), r.signature.c_str(), r.nullKey ? nullptr : key.n.data(),
                                                 key.d.data(), kWhole));
        EXPECT_EQ(testing::internal::GetCapturedStdout(), r.said);
        EXPECT_FALSE(std::filesystem::exists(sig)) << r.said;
    }
    testing::internal::CaptureStdout();
    EXPECT_TRUE(CUDVDevice_U32::SignCdImage(good.c_str(), sig.c_str(), key.n.data(), key.d.data(), kWhole));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), opening(good, sig) + "Ok!\n");
}

TEST(CdSigning, AFailedSigningLeavesTheOldFileAsItWas)
{
    const CdKey key;
    TestFolder folder;
    const auto image = MakeImage(folder, "image.iso", 5000);
    const auto signature = folder.Write("image.sig", "the old signatures");
    Bytes shortModulus = key.n;
    shortModulus[255] = 0;  // 255 significant bytes: the signing step fails after the first chunk
    testing::internal::CaptureStdout();
    EXPECT_FALSE(CUDVDevice_U32::SignCdImage(image.c_str(), signature.c_str(), shortModulus.data(), key.d.data(),
                                             kChained));
    testing::internal::GetCapturedStdout();
    const Bytes old = ReadFile(signature);
    EXPECT_EQ(std::string(old.begin(), old.end()), "the old signatures");
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder.Path())) ++files;
    EXPECT_EQ(files, 2u) << "nothing else is left beside it";

    testing::internal::CaptureStdout();
    EXPECT_TRUE(CUDVDevice_U32::SignCdImage(image.c_str(), signature.c_str(), key.n.data(), key.d.data(), kChained));
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(ReadFile(signature).size(), 16u + 2 * 256u);
}

// A signature file has the mode an ordinary write of it gives: a new one the umask's (made as
// root, the user who burns it can read it when the umask lets them), a replaced one its own.
TEST(CdSigning, TheSignatureFileTakesTheModeOfAnOrdinaryWrite)
{
    const CdKey key;
    TestFolder folder;
    const auto image = MakeImage(folder, "image.iso", 2);
    struct Row {
        mode_t umask;
        std::optional<mode_t> existing;
        mode_t mode;
    };
    const Row rows[] = {{022, {}, 0644},   {027, {}, 0640},   {077, {}, 0600},
                        {022, 0600, 0600}, {022, 0640, 0640}, {077, 0664, 0664}};
    int n = 0;
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << std::oct << "umask " << r.umask << ", existing " << r.existing.value_or(0));
        const std::string name = "image-" + std::to_string(n++) + ".sig";
        if (r.existing) {
            ASSERT_EQ(::chmod(folder.Write(name, "the old signatures").c_str(), *r.existing), 0);
        }
        const auto signature = folder / name;
        const mode_t before = ::umask(r.umask);
        testing::internal::CaptureStdout();
        const bool signed_ =
            CUDVDevice_U32::SignCdImage(image.c_str(), signature.c_str(), key.n.data(), key.d.data(), kWhole);
        testing::internal::GetCapturedStdout();
        ::umask(before);
        ASSERT_TRUE(signed_);
        EXPECT_EQ(ReadFile(signature).size(), 16u + 256u);
        EXPECT_EQ(static_cast<mode_t>(std::filesystem::status(signature).permissions()), r.mode);
    }
}

// Signing as root over a file of another user's leaves it theirs: they can still read it,
// and nothing but its contents changed.
TEST(CdSigning, AReplacedSignatureFileKeepsItsOwnerAndGroup)
{
    if (geteuid() != 0) GTEST_SKIP() << "only root gives a file away";
    const CdKey key;
    TestFolder folder;
    const auto image = MakeImage(folder, "image.iso", 2);
    const auto signature = folder.Write("image.sig", "the old signatures");
    ASSERT_EQ(::chown(signature.c_str(), 12345, 23456), 0);
    ASSERT_EQ(::chmod(signature.c_str(), 0640), 0);
    testing::internal::CaptureStdout();
    const bool signed_ =
        CUDVDevice_U32::SignCdImage(image.c_str(), signature.c_str(), key.n.data(), key.d.data(), kWhole);
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(signed_);
    struct stat after {};
    ASSERT_EQ(::stat(signature.c_str(), &after), 0);
    EXPECT_EQ(after.st_uid, 12345u);
    EXPECT_EQ(after.st_gid, 23456u);
    EXPECT_EQ(after.st_mode & 07777, 0640u);
    EXPECT_EQ(ReadFile(signature).size(), 16u + 256u);
}

TEST(CdSigning, SignatureBlockAndKeyChecks)
{
    const CdKey key;
    Bytes digest(32);
    for (int i = 0; i < 32; ++i) digest[i] = static_cast<unsigned char>(i + 1);
    Bytes block(256);
    ASSERT_TRUE(CUDVDevice_U32::RsaSignSha256(block.data(), digest.data(), nullptr, nullptr, false));
    EXPECT_EQ(block[255], 0x00);
    EXPECT_EQ(block[254], 0x01);
    EXPECT_EQ(block[52], 0xFF);
    EXPECT_EQ(block[51], 0x00);
    EXPECT_EQ(Bytes(block.begin(), block.begin() + 32), Bytes(digest.rbegin(), digest.rend()));
    const Bytes digestInfo = FromHex("3031300d060960864801650304020105000420");
    EXPECT_EQ(Bytes(block.begin() + 32, block.begin() + 51), Bytes(digestInfo.rbegin(), digestInfo.rend()));

    Bytes topZero = key.n, even = key.n, zero(256, 0), shortD = key.d;
    topZero[255] = 0;
    even[0] &= 0xFE;
    shortD[255] = 0, shortD[254] = 0;
    struct Row {
        const char* what;
        const Bytes& n;
        const Bytes& d;
        bool signs;
    };
    const Row rows[] = {
        {"the key", key.n, key.d, true},           {"modulus of 255 bytes", topZero, key.d, false},
        {"even modulus", even, key.d, false},      {"zero modulus", zero, key.d, false},
        {"zero exponent", key.n, zero, false},     {"exponent of 254 bytes", key.n, shortD, false},
    };
    for (const Row& r : rows) {
        Bytes signature(256, 0xEE);
        EXPECT_EQ(CUDVDevice_U32::RsaSignSha256(signature.data(), digest.data(), r.n.data(), r.d.data(), true), r.signs)
            << r.what;
        if (!r.signs) {
            EXPECT_EQ(signature, Bytes(256, 0)) << r.what;
        }
    }
    Bytes signature(256);
    ASSERT_TRUE(CUDVDevice_U32::RsaSignSha256(signature.data(), digest.data(), key.n.data(), key.d.data(), true));
    TestFolder folder;
    EXPECT_TRUE(Verifies(folder, key, signature, digest));
}

}  // namespace
