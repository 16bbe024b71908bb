// The protected exchanges against the emulator's F3 drives, by drive letter and over HID:
// the drive checks every write's MAC and chaining with OpenSSL and seals its replies the same way.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "sdk/commands/CDeviceIO.h"
#include "tests/sdk/commands/EmulatorContext.h"

namespace {

using nlohmann::json;
using Bytes = std::vector<std::uint8_t>;

// These go both into the drive's session and into bytes 29 to 31 of the host's; the two sides have
// to agree.
constexpr std::uint8_t kSlot = 2, kUser = 1, kDomain = 0;
constexpr const char* kAesKey = "000819304d06603ce44daf5fc05ed62e689b1ee62bc7f7831c7e8cec6557a7c0";
constexpr const char* kMacKey = "f0e1d2c3b4a5968778695a4b3c2d1e0f00112233445566778899aabbccddeeff";
constexpr const char* kChain = "8899aabbccddeeff0011223344556677";

Bytes FromHex(const std::string& hex)
{
    // Two digits make one byte, so "8899" gives 0x88, 0x99. An odd last digit is dropped, and a
    // pair that does not start with a hex digit makes stoul throw.
    Bytes b;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) b.push_back(static_cast<std::uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    return b;
}

// F3, the slot (the exchange sets it), the operation, first page and count big-endian.
Bytes Cdb(std::uint8_t op, std::uint32_t first = 0, std::uint32_t count = 0)
{
    // Cdb(0x11, 8, 64) gives F3 00 11 00, 00 00 00 08, 00 00 00 40.
    return {0xF3, 0, op, 0, static_cast<std::uint8_t>(first >> 24), static_cast<std::uint8_t>(first >> 16),
            static_cast<std::uint8_t>(first >> 8), static_cast<std::uint8_t>(first), static_cast<std::uint8_t>(count >> 24),
            static_cast<std::uint8_t>(count >> 16), static_cast<std::uint8_t>(count >> 8), static_cast<std::uint8_t>(count)};
}

Bytes Pages(std::size_t pages, std::uint8_t seed)
{
    // Each byte is 11 more than the one before, modulo 256: seed 3 gives 0x03, 0x0E, 0x19.
    Bytes b(pages * 512);
    for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<std::uint8_t>(seed + i * 11);
    return b;
}

json Drive(const std::string& serial, const std::string& letter, const std::string& mode)
{
    // The 892 hex digits of domainInfo are 446 bytes of 0xAA, the table that the read without
    // pages expects back. An empty letter leaves the drive to be reached over HID.
    return {{"serial", serial},
            {"productId", "0x3111"},
            {"family", "flash"},
            {"model", {{"commandSet", "u32"}, {"mode", mode}, {"domainInfo", std::string(892, 'a')}}},
            {"luns", json::array({{{"type", "disk"}, {"letter", letter}, {"sectors", 4096}}})},
            {"hid", {{"usagePage", "0x000C"}, {"usage", 1}}}};
}

class SecureEmulatorTest : public commandstest::EmulatorContextTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override
    {
        // Both drives are started for every test, and the parameter picks the one under test: true
        // is HID, false is the letter.
        StartOn(json{{"drives", {Drive("VDXU32LETTER", "D", "storage"), Drive("VDXU32HID", "", "hid")}}});
        serial_ = GetParam() ? "VDXU32HID" : "VDXU32LETTER";
        for (const auto& h : Snapshot().hids) {
            if (h.serial == serial_) node_ = h.node;
        }
        // The emulator gets its half of the session directly instead of through a login. Keys,
        // chain, slot, user and domain must equal what is copied into session_ below, or the first
        // MAC check fails.
        const json reply = emu_->Control({{"op", "session"}, {"serial", serial_}, {"slot", kSlot}, {"aesKey", kAesKey},
                                          {"macKey", kMacKey}, {"user", kUser}, {"domain", kDomain}, {"area", 255},
                                          {"chain", kChain}});
        // A reply without a code counts as -1 and so fails the setup.
        ASSERT_EQ(reply.value("code", -1), 0) << reply.dump();
        // The session block holds the slot, user and domain in bytes 29 to 31, the chaining value
        // in 32 to 47, the AES key in 64 to 95 and the MAC key in 96 to 127.
        session_[29] = kSlot;
        session_[30] = kUser;
        session_[31] = kDomain;
        const Bytes chain = FromHex(kChain), aes = FromHex(kAesKey), mac = FromHex(kMacKey);
        std::copy(chain.begin(), chain.end(), session_.begin() + 32);
        std::copy(aes.begin(), aes.end(), session_.begin() + 64);
        std::copy(mac.begin(), mac.end(), session_.begin() + 96);
        // Passing true empties the log as it is read, so the counts in the tests start from
        // nothing.
        emu_->CommandLog(true);
    }
    // Every exchange gets a fresh object. What must last from one write to the next, the chaining
    // value above all, is kept in session_.
    CDeviceIO Io() const
    {
        if (!GetParam()) return CDeviceIO('D', kNoHandle);
        CDeviceIO io(node_.c_str(), static_cast<std::uint32_t>(node_.size()));
        io.SetHidMode(kHidModePmap);
        return io;
    }
    std::uint32_t Write(const Bytes& cdb, std::uint32_t pages, std::uint32_t length, const Bytes& data)
    {
        return Io().SecureWrite(session_.data(), cdb.data(), data.data(), pages, length, true);
    }
    std::uint32_t Read(const Bytes& cdb, std::uint32_t pages, std::uint32_t length, Bytes& data)
    {
        // The buffer needs room for pages * 512 + length bytes.
        return Io().SecureRead(session_.data(), cdb.data(), data.data(), pages, length);
    }
    bool Arm(const std::string& op, const char* kind, unsigned count)
    {
        // The fault matches the start of the CDB in hex: for slot 2 and operation 07 this is
        // "cmd:f30207".
        return emu_->Arm({serial_, "cmd:f3" + std::string(kSlot < 16 ? "0" : "") + std::to_string(kSlot) + op, kind, count});
    }
    // Reading empties the log, so the result is the number of sends since the previous call,
    // whatever the operation asked for.
    int Sent(const std::string& op)
    {
        int n = 0;
        const std::string cdb = "f30" + std::to_string(kSlot) + op;
        for (const std::string& line : emu_->CommandLog(true)) n += line.find(cdb) != std::string::npos ? 1 : 0;
        return n;
    }

    std::string serial_, node_;
    std::array<std::uint8_t, 128> session_{};
};

TEST_P(SecureEmulatorTest, PagesWrittenInARowChainAndReadBack)
{
    // The smallest and the largest page count; 65 is refused. The second write can pass only if
    // the first one advanced the chaining value on both sides.
    for (const std::uint32_t pages : {1u, 64u}) {
        SCOPED_TRACE(std::to_string(pages) + " pages");
        const Bytes data = Pages(pages, static_cast<std::uint8_t>(pages));
        ASSERT_EQ(Write(Cdb(0x11, 8, pages), pages, 0, data), 0u) << "the drive took it: MAC and CBC chaining hold";
        Bytes back(pages * 512, 0);
        ASSERT_EQ(Read(Cdb(0x12, 8, pages), pages, 0, back), 0u);
        EXPECT_EQ(back, data);
    }
    EXPECT_EQ(Write(Cdb(0x13, 8, 64), 0, 480, Bytes(480, 0x5A)), 0u) << "a unit of parameters only";
    // One page and 478 payload bytes, the most that a read with pages may ask for.
    Bytes cleared(512 + 478, 0xEE);
    ASSERT_EQ(Read(Cdb(0x12, 8, 1), 1, 478, cleared), 0u);
    EXPECT_EQ(Bytes(cleared.begin(), cleared.begin() + 512), Bytes(512, 0)) << "cleared";
}

TEST_P(SecureEmulatorTest, AReadWithoutPagesHandsOutItsPayload)
{
    // Without pages the payload limit is 446 bytes, and 447 is refused with 0xFFFFFFFF, whereas
    // too many pages give 1.
    Bytes info(446, 0);
    ASSERT_EQ(Read(Cdb(0x10), 0, 446, info), 0u);
    EXPECT_EQ(info, Bytes(446, 0xAA)) << "the bank's domain table";
    Bytes more(447, 0);
    EXPECT_EQ(Read(Cdb(0x10), 0, 447, more), 0xFFFFFFFFu);
    EXPECT_EQ(Read(Cdb(0x12, 0, 65), 65, 0, more), 1u);
    EXPECT_EQ(Sent("10"), 1) << "the refusals sent nothing";
}

TEST_P(SecureEmulatorTest, CorruptedReplyMacs)
{
    const Bytes page = Pages(1, 3);
    // Operation 07 fetches the reply to a write. One bad MAC costs a second fetch; after three the
    // write reports failure, although the drive has already taken the data.
    ASSERT_TRUE(Arm("07", "corrupt-mac", 1));
    EXPECT_EQ(Write(Cdb(0x11, 0, 1), 1, 0, page), 0u) << "read again";
    EXPECT_EQ(Sent("07"), 2);
    ASSERT_TRUE(Arm("07", "corrupt-mac", 3));
    EXPECT_EQ(Write(Cdb(0x11, 0, 1), 1, 0, page), 0xFFFFFFFFu);
    EXPECT_EQ(Sent("07"), 3);

    Bytes back(512, 0xEE);
    ASSERT_TRUE(Arm("12", "corrupt-mac", 1));
    EXPECT_EQ(Read(Cdb(0x12, 0, 1), 1, 0, back), 0u);
    EXPECT_EQ(back, page);
    ASSERT_TRUE(Arm("12", "corrupt-mac", 3));
    EXPECT_EQ(Read(Cdb(0x12, 0, 1), 1, 0, back), 1u);
    // The page had been read correctly just before, so the zeros show that a failed read wipes the
    // caller's buffer.
    EXPECT_EQ(back, Bytes(512, 0)) << "nothing unauthenticated is handed out";
}

TEST_P(SecureEmulatorTest, ARefusedWriteIsSentAgainOnlyWhenDamaged)
{
    const Bytes page = Pages(1, 9);
    // A plain "reject" is repaired by sending the write again, up to three sends in all, while
    // "reject:1" ends the exchange after one.
    ASSERT_TRUE(Arm("11", "reject", 1));
    EXPECT_EQ(Write(Cdb(0x11, 0, 1), 1, 0, page), 0u);
    EXPECT_EQ(Sent("11"), 2);
    ASSERT_TRUE(Arm("11", "reject", 3));
    EXPECT_EQ(Write(Cdb(0x11, 0, 1), 1, 0, page), 0xFFFFFFFFu);
    EXPECT_EQ(Sent("11"), 3) << "three sends at most";
    ASSERT_TRUE(Arm("11", "reject:1", 1));
    EXPECT_EQ(Write(Cdb(0x11, 0, 1), 1, 0, page), 0xFFFFFFFFu);
    EXPECT_EQ(Sent("11"), 1) << "a MAC refusal is not sent again";
    EXPECT_EQ(Write(Cdb(0x11, 0, 1), 1, 0, page), 0u) << "the session's chain survived the failures";
}

// Bool() yields false and true, so each test runs twice, and the generator turns the value into a
// readable suffix.
INSTANTIATE_TEST_SUITE_P(ByLetterAndOverHid, SecureEmulatorTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Hid" : "Letter"; });

}  // namespace
