// The protected exchanges against a drive played here with OpenSSL: AES-256-CBC and
// HMAC-SHA-256 of a library nobody here wrote, so that the exchange's own cryptography
// has to agree with it byte for byte.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <algorithm>
#include <array>
#include <deque>
#include <vector>

#include "sdk/commands/CDeviceIO.h"
#include "tests/sdk/commands/FakeCommandDevices.h"
#include "tests/sdk/commands/HidDrive.h"

namespace {

using namespace commandstest;
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint8_t kSlot = 2, kUser = 5, kDomain = 3;

// The seed sets the first byte and each further byte adds 13, so differently seeded keys, chain
// values and payloads cannot be mistaken for one another.
Bytes Pattern(std::size_t n, std::uint8_t seed)
{
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(seed + i * 13);
    return b;
}

// The input must be a multiple of 16 bytes, and the output has the same length.
Bytes Cbc(bool encrypt, const Bytes& key, Bytes iv, const Bytes& in)
{
    Bytes out(in.size());
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    EVP_CipherInit_ex(ctx, EVP_aes_256_cbc(), nullptr, key.data(), iv.data(), encrypt ? 1 : 0);
    // With padding on, decryption would hold back the last block until a final call. With it off,
    // the single update delivers everything, so no final call is needed.
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    int n = 0;
    EVP_CipherUpdate(ctx, out.data(), &n, in.data(), static_cast<int>(in.size()));
    EVP_CIPHER_CTX_free(ctx);
    return out;
}

// HMAC-SHA-256 over what the MAC covers: [leading unit,] pages, unit bytes 0-479, the CDB
// with byte 1 AND 0x1F, user, domain and 18 zeros.
Bytes Mac(const Bytes& key, const Bytes& covered, const std::uint8_t* cdb)
{
    Bytes message = covered;
    message.insert(message.end(), cdb, cdb + 12);
    // Right after the 12 CDB bytes are appended, size - 11 is the index of CDB byte 1. The masking
    // has to happen before user and domain are added, or the index would hit another byte.
    message[message.size() - 11] &= 0x1F;
    message.push_back(kUser);
    message.push_back(kDomain);
    // CDB, user, domain and zeros add 12 + 2 + 18 = 32 bytes, which takes the place of the unit's
    // own MAC: 480 covered bytes make a message of 512.
    message.insert(message.end(), 18, 0);
    Bytes mac(32);
    unsigned n = 0;
    HMAC(EVP_sha256(), key.data(), 32, message.data(), message.size(), mac.data(), &n);
    return mac;
}

// The drive's side of the secure session, reached by pass-through on letter S.
struct SecureDrive {
    // The two keys differ, so using one in place of the other fails the MAC check or garbles the
    // plain text.
    Bytes aesKey = Pattern(32, 0x11), macKey = Pattern(32, 0x77);
    Bytes chain = Pattern(16, 0xC0);  // session bytes 32-47 in their own order
    // What the drive took in, per protected write, in plain text.
    std::vector<Bytes> pages, units;
    // Unlike the two vectors above, this takes in every command, including sends that fail.
    std::vector<Bytes> cdbs;
    std::uint16_t status = 0;        // the status word of replies
    int corruptReplies = 0;          // the next replies carry a wrong MAC
    int failSends = 0;               // the next protected writes fail (busy)
    std::deque<std::array<std::uint8_t, 2>> sessionStatus;  // bytes 0 and 1 of F3 80 answers
    int replyReads = 0, statusReads = 0;
    Bytes readPayload;               // what a protected read answers: pages then payload

    // Stands in for the platform's pass-through. Outgoing data is a protected write, operation
    // 0x07 fetches its reply, 0x80 reads the session status, and any other incoming command is
    // answered as a protected read.
    platform::ScsiResult Answer(const ScsiCall& call, std::span<std::uint8_t> in)
    {
        // Recorded before a failure is decided, so the tests can count failed sends too.
        cdbs.push_back(call.cdb);
        platform::ScsiResult r;
        r.transferred = call.length;
        const std::uint8_t op = call.cdb[2];
        if (call.direction == platform::DataDirection::kOut) {
            // Returning ahead of Write leaves the drive's chaining value alone, as if the data had
            // never arrived.
            if (failSends > 0) {
                --failSends;
                r.osError = 31;
                return r;
            }
            Write(call);
        } else if (op == 0x07) {
            ++replyReads;
            // The reply is sealed anew at each fetch, so a fetch repeated after a corrupted one
            // can succeed. It uses a zero IV and does not move the chain.
            const Bytes unit = Sealed(Unit(Bytes()), {}, call.cdb.data(), Bytes(16, 0));
            std::copy(unit.begin(), unit.end(), in.begin());
        } else if (op == 0x80) {
            ++statusReads;
            std::fill(in.begin(), in.end(), 0);
            // An empty queue plays a drive whose status cannot be read.
            if (sessionStatus.empty()) {
                r.osError = 31;
                return r;
            }
            in[0] = sessionStatus.front()[0];
            in[1] = sessionStatus.front()[1];
            sessionStatus.pop_front();
        } else {
            Read(call, in);
        }
        return r;
    }

    void Write(const ScsiCall& call)
    {
        // The chaining value is stored in the order it was sent and reversed for use as the IV.
        Bytes iv(chain.rbegin(), chain.rend());
        const Bytes plain = Cbc(false, aesKey, iv, call.dataOut);
        // The last 16 cipher bytes become the next chaining value. This has to wait until the IV
        // above has been taken from the old one.
        std::copy(call.dataOut.end() - 16, call.dataOut.end(), chain.begin());
        // A write is its pages plus one unit: 1024 bytes give 1024 / 512 - 1 = 1 page.
        const std::size_t p = plain.size() / 512 - 1;
        // The last 32 bytes of the plain text are the MAC and are not covered by it.
        Bytes covered(plain.begin(), plain.end() - 32);
        EXPECT_EQ(Mac(macKey, covered, call.cdb.data()), Bytes(plain.end() - 32, plain.end())) << "write MAC";
        pages.emplace_back(plain.begin(), plain.begin() + static_cast<std::ptrdiff_t>(p * 512));
        units.emplace_back(plain.end() - 512, plain.end());
    }

    // A reply unit: payload bytes, the status word at 478-479.
    Bytes Unit(const Bytes& payload) const
    {
        // The payload may be at most 478 bytes long, since the status word is written over bytes
        // 478 and 479 afterwards.
        Bytes unit(512, 0);
        std::copy(payload.begin(), payload.end(), unit.begin());
        unit[478] = static_cast<std::uint8_t>(status);
        unit[479] = static_cast<std::uint8_t>(status >> 8);
        return unit;
    }

    // [leading,] pages, unit with its MAC, encrypted as one stream from IV zero.
    Bytes Sealed(Bytes unit, const Bytes& before, const std::uint8_t* cdb, const Bytes& iv)
    {
        // The MAC is computed over the unit's first 480 bytes and whatever precedes it, placed in
        // the last 32, and only then is everything encrypted.
        Bytes covered = before;
        covered.insert(covered.end(), unit.begin(), unit.begin() + 480);
        Bytes mac = Mac(macKey, covered, cdb);
        if (corruptReplies > 0) {
            --corruptReplies;
            // One bit is flipped before encryption, so the reply decrypts normally and fails on
            // nothing but the MAC comparison.
            mac[0] ^= 1;
        }
        std::copy(mac.begin(), mac.end(), unit.begin() + 480);
        Bytes plain = before;
        plain.insert(plain.end(), unit.begin(), unit.end());
        return Cbc(true, aesKey, iv, plain);
    }

    void Read(const ScsiCall& call, std::span<std::uint8_t> in)
    {
        // A read with pages has a leading unit and a closing one: 1536 / 512 - 2 = 1 page. A
        // length of 512 is a lone unit without pages.
        const std::size_t p = call.length == 512 ? 0 : call.length / 512 - 2;
        Bytes before;
        if (p != 0) before = Pattern(512, 0xA5);  // the leading unit
        before.insert(before.end(), readPayload.begin(), readPayload.begin() + static_cast<std::ptrdiff_t>(p * 512));
        Bytes payload(readPayload.begin() + static_cast<std::ptrdiff_t>(p * 512), readPayload.end());
        // These 32 bytes use up part of the 478 available, which leaves 446 for the payload of a
        // read without pages. The 0xDD filler would show if any of them reached the caller.
        if (p == 0) payload.insert(payload.begin(), 32, 0xDD);  // bytes 0-31 are not handed out
        const Bytes sealed = Sealed(Unit(payload), before, call.cdb.data(), Bytes(16, 0));
        std::copy(sealed.begin(), sealed.end(), in.begin());
    }
};

class SecureExchangeTest : public ::testing::Test {
protected:
    SecureExchangeTest()
    {
        fake_.devices.AddLetter('S', "sg-s");
        // Letter S leads to the drive below, so the whole exchange runs without a device or
        // emulator.
        fake_.devices.scsiAnswer = [this](const ScsiCall& c, std::span<std::uint8_t> in) { return drive_.Answer(c, in); };
        session_[29] = kSlot;
        session_[30] = kUser;
        session_[31] = kDomain;
        // Host and drive start with the same chaining value and keys. From here on each side
        // advances its own chain, which the write tests compare.
        std::copy(drive_.chain.begin(), drive_.chain.end(), session_.begin() + 32);
        std::copy(drive_.aesKey.begin(), drive_.aesKey.end(), session_.begin() + 64);
        std::copy(drive_.macKey.begin(), drive_.macKey.end(), session_.begin() + 96);
    }
    std::uint32_t Write(std::uint32_t pages, std::uint32_t length, const Bytes& data, bool reply = true)
    {
        // The object is made anew for each call; continuity between calls rests on session_ alone.
        CDeviceIO io('S', kNoHandle);
        return io.SecureWrite(session_.data(), kCdb, data.data(), pages, length, reply);
    }
    std::uint32_t Read(std::uint32_t pages, std::uint32_t length, Bytes& data)
    {
        CDeviceIO io('S', kNoHandle);
        return io.SecureRead(session_.data(), kCdb, data.data(), pages, length);
    }
    Bytes Chain() const { return Bytes(session_.begin() + 32, session_.begin() + 48); }

    // Byte 1 is 0 because the exchange fills in the slot. Reads use operation 0x11 as well, since
    // the drive here tells a read from a write by its direction.
    static constexpr std::uint8_t kCdb[12] = {0xF3, 0x00, 0x11, 0, 0, 0, 0, 1, 0, 0, 0, 1};
    FakeCommandContext fake_;
    SecureDrive drive_;
    std::array<std::uint8_t, 128> session_{};
};

TEST_F(SecureExchangeTest, WritesArriveWholeUnderTheirMacAndChainOnFromTheLastCipherBlock)
{
    // An empty write, a full unit of 480 bytes, a page with a partly filled unit, and the maximum
    // of 64 pages.
    struct Row {
        std::uint32_t pages, length;
    } rows[] = {{0, 0}, {0, 480}, {1, 432}, {64, 8}};
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.pages) + " pages, " + std::to_string(row.length) + " bytes");
        const Bytes data = Pattern(row.pages * 512 + row.length, static_cast<std::uint8_t>(row.pages + 1));
        // The write will be the call at this index and the fetch of its reply the one after it.
        const std::size_t sends = fake_.devices.scsiCalls.size();
        // The status depends on the row, so a leftover value would not pass: 64 pages give 0x1140.
        // A status other than zero does not stop the chain from advancing.
        drive_.status = static_cast<std::uint16_t>(0x1100 + row.pages);
        EXPECT_EQ(Write(row.pages, row.length, data), 0x1100u + row.pages) << "the reply's status word";
        const ScsiCall& sent = fake_.devices.scsiCalls.at(sends);
        // 64 pages go out as 65 * 512 = 33280 bytes.
        EXPECT_EQ(sent.length, (row.pages + 1) * 512);
        EXPECT_EQ(sent.cdb[1], kSlot) << "byte 1 carries the slot";
        EXPECT_EQ(sent.timeout, std::chrono::seconds(10));
        EXPECT_EQ(drive_.pages.back(), Bytes(data.begin(), data.begin() + row.pages * 512));
        Bytes unit(512 - 32, 0);
        std::copy(data.begin() + row.pages * 512, data.end(), unit.begin());
        EXPECT_EQ(Bytes(drive_.units.back().begin(), drive_.units.back().begin() + 480), unit) << "zero-padded";
        EXPECT_EQ(Chain(), drive_.chain) << "the next IV is the last cipher block, reversed when used";
        const Bytes reply = fake_.devices.scsiCalls.at(sends + 1).cdb;
        EXPECT_EQ(reply, (Bytes{0xF3, kSlot, 0x07, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    }
}

TEST_F(SecureExchangeTest, ArgumentsOutOfRangeAreRefusedBeforeAnythingIsSent)
{
    // The buffers are large enough for the page and unit counts tried, so the refusals come from
    // the limits and not from a lack of data.
    const Bytes data(65 * 512 + 481, 0);
    EXPECT_EQ(Write(65, 0, data), 1u);
    EXPECT_EQ(Write(0, 481, data), 1u);
    Bytes in(65 * 512 + 480, 0);
    EXPECT_EQ(Read(65, 0, in), 1u);
    // With pages the payload ends at 478 bytes, without pages at 446, and the two refusals return
    // different codes.
    EXPECT_EQ(Read(1, 479, in), 1u);
    EXPECT_EQ(Read(0, 447, in), 0xFFFFFFFFu);
    session_[29] = 4;
    EXPECT_EQ(Write(0, 0, data), 1u) << "slots 0 to 3";
    EXPECT_EQ(Read(0, 0, in), 1u);
    CDeviceIO io('S', kNoHandle);
    EXPECT_EQ(io.SecureWrite(nullptr, kCdb, data.data(), 0, 0, true), 1u);
    EXPECT_EQ(io.SecureRead(session_.data(), nullptr, in.data(), 0, 0), 1u);
    EXPECT_TRUE(fake_.devices.scsiCalls.empty());
}

TEST_F(SecureExchangeTest, AWriteWithoutReplyEndsWhenItIsSent)
{
    const Bytes data = Pattern(448, 1);
    drive_.status = 0x8301;
    // The drive's status is never fetched without a reply, so the result is 0 even though 0x8301
    // is waiting.
    EXPECT_EQ(Write(0, 448, data, false), 0u);
    EXPECT_EQ(drive_.replyReads, 0);
}

TEST_F(SecureExchangeTest, ReplyMacsAreCheckedThreeTimes)
{
    const Bytes data = Pattern(16, 1);
    drive_.status = 0x1402;
    drive_.corruptReplies = 1;
    EXPECT_EQ(Write(0, 16, data), 0x1402u) << "corrupted once, read again";
    EXPECT_EQ(drive_.replyReads, 2);
    drive_.corruptReplies = 3;
    EXPECT_EQ(Write(0, 16, data), 0xFFFFFFFFu);
    // Two fetches from the first write and three from the second. After the third bad MAC the
    // write gives up.
    EXPECT_EQ(drive_.replyReads, 5);
    EXPECT_EQ(drive_.units.size(), 2u) << "the write itself is not repeated";
}

TEST_F(SecureExchangeTest, AFailedSendIsRepeatedOnlyWhenTheSessionStatusAllows)
{
    const Bytes data = Pattern(16, 1);
    // The status pair is the state and the operation it concerns. A resend needs either 0, 0 or
    // state 2 with this command's own operation, 0x11. State 1, another operation or an unreadable
    // status ends the exchange at once.
    struct Row {
        const char* what;
        int failures;
        std::deque<std::array<std::uint8_t, 2>> status;
        std::uint32_t expected;
        int sends;
    } rows[] = {
        {"no command pending", 1, {{0, 0}}, 0, 2},
        {"this command damaged", 2, {{2, 0x11}, {2, 0x11}}, 0, 3},
        {"three failed sends", 3, {{2, 0x11}, {2, 0x11}, {2, 0x11}}, 0xFFFFFFFF, 3},
        {"this command refused for its MAC", 1, {{1, 0x11}}, 0xFFFFFFFF, 1},
        {"another command damaged", 1, {{2, 0x14}}, 0xFFFFFFFF, 1},
        {"the status cannot be read", 1, {}, 0xFFFFFFFF, 1},
    };
    for (const Row& row : rows) {
        const Bytes chainBefore = Chain();
        // The command list keeps growing over the rows, so each row counts from where it started.
        // Status reads and reply fetches are left out by looking at the operation in byte 2.
        const std::size_t before = drive_.cdbs.size();
        drive_.failSends = row.failures;
        drive_.sessionStatus = row.status;
        EXPECT_EQ(Write(0, 16, data), row.expected) << row.what;
        int sends = 0;
        for (std::size_t i = before; i < drive_.cdbs.size(); ++i) sends += drive_.cdbs[i][2] == 0x11 ? 1 : 0;
        EXPECT_EQ(sends, row.sends) << row.what;
        if (row.expected != 0) {
            // A failed write must not advance the chaining value, or the next write would be
            // encrypted with an IV the drive does not have.
            EXPECT_EQ(Chain(), chainBefore) << row.what << ": the session is left as it was";
        }
        drive_.chain = Chain();  // the drive never took the failed sends in
    }
    // Command 0 was the first row's failed send, so command 1 is the status read that followed it.
    EXPECT_EQ(drive_.cdbs.at(1), (Bytes{0xF3, kSlot, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0})) << "the session status read";
}

TEST_F(SecureExchangeTest, ReadsHandOutPagesAndPayloadOnlyWhenTheirMacHolds)
{
    struct Row {
        std::uint32_t pages, length;
    } rows[] = {{0, 0}, {0, 446}, {1, 478}, {64, 100}};
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.pages) + " pages, " + std::to_string(row.length) + " bytes");
        drive_.readPayload = Pattern(row.pages * 512 + row.length, 0x31);
        // One spare byte behind the payload acts as a guard against writing too far.
        Bytes in(row.pages * 512 + row.length + 1, 0xEE);
        EXPECT_EQ(Read(row.pages, row.length, in), 0u);
        EXPECT_EQ(Bytes(in.begin(), in.end() - 1), drive_.readPayload);
        EXPECT_EQ(in.back(), 0xEE) << "nothing past the payload";
        // One page is read as 3 * 512 = 1536 bytes and 64 pages as 66 * 512 = 33792, the two extra
        // units included.
        EXPECT_EQ(fake_.devices.scsiCalls.back().length, row.pages == 0 ? 512u : (row.pages + 2) * 512u);
    }
}

TEST_F(SecureExchangeTest, AReadWhoseMacFailsThriceOrWhoseStatusIsNotZeroLeavesNothing)
{
    drive_.readPayload = Pattern(512 + 64, 0x31);
    Bytes in(512 + 64, 0xEE);
    // A bad MAC on a read repeats the whole command, as there is no separate reply to fetch again.
    drive_.corruptReplies = 1;
    EXPECT_EQ(Read(1, 64, in), 0u) << "once: sent again";
    EXPECT_EQ(in, drive_.readPayload);
    drive_.corruptReplies = 3;
    EXPECT_EQ(Read(1, 64, in), 1u);
    EXPECT_EQ(in, Bytes(512 + 64, 0)) << "no unauthenticated byte is handed out";
    // Two calls for the read that recovered and three for the one that failed.
    EXPECT_EQ(fake_.devices.scsiCalls.size(), 5u);
    drive_.status = 0x1201;
    std::fill(in.begin(), in.end(), 0xEE);
    // Here the MAC holds, but a status other than zero is returned as it is and the buffer is
    // wiped all the same.
    EXPECT_EQ(Read(1, 64, in), 0x1201u);
    EXPECT_EQ(in, Bytes(512 + 64, 0));
}

TEST_F(SecureExchangeTest, OverHidTransfersOverOneSectorGoAsSectorStreams)
{
    FakeHidNode& node = fake_.devices.AddHid("hid-s", {65, 65, 65, 0x0C, 0x01});
    node.strings[4] = "ABC7";
    HidDrive drive(node);
    drive.sectorLayout = true;
    drive.answer = Bytes(1024, 0);
    // The second argument is the length of the node name.
    CDeviceIO io("hid-s", 5);
    io.SetHidMode(kHidModePmap);
    Bytes data(1024, 0);
    const std::uint8_t cdb[12] = {0xF3, 0, 0x12};
    // The qualified call picks the Send of CDeviceIO_Secure, the one that the protected exchanges
    // build on, instead of any overriding one.
    EXPECT_EQ(io.CDeviceIO_Secure::Send(cdb, kDataIn, data.data(), 1024, 10), 0u);
    EXPECT_EQ(io.CDeviceIO_Secure::Send(cdb, kDataOut, data.data(), 1024, 10), 0u);
    EXPECT_EQ(io.CDeviceIO_Secure::Send(cdb, kDataIn, data.data(), 512, 10), 0u);
    ASSERT_EQ(drive.headers.size(), 3u);
    // 1024 bytes are two sectors, so 2 * 8 = 16 reports are announced.
    EXPECT_EQ(drive.headers[0][7], 16) << "a stream in: 8 reports per sector";
    EXPECT_EQ(drive.headers[1][7], 0) << "a stream out announces no count";
    // 512 bytes are not over one sector, so this goes as an ordinary transfer of eight reports of
    // 64 bytes.
    EXPECT_EQ(drive.headers[2][7], 8);
    EXPECT_EQ(io.CDeviceIO_Secure::Send(cdb, 3, data.data(), 16, 10), 1u) << "direction 3";
}

}  // namespace
