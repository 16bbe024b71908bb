// The fingerprint command layer against a processor played from what the drive answers:
// frames are checked and built as the drive does (digest, echo, scrambler, AES-128 under
// the unlock's session key); polls run on a manual clock.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <vector>

#include "families/f5304/api/FpdCommandLayer.h"
#include "families/f5304/api/FpdFrameCoding.h"
#include "families/f5304/api/FpdSession.h"
#include "sdk/crypto/CAES.h"
#include "sdk/crypto/CSHA2.h"

namespace {

using Frame = std::array<std::uint8_t, 512>;
// The fake descrambles and scrambles with this value and also returns it from FrameTaps. The layer
// and the fake must agree on it, or the echo and digest checks in Send stop matching.
constexpr std::uint32_t kTaps = 0x80000057;
// The send result that leads the layer to ask for the last-error code. Other non-zero results,
// such as the 31 used below, count as transport errors and leave that code out of the outcome.
constexpr std::uint32_t kCheckCondition = static_cast<std::uint32_t>(-2);

// A frame the drive accepted: sub is byte 1 of its command block, plain the 512 bytes after
// decryption and descrambling. Bytes 448 to 451 hold the transaction id, byte 452 the command
// flags, 464 to 475 the echoed command block and 480 to 511 the digest.
struct SentFrame {
    std::uint8_t sub;
    Frame plain;
};

// Plays the drive behind the FpdDevice interface. Frames sent to it are opened, verified and
// recorded in sent; replies are built from status. A test scripts it by setting fields and hooks
// before the run, and afterwards reads the counters and the recorded frames.
class FakeProcessor : public f5304::FpdDevice {
public:
    // Session key handed out by the unlock, filled with 0xA0 to 0xAF by the constructor. Crypt
    // uses the same bytes, so a layer that encrypts with another key fails the echo and digest
    // checks.
    std::array<std::uint8_t, 16> key{};
    // When false, the unlock reports a key length of 0 and Crypt leaves frames untouched, so both
    // ends go without AES together.
    bool giveKey = true;
    // The first 32 bytes of a 0x11 reply. Byte 0 says ready, byte 6 names the command, byte 7
    // carries the event bits, bytes 8 to 11 the transaction id, and byte 20 is a change counter.
    std::array<std::uint8_t, 32> status{};
    std::vector<SentFrame> sent;
    int relocks = 0, unlocks = 0;
    int lockState = 2;  // what the relock finds
    // Hooks of the script: after each frame the drive takes, before each status it gives.
    std::function<void(FakeProcessor&, const SentFrame&)> onFrame;
    // Runs before status is copied into the reply, so a change made here is seen in that same
    // reply.
    std::function<void(FakeProcessor&)> onStatus;
    // Reply forms and failures.
    std::function<void(Frame&)> alterReply;
    // Chooses which check an alteration meets. With false the digest is computed over the altered
    // bytes and stays valid, leaving the echo check to decide; with true the digest no longer
    // matches the frame.
    bool alterAfterDigest = false;
    // Non-zero fails 512-byte transfers in both directions with this result, while the last-error
    // query still answers.
    std::uint32_t sendFailure = 0;
    // Non-zero makes the last-error query itself fail, so lastErrorCode can't be read.
    std::uint32_t lastErrorResult = 0;
    std::uint16_t lastErrorCode = 0;
    // Nothing in the fake advances this clock, so the time a test measures on it comes from the
    // layer's own waiting.
    platform::ManualClock clock;

    FakeProcessor()
    {
        for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(0xA0 + i);
    }

    int UnlockWithDeviceKey(bool, std::uint8_t* out, std::uint32_t* length, std::uint8_t* state,
                            std::uint32_t* firmwareClass) override
    {
        ++unlocks;
        // The bytes are copied even when no key is given; the length of 0 alone tells the caller
        // there is none.
        std::memcpy(out, key.data(), 16);
        *length = giveKey ? 16 : 0;
        *state = 1;
        *firmwareClass = 2;
        return 0;
    }
    int LockState() override { return lockState; }
    int RelockFrom(int) override
    {
        ++relocks;
        // A negative lockState stands for a lock state that can't be read, and the relock then
        // reports 21. The call is counted either way, so tests can demand exactly one relock on
        // failing paths too.
        return lockState < 0 ? 21 : 0;
    }
    platform::Clock& WaitClock() override { return clock; }
    std::uint32_t FrameTaps() const override { return kTaps; }

    // Direction 0 carries a frame to the drive; otherwise the buffer is filled with a reply. A
    // frame going out is opened, checked, recorded and then answered by changing status, which the
    // host sees at its next 0x11 read.
    std::uint32_t Send(const std::uint8_t* cdb, std::uint8_t direction, std::uint8_t* buffer, std::uint32_t length,
                       std::uint32_t) override
    {
        // The last-error query comes first because it isn't a 512-byte frame and must still work
        // while sendFailure is set. The code goes out low byte first: 8 becomes 08 00.
        if (cdb[0] == 0xFF && cdb[1] == 0x02 && cdb[2] == 0x01) {
            if (lastErrorResult != 0) return lastErrorResult;
            std::memset(buffer, 0, length);
            buffer[0] = static_cast<std::uint8_t>(lastErrorCode);
            buffer[1] = static_cast<std::uint8_t>(lastErrorCode >> 8);
            return 0;
        }
        EXPECT_EQ(length, 512u);
        // A failed send returns before recording, so Count and LastOf see just the frames the
        // drive took.
        if (sendFailure != 0) return sendFailure;
        Frame frame;
        if (direction == 0) {
            std::memcpy(frame.data(), buffer, 512);
            // Opening reverses the order used for replies: those are scrambled and then encrypted,
            // so decryption has to come before descrambling.
            Crypt(CAES::kDecrypt, frame);
            f5304::FpdDescrambleFrame(frame.data(), kTaps);
            EXPECT_EQ(std::memcmp(frame.data() + 464, cdb, 12), 0) << "echo of the command block";
            // The digest covers bytes 0 to 479, which include the echo, so it can be compared only
            // once the frame is back in plain form.
            EXPECT_EQ(Digest(frame), Tail(frame)) << "frame digest";
            // Recording comes before the answer and the hook, because Answer takes the transaction
            // id from the last recorded 0x10 frame. Count therefore already includes the current
            // frame.
            sent.push_back({cdb[1], frame});
            // Flags of exactly 2 mark a poll; a command frame has its command bits as well, such
            // as 0x82. The count condition leaves the first 0x10 frame alone, since a poll that
            // opens an operation only draws a transaction id and neither acknowledges nor stops
            // anything.
            if (cdb[1] == 0x10 && frame[452] == 2 && Count(0x10) > 1) {
                // A poll acknowledges pending events, or else stops the running command.
                Answer(status[6], status[7] != 0 ? 0 : 8);
            }
            // The hook runs after the built-in poll answer, so a script can overwrite that answer.
            if (onFrame) onFrame(*this, sent.back());
            return 0;
        }
        if (onStatus && cdb[1] == 0x11) onStatus(*this);
        frame.fill(0);
        // Replies to other subcommands keep zero data but still carry a valid echo and digest.
        if (cdb[1] == 0x11) std::memcpy(frame.data(), status.data(), 32);
        std::memcpy(frame.data() + 464, cdb, 12);
        if (alterReply && !alterAfterDigest) alterReply(frame);
        const auto digest = Digest(frame);
        std::memcpy(frame.data() + 480, digest.data(), 32);
        if (alterReply && alterAfterDigest) alterReply(frame);
        EXPECT_TRUE(f5304::FpdScrambleFrame(frame.data(), kTaps));
        Crypt(CAES::kEncrypt, frame);
        std::memcpy(buffer, frame.data(), 512);
        return 0;
    }

    // A ready, idle answer to the running transaction of the last FF 10 02.
    void Answer(std::uint8_t command, std::uint8_t events = 0)
    {
        status[0] = 1;
        status[1] = 0;
        status[6] = command;
        status[7] = events;
        // The id is echoed from the newest 0x10 frame, so the status belongs to the operation the
        // host is waiting for. With no such frame yet, LastOf yields zeros and the id is 0.
        const auto& last = LastOf(0x10);
        std::memcpy(status.data() + 8, last.data() + 448, 4);
        status[20]++;  // something changed
    }

    // Searches backwards for the newest frame with this subcommand and returns a zero frame if
    // there is none, so callers that need a real one assert Count first. The reference points into
    // sent and may dangle once another frame is recorded.
    const Frame& LastOf(std::uint8_t sub) const
    {
        for (auto it = sent.rbegin(); it != sent.rend(); ++it) {
            if (it->sub == sub) return it->plain;
        }
        static const Frame none{};
        return none;
    }
    std::size_t Count(std::uint8_t sub) const
    {
        std::size_t n = 0;
        for (const auto& f : sent) n += f.sub == sub ? 1 : 0;
        return n;
    }

    static std::array<std::uint8_t, 32> Digest(const Frame& frame)
    {
        std::array<std::uint8_t, 32> d{};
        CSHA2{}.Hash(frame.data(), 480, d.data(), 0);
        return d;
    }
    static std::array<std::uint8_t, 32> Tail(const Frame& frame)
    {
        std::array<std::uint8_t, 32> t{};
        std::memcpy(t.data(), frame.data() + 480, 32);
        return t;
    }

private:
    // AES-128 in ECB mode over the 32 blocks of the frame, in place. Without a session key it does
    // nothing, and the frame is then only scrambled.
    void Crypt(int mode, Frame& frame) const
    {
        if (!giveKey) return;
        CAES aes;
        aes.SetKey(key.data(), 16);
        for (std::size_t at = 0; at < 512; at += 16) aes.CryptEcb(mode, frame.data() + at, frame.data() + at);
    }
};

class CommandLayerTest : public ::testing::Test {
protected:
    // The layer works on a sealed handle, so each test starts from a sealed all-zero session.
    void SetUp() override
    {
        std::array<std::uint8_t, 128> zero{};
        ASSERT_TRUE(f5304::FpdSealSession(handle_.data(), zero.data()));
    }
    // Unseals into a copy, so a test can look at the session while handle_ stays sealed. It also
    // proves that the run left a handle that can be opened.
    std::array<std::uint8_t, 128> Opened() const
    {
        std::array<std::uint8_t, 128> s{};
        EXPECT_TRUE(f5304::FpdUnsealSession(handle_.data(), s.data()));
        return s;
    }
    // Sends 72 data bytes, "name" followed by 68 zeros, so a test can recognise the data at the
    // start of the command frame.
    int Run(std::uint8_t command, f5304::FpdProgressHook hook = nullptr, void* argument = nullptr)
    {
        const std::uint8_t data[72] = {'n', 'a', 'm', 'e'};
        return f5304::FpdRunWithProgress(drive_, handle_.data(), data, sizeof data, command, hook, argument);
    }

    FakeProcessor drive_;
    std::array<std::uint8_t, 128> handle_{};
};

TEST_F(CommandLayerTest, ReplyEchoesAreCheckedButTheOpcodeMayBeSwapped)
{
    // The echo starts at byte 464, so 465 is byte 1 of the command block and 475 its byte 11. The
    // swap passes because both values are still there, whereas 0x12 in place of 0x11 is refused.
    const struct {
        const char* what;
        std::function<void(Frame&)> alter;
        bool afterDigest;
        bool accepted;
    } rows[] = {
        {"as sent", nullptr, false, true},
        {"bytes 1 and 2 swapped", [](Frame& f) { std::swap(f[465], f[466]); }, false, true},
        {"byte 3 differs", [](Frame& f) { f[467] ^= 1; }, false, false},
        {"nonce byte 11 differs", [](Frame& f) { f[475] ^= 1; }, false, false},
        {"opcode differs", [](Frame& f) { f[465] = 0x12; }, false, false},
        {"digest differs", [](Frame& f) { f[500] ^= 1; }, true, false},
        {"data altered after the digest", [](Frame& f) { f[3] ^= 1; }, true, false},
    };
    for (const auto& row : rows) {
        drive_.alterReply = row.alter;
        drive_.alterAfterDigest = row.afterDigest;
        // FpdReadStatus takes an opened session, so the key and its flag are set directly, without
        // an unlock or a seal.
        std::array<std::uint8_t, 128> session{};
        session[f5304::fpd::kFrameKeyPresent] = 1;
        std::memcpy(session.data() + f5304::fpd::kFrameKey, drive_.key.data(), 16);
        // A marker in the status shows that an accepted reply was really copied into the session.
        drive_.status[5] = 0x55;
        EXPECT_EQ(f5304::FpdReadStatus(drive_, session.data()), row.accepted) << row.what;
        EXPECT_EQ(session[f5304::fpd::kResult], row.accepted ? 0 : 241) << row.what;
        if (row.accepted) {
            EXPECT_EQ(session[f5304::fpd::kRawStatus + 5], 0x55) << row.what;
        }
    }
}

TEST_F(CommandLayerTest, RefusedSendsAreClassifiedByTheLastErrorCode)
{
    // The listed codes have result bytes of their own. Code 3, an unreadable last error and a
    // transport error all fall back to 241; the last row keeps code 8 in place to show that it
    // isn't used without a check condition.
    const struct {
        std::uint32_t sendResult;
        std::uint32_t lastErrorResult;
        std::uint16_t code;
        std::uint8_t resultByte;
    } rows[] = {
        {kCheckCondition, 0, 0xFFFF, 240}, {kCheckCondition, 0, 1, 242},  {kCheckCondition, 0, 2, 243},
        {kCheckCondition, 0, 4, 244},      {kCheckCondition, 0, 8, 245},  {kCheckCondition, 0, 9, 246},
        {kCheckCondition, 0, 16, 248},     {kCheckCondition, 0, 32, 249}, {kCheckCondition, 0, 64, 250},
        {kCheckCondition, 0, 3, 241},      {kCheckCondition, 31, 8, 241},  // last error unreadable
        {31, 0, 8, 241},                   // a transport error, no device status
    };
    for (const auto& row : rows) {
        drive_.sendFailure = row.sendResult;
        drive_.lastErrorResult = row.lastErrorResult;
        drive_.lastErrorCode = row.code;
        std::array<std::uint8_t, 128> session{};
        EXPECT_FALSE(f5304::FpdSendPoll(drive_, session.data()));
        EXPECT_EQ(session[f5304::fpd::kResult], row.resultByte) << row.code;
    }
}

TEST_F(CommandLayerTest, ACommandRunsToItsKeyMaterialAndIsRelockedAndSealed)
{
    // The command frame carries 0x80 | 2 = 0x82. Event 0x10 makes the layer send its 0x12 frame,
    // and the cleared event after that lets the run end with 0.
    drive_.onFrame = [](FakeProcessor& d, const SentFrame& f) {
        if (f.sub == 0x10 && f.plain[452] == (0x80 | 2)) d.Answer(0x80, 0x10);  // ask for the key material
        if (f.sub == 0x12) d.Answer(0x80, 0);                                    // committed
    };
    drive_.status[0] = 1;  // ready, no transaction
    EXPECT_EQ(Run(0x80), 0);
    ASSERT_EQ(drive_.Count(0x10), 1u);
    const Frame& command = drive_.LastOf(0x10);
    EXPECT_EQ(command[0], 'n');
    // The four id bytes are combined with OR, so one non-zero byte is enough.
    EXPECT_NE(command[448] | command[449] | command[450] | command[451], 0) << "a transaction id";
    ASSERT_EQ(drive_.Count(0x12), 1u);
    std::array<std::uint8_t, 32> digest{};
    // This hash covers all 512 plain bytes, including the frame's own digest, unlike the frame
    // digest, which stops at byte 480.
    CSHA2{}.Hash(command.data(), 512, digest.data(), 0);
    EXPECT_EQ(std::memcmp(drive_.LastOf(0x12).data(), digest.data(), 32), 0) << "SHA-256 of the command frame";
    EXPECT_EQ(drive_.relocks, 1);
    // The key from the unlock is still in the session after the relock and sealing.
    const auto session = Opened();
    EXPECT_EQ(std::memcmp(session.data() + f5304::fpd::kFrameKey, drive_.key.data(), 16), 0);
}

TEST_F(CommandLayerTest, OperationsEndWithTheProcessorsFailureBytes)
{
    // Each script answers the command frame with one disturbance, and the run must return the
    // matching byte. Event rows skip flags of 2, so a later poll keeps the fake's built-in
    // acknowledgement.
    const struct {
        const char* what;
        std::function<void(FakeProcessor&, const SentFrame&)> onFrame;
        int result;
    } rows[] = {
        {"another transaction answers",
         [](FakeProcessor& d, const SentFrame& f) {
             if (f.sub != 0x10) return;
             d.Answer(0x80);
             // Flipping all bits of the first id byte guarantees a mismatch, whatever id was
             // drawn.
             d.status[8] ^= 0xFF;
         },
         225},
        {"another command runs", [](FakeProcessor& d, const SentFrame& f) { if (f.sub == 0x10) d.Answer(0x40); }, 226},
        {"event 8 stops", [](FakeProcessor& d, const SentFrame& f) { if (f.sub == 0x10 && f.plain[452] != 2) d.Answer(0x80, 8); }, 227},
        {"event 4 refuses", [](FakeProcessor& d, const SentFrame& f) { if (f.sub == 0x10 && f.plain[452] != 2) d.Answer(0x80, 4); }, 228},
    };
    for (const auto& row : rows) {
        // A new drive for each row keeps the frame count at zero, on which the built-in poll
        // answer depends, and lets the relock be counted per row.
        FakeProcessor drive;
        drive.onFrame = row.onFrame;
        drive.status[0] = 1;
        std::array<std::uint8_t, 128> zero{}, handle{};
        ASSERT_TRUE(f5304::FpdSealSession(handle.data(), zero.data()));
        const std::uint8_t data[72] = {};
        EXPECT_EQ(f5304::FpdRunWithProgress(drive, handle.data(), data, sizeof data, 0x80, nullptr, nullptr), row.result)
            << row.what;
        EXPECT_EQ(drive.relocks, 1) << row.what;
    }
}

TEST_F(CommandLayerTest, AProcessorThatNeverAnswersEndsAfterEightSecondsOnTheClock)
{
    // Never ready: the layer waits for this byte before sending its command, which is why no 0x10
    // frame is expected below.
    drive_.status[0] = 0;
    const auto start = drive_.clock.Now();
    EXPECT_EQ(Run(0x80), 224);
    const auto waited = drive_.clock.Now() - start;
    // The limit must be passed, not just reached, with up to 200 ms of overshoot allowed for the
    // polling steps.
    EXPECT_GT(waited, std::chrono::milliseconds(8000));
    EXPECT_LE(waited, std::chrono::milliseconds(8200));
    EXPECT_EQ(drive_.Count(0x10), 0u);
    EXPECT_EQ(drive_.relocks, 1);
}

// Returning 0 asks the run to stop. The argument is the test's call counter.
int StopAlways(const std::uint8_t*, void* calls)
{
    ++*static_cast<int*>(calls);
    return 0;
}

TEST_F(CommandLayerTest, AStopRequestIsAnsweredWithOnePollFrameOnlyOnce)
{
    // The processor takes the command and works on it; the hook asks to stop at every call.
    drive_.onFrame = [](FakeProcessor& d, const SentFrame& f) {
        // Only the command frame is answered here. The stop poll that follows gets event 8 from
        // the fake, and the next poll clears it.
        if (f.sub == 0x10 && f.plain[452] != 2) d.Answer(0x80);
    };
    drive_.status[0] = 1;
    int calls = 0;
    EXPECT_EQ(Run(0x80, StopAlways, &calls), 227);
    // More than one call means the stop was requested repeatedly, so the poll count below shows
    // that the repeats sent nothing further.
    EXPECT_GT(calls, 1);
    std::size_t polls = 0;
    for (const auto& f : drive_.sent) polls += f.sub == 0x10 && f.plain[452] == 2 ? 1 : 0;
    EXPECT_EQ(polls, 2u) << "the stop, then the acknowledgement of the processor's stop event";
}

// A drive that refuses the password frame with last-error code 8 (a wrong password).
struct RefusingProcessor : FakeProcessor {
    std::uint32_t Send(const std::uint8_t* cdb, std::uint8_t direction, std::uint8_t* buffer, std::uint32_t length,
                       std::uint32_t timeout) override
    {
        // The refused frame never reaches the base class and so isn't recorded. The last-error
        // query has another subcommand, passes through and delivers code 8.
        if (cdb[1] == 0x17 && direction == 0) return kCheckCondition;
        return FakeProcessor::Send(cdb, direction, buffer, length, timeout);
    }
};

TEST_F(CommandLayerTest, OneShotCommandsKeepTheBuildersResultAndSealAgain)
{
    RefusingProcessor drive;
    drive.status[0] = 1;
    drive.lastErrorCode = 8;
    std::uint8_t frame[464] = {};
    // Code 8 becomes 245 in the session, and the run returns that byte instead of a general
    // failure.
    EXPECT_EQ(f5304::FpdRunCommand(drive, handle_.data(), f5304::FpdSendPasswordCommand, frame), 245);
    EXPECT_EQ(drive.relocks, 1);
    EXPECT_EQ(Opened()[f5304::fpd::kResult], 245) << "the handle is sealed again";
}

// A drive whose answers the row disturbs: a non-zero result fails that send.
struct DisturbedProcessor : FakeProcessor {
    // Called before the base class handles a transfer. A failed frame isn't recorded, so a Count
    // inside the fault covers the frames taken earlier.
    std::function<std::uint32_t(const DisturbedProcessor&, const std::uint8_t* cdb, std::uint8_t direction)> fault;
    std::uint32_t Send(const std::uint8_t* cdb, std::uint8_t direction, std::uint8_t* buffer, std::uint32_t length,
                       std::uint32_t timeout) override
    {
        if (fault) {
            if (const std::uint32_t failed = fault(*this, cdb, direction); failed != 0) return failed;
        }
        return FakeProcessor::Send(cdb, direction, buffer, length, timeout);
    }
};

// A login or an identify that opens the secure LUN carries its logout: sent in the same
// unlocked session, before the relock, whenever the drive may have taken the frame without
// the host learning it; never after a clean answer or the drive's own refusal. A run whose
// opening was taken back reports a failure, even when the answers it did read said success.
TEST_F(CommandLayerTest, AnUnseenLoginIsTakenBackBeforeTheRelock)
{
    // Unlike a check condition, this result doesn't tell whether the drive took the frame, so the
    // login has to be treated as possibly done.
    constexpr std::uint32_t kTransportError = 31;
    constexpr std::uint8_t kLogin = 0, kIdentify = 0x40;  // a one-shot login, or the polled identify
    using Fault = std::function<std::uint32_t(const DisturbedProcessor&, const std::uint8_t*, std::uint8_t)>;
    const struct {
        const char* what;
        std::uint8_t command;
        Fault fault;
        // With -1 the relock can't read the lock state. The one-shot run then returns -1 and the
        // polled run 21, and both expect a logout.
        int lockState;
        int result;
        bool loggedOut;
    } rows[] = {
        {"answered", kLogin, nullptr, 2, 0, false},
        {"refused as a wrong password", kLogin,
         [](const DisturbedProcessor&, const std::uint8_t* cdb, std::uint8_t dir) {
             return cdb[1] == 0x17 && dir == 0 ? kCheckCondition : 0;
         },
         2, 245, false},
        {"the login's answer lost", kLogin,
         [](const DisturbedProcessor&, const std::uint8_t* cdb, std::uint8_t dir) {
             return cdb[1] == 0x17 && dir == 0 ? kTransportError : 0;
         },
         2, 241, true},
        {"the status after it unread", kLogin,
         [](const DisturbedProcessor& d, const std::uint8_t* cdb, std::uint8_t) {
             // Status reads succeed until the login has been taken, so the failure falls on the
             // first read after it.
             return cdb[1] == 0x11 && d.Count(0x17) > 0 ? kTransportError : 0;
         },
         2, -1, true},
        {"the lock state unread", kLogin, nullptr, -1, -1, true},
        {"identified", kIdentify, nullptr, 2, 0, false},
        {"the identify's answer lost", kIdentify,
         [](const DisturbedProcessor&, const std::uint8_t* cdb, std::uint8_t dir) {
             return cdb[1] == 0x10 && dir == 0 ? kTransportError : 0;
         },
         2, 241, true},
        {"the status after the identify unread", kIdentify,
         [](const DisturbedProcessor& d, const std::uint8_t* cdb, std::uint8_t) {
             return cdb[1] == 0x11 && d.Count(0x10) > 0 ? kTransportError : 0;
         },
         2, 241, true},
        {"the status after the key material lost once", kIdentify,
         [lost = false](const DisturbedProcessor& d, const std::uint8_t* cdb, std::uint8_t) mutable {
             // Fails one status read after the 0x12 frame and then lets the rest through. Later
             // answers can report success, yet the run must still give 241. The flag lives in the
             // lambda, which is copied into the row's drive.
             if (lost || cdb[1] != 0x11 || d.Count(0x12) == 0) return 0u;
             lost = true;
             return kTransportError;
         },
         2, 241, true},
        {"the lock state after the identify unread", kIdentify, nullptr, -1, 21, true},
        // Nothing sent: a failure, and a login held before the call stays.
        {"the first status read lost, before any identify", kIdentify,
         [](const DisturbedProcessor& d, const std::uint8_t* cdb, std::uint8_t) {
             // The status is read before the identify is sent, so failing it keeps the 0x10 frame
             // from going out and leaves nothing to take back.
             return cdb[1] == 0x11 && d.Count(0x10) == 0 ? kTransportError : 0;
         },
         2, 241, false},
    };
    for (const auto& row : rows) {
        DisturbedProcessor drive;
        drive.status[0] = 1;
        drive.lastErrorCode = 8;
        drive.fault = row.fault;
        drive.lockState = row.lockState;
        // -1 means that no logout was seen, which keeps that case apart from a logout seen at 0
        // relocks.
        int relocksBeforeLogout = -1;
        drive.onFrame = [&relocksBeforeLogout](FakeProcessor& d, const SentFrame& f) {
            // The identify asks for the key material, then ends.
            if (f.sub == 0x10 && f.plain[452] == (kIdentify | 2)) d.Answer(kIdentify, 0x10);
            if (f.sub == 0x12) d.Answer(kIdentify, 0);
            // Captures the relock count at the moment the logout arrives; 0 proves that the
            // session was still unlocked.
            if (f.sub == 0x18) relocksBeforeLogout = d.relocks;
        };
        std::array<std::uint8_t, 128> zero{}, handle{};
        ASSERT_TRUE(f5304::FpdSealSession(handle.data(), zero.data()));
        std::uint8_t login[464] = {};
        std::uint8_t logout = 1;
        // Both entry points take the logout builder and its argument last. The value 1 should
        // arrive as the first data byte of the 0x18 frame.
        const int result = row.command == kLogin
                               ? f5304::FpdRunCommand(drive, handle.data(), f5304::FpdSendPasswordCommand, login,
                                                      f5304::FpdSendAuthControl, &logout)
                               : f5304::FpdRunWithProgress(drive, handle.data(), login, 64, row.command, nullptr,
                                                           nullptr, f5304::FpdSendAuthControl, &logout);
        EXPECT_EQ(result, row.result) << row.what;
        // Asserted, because LastOf would otherwise return its zero frame and blur the cause of the
        // next failure.
        ASSERT_EQ(drive.Count(0x18), row.loggedOut ? 1u : 0u) << row.what;
        if (row.loggedOut) {
            EXPECT_EQ(drive.LastOf(0x18)[0], 1) << row.what;
            EXPECT_EQ(relocksBeforeLogout, 0) << row.what << ": the logout goes before the relock";
        }
        EXPECT_EQ(drive.relocks, 1) << row.what;
    }
}

// A one-shot command first settles what the processor has pending: an event left by an
// earlier operation is acknowledged in the same poll that draws the transaction id, with no
// status read between the two poll frames.
TEST_F(CommandLayerTest, APendingEventIsAcknowledgedInThePollThatDrawsTheTransaction)
{
    drive_.status[0] = 1;
    drive_.status[7] = 0x04;  // refused, left over
    int statusReads = 0;
    drive_.onStatus = [&statusReads](FakeProcessor&) { ++statusReads; };
    std::uint8_t control = 0;
    EXPECT_EQ(f5304::FpdRunCommand(drive_, handle_.data(), f5304::FpdSendAuthControl, &control), 0);
    std::vector<std::uint8_t> frames;
    for (const auto& f : drive_.sent) frames.push_back(f.sub);
    // The first poll leaves event 4 standing, since the fake ignores a first 0x10 frame; the
    // second clears it, and only then does the command follow.
    EXPECT_EQ(frames, (std::vector<std::uint8_t>{0x10, 0x10, 0x18})) << "poll, acknowledgement, the command";
    EXPECT_EQ(statusReads, 3) << "before the poll, after the acknowledgement, after the command";
    EXPECT_EQ(drive_.relocks, 1);
}

TEST_F(CommandLayerTest, WithoutASessionKeyFramesGoInTheClear)
{
    // The echo, digest and scrambler checks in Send still apply; only the AES step drops out on
    // both sides.
    drive_.giveKey = false;
    drive_.status[0] = 1;
    std::uint8_t control = 3;
    EXPECT_EQ(f5304::FpdRunCommand(drive_, handle_.data(), f5304::FpdSendAuthControl, &control), 0);
    ASSERT_EQ(drive_.Count(0x18), 1u);
    EXPECT_EQ(drive_.LastOf(0x18)[0], 3);
    // The flag must stay 0 in the sealed session, so that the key bytes copied by the unlock
    // aren't taken for a usable key.
    EXPECT_EQ(Opened()[f5304::fpd::kFrameKeyPresent], 0);
}

}  // namespace
