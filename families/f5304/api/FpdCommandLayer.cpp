/*
 * Carries out single operations on the fingerprint processor, each running from unlock to relock.
 * An entry point unseals the caller's handle into a session, unlocks the device, exchanges frames
 * and polls status, then relocks and seals the session back. The session is the shared state: its
 * result byte, transaction id, last status and command digest link steps that otherwise return
 * only a bool. A transaction id of zero means none is running, so the unlock step clears it before
 * polling begins. Where the outcome is uncertain, a caller's undo frame goes out before the
 * relock, while the processor can still be reached.
 */
#include "families/f5304/api/FpdCommandLayer.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "families/f5304/api/FpdFrameCoding.h"
#include "families/f5304/api/FpdSession.h"
#include "sdk/commands/CommandBlock.h"
#include "sdk/crypto/ByteOrder.h"
#include "sdk/crypto/CAES.h"
#include "sdk/crypto/CSHA2.h"

namespace f5304 {
namespace {

using Frame = sdkcmd::WipedBlock<kFrameSize>;
using Session = sdkcmd::WipedBlock<fpd::kSessionSize>;

constexpr std::uint32_t kTimeoutSeconds = 10;
// Frame layout: data from 0, transaction id at 448-451, command byte at 452, the echoed command
// block at 464-475, and the SHA-256 of bytes 0-479 at 480-511.
constexpr std::size_t kEchoAt = 464;
constexpr std::size_t kDigestAt = 480;
constexpr std::size_t kTransactionAt = 448;
constexpr std::size_t kCommandAt = 452;
constexpr std::chrono::milliseconds kPollInterval{100};
constexpr std::chrono::milliseconds kAnswerTimeout{8000};
constexpr std::uint8_t kEventRefuse = 0x04, kEventStop = 0x08, kEventKeyMaterial = 0x10;

// Results with the top bit set, such as 0x80000000, count as negative; the frame functions ask for
// the controller's last error only after one of these.
bool Negative(std::uint32_t result) { return static_cast<std::int32_t>(result) < 0; }

std::uint8_t& ResultByte(std::uint8_t* session) { return session[fpd::kResult]; }
std::uint8_t* Status(std::uint8_t* session) { return session + fpd::kRawStatus; }

// Each 16-byte block on its own under the session's frame key, when it has one.
bool CryptBlocks(const std::uint8_t* session, int mode, std::uint8_t* frame)
{
    // Without a frame key the frame stays as it is and this counts as success, so frames then
    // travel scrambled but not encrypted.
    if (session[fpd::kFrameKeyPresent] != 1) return true;
    CAES aes;
    if (aes.SetKey(session + fpd::kFrameKey, 16) != 0) return false;
    for (std::size_t at = 0; at < kFrameSize; at += 16) {
        if (aes.CryptEcb(mode, frame + at, frame + at) != 0) return false;
    }
    return true;
}

// Codes are matched whole, not bit by bit: 9 gives 246, although 8 and 1 have entries of their
// own, and an unlisted 3 gives the general frame failure.
std::uint8_t SendFailureByte(std::uint16_t code)
{
    switch (code) {
    case 0xFFFF: return 240;
    case 1: return 242;
    case 2: return 243;
    case 4: return 244;
    case 8: return 245;
    case 9: return 246;
    case 16: return 248;
    case 32: return 249;
    case 64: return 250;
    default: return fpd::kFrameFailed;
    }
}

bool SendBlock(FpdDevice& device, std::uint8_t* session, std::uint8_t sub, std::uint8_t* frame, std::uint8_t digest)
{
    sdkcmd::CommandBlock cdb{0xFF, sub, 0x02};
    return SendSecureFrame(device, session, cdb.data(), frame, digest);
}

// The frame of FF 10 02: the transaction id and the command byte after the data.
bool SendTransactionFrame(FpdDevice& device, std::uint8_t* session, Frame& frame, std::uint8_t command,
                          std::uint8_t digest)
{
    std::memcpy(frame.data() + kTransactionAt, session + fpd::kTransaction, 4);
    // Bit 1 is set in whatever command is sent: a poll passes 0 and sends 2, while 0x80 goes out
    // as 0x82.
    frame[kCommandAt] = static_cast<std::uint8_t>(command | 2);
    return SendBlock(device, session, 0x10, frame.data(), digest);
}

// Picks a random non-zero transaction id. Zero is drawn again because the session uses it for "no
// transaction", and a command under it would look unsent to the polling loop.
bool DrawTransaction(std::uint8_t* session)
{
    std::uint32_t id = 0;
    while (id == 0) {
        if (!FpdRandomBytes(reinterpret_cast<std::uint8_t*>(&id), sizeof id)) return false;
    }
    PutLE(session + fpd::kTransaction, id, 4);
    return true;
}

bool TransactionRunning(const std::uint8_t* session) { return GetLE(session + fpd::kTransaction, 4) != 0; }

// After an acknowledgement or the key material: polls until the processor has no event
// left, keeping the result byte of the operation.
void SettleEvents(FpdDevice& device, std::uint8_t* session)
{
    // Polling writes its own result byte when it fails, for instance on a timeout. The byte is
    // saved here and restored after the loop, so the outcome already decided survives.
    const std::uint8_t saved = ResultByte(session);
    while (FpdPollStatus(device, session, nullptr, nullptr)) {
        if ((Status(session)[fpd::kStatusFlags] & 1) != 0 && Status(session)[fpd::kStatusEvents] == 0) break;
    }
    ResultByte(session) = saved;
}

// Callers set the result byte first. If the poll is sent, that byte is kept; if the send fails,
// the send's failure byte replaces it.
void Acknowledge(FpdDevice& device, std::uint8_t* session)
{
    if (FpdSendPoll(device, session)) SettleEvents(device, session);
}

// Answers a control event: true when the operation ends with it.
bool HandleEvent(FpdDevice& device, std::uint8_t* session, std::uint8_t events)
{
    // Refusal takes precedence over stop: events 0x0C give the refused result.
    if ((events & kEventRefuse) != 0) ResultByte(session) = fpd::kEventRefused;
    else if ((events & kEventStop) != 0) ResultByte(session) = fpd::kStopped;
    if ((events & (kEventRefuse | kEventStop)) != 0) {
        Acknowledge(device, session);
        return true;
    }
    // Reached only when neither refusal nor stop is set. The key material is the digest kept when
    // the command frame was sent, so no later frame may overwrite it before this point.
    if ((events & kEventKeyMaterial) != 0) {
        if (FpdSendKeyMaterial(device, session)) SettleEvents(device, session);
        return true;
    }
    return false;
}

// Unlocks and starts the operation's session: the frame key only when the unlock gave one.
int Begin(FpdDevice& device, std::uint8_t* session)
{
    sdkcmd::WipedBlock<16> key;
    std::uint32_t keyLength = 0;
    std::uint8_t lockState = 0;
    std::uint32_t firmwareClass = 0;
    // Passing true authenticates even on an unlocked device, so that a fresh session key can come
    // back. On failure the session has not been changed yet.
    const int unlocked = device.UnlockWithDeviceKey(true, key.data(), &keyLength, &lockState, &firmwareClass);
    if (unlocked != 0) {
        // The unlock may have been carried out with its answer lost.
        device.Relock();
        return unlocked;
    }
    const bool haveKey = keyLength == 16;
    // Without a 16-byte key the field is overwritten from a fresh block, so a key from an earlier
    // operation does not linger. The temporary lives until the copy is done.
    std::memcpy(session + fpd::kFrameKey, haveKey ? key.data() : Session().data(), 16);
    session[fpd::kFrameKeyPresent] = haveKey ? 1 : 0;
    // With no transaction, the first poll returns at the first answered status instead of looking
    // for an echoed id.
    PutLE(session + fpd::kTransaction, 0, 4);
    ResultByte(session) = 0;
    // Arms the one stop request that polling may send during this operation.
    session[fpd::kFirstStop] = 1;
    return 0;
}

// A command: sent once with a transaction of its own, then followed to its end. Whether the
// drive may have run it (its frame sent or tried, or a transaction of it followed).
bool RunCommand(FpdDevice& device, std::uint8_t* session, const std::uint8_t* data, std::size_t length,
                std::uint8_t command, FpdProgressHook hook, void* hookArgument)
{
    bool mayHaveRun = false;
    // This first poll runs without a transaction and just waits until the processor answers; the
    // command goes out in the first round of the loop.
    bool going = FpdPollStatus(device, session, hook, hookArgument);
    while (going) {
        if (!TransactionRunning(session)) {
            if (!DrawTransaction(session)) break;
            // Set before the send, because a send that reports failure may still have reached the
            // drive. If no id could be drawn, it stays false and no undo is needed.
            mayHaveRun = true;
            if (!FpdSendCommand(device, session, data, length, command)) break;
        } else {
            // The status carries the command without the bit added on sending, so it is compared
            // with the plain value.
            if (Status(session)[fpd::kStatusCommand] != command) {
                ResultByte(session) = fpd::kOtherCommand;
                break;
            }
            mayHaveRun = true;
            if (HandleEvent(device, session, Status(session)[fpd::kStatusEvents])) break;
        }
        going = FpdPollStatus(device, session, hook, hookArgument);
    }
    return mayHaveRun;
}

// A query only settles what is pending: a poll under a transaction id of its own, and an
// event to answer acknowledged in that same round.
void RunQuery(FpdDevice& device, std::uint8_t* session, FpdProgressHook hook, void* hookArgument)
{
    bool going = FpdPollStatus(device, session, hook, hookArgument);
    while (going) {
        const std::uint8_t events = Status(session)[fpd::kStatusEvents];
        // With no event pending the query ends without sending a frame, and the transaction id
        // stays zero.
        if (events == 0) break;
        if (!TransactionRunning(session) && (!DrawTransaction(session) || !FpdSendPoll(device, session))) break;
        // Unlike a command, a query acknowledges a key material event instead of sending the
        // material, since it has no command frame of its own to take a digest from.
        if ((events & (kEventRefuse | kEventStop | kEventKeyMaterial)) != 0) {
            Acknowledge(device, session);
            break;
        }
        going = FpdPollStatus(device, session, hook, hookArgument);
    }
}

// Whether a command may have run; a query always counts as run.
bool RunOperation(FpdDevice& device, std::uint8_t* session, const std::uint8_t* data, std::size_t length,
                  std::uint8_t command, FpdProgressHook hook, void* hookArgument)
{
    if (command != 0) return RunCommand(device, session, data, length, command, hook, hookArgument);
    RunQuery(device, session, hook, hookArgument);
    return true;
}

// Reads the lock state and relocks from it. undo (may be null) first takes back a frame the
// drive may have taken without the host learning it (unknown, or the lock state unread), while
// the session is still unlocked: once relocked, nothing reaches the processor without answers.
// The result byte is kept, but an operation taken back has failed: a result byte that said
// success (its last status unread) becomes the frame failure.
int RelockTakingBack(FpdDevice& device, std::uint8_t* session, bool unknown, FpdBuilder undo, void* undoArgument)
{
    // Keeps the undo frame to one sending even when both the outcome and the lock state are
    // unknown.
    bool undone = false;
    const auto takeBack = [&] {
        if (undo == nullptr || undone) return;
        undone = true;
        // The undo frame may overwrite the result byte. An earlier failure such as 245 is put
        // back, while 0 turns into the frame failure.
        const std::uint8_t result = ResultByte(session);
        undo(device, session, undoArgument);
        ResultByte(session) = result != 0 ? result : fpd::kFrameFailed;
    };
    if (unknown) takeBack();
    // The state is read once and handed to the relock, so the decision to take back and the relock
    // rest on the same reading.
    const int state = device.LockState();
    if (state < 0) takeBack();
    return device.RelockFrom(state);
}

// Relocks (taking the operation back first when its outcome is unknown: a frame's answer or a
// status lost) and seals the session into the handle: the relock's failure code, else the
// result byte.
int Finish(FpdDevice& device, std::uint8_t* handle, std::uint8_t* session, FpdBuilder undo = nullptr,
           void* undoArgument = nullptr)
{
    // Flag 0x80 is the mark left by a failed status read. Both signs are evaluated before the undo
    // frame can change the result byte.
    const bool unknown = ResultByte(session) == fpd::kFrameFailed || (Status(session)[fpd::kStatusFlags] & 0x80) != 0;
    const int relocked = RelockTakingBack(device, session, unknown, undo, undoArgument);
    // Sealed after the relock step, so the handle holds the final result byte, and sealed even
    // when the relock failed.
    const bool sealed = FpdSealSession(handle, session);
    if (relocked != 0) return relocked;
    return sealed ? ResultByte(session) : -1;
}

}  // namespace

// Fetches the last error as a plain transfer, without digest, scrambling or encryption. Either
// output pointer may be null, and both outputs are left untouched when the transfer fails.
std::uint32_t ReadLastError(CommandTarget& device, std::uint16_t* code, std::uint16_t* status)
{
    sdkcmd::CommandBlock cdb{0xFF, 0x02, 0x01};
    sdkcmd::StagingBlock reply;
    const std::uint32_t result = device.Send(cdb.data(), 1, reply.data(), 512, kTimeoutSeconds);
    if (result != 0) return result;
    if (code != nullptr) *code = reply.GetLE16(0);
    if (status != nullptr) *status = reply.GetLE16(2);
    return 0;
}

// Completes the frame and sends it, working in place: afterwards the buffer holds the scrambled
// form, not the data. The caller's data must end before offset 464, where the echo is written.
// Success leaves the result byte alone; a failure sets it.
bool SendSecureFrame(FpdDevice& device, std::uint8_t* session, const std::uint8_t* cdb, std::uint8_t* frame,
                     std::uint8_t digestFlag)
{
    const CSHA2 sha{};
    std::memcpy(frame + kEchoAt, cdb, 12);
    sha.Hash(frame, static_cast<int>(kDigestAt), frame + kDigestAt, 0);
    // Taken over all 512 bytes, digest included, and before scrambling; hashing later would give a
    // different value for the key material.
    if (digestFlag != 0) sha.Hash(frame, static_cast<int>(kFrameSize), session + fpd::kDigest, 0);
    // Scramble first, then encrypt; receiving undoes the two in reverse order.
    if (!FpdScrambleFrame(frame, device.FrameTaps()) || !CryptBlocks(session, CAES::kEncrypt, frame)) {
        ResultByte(session) = fpd::kFrameFailed;
        return false;
    }
    const std::uint32_t result = device.Send(cdb, 0, frame, kFrameSize, kTimeoutSeconds);
    if (result == 0) return true;
    std::uint16_t code = 0;
    // The last error is used only if it could itself be read; otherwise the cause is unknown and
    // the general frame failure stands.
    ResultByte(session) = Negative(result) && ReadLastError(device, &code, nullptr) == 0 ? SendFailureByte(code)
                                                                                         : fpd::kFrameFailed;
    return false;
}

bool ReceiveSecureFrame(FpdDevice& device, std::uint8_t* session, std::uint8_t* cdb, std::uint8_t* out)
{
    // The random bytes come back in the reply's echo, which ties the reply to this request; an
    // answer to an earlier one would carry different bytes.
    if (!FpdRandomBytes(cdb + 4, 8)) {
        ResultByte(session) = fpd::kFrameFailed;
        return false;
    }
    Frame frame;
    const std::uint32_t result = device.Send(cdb, 1, frame.data(), kFrameSize, kTimeoutSeconds);
    if (result != 0) {
        std::uint16_t code = 0;
        const bool known = Negative(result) && ReadLastError(device, &code, nullptr) == 0;
        // Only two codes keep their own byte here, 0xFFFF as 240 and 8 as 245. Others that sending
        // tells apart, such as 4, become the frame failure.
        ResultByte(session) = known && code == 0xFFFF ? 240 : known && code == 8 ? 245 : fpd::kFrameFailed;
        return false;
    }
    if (!CryptBlocks(session, CAES::kDecrypt, frame.data())) {
        ResultByte(session) = fpd::kFrameFailed;
        return false;
    }
    FpdDescrambleFrame(frame.data(), device.FrameTaps());
    std::uint8_t digest[32];
    CSHA2{}.Hash(frame.data(), static_cast<int>(kDigestAt), digest, 0);
    const std::uint8_t* echo = frame.data() + kEchoAt;
    // The two opcode bytes are accepted in either order: for FF 11 02 the echo may hold 11 02 or
    // 02 11.
    const bool opcode = (echo[1] == cdb[1] && echo[2] == cdb[2]) || (echo[1] == cdb[2] && echo[2] == cdb[1]);
    if (!opcode || std::memcmp(echo + 3, cdb + 3, 9) != 0 || std::memcmp(frame.data() + kDigestAt, digest, 32) != 0) {
        ResultByte(session) = fpd::kFrameFailed;
        return false;
    }
    // Copied only after echo and digest have matched, so a rejected frame leaves the caller's
    // buffer unchanged.
    std::memcpy(out, frame.data(), kFrameSize);
    return true;
}

bool FpdReadStatus(FpdDevice& device, std::uint8_t* session)
{
    sdkcmd::CommandBlock cdb{0xFF, 0x11, 0x02};
    Frame frame;
    if (!ReceiveSecureFrame(device, session, cdb.data(), frame.data())) return false;
    std::memcpy(Status(session), frame.data(), 32);
    return true;
}

bool FpdUpdateStatusCrc(FpdDevice& device, std::uint8_t* session)
{
    if (!FpdReadStatus(device, session)) {
        // A lost status is replaced by zeros and flag 0x80, so old events cannot be taken for
        // current ones and the finishing step can see that the outcome is unknown.
        std::memset(Status(session), 0, 32);
        Status(session)[fpd::kStatusFlags] = 0x80;
        return false;
    }
    // Computed before flag 0x40 is added, so the host's own mark does not enter the comparison.
    // The flag tells the polling loop that the status differs from the last one recorded.
    const std::uint16_t crc = Crc16(Status(session), 32);
    if (crc != GetLE(session + fpd::kStatusCrc, 2)) {
        Status(session)[fpd::kStatusFlags] |= 0x40;
        PutLE(session + fpd::kStatusCrc, crc, 2);
    }
    return true;
}

bool FpdSendCommand(FpdDevice& device, std::uint8_t* session, const std::uint8_t* data, std::size_t length,
                    std::uint8_t command)
{
    Frame frame;
    // Longer data is cut at 448 bytes, so 500 bytes lose their last 52 rather than running into
    // the transaction id.
    if (data != nullptr) std::memcpy(frame.data(), data, std::min(length, kTransactionAt));
    else if (command == 0x80) frame[70] = 1;
    // The command doubles as the digest flag: a non-zero one keeps this frame's hash for the key
    // material. Polls pass 0 and so leave that hash in place.
    return SendTransactionFrame(device, session, frame, command, command);
}

bool FpdSendPoll(FpdDevice& device, std::uint8_t* session)
{
    Frame frame;
    return SendTransactionFrame(device, session, frame, 0, 0);
}

bool FpdSendKeyMaterial(FpdDevice& device, std::uint8_t* session)
{
    Frame frame;
    frame.Copy(0, session + fpd::kDigest, 32);
    return SendBlock(device, session, 0x12, frame.data(), 0);
}

bool FpdPollStatus(FpdDevice& device, std::uint8_t* session, FpdProgressHook hook, void* hookArgument)
{
    platform::Clock& clock = device.WaitClock();
    // Start of the current silence. It moves forward with each answered status, so the 8 seconds
    // limit the time without an answer, not the length of the operation.
    auto t0 = clock.Now();
    for (;;) {
        if (!FpdUpdateStatusCrc(device, session)) return false;
        bool stop = false;
        if (hook != nullptr) {
            std::uint8_t copy[fpd::kSessionSize];
            // The hook gets a sealed copy made from a working copy, so the live session is not
            // involved. A return of 0 asks for a stop; if sealing fails, the hook is skipped and
            // no stop is requested.
            Session working;
            working.Copy(0, session, fpd::kSessionSize);
            stop = FpdSealSession(copy, working.data()) && hook(copy, hookArgument) == 0;
        }
        const std::uint8_t* status = Status(session);
        if ((status[fpd::kStatusFlags] & 1) != 0) {
            if (!TransactionRunning(session)) return true;
            // While the processor is busy, neither a stop nor the echoed id is acted on. A stop is
            // not remembered either: the hook is asked again in the next round.
            if (status[fpd::kStatusBusy] == 0) {
                if (stop && session[fpd::kFirstStop] != 0) {
                    // Cleared before sending, so a hook that keeps returning 0 causes no second
                    // stop frame. The stopped result is set only after the send, as a failed send
                    // writes its own byte.
                    session[fpd::kFirstStop] = 0;
                    if (!FpdSendPoll(device, session)) return false;
                    ResultByte(session) = fpd::kStopped;
                    return true;
                }
                if (GetLE(status + fpd::kStatusEcho, 4) != GetLE(session + fpd::kTransaction, 4)) {
                    ResultByte(session) = fpd::kOtherTransaction;
                    return false;
                }
                // An idle status that has not changed is no news, so polling goes on until the
                // flag appears.
                if ((status[fpd::kStatusFlags] & 0x40) != 0) return true;
            }
            t0 = clock.Now();
        } else if (clock.Now() - t0 > kAnswerTimeout) {
            ResultByte(session) = fpd::kNoAnswer;
            return false;
        }
        clock.SleepFor(kPollInterval);
    }
}

int FpdRunWithProgress(FpdDevice& device, std::uint8_t* handle, const std::uint8_t* data, std::size_t length,
                       std::uint8_t command, FpdProgressHook hook, void* hookArgument, FpdBuilder undo,
                       void* undoArgument)
{
    // Null data is accepted with length 0; a handle that cannot be unsealed gives the same 20,
    // before the device is touched.
    if (handle == nullptr || (data == nullptr && length != 0)) return 20;
    Session session;
    if (!FpdUnsealSession(handle, session.data())) return 20;
    const int begun = Begin(device, session.data());
    if (begun != 0) return begun;
    if (RunOperation(device, session.data(), data, length, command, hook, hookArgument)) {
        return Finish(device, handle, session.data(), undo, undoArgument);
    }
    // Never sent: nothing to take back, and an operation to be taken back had it run has failed.
    if (undo != nullptr && ResultByte(session.data()) == 0) ResultByte(session.data()) = fpd::kFrameFailed;
    // No undo is passed, because the command was not sent.
    return Finish(device, handle, session.data());
}

int FpdRunCommand(FpdDevice& device, std::uint8_t* handle, FpdBuilder builder, void* argument, FpdBuilder undo,
                  void* undoArgument)
{
    if (handle == nullptr || builder == nullptr) return 20;
    Session session;
    if (!FpdUnsealSession(handle, session.data())) return 20;
    const int begun = Begin(device, session.data());
    if (begun != 0) return begun;
    RunOperation(device, session.data(), nullptr, 0, 0, nullptr, nullptr);
    // A failure while settling ends the run before the builder's frame is sent, so there is
    // nothing to take back.
    if (ResultByte(session.data()) != 0) return Finish(device, handle, session.data());
    // The builder works on the session itself, so a refused frame keeps its result byte.
    builder(device, session.data(), argument);
    const bool status = FpdUpdateStatusCrc(device, session.data());
    // A refusal with a known code, such as 244, is not unknown: the undo is then sent only if the
    // lock state cannot be read.
    const bool unknown = !status || ResultByte(session.data()) == fpd::kFrameFailed;
    const int relocked = RelockTakingBack(device, session.data(), unknown, undo, undoArgument);
    const bool sealed = FpdSealSession(handle, session.data());
    // Every failure here becomes -1, including the relock's own code, which the polled operation
    // would return as it is.
    if (!status || relocked != 0 || !sealed) return -1;
    return ResultByte(session.data());
}

// Builders.

bool FpdSendAuthControl(FpdDevice& device, std::uint8_t* session, void* argument)
{
    Frame frame;
    // The argument is read directly, so it must not be null.
    frame[0] = *static_cast<const std::uint8_t*>(argument);
    return SendBlock(device, session, 0x18, frame.data(), 0);
}

namespace {

// Copies size bytes to the start of the frame. The size may be at most 464, or the echo would
// overwrite the end of the data.
bool SendArgument(FpdDevice& device, std::uint8_t* session, std::uint8_t sub, const void* argument, std::size_t size)
{
    Frame frame;
    frame.Copy(0, static_cast<const std::uint8_t*>(argument), size);
    return SendBlock(device, session, sub, frame.data(), 0);
}

}  // namespace

bool FpdSendSetPassword(FpdDevice& device, std::uint8_t* session, void* argument)
{
    // 464 bytes fill the frame exactly up to the echo at offset 464.
    return SendArgument(device, session, 0x16, argument, 464);
}

bool FpdSendPasswordCommand(FpdDevice& device, std::uint8_t* session, void* argument)
{
    return SendArgument(device, session, 0x17, argument, 464);
}

bool FpdSendDeleteRecord(FpdDevice& device, std::uint8_t* session, void* argument)
{
    return SendArgument(device, session, 0x15, argument, 72);
}

bool FpdSendRenameRecord(FpdDevice& device, std::uint8_t* session, void* argument)
{
    return SendArgument(device, session, 0x14, argument, 72);
}

bool FpdSendReset(FpdDevice& device, std::uint8_t* session, void* argument)
{
    return SendArgument(device, session, 0x0F, argument, 64);
}

bool FpdReadNameList(FpdDevice& device, std::uint8_t* session, void* argument)
{
    sdkcmd::CommandBlock cdb{0xFF, 0x13, 0x02};
    Frame frame;
    if (!ReceiveSecureFrame(device, session, cdb.data(), frame.data())) return false;
    // Reached only for a frame that passed its checks, so on failure the argument keeps its old
    // contents. The frame's last 80 bytes, echo and digest among them, are not passed on.
    std::memcpy(argument, frame.data(), 432);
    return true;
}

}  // namespace f5304
