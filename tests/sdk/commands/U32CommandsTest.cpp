// The F3 group: plain commands in full, protected ones by the block and transfer they open
// with (the exchange itself is the transport's) and by the record they carry, decrypted
// here with OpenSSL from the session's key.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#include "tests/sdk/commands/CommandFixture.h"

namespace cmdtest {
namespace {

// Covers the F3 group from its plain commands to those that work under a session. Plain commands
// are compared as whole transfers through row tables, on a letter target and through the PMAP
// header. Protected commands get a fresh session record from Session() and are judged by their
// first transfer, since the rest of the exchange is not staged here. For the password commands
// that first transfer is also decrypted with the key and IV taken from the same record, which
// shows where each password lands. The refusal tests check that a bad argument gives its result
// code before anything is sent.
class U32Commands : public CommandFixture {};

// CRC-32 of block bytes 0-7 from `initial`, as zlib computes it (~crc32(~initial)).
std::uint32_t BlockCrc(const Bytes& cdb, std::uint32_t initial)
{
    // zlib complements the running value on entry and again on return. The two complements here
    // cancel both, so the register starts at `initial` itself and comes back without a final
    // inversion.
    return ~static_cast<std::uint32_t>(crc32(~initial, cdb.data(), 8));
}

// Works on its own copy of the block and fills bytes 8-11, so the block must have at least 12
// bytes. The checksum covers bytes 0-7 alone and does not depend on what it overwrites.
Bytes WithCrc(Bytes cdb, std::uint32_t initial)
{
    const std::uint32_t crc = BlockCrc(cdb, initial);
    // Lowest byte first: a checksum of 0x11223344 is stored as 44 33 22 11.
    for (int i = 0; i < 4; ++i) cdb[8 + i] = static_cast<std::uint8_t>(crc >> (8 * i));
    return cdb;
}

TEST_F(U32Commands, PlainCommandsOnALetter)
{
    // Nonzero and without repeated bytes, so a start value that is dropped or byte-swapped changes
    // the checksum. SessionStep4 uses 0 to cover that start as well.
    constexpr std::uint32_t kInitial = 0x1234ABCD;
    // In the session commands byte 1 is the slot and byte 2 the command code. SessionStep3 is
    // offered 600 bytes and still transfers 512. WriteCDROMBlocks counts blocks of 2048, so 3 make
    // 6144, and a count of 0 succeeds without data. Its count of 0x200000 is refused because
    // 0x200000 * 2048 is 2^32, which wraps to 0 in 32 bits. ReadSessionStatus has separate results
    // for a null buffer (1), a short one (2) and a slot above 4 (3).
    const Row rows[] = {
        {"ReadSecureStatus", [](auto& c, auto* b) { return c.ReadSecureStatus(b, 512); },
         {{Cdb("F3 00 00"), Dir::kIn, 512, 10}}},
        {"ReadSessionStatus slot 4", [](auto& c, auto* b) { return c.ReadSessionStatus(4, b, 512); },
         {{Cdb("F3 04 80"), Dir::kIn, 512, 10}}},
        {"SessionStep1", [](auto& c, auto* b) { return c.SessionStep1(2, 0x0A, 0x0B, b, 512, 0x0C); },
         {{Cdb("F3 02 01 0A 0B 0C"), Dir::kIn, 512, 10}}},
        {"SessionStep2", [](auto& c, auto* b) { return c.SessionStep2(kInitial, 1, b, 512); },
         {{WithCrc(Cdb("F3 01 02"), kInitial), Dir::kOut, 512, 10}}},
        {"SessionStep3", [](auto& c, auto* b) { return c.SessionStep3(kInitial, 1, b, 600); },
         {{WithCrc(Cdb("F3 01 03"), kInitial), Dir::kIn, 512, 10}}},
        {"SessionStep4", [](auto& c, auto* b) { return c.SessionStep4(0, 3, b, 512); },
         {{WithCrc(Cdb("F3 03 04"), 0), Dir::kOut, 512, 10}}},
        {"SessionStep5", [](auto& c, auto* b) { return c.SessionStep5(kInitial, 0, b, 512); },
         {{WithCrc(Cdb("F3 00 05"), kInitial), Dir::kIn, 512, 10}}},
        {"ReleaseSession", [](auto& c, auto* b) { return c.ReleaseSession(3, b, 512); },
         {{Cdb("F3 03 06"), Dir::kOut, 512, 10}}},
        {"ReadReply", [](auto& c, auto* b) { return c.ReadReply(3, b, 512); }, {{Cdb("F3 03 07"), Dir::kIn, 512, 10}}},
        {"WriteCDROMBlocks", [](auto& c, auto* b) { return c.WriteCDROMBlocks(2, 0x10, 3, b); },
         {{Cdb("F3 00 42 02 00 00 00 10 00 00 00 03"), Dir::kOut, 6144, 10}}},
        {"ReadBlock34", [](auto& c, auto* b) { return c.ReadBlock34(b); }, {{Cdb("F3 00 34"), Dir::kIn, 512, 10}}},
        {"WriteBlock35", [](auto& c, auto* b) { return c.WriteBlock35(63, b); }, {{Cdb("F3 00 35 3F"), Dir::kOut, 512, 10}}},
        {"ReadBlock36", [](auto& c, auto* b) { return c.ReadBlock36(5, b); }, {{Cdb("F3 00 36 05"), Dir::kIn, 512, 10}}},
        {"IndicatorCommand0D", [](auto& c, auto*) { return c.IndicatorCommand0D(1, 2); },
         {{Cdb("06 0D 01 02 00 00 00 00 4C 45 44 00"), Dir::kNone, 0, 10}}},
        {"ReadSecureStatus 511", [](auto& c, auto* b) { return c.ReadSecureStatus(b, 511); }, {}, 1},
        {"ReadSessionStatus null", [](auto& c, auto*) { return c.ReadSessionStatus(0, nullptr, 512); }, {}, 1},
        {"ReadSessionStatus 511", [](auto& c, auto* b) { return c.ReadSessionStatus(0, b, 511); }, {}, 2},
        {"ReadSessionStatus slot 5", [](auto& c, auto* b) { return c.ReadSessionStatus(5, b, 512); }, {}, 3},
        {"SessionStep1 511", [](auto& c, auto* b) { return c.SessionStep1(0, 0, 0, b, 511, 0); }, {}, 1},
        {"SessionStep2 null", [](auto& c, auto*) { return c.SessionStep2(0, 0, nullptr, 512); }, {}, 1},
        {"SessionStep5 511", [](auto& c, auto* b) { return c.SessionStep5(0, 0, b, 511); }, {}, 1},
        {"ReleaseSession 511", [](auto& c, auto* b) { return c.ReleaseSession(0, b, 511); }, {}, 1},
        {"ReadReply null", [](auto& c, auto*) { return c.ReadReply(0, nullptr, 512); }, {}, 1},
        {"WriteCDROMBlocks none", [](auto& c, auto*) { return c.WriteCDROMBlocks(0, 0, 0, nullptr); }, {}, 0},
        {"WriteCDROMBlocks null", [](auto& c, auto*) { return c.WriteCDROMBlocks(0, 0, 1, nullptr); }, {}, 1},
        {"WriteCDROMBlocks wraps", [](auto& c, auto* b) { return c.WriteCDROMBlocks(0, 0, 0x200000, b); }, {}, 1},
        {"ReadBlock34 null", [](auto& c, auto*) { return c.ReadBlock34(nullptr); }, {}, 1},
        {"WriteBlock35 64", [](auto& c, auto* b) { return c.WriteBlock35(64, b); }, {}, 1},
        {"ReadBlock36 null", [](auto& c, auto*) { return c.ReadBlock36(0, nullptr); }, {}, 1},
        {"SendCommand direction 3", [](auto& c, auto* b) {
             // The block and buffer are valid, so the refusal can come from the direction alone.
             const std::uint8_t cdb[12] = {0xF3};
             return c.SendCommand(cdb, 3, b, 512, 10);
         },
         {}, 1},
    };
    CheckRows([this] { return AtLetter(); }, rows);
}

TEST_F(U32Commands, PmapHeaderCarriesTheWholeBlock)
{
    const Row rows[] = {
        {"ReadSecureStatus", [](auto& c, auto* b) { return c.ReadSecureStatus(b, 512); },
         {{Cdb("F3 00 00"), Dir::kIn, 512, 0}}},
        {"SessionStep1", [](auto& c, auto* b) { return c.SessionStep1(2, 0x0A, 0x0B, b, 512, 0x0C); },
         {{Cdb("F3 02 01 0A 0B 0C"), Dir::kIn, 512, 0}}},
        // A caller's block of more than 512 bytes travels as a sector stream.
        {"SendCommand stream", [](auto& c, auto* b) {
             // Direction 0 means data going out, as the expected kOut shows. The final 10 is given
             // by the caller but recorded as 0 on this path.
             const std::uint8_t cdb[12] = {0xF3, 0x00, 0x41};
             return c.SendCommand(cdb, 0, b, 1024, 10);
         },
         {{Cdb("F3 00 41"), Dir::kOut, 1024, 0}}},
    };
    CheckRows([this] { return AtHid(kPmap); }, rows);
    const Row torm[] = {
        {"ReadSecureStatus in TORM", [](auto& c, auto* b) { return c.ReadSecureStatus(b, 512); }, {}, kGroupMismatch},
    };
    // The mirror of the FF-group test: here the F3 block meets the TORM header and is refused
    // unsent.
    CheckRows([this] { return AtHid(kTorm); }, torm);
}

TEST_F(U32Commands, InOnlyOnSuccessAndBlock34InHostOrder)
{
    const CSCSICommander c = AtLetter();
    // The first four bytes differ from one another and from the filler, so their order can be
    // checked.
    Bytes answer(512, 0x11);
    answer[0] = 0x01;
    answer[1] = 0x02;
    answer[2] = 0x03;
    answer[3] = 0x04;
    AnswerIn(answer);
    Bytes out(512, 0);
    ASSERT_EQ(c.ReadBlock34(out.data()), 0u);
    std::uint32_t first = 0;
    // Copying the bytes into an integer tests the value in host order on any machine. The answer
    // 01 02 03 04 must read as 0x01020304, which a little-endian host stores as 04 03 02 01.
    std::memcpy(&first, out.data(), 4);
    EXPECT_EQ(first, 0x01020304u);
    EXPECT_EQ(out[100], 0x11);

    ClearSent();
    // Failure 0 meets ReadSecureStatus and failure 1 meets SessionStep1, counted from the
    // ClearSent above.
    FailCommand(0, kDeviceFailure);
    FailCommand(1, kDeviceFailure);
    // A filler that is neither zero nor the earlier answer, so untouched, cleared and filled
    // buffers can be told apart.
    std::fill(out.begin(), out.end(), 0xEE);
    EXPECT_EQ(c.ReadSecureStatus(out.data(), 512), kDeviceFailure);
    EXPECT_EQ(out, Bytes(512, 0xEE)) << "secure status copied only on success";
    // The buffer still holds 0xEE from the call before, so zeros afterwards must come from this
    // step.
    EXPECT_EQ(c.SessionStep1(0, 0, 0, out.data(), 512, 0), kDeviceFailure);
    EXPECT_EQ(out, Bytes(512, 0)) << "the step's buffer is zeroed first";
}

// A session record on slot 2 with known keys.
std::array<std::uint8_t, 128> Session()
{
    std::array<std::uint8_t, 128> s{};
    // Byte 29 is the slot, which is why the protected blocks below have 02 as their second byte.
    s[29] = 2;
    s[30] = 1;
    s[31] = 3;
    // The three runs start at different values, so taking key or IV from the wrong range would not
    // decrypt. This one, A0 to AF, supplies the IV.
    for (int i = 0; i < 16; ++i) s[32 + i] = static_cast<std::uint8_t>(0xA0 + i);
    // Bytes 64-95 hold the 32-byte AES-256 key, 00 to 1F.
    for (int i = 0; i < 32; ++i) s[64 + i] = static_cast<std::uint8_t>(i);
    for (int i = 0; i < 32; ++i) s[96 + i] = static_cast<std::uint8_t>(0x80 + i);
    return s;
}

TEST_F(U32Commands, ProtectedCommandsOpenWithTheirBlockAndTransfer)
{
    // Eight characters with no terminator, so the length has to be passed along. Static storage
    // lets the lambdas below use the array without capturing it.
    static const std::uint8_t kPw[8] = {'p', 'a', 's', 's', 'w', 'o', 'r', 'd'};
    struct Opening {
        const char* name;
        // Takes the commander, the session record and a data buffer, in that order.
        std::function<std::uint32_t(const CSCSICommander&, std::uint8_t*, std::uint8_t*)> call;
        Sent first;
    };
    // Sector numbers and counts are big-endian here, unlike in the FF group. Writes grow by one
    // 512-byte unit: 1024 bytes of hidden-area data travel as 1536 and 2048 of CD data as 2560,
    // while the two-sector read takes 2048. Login swaps its fourth and fifth arguments in the
    // block, so 7, 5 becomes 05 07. With a sixth argument of 3 the next byte is 01, but with 2
    // both the 07 and the 01 become 00. Its last byte is 06 for flags 1, 1, then 04 for 1, 0 and
    // 00 whenever the first flag is 0.
    const Opening rows[] = {
        {"GetDomainInfo", [](auto& c, auto* s, auto* b) { return c.GetDomainInfo(s, b); },
         {Cdb("F3 02 10"), Dir::kIn, 512, 10}},
        {"WriteHiddenArea", [](auto& c, auto* s, auto* b) { return c.WriteHiddenArea(s, 0x10, 2, b, 1024, 2); },
         {Cdb("F3 02 11 00 00 00 00 10 00 00 00 02"), Dir::kOut, 1536, 10}},
        {"ReadHiddenArea", [](auto& c, auto* s, auto* b) { return c.ReadHiddenArea(s, 0x10, 2, b, 1024, 2); },
         {Cdb("F3 02 12 00 00 00 00 10 00 00 00 02"), Dir::kIn, 2048, 10}},
        {"ClearHiddenArea", [](auto& c, auto* s, auto*) { return c.ClearHiddenArea(s, 0x20, 8, 4); },
         {Cdb("F3 02 13 00 00 00 00 20 00 00 00 08"), Dir::kOut, 512, 10}},
        {"Login entry, flag 1", [](auto& c, auto* s, auto*) { return c.Login(s, kPw, 8, 0, 0, 1, 1, 1); },
         {Cdb("F3 02 14 00 00 01 06"), Dir::kOut, 512, 10}},
        {"Login entry, flag 0", [](auto& c, auto* s, auto*) { return c.Login(s, kPw, 8, 0, 0, 1, 0, 0); },
         {Cdb("F3 02 14 00 00 01 00"), Dir::kOut, 512, 10}},
        {"Login domain reset", [](auto& c, auto* s, auto*) { return c.Login(s, kPw, 8, 0, 0, 0, 1, 1); },
         {Cdb("F3 02 14 00 00 00 06"), Dir::kOut, 512, 10}},
        {"Login d 1 e 0", [](auto& c, auto* s, auto*) { return c.Login(s, kPw, 8, 7, 5, 3, 1, 0); },
         {Cdb("F3 02 14 05 07 01 04"), Dir::kOut, 512, 10}},
        {"Login d 0", [](auto& c, auto* s, auto*) { return c.Login(s, kPw, 8, 7, 5, 2, 0, 1); },
         {Cdb("F3 02 14 05 00 00 00"), Dir::kOut, 512, 10}},
        {"Logout", [](auto& c, auto* s, auto*) { return c.Logout(s); }, {Cdb("F3 02 16"), Dir::kOut, 512, 10}},
        {"ChangeDiskPassword", [](auto& c, auto* s, auto*) { return c.ChangeDiskPassword(s, kPw, 8, kPw, 4); },
         {Cdb("F3 02 17"), Dir::kOut, 512, 10}},
        {"CreateUser", [](auto& c, auto* s, auto*) { return c.CreateUser(s, kPw, 8, kPw, 8, kPw, 8, 3); },
         {Cdb("F3 02 18 01"), Dir::kOut, 512, 10}},
        {"SetUserDiskPassword", [](auto& c, auto* s, auto*) { return c.SetUserDiskPassword(s, kPw, 8, kPw, 8); },
         {Cdb("F3 02 19"), Dir::kOut, 512, 10}},
        {"DeleteUser", [](auto& c, auto* s, auto*) { return c.DeleteUser(s, kPw, 8); },
         {Cdb("F3 02 1A"), Dir::kOut, 512, 10}},
        {"SetMasterPersonalPassword", [](auto& c, auto* s, auto*) { return c.SetMasterPersonalPassword(s, kPw, 8); },
         {Cdb("F3 02 1B"), Dir::kOut, 512, 10}},
        {"SetWriteProtect", [](auto& c, auto* s, auto*) { return c.SetWriteProtect(s, 3, 0x50); },
         {Cdb("F3 02 20 01 50"), Dir::kOut, 512, 10}},
        {"SetMediumChanged 1", [](auto& c, auto* s, auto*) { return c.SetMediumChanged(s, 1); },
         {Cdb("F3 02 21 F8"), Dir::kOut, 512, 10}},
        {"SetMediumChanged 2", [](auto& c, auto* s, auto*) { return c.SetMediumChanged(s, 2); },
         {Cdb("F3 02 21 50"), Dir::kOut, 512, 10}},
        {"Command22", [](auto& c, auto* s, auto*) { return c.Command22(s, 7); }, {Cdb("F3 02 22 07"), Dir::kOut, 512, 10}},
        {"SetDomainFlag", [](auto& c, auto* s, auto*) { return c.SetDomainFlag(s, 1); },
         {Cdb("F3 02 23 01"), Dir::kOut, 512, 10}},
        {"SetPasswordPair32", [](auto& c, auto* s, auto*) { return c.SetPasswordPair32(s, kPw, 8, kPw, 2); },
         {Cdb("F3 02 32"), Dir::kOut, 512, 10}},
        {"SetCDUpdateKey", [](auto& c, auto* s, auto* b) { return c.SetCDUpdateKey(s, 2, b, 256); },
         {Cdb("F3 02 40 02"), Dir::kOut, 512, 10}},
        {"WriteBlockCD", [](auto& c, auto* s, auto* b) { return c.WriteBlockCD(s, 4, 4, b, 2048, 4); },
         {Cdb("F3 02 41 00 00 00 00 04 00 00 00 04"), Dir::kOut, 2560, 10}},
        {"Command43", [](auto& c, auto* s, auto*) { return c.Command43(s, 1, 2); },
         {Cdb("F3 02 43 00 00 00 00 01 00 00 00 02"), Dir::kOut, 512, 10}},
        {"StartUpdateCD", [](auto& c, auto* s, auto*) { return c.StartUpdateCD(s, 1); },
         {Cdb("F3 02 44 01"), Dir::kOut, 512, 10}},
        {"VerifyEndUpdateCD", [](auto& c, auto* s, auto* b) { return c.VerifyEndUpdateCD(s, 0x1234, b, 1); },
         {Cdb("F3 02 45 01 00 00 00 00 00 00 12 34"), Dir::kOut, 512, 10}},
        {"Command53", [](auto& c, auto* s, auto*) { return c.Command53(s, 9, 7); },
         {Cdb("F3 02 53 09 03"), Dir::kOut, 512, 10}},
        {"Read54", [](auto& c, auto* s, auto* b) { return c.Read54(s, b); }, {Cdb("F3 02 54 01"), Dir::kIn, 512, 10}},
        {"ResetSecureStorage", [](auto& c, auto* s, auto*) { return c.ResetSecureStorage(s); },
         {Cdb("F3 02 81"), Dir::kOut, 512, 10}},
        {"UpdateDeviceInfo", [](auto& c, auto* s, auto* b) { return c.UpdateDeviceInfo(s, b, 448); },
         {Cdb("F3 02 83"), Dir::kOut, 512, 10}},
    };
    for (const Opening& row : rows) {
        SCOPED_TRACE(row.name);
        // The call gets a writable pointer to the record, so a fresh one per row keeps one
        // command's changes from reaching the next.
        auto session = Session();
        const CSCSICommander c = AtLetter();
        ClearSent();
        // The result is ignored on purpose: no device answers are staged, so just the opening
        // transfer is meaningful.
        row.call(c, session.data(), Buffer());
        const auto sent = SentCommands();
        // Stops the test before sent[0] is read from an empty list.
        ASSERT_FALSE(sent.empty());
        EXPECT_EQ(sent[0], row.first);
    }
}

TEST_F(U32Commands, CommandsWithoutReplySendOnce)
{
    auto session = Session();
    const CSCSICommander c = AtLetter();
    ClearSent();
    ASSERT_EQ(c.ResetSecureStorage(session.data()), 0u);
    // 448 is the smallest size shown to work; the refusal table has 447.
    ASSERT_EQ(c.UpdateDeviceInfo(session.data(), Buffer(), 448), 0u);
    // One transfer per command; reading a reply would raise the count.
    EXPECT_EQ(SentCommands().size(), 2u) << "no F3 07 reply read";
}

TEST_F(U32Commands, ProtectedRefusalsSendNothing)
{
    // The content is irrelevant, as the calls are refused before a password is used.
    static const std::uint8_t kPw[8] = {};
    // One character too many. A record entry is 144 bytes with its text at offset 8, which leaves
    // room for 136.
    static const std::string kLong(137, 'z');
    // A local pointer, so the rows that use it need a capturing lambda.
    const auto* longPw = reinterpret_cast<const std::uint8_t*>(kLong.data());
    using ProtectedCall = std::function<std::uint32_t(const CSCSICommander&, std::uint8_t*, std::uint8_t*)>;
    struct Refusal {
        const char* name;
        ProtectedCall call;
        std::uint32_t result;
    };
    // GetDomainInfo reports a missing argument as 16 where the others use 1. A count of 0 is a
    // success with nothing to do, and in ClearHiddenArea it is decided before the session is
    // looked at, as the null session there shows. ClearHiddenArea takes 8 sectors by 4 in the
    // opening table, but not 8 by 3 or a unit of 0. The two counts of ReadHiddenArea must agree,
    // and WriteHiddenArea needs the full 1024 bytes for two sectors.
    const Refusal rows[] = {
        {"GetDomainInfo no session", [](auto& c, auto*, auto* b) { return c.GetDomainInfo(nullptr, b); }, 16},
        {"GetDomainInfo no output", [](auto& c, auto* s, auto*) { return c.GetDomainInfo(s, nullptr); }, 16},
        {"ReadHiddenArea count 0", [](auto& c, auto* s, auto* b) { return c.ReadHiddenArea(s, 0, 0, b, 512, 0); }, 0},
        {"ReadHiddenArea counts 2 and 3", [](auto& c, auto* s, auto* b) { return c.ReadHiddenArea(s, 0, 2, b, 1536, 3); },
         1},
        {"WriteHiddenArea short", [](auto& c, auto* s, auto* b) { return c.WriteHiddenArea(s, 0, 2, b, 1023, 2); }, 1},
        {"WriteHiddenArea no session", [](auto& c, auto*, auto* b) { return c.WriteHiddenArea(nullptr, 0, 1, b, 512, 1); },
         1},
        {"WriteBlockCD no data", [](auto& c, auto* s, auto*) { return c.WriteBlockCD(s, 0, 1, nullptr, 512, 1); }, 1},
        {"ClearHiddenArea count 0", [](auto& c, auto*, auto*) { return c.ClearHiddenArea(nullptr, 0, 0, 0); }, 0},
        {"ClearHiddenArea 8 by 3", [](auto& c, auto* s, auto*) { return c.ClearHiddenArea(s, 0, 8, 3); }, 1},
        {"ClearHiddenArea unit 0", [](auto& c, auto* s, auto*) { return c.ClearHiddenArea(s, 0, 8, 0); }, 1},
        {"Login 137", [=](auto& c, auto* s, auto*) { return c.Login(s, longPw, 137, 0, 0, 1, 1, 1); }, 1},
        {"Login no session", [](auto& c, auto*, auto*) { return c.Login(nullptr, kPw, 8, 0, 0, 1, 1, 1); }, 1},
        {"CreateUser third 137", [=](auto& c, auto* s, auto*) { return c.CreateUser(s, kPw, 8, kPw, 8, longPw, 137, 0); },
         1},
        {"SetMediumChanged 3", [](auto& c, auto* s, auto*) { return c.SetMediumChanged(s, 3); }, 1},
        {"SetCDUpdateKey 255", [](auto& c, auto* s, auto* b) { return c.SetCDUpdateKey(s, 0, b, 255); }, 1},
        {"Command43 count 0", [](auto& c, auto* s, auto*) { return c.Command43(s, 0, 0); }, 0},
        {"Command43 no session", [](auto& c, auto*, auto*) { return c.Command43(nullptr, 0, 1); }, 1},
        {"StartUpdateCD 2", [](auto& c, auto* s, auto*) { return c.StartUpdateCD(s, 2); }, 1},
        {"VerifyEndUpdateCD no signature", [](auto& c, auto* s, auto*) { return c.VerifyEndUpdateCD(s, 1, nullptr, 0); },
         1},
        {"Read54 no output", [](auto& c, auto* s, auto*) { return c.Read54(s, nullptr); }, 1},
        {"UpdateDeviceInfo 447", [](auto& c, auto* s, auto* b) { return c.UpdateDeviceInfo(s, b, 447); }, 1},
        {"Logout no session", [](auto& c, auto*, auto*) { return c.Logout(static_cast<std::uint8_t*>(nullptr)); }, 1},
    };
    for (const Refusal& row : rows) {
        SCOPED_TRACE(row.name);
        auto session = Session();
        const CSCSICommander c = AtLetter();
        ClearSent();
        EXPECT_EQ(row.call(c, session.data(), Buffer()), row.result);
        // The result alone is not enough: a command sent first and reported as refused would fail
        // here.
        EXPECT_TRUE(SentCommands().empty());
    }
    // The character is a digit, not a drive letter. The session passed below is valid, so the
    // result 1 comes from the missing target.
    const CSCSICommander none('1', 0);
    auto session = Session();
    EXPECT_EQ(none.Logout(session.data()), 1u) << "no target";
}

// The first transfer of a protected write decrypted with OpenSSL: AES-256-CBC under
// session bytes 64-95, IV = session bytes 47..32.
Bytes DecryptWrite(const std::array<std::uint8_t, 128>& session, const Bytes& cipherText)
{
    std::uint8_t iv[16];
    // The 16 bytes are taken backwards: with the record from Session(), iv[0] is AF and iv[15] is
    // A0.
    for (int i = 0; i < 16; ++i) iv[i] = session[47 - i];
    // EVP_DecryptUpdate may write up to one cipher block more than its input, hence the 16 spare
    // bytes.
    Bytes plain(cipherText.size() + 16);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    int n = 0, m = 0;
    EVP_DecryptInit_ex(ctx, EVP_aes_256_cbc(), nullptr, session.data() + 64, iv);
    // The unit is whole cipher blocks without PKCS padding. With padding left on, OpenSSL would
    // hold back the last block and reject its contents in the final step.
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    EVP_DecryptUpdate(ctx, plain.data(), &n, cipherText.data(), static_cast<int>(cipherText.size()));
    EVP_DecryptFinal_ex(ctx, plain.data() + n, &m);
    EVP_CIPHER_CTX_free(ctx);
    // Drops the spare bytes; with padding off, the length equals that of the ciphertext.
    plain.resize(static_cast<std::size_t>(n + m));
    return plain;
}

TEST_F(U32Commands, RecordsCarryTheirPasswordsInTheDecidedEntries)
{
    // The lengths differ, 8 and 15, so swapped entries show in the length byte as well as in the
    // text.
    const std::string first = "first-pw", second = "second-password";
    const auto* f = reinterpret_cast<const std::uint8_t*>(first.data());
    const auto* s = reinterpret_cast<const std::uint8_t*>(second.data());
    const CSCSICommander c = AtLetter();

    struct Case {
        const char* name;
        std::function<void(std::uint8_t*)> call;
        // The texts expected in the record, in entry order; entries beyond the list must be empty.
        std::vector<std::string> entries;
    };
    // CreateUser keeps the order of its arguments, and its third password is the first three
    // characters of `second`, which proves that the given length is used and not the string's end.
    const Case cases[] = {
        // Argument order (session, second, length, first, length); entry 0 holds first.
        {"SetPasswordPair32", [&](std::uint8_t* session) { c.SetPasswordPair32(session, s, 15, f, 8); }, {first, second}},
        {"ChangeDiskPassword", [&](std::uint8_t* session) { c.ChangeDiskPassword(session, f, 8, s, 15); }, {first, second}},
        {"CreateUser", [&](std::uint8_t* session) { c.CreateUser(session, s, 15, f, 8, s, 3, 0); },
         {second, first, "sec"}},
        {"Login", [&](std::uint8_t* session) { c.Login(session, f, 8, 0, 0, 1, 1, 1); }, {first}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        auto session = Session();
        // The call may change the session, so the keys are saved as they were when the first
        // transfer was encrypted.
        const auto before = session;
        ClearSent();
        k.call(session.data());
        const auto written = DataWritten();
        ASSERT_FALSE(written.empty());
        // The checks below index up to byte 479, so the size has to be certain first.
        ASSERT_EQ(written[0].size(), 512u);
        const Bytes unit = DecryptWrite(before, written[0]);
        // Three entries of 144 bytes: entry 1 has its length at byte 144 and its text from byte
        // 152.
        for (std::size_t e = 0; e < 3; ++e) {
            // An unused entry is expected as an empty string, which makes its length byte 0.
            const std::string pw = e < k.entries.size() ? k.entries[e] : "";
            EXPECT_EQ(unit[144 * e], pw.size()) << "entry " << e;
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(&unit[144 * e + 8]), pw.size()), pw) << "entry " << e;
        }
        EXPECT_EQ(Bytes(unit.begin() + 432, unit.begin() + 480), Bytes(48, 0)) << "the unit's payload ends at 432";
    }
}

}  // namespace
}  // namespace cmdtest
