// The F3 secure channel of the U32 drives: a session slot set as a handshake would leave
// it, protected writes and their replies, protected reads, the chaining of writes, the
// public error word after a refusal, and the faults that spoil or reject an exchange. The
// host's side is built here with OpenSSL from the unit layout.
#include <algorithm>
#include <fstream>
#include <iterator>

#include "platform/WinError.h"
#include "tests/emulator/FlashHid.h"
#include "tests/emulator/SecureHost.h"

namespace emutest {
namespace {

using platform::DataDirection;
// Requests, commands and faults below find the drive by this serial, so it has to stay the one
// that Bank gives.
constexpr const char* kDrive = "U32SECURE0000001";

// Repeatable test data: byte i is i * 31 + salt cut to eight bits, so Fill(n, 5) starts 5, 36, 67.
// Two different salts below 256 give buffers that differ at each index, which keeps keys, pages
// and domain data apart. The pattern repeats after 256 bytes.
Bytes Fill(std::size_t n, unsigned salt)
{
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(i * 31 + salt);
    return b;
}

// A session as the host keeps it.
struct Session {
    // user and domain enter the MAC as well as the request, so both sides must hold the same
    // values.
    std::uint8_t slot = 1, user = 2, domain = 3;
    // Write replaces chain after an accepted write, so a copy of the session goes stale once the
    // original has written.
    Bytes aes = Fill(32, 1), mac = Fill(32, 2), chain = Fill(16, 3);  // chain in record order

    nlohmann::json Request(std::uint8_t area) const
    {
        return {{"op", "session"}, {"serial", kDrive}, {"slot", slot}, {"user", user}, {"domain", domain},
                {"area", area}, {"aesKey", Lower(aes)}, {"macKey", Lower(mac)}, {"chain", Lower(chain)}};
    }
};

// The command is part of what the MAC covers, so a unit made for one CDB does not open under
// another, even with the same keys and pages.
Bytes MacOf(const Session& s, Bytes body, Bytes cdb)
{
    return UnitMac(s.mac, s.user, s.domain, std::move(body), std::move(cdb));
}

// The pages and the parameter unit of a protected write, encrypted from the reversed chain.
Bytes ProtectedWrite(const Session& s, const Bytes& cdb, const Bytes& pages, const Bytes& params = {})
{
    Bytes plain = pages;
    // 480 bytes of parameters and the 32-byte MAC make one 512-byte unit. Unused parameter bytes
    // stay zero; params must not be longer than 480 bytes, or the copy below runs past the unit.
    Bytes unit(480, 0);
    std::copy(params.begin(), params.end(), unit.begin());
    plain.insert(plain.end(), unit.begin(), unit.end());
    // The MAC is taken over the plain pages and parameters, then encrypted along with them. Two
    // pages therefore give 1024 + 480 + 32 = 1536 bytes on the wire.
    const Bytes mac = MacOf(s, plain, cdb);
    plain.insert(plain.end(), mac.begin(), mac.end());
    // After a write the chain holds the last cipher block in wire order, so the same reversal
    // serves the first write and the later ones.
    Bytes iv(s.chain.rbegin(), s.chain.rend());
    Aes(true, s.aes, iv, plain);
    return plain;
}

// A reply or protected read as it came: the plain text when the MAC holds.
std::optional<Bytes> Open(const Session& s, const Bytes& cdb, Bytes wire)
{
    // Replies and reads start from a zero IV, outside the chain of writes, so reading one twice or
    // not at all does not disturb the next write.
    Aes(false, s.aes, Bytes(16, 0), wire);
    // The buffer needs at least one unit; a shorter one would wrap this unsigned subtraction.
    const std::size_t unit = wire.size() - 512;
    const Bytes body(wire.begin(), wire.begin() + static_cast<std::ptrdiff_t>(unit + 480));
    if (MacOf(s, body, cdb) != Bytes(wire.begin() + static_cast<std::ptrdiff_t>(unit + 480), wire.end())) {
        return std::nullopt;
    }
    // The text comes back whole, with any leading unit and the MAC still in it, so callers count
    // offsets from the start of the transfer or from its end.
    return wire;
}

// The status is the last two bytes before the 32-byte MAC, low byte first: at 478 and 479 of the
// closing unit, 04 11 reads as 0x1104.
int StatusOf(const Bytes& plain)
{
    return plain[plain.size() - 34] | plain[plain.size() - 33] << 8;
}

// The sizes here set the limits the tests probe: the disk LUN ends at sector 255. The 446 bytes of
// domainInfo fill a reply unit from byte 32 up to the status word at 478.
nlohmann::json Bank(bool hidMode)
{
    return {{"drives",
             {{{"serial", kDrive},
               {"productId", "0x3111"},
               {"family", "flash"},
               {"luns",
                {{{"type", "cdrom"}, {"letter", "G"}, {"image", "cd/vardex-3111.iso"}},
                 {{"type", "disk"}, {"letter", "H"}, {"sectors", 256}}}},
               {"hid", {{"usagePage", "0x0C"}, {"usage", 1}}},
               {"model",
                {{"commandSet", "u32"},
                 {"hiddenSectors", 32},
                 {"mode", hidMode ? "hid" : "storage"},
                 {"domainInfo", Lower(Fill(446, 9))}}}}}}};
}

// Tests pass a Session through these helpers, which keep its chain in step with the emulator's.
// Begin has to come first, since a slot without a session refuses protected commands.
class FlashSecure : public FlashFixture {
protected:
    void SetUp() override { StartOn(EmulatorProcess::Options::WithBank(Bank(false))); }

    // The tests use area 0xFF for the hidden store and 1 for the disk LUN. A failed assertion
    // leaves only this helper, not the test that called it. The request is sent a second time only
    // to print a failure.
    void Begin(const Session& s, std::uint8_t area = 0xFF)
    {
        ASSERT_EQ(emu_->Control(s.Request(area)).value("code", -1), 0) << emu_->Control(s.Request(area)).dump();
    }
    // A result of 0 says that the exchange was accepted, not that the pages were stored: a page
    // past the LUN also gives 0 and shows up only in Reply.
    int Write(Session& s, const Bytes& cdb, const Bytes& pages, const Bytes& params = {})
    {
        Bytes wire = ProtectedWrite(s, cdb, pages, params);
        const Bytes last(wire.end() - 16, wire.end());
        const int code = Send(kDrive, 0, cdb, DataDirection::kOut, wire).Code();
        // The chain moves on only with an accepted write. After a refusal the next write must
        // start from the old block, as the emulator's side has not moved either.
        if (code == 0) s.chain = last;
        return code;
    }
    // The reply's status word, or -1 when it failed its MAC or the read failed.
    int Reply(const Session& s)
    {
        Bytes wire(512);
        // The reply's MAC is checked against this 07 command, not against the write it reports on.
        const Bytes cdb = F3(s.slot, 0x07);
        if (Send(kDrive, 0, cdb, DataDirection::kIn, wire).Code() != 0) return -1;
        const auto plain = Open(s, cdb, wire);
        return plain ? StatusOf(*plain) : -1;
    }
    // length must count the unit before the pages and the one after them: three pages take 5 * 512
    // bytes. A refused transfer and a wrong MAC both give an empty result.
    std::optional<Bytes> Read(const Session& s, const Bytes& cdb, std::size_t length)
    {
        Bytes wire(length);
        if (Send(kDrive, 0, cdb, DataDirection::kIn, wire).Code() != 0) return std::nullopt;
        return Open(s, cdb, wire);
    }
    // The public error word of a slot: current in the low 16 bits, latest in the high.
    std::uint32_t ErrorWord(std::uint8_t slot)
    {
        Bytes block(512);
        EXPECT_EQ(Send(kDrive, 0, F3(slot, 0x80), DataDirection::kIn, block).Code(), 0);
        // The top byte is widened to unsigned first, so that a value of 0x80 or more is not
        // shifted into the sign of an int.
        return block[0] | block[1] << 8 | block[2] << 16 | static_cast<std::uint32_t>(block[3]) << 24;
    }
    Bytes Hidden()
    {
        const auto file = emu_->Folder() / "hidden";
        // An earlier dump is removed first, so that a failed one gives empty bytes and not the
        // previous content.
        std::filesystem::remove(file);
        EXPECT_TRUE(emu_->Dump(kDrive, "hidden", file)) << emu_->LastError();
        std::ifstream in(file, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
};

TEST_F(FlashSecure, WritesChainReadsComeBackAndRepliesCarryTheStatus)
{
    Session s;
    Begin(s);
    const Bytes pages = Fill(1024, 5);
    ASSERT_EQ(Write(s, F3(s.slot, 0x11, 4, 2), pages), 0);
    EXPECT_EQ(Reply(s), 0);
    // The dump shows the store itself, so the comparison proves that the pages were decrypted and
    // put at sectors 4 and 5.
    const Bytes hidden = Hidden();
    EXPECT_EQ(Bytes(hidden.begin() + 4 * 512, hidden.begin() + 6 * 512), pages);

    // The second write runs on from the first one's last cipher block.
    const Bytes more = Fill(512, 6);
    ASSERT_EQ(Write(s, F3(s.slot, 0x11, 6, 1), more), 0);
    EXPECT_EQ(Reply(s), 0);
    // A copy is used so that the refused replay leaves the chain of s alone.
    Session stale = s;
    stale.chain = Fill(16, 3);  // where the session started
    EXPECT_EQ(Write(stale, F3(s.slot, 0x11, 6, 1), more), -2) << "a replay under the old chain";
    EXPECT_EQ(ErrorWord(s.slot) & 0xFFFF, 0x1101u) << "MAC";

    // Pages 4 and 5 come from the first write and page 6 from the second, so one read checks both.
    const auto read = Read(s, F3(s.slot, 0x12, 4, 3), 5 * 512);
    ASSERT_TRUE(read);
    EXPECT_EQ(Bytes(read->begin() + 512, read->begin() + 512 + 1024), pages) << "after the leading unit";
    EXPECT_EQ(Bytes(read->begin() + 512 + 1024, read->begin() + 512 + 1536), more);
    EXPECT_EQ(StatusOf(*read), 0);
    const auto info = Read(s, F3(s.slot, 0x10), 512);
    ASSERT_TRUE(info);
    EXPECT_EQ(Bytes(info->begin() + 32, info->begin() + 478), Fill(446, 9)) << "the bank's domain block";
    EXPECT_EQ(ErrorWord(s.slot) & 0xFFFF, 0u) << "the last command went through";
    EXPECT_EQ(ErrorWord(s.slot) >> 16, 0x1101u) << "the latest failure stays";

    // A clear carries no pages, only the parameter unit. Sectors 5 and 6 hold the end of the first
    // write and the whole of the second, so both have data to lose.
    ASSERT_EQ(Write(s, F3(s.slot, 0x13, 5, 2), {}), 0);  // clear
    EXPECT_EQ(Reply(s), 0);
    const Bytes cleared = Hidden();
    EXPECT_EQ(Bytes(cleared.begin() + 5 * 512, cleared.begin() + 7 * 512), Bytes(1024, 0));
}

TEST_F(FlashSecure, TheSessionsAreaAndTheCdRomTakeTheirPages)
{
    Session s;
    Begin(s, 1);  // a volume domain: the disk LUN's sectors
    const Bytes pages = Fill(512, 7);
    ASSERT_EQ(Write(s, F3(s.slot, 0x11, 10, 1), pages), 0);
    EXPECT_EQ(Reply(s), 0);
    Bytes sector(512);
    ASSERT_EQ(EmulatorFixture::In(Target(kDrive, 0), Rw10(0x28, 10, 1), sector).Code(), 0);
    EXPECT_EQ(sector, pages);
    // Sector 256 is the first one past the LUN's 256. The exchange itself is sound, so the chain
    // advances and only the status word tells of the error.
    ASSERT_EQ(Write(s, F3(s.slot, 0x11, 256, 1), pages), 0);
    EXPECT_EQ(Reply(s), 0x1104) << "past the LUN: the reply says so";

    // F3 41: 512-byte pages of the CD-ROM LUN; F3 00 42: its 2048-byte blocks, plain.
    const Bytes cd = Fill(2048, 8);
    // Page 40 of 512 bytes is block 40 / 4 = 10, and four pages fill that one 2048-byte block,
    // which the plain read below fetches.
    ASSERT_EQ(Write(s, F3(s.slot, 0x41, 40, 4), cd), 0);
    EXPECT_EQ(Reply(s), 0);
    Bytes block(2048);
    ASSERT_EQ(EmulatorFixture::In(Target(kDrive, 5), Rw10(0x28, 10, 1), block).Code(), 0);
    EXPECT_EQ(block, cd);
    Bytes plain = Fill(2048, 11);
    Bytes cdb = F3(0, 0x42, 11, 1);
    ASSERT_EQ(Send(kDrive, 0, cdb, DataDirection::kOut, plain).Code(), 0);
    ASSERT_EQ(EmulatorFixture::In(Target(kDrive, 5), Rw10(0x28, 11, 1), block).Code(), 0);
    EXPECT_EQ(block, plain);
}

TEST_F(FlashSecure, RefusedExchangesLeaveTheirReasonInThePublicErrorWord)
{
    Session s;
    Begin(s);
    // The AES key and chain stay right, so only the MAC can fail. This copy keeps the starting
    // chain, so its case has to run before the loop's first good write; later, a stale chain would
    // be a second cause of the same word.
    Session wrongMac = s;
    wrongMac.mac = Fill(32, 99);
    Session other = s;
    other.slot = 2;  // no session there
    struct Case {
        const char* what;
        std::function<int()> send;
        std::uint8_t slot;
        std::uint32_t word;
    } cases[] = {
        {"a MAC under another key", [&] { return Write(wrongMac, F3(1, 0x11, 0, 1), Fill(512, 1)); }, 1, 0x1101},
        {"no session in the slot", [&] { return Write(other, F3(2, 0x11, 0, 1), Fill(512, 1)); }, 2, 0x1103},
        {"an operation left to the family", [&] { return Write(s, F3(1, 0x14), {}); }, 1, 0x1403},
        {"pages the count does not give", [&] {
             // The MAC fits the command, but the wire holds one page and the unit, 1024 bytes,
             // where a count of 2 calls for 1536.
             Bytes wire = ProtectedWrite(s, F3(1, 0x11, 0, 2), Fill(512, 1));
             return Send(kDrive, 0, F3(1, 0x11, 0, 2), DataDirection::kOut, wire).Code();
         }, 1, 0x1102},
        {"rejected as damaged", [&] {
             // The write is sound in itself; the armed fault alone refuses it. It is spent by that
             // one use, as the same command must pass at the end of the loop.
             EXPECT_TRUE(emu_->Arm({kDrive, "cmd:f30111", "reject"}));
             return Write(s, F3(1, 0x11, 0, 1), Fill(512, 1));
         }, 1, 0x1102},
        {"rejected for its MAC", [&] {
             EXPECT_TRUE(emu_->Arm({kDrive, "cmd:f30111", "reject:1"}));
             return Write(s, F3(1, 0x11, 0, 1), Fill(512, 1));
         }, 1, 0x1101},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.send(), -2);
        // Right after a refusal the current and the latest error are the same, so 0x1101 reads as
        // 0x11011101. This has to be read before the good write below, which clears the low half.
        EXPECT_EQ(ErrorWord(c.slot), c.word << 16 | c.word);
        EXPECT_EQ(ErrorWord(4) & 0xFFFF, c.word) << "the drive's word";
        // This write starts from the chain as it was before the refusal, so it passes only if the
        // emulator kept its own chain still.
        ASSERT_EQ(Write(s, F3(1, 0x11, 0, 1), Fill(512, 2)), 0) << "the session goes on";
    }
    ASSERT_EQ(emu_->Control({{"op", "session"}, {"serial", kDrive}, {"slot", 1}, {"end", true}}).value("code", -1), 0);
    EXPECT_EQ(Write(s, F3(1, 0x11, 0, 1), Fill(512, 2)), -2) << "ended";
}

TEST_F(FlashSecure, SessionRequestsThatCannotBePlayedAreRefused)
{
    // A well-formed key, so that each row is refused for its one defect: the slot, a short key, a
    // missing key, a user that does not fit a byte, or the operation.
    const std::string key = Lower(Fill(32, 1));
    const nlohmann::json refused[] = {
        {{"op", "session"}, {"serial", kDrive}, {"slot", 4}, {"aesKey", key}, {"macKey", key}},
        {{"op", "session"}, {"serial", kDrive}, {"slot", 0}, {"aesKey", "abcd"}, {"macKey", key}},
        {{"op", "session"}, {"serial", kDrive}, {"slot", 0}, {"aesKey", key}},
        {{"op", "session"}, {"serial", kDrive}, {"slot", 0}, {"aesKey", key}, {"macKey", key}, {"user", 300}},
        {{"op", "frobnicate"}, {"serial", kDrive}},
    };
    for (const auto& request : refused) {
        SCOPED_TRACE(request.dump());
        EXPECT_TRUE(emu_->Control(request).contains("error"));
    }
}

TEST_F(FlashSecure, ACorruptedMacSpoilsOneReplyAtATime)
{
    Session s;
    Begin(s);
    ASSERT_EQ(Write(s, F3(s.slot, 0x11, 0, 1), Fill(512, 4)), 0);
    // The count of 2 spoils two replies; without a count, as for the read below, the fault lasts
    // for one.
    ASSERT_TRUE(emu_->Arm({kDrive, "cmd:f30107", "corrupt-mac", 2}));
    EXPECT_EQ(Reply(s), -1);
    EXPECT_EQ(Reply(s), -1);
    EXPECT_EQ(Reply(s), 0) << "the same reply, whole again";
    ASSERT_TRUE(emu_->Arm({kDrive, "cmd:f30112", "corrupt-mac"}));
    EXPECT_FALSE(Read(s, F3(s.slot, 0x12, 0, 1), 3 * 512));
    const auto read = Read(s, F3(s.slot, 0x12, 0, 1), 3 * 512);
    ASSERT_TRUE(read);
    EXPECT_EQ(Bytes(read->begin() + 512, read->begin() + 1024), Fill(512, 4));
}

// The same drive in HID mode. Begin and Hidden still serve, as they go through the emulator's
// control side, while the test frames the transfers itself.
class FlashSecureHid : public FlashSecure {
protected:
    void SetUp() override { StartOn(EmulatorProcess::Options::WithBank(Bank(true))); }
};

TEST_F(FlashSecureHid, ProtectedTransfersTravelAsPmapStreams)
{
    Session s;
    Begin(s);
    const auto t = Snapshot();
    int error = 0;
    HidPeer peer(devices_->Hid().Open(FindHid(t, kDrive)->node, &error));
    const Bytes pages = Fill(1024, 12);
    const Bytes cdb = F3(s.slot, 0x11, 8, 2);
    const Bytes wire = ProtectedWrite(s, cdb, pages);
    // Over 512 bytes: a sector stream out, announced with no report count.
    ASSERT_EQ(peer.Write(HidHeader("PMAP", cdb, 1536, 0, false, 65)), 0);
    EXPECT_EQ(peer.String(4).substr(0, 5), "32-72");
    peer.WriteData(wire);
    Bytes status = peer.Read();
    ASSERT_EQ(status.size(), 65u);
    EXPECT_EQ(status[7], 0);
    // The write did not go through the Write helper, so the chain is moved on by hand.
    s.chain.assign(wire.end() - 16, wire.end());
    // The reply, twice spoilt by a fault armed on its command.
    ASSERT_TRUE(emu_->Arm({kDrive, "cmd:f30107", "corrupt-mac"}));
    // The first pass meets the armed fault and must fail its MAC; the second reads the same reply
    // whole.
    for (const bool whole : {false, true}) {
        ASSERT_EQ(peer.Write(HidHeader("PMAP", F3(s.slot, 0x07), 512, 8, true, 65)), 0);
        Bytes reply;
        for (int i = 0; i < 8; ++i) {
            // Each 65-byte report starts with a byte that is not data; eight times the other 64
            // give the 512-byte reply.
            const Bytes r = peer.Read();
            reply.insert(reply.end(), r.begin() + 1, r.end());
        }
        // The status report follows the data and must be taken before the next header, or the next
        // exchange would read it as its own. It is 0 even for the spoilt reply: only the MAC
        // tells.
        status = peer.Read();
        EXPECT_EQ(status[7], 0);
        const auto plain = Open(s, F3(s.slot, 0x07), reply);
        EXPECT_EQ(plain.has_value(), whole);
        if (plain) {
            EXPECT_EQ(StatusOf(*plain), 0);
        }
    }
    const Bytes hidden = Hidden();
    EXPECT_EQ(Bytes(hidden.begin() + 8 * 512, hidden.begin() + 10 * 512), pages);
    // The FF group is the other family's here, under either tag.
    for (const char* tag : {"TORM", "PMAP"}) {
        SCOPED_TRACE(tag);
        ASSERT_EQ(peer.Write(HidHeader(tag, Cdb("ff 02 01"), 512, 8, true, 65)), 0);
        // The data reports come even for a refused command, so they are read off to reach the
        // status.
        for (int i = 0; i < 8; ++i) peer.Read();
        EXPECT_NE(peer.Read()[7], 0);
    }
}

}  // namespace
}  // namespace emutest
