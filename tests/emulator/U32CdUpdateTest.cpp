// The U32 drives' CD-ROM update: F3 44 starts it in a session on the CD-ROM domain, F3 41
// writes the new image, F3 45 checks each chunk's signature (chained for controller id
// 0x2275, the whole image for 0x2315) under the drive's CD-update key, which F3 40
// replaces with a key the old one signed. A refused image leaves the old CD-ROM as it was.
#include "tests/emulator/TestDrives.h"
#include "tests/emulator/U32Host.h"

namespace emutest {
namespace {

constexpr const char* kChained = "U32CDCHAINED0001";
constexpr const char* kWhole = "U32CDWHOLE000001";
constexpr std::size_t kBlock = 2048, kChunk = 4096;

Bytes Image(std::size_t blocks, unsigned salt)
{
    Bytes b(blocks * kBlock);
    for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<std::uint8_t>((i >> 9) * 13 + i + salt);
    return b;
}

// An image of two chunks that is zeros but in its first 64 pages and its last block, so
// that it is written in two commands.
Bytes TwoChunks()
{
    Bytes image((kChunk + 1) * kBlock, 0);
    const Bytes head = Image(16, 4), tail = Image(1, 5);
    std::copy(head.begin(), head.end(), image.begin());
    std::copy(tail.begin(), tail.end(), image.end() - static_cast<std::ptrdiff_t>(kBlock));
    return image;
}

// The signature records of an image as the signing side forms them.
std::vector<Bytes> Records(const Bytes& image, bool chained, const RsaNumbers& key)
{
    const std::size_t blocks = image.size() / kBlock, chunks = (blocks + kChunk - 1) / kChunk;
    std::vector<Bytes> records;
    Bytes previous(32, 0);
    for (std::size_t i = 0; i < chunks; ++i) {
        const bool last = i + 1 == chunks;
        const auto from = image.begin() + static_cast<std::ptrdiff_t>(i * kChunk * kBlock);
        const auto to = last ? image.end() : from + static_cast<std::ptrdiff_t>(kChunk * kBlock);
        if (chained) {
            Bytes prefix(512, 0);
            std::copy(previous.begin(), previous.end(), prefix.begin());
            prefix[64] = last ? 2 : 0;
            previous = Sha256(Concat(prefix, Bytes(from, to)));
            records.push_back(SignDigest(key, previous));
        } else {
            records.push_back(last ? SignDigest(key, Sha256(image)) : Bytes(256, 0));
        }
    }
    return records;
}

class U32CdUpdate : public U32Host {
protected:
    void SetUp() override
    {
        StartOn(EmulatorProcess::Options::WithBank(
            {{"drives",
              {U32Bank(kChained, {{"cdAccessUnit", 64}}),
               U32Bank(kWhole, {{"cdAccessUnit", 64}, {"controllerId", "0x2315"}}, "0x3100")}}}));
        drive_ = kChained;
    }

    int Start(Session& s)
    {
        Bytes cdb = F3(s.slot, 0x44);
        cdb[3] = 1;
        return Write(s, cdb, {});
    }
    // The image's pages from `first` on, in writes of up to 64 pages, skipping all-zero
    // writes when `sparse` (the drive starts an update from zeros); the first failing status.
    int Burn(Session& s, const Bytes& image, bool sparse = false)
    {
        constexpr std::size_t kPages = 64;
        const std::size_t pages = image.size() / 512;
        for (std::size_t at = 0; at < pages; at += kPages) {
            const std::size_t n = std::min(kPages, pages - at);
            const auto from = image.begin() + static_cast<std::ptrdiff_t>(at * 512);
            const Bytes piece(from, from + static_cast<std::ptrdiff_t>(n * 512));
            if (sparse && std::all_of(piece.begin(), piece.end(), [](std::uint8_t b) { return b == 0; })) continue;
            const int status = Write(s, F3(s.slot, 0x41, static_cast<std::uint32_t>(at), static_cast<std::uint32_t>(n)), piece);
            if (status != 0) return status;
        }
        return 0;
    }
    int VerifyChunk(Session& s, std::uint8_t flags, std::uint32_t blocks, const Bytes& record)
    {
        Bytes cdb = F3(s.slot, 0x45, 0, blocks);
        cdb[3] = flags;
        return Write(s, cdb, {}, record);
    }
    // Every chunk's check, flags 1 on the first and 2 on the last; the first failing status.
    int Verify(Session& s, std::size_t blocks, const std::vector<Bytes>& records)
    {
        for (std::size_t i = 0; i < records.size(); ++i) {
            const bool last = i + 1 == records.size();
            const auto count = static_cast<std::uint32_t>(last ? blocks - i * kChunk : kChunk);
            const int status = VerifyChunk(s, static_cast<std::uint8_t>((i == 0 ? 1 : 0) | (last ? 2 : 0)), count, records[i]);
            if (status != 0) return status;
        }
        return 0;
    }
    Bytes Cd(std::size_t blocks)
    {
        Bytes data(blocks * kBlock);
        EXPECT_EQ(In(Target(drive_, 5), Rw10(0x28, 0, static_cast<std::uint16_t>(blocks)), data).Code(), 0);
        return data;
    }
    int CdBlockRead(std::uint32_t block)
    {
        Bytes data(kBlock);
        return In(Target(drive_, 5), Rw10(0x28, block, 1), data).Code();
    }

    const RsaNumbers cdKey_ = LoadPem(TestSettings().Get("emulator", "cd_update_key", ""), 256);
};

TEST_F(U32CdUpdate, AWellSignedImageReplacesTheCdRomInEitherMode)
{
    const Bytes image = TwoChunks();
    for (const char* serial : {kChained, kWhole}) {
        SCOPED_TRACE(serial);
        drive_ = serial;
        const bool chained = serial == kChained;
        Session s = MustOpen(0, kBuiltin, kCdDomain, builtin_);
        if (!chained) {
            ASSERT_EQ(Start(s), 0);
            EXPECT_EQ(VerifyChunk(s, 1, kChunk, Records(Bytes(image.size(), 0), true, cdKey_)[0]), 0x4504)
                << "whole-image mode: the records before the last are zeros";
        }
        ASSERT_EQ(Start(s), 0);
        EXPECT_EQ(DomainTable(s)[28], 0x03) << "an update runs";
        ASSERT_EQ(Burn(s, image, true), 0);
        const std::vector<Bytes> records = Records(image, chained, cdKey_);
        EXPECT_EQ(Verify(s, kChunk + 1, records), 0);
        EXPECT_EQ(DomainTable(s)[28], 0x01) << "the update is over";
        EXPECT_EQ(Cd(kChunk + 1), image);
        EXPECT_NE(CdBlockRead(kChunk + 1), 0) << "the CD-ROM is the new image's size";
    }
}

TEST_F(U32CdUpdate, ARefusedImageOrAnUpdateOutOfOrderKeepsTheOldCdRom)
{
    const Bytes old = Cd(16);
    const Bytes image = Image(8, 2);
    Session s = MustOpen(0, kBuiltin, kCdDomain, builtin_);
    Session master = MustOpen(1, kMaster, kDiskDomain, factory_);
    EXPECT_EQ(Start(master), 0x4403) << "not on the CD-ROM domain";
    EXPECT_EQ(VerifyChunk(s, 3, 8, Records(image, true, cdKey_)[0]), 0x4503) << "no update started";
    EXPECT_EQ(Burn(s, image), 0x4103);

    Bytes flipped = image;
    flipped[5000] ^= 0x01;
    ASSERT_EQ(Start(s), 0);
    ASSERT_EQ(Burn(s, flipped), 0);
    EXPECT_EQ(Verify(s, 8, Records(image, true, cdKey_)), 0x4504) << "a flipped byte";
    EXPECT_EQ(VerifyChunk(s, 3, 8, Records(flipped, true, cdKey_)[0]), 0x4503) << "no second try after a refusal";
    EXPECT_EQ(Burn(s, flipped), 0x4103) << "nor more pages";
    EXPECT_EQ(VerifyChunk(s, 3, 0, Bytes(256, 0)), 0) << "but the host's closing call ends it";
    EXPECT_EQ(DomainTable(s)[28], 0x01);
    EXPECT_EQ(Cd(16), old);

    ASSERT_EQ(Start(s), 0);
    ASSERT_EQ(Burn(s, image), 0);
    EXPECT_EQ(VerifyChunk(s, 1, 8, Records(image, true, cdKey_)[0]), 0x4506) << "a first chunk short of 4096 blocks";
    EXPECT_EQ(VerifyChunk(s, 3, 0, Bytes(256, 0)), 0) << "the host gives up";
    EXPECT_EQ(DomainTable(s)[28], 0x01);
    EXPECT_EQ(Cd(16), old);
}

TEST_F(U32CdUpdate, ANewKeyTakesOverOnlyWhenTheOldOneSignedIt)
{
    const RsaNumbers next = LoadPem(TestDataDir() / "crypto/handshake-keys/01.pem", 256);
    const RsaNumbers stranger = LoadPem(TestDataDir() / "crypto/handshake-keys/02.pem", 256);
    Session s = MustOpen(0, kBuiltin, kCdDomain, builtin_);
    const auto part = [&](std::uint8_t p, const Bytes& value) {
        Bytes cdb = F3(0, 0x40);
        cdb[3] = p;
        return Write(s, cdb, {}, value);
    };
    const Bytes message = Concat(next.n, next.e);
    EXPECT_EQ(part(2, SignDigest(cdKey_, Sha256(message))), 0x4006) << "the signature before the key";
    ASSERT_EQ(part(0, next.n), 0);
    ASSERT_EQ(part(1, next.e), 0);
    EXPECT_EQ(part(2, SignDigest(stranger, Sha256(message))), 0x4004) << "signed by another key";
    ASSERT_EQ(part(0, next.n), 0);
    ASSERT_EQ(part(1, next.e), 0);
    EXPECT_EQ(part(2, SignDigest(cdKey_, Sha256(message))), 0);

    const Bytes image = Image(8, 3);
    for (const auto& [key, status] : {std::pair{&cdKey_, 0x4504}, std::pair{&next, 0}}) {
        ASSERT_EQ(Start(s), 0);
        ASSERT_EQ(Burn(s, image), 0);
        EXPECT_EQ(Verify(s, 8, Records(image, true, *key)), status);
    }
    EXPECT_EQ(Cd(8), image);
}

}  // namespace
}  // namespace emutest
