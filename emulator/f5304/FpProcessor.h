// The 0x5304 drive's fingerprint processor behind the controller, reached by frames
// (FrameCodec.h) under the frame key of the last good FF 8F proof (plain while domain 0 is
// open and no proof was made); every frame is refused while domain 0 is locked.
//
// FF 11 02 reads the 32-byte status (in the reply's data): 0 bit 0 ready, 1 busy (0),
// 2 samples an enrolment takes, 3 samples taken, 6 the running command (0x80 enrol,
// 0x40 identify, 0 none), 7 the event (1 finger wanted, 2 sample taken or finger matched,
// 4 failed, 8 stopped, 16 the command frame's digest wanted), 8-11 the transaction id
// (LE32) of the last FF 10 02, 12 1 while a fingerprint is authenticated, 16 bits 0-5 the
// slots in use, 17 attempts limit (high nibble) and wrong passwords (low), 20 the matched
// slot + 1, 22 the secure LUN (0 closed, 1 open, 2 read-only). Each read moves a running
// command on by one step: a wanted finger is shown once before a queued touch is taken.
//
// FF 10 02: bytes 448-451 a transaction id, byte 452 the command OR 2 (2 alone: a poll).
//   0x82 enrols the record of bytes 0-71 (name 0-63, length 69, tag 70) from `samples`
//   touches of one finger into the first free slot (failed at once when all six are used);
//   0x42 identifies a touched finger among the records (an unknown one fails); with the
//   command word 0x020D (LE at 1-2), the secure LUN at 3 and the open mode at 6 it also
//   opens the LUN (mode 6 read-only). A command is done only once FF 12 02 brings the
//   SHA-256 of its whole frame (bytes 0-31): then the record is stored or the LUN opened.
//   A poll of the running transaction stops it (event 8); a poll while a command has
//   failed or stopped acknowledges it (events 0); a poll of a new id takes that id.
// One-shot frames (bytes 448-463 a 16-byte password where one is carried):
//   FF 18 02 byte 0: 0 ends the fingerprint authentication, 1-4 also close the secure LUN;
//   FF 16 02 sets the password (kind code 0-3 at byte 0);
//   FF 17 02 checks the password, then by the command word: 0 nothing more, 0x020D opens
//     the LUN at 3 in the mode at 6, 0x020B changes the password to bytes 32-47;
//   FF 13 02 reads six 72-byte records (name 64, 5 zero, length, tag, slot mask; unused:
//     zeros); FF 15 02 deletes the slots of the mask at 71; FF 14 02 renames the one slot of
//     the mask at 71 (name 0-63, length 69, tag 70);
//   FF 0F 02 resets (0-3 the secure LUN's size LE32, 4 its index, 5 0x84, 7 0x80): no
//     records, the factory password, no wrong passwords, the LUN closed and zeroed.
// The password starts as [f5304] default_device_password. A wrong one counts; at the bank's
// "maxAttempts" no password is taken until a reset.
// Last-command status of a refusal: 1 domain 0 locked, 2 a frame or digest that does not
// hold (or no scrambler taps), 4 a request the processor cannot take, 8 a wrong password,
// 16 the attempts used up.
// Faults on the frames: "bad-digest", "bad-echo", "swapped-echo" (replies), "fp-never-ready"
// (FF 11 02: bit 0 clear), "foreign-id" and "foreign-command" (FF 11 02: another
// transaction id or command), "event-4" (FF 10 02: the command fails at once).
#pragma once

#include <deque>
#include <memory>
#include <optional>
#include <string>

#include "emulator/f5304/F5304Config.h"
#include "emulator/f5304/FpState.h"
#include "emulator/f5304/FrameCodec.h"
#include "emulator/flash/FlashFirmware.h"
#include "emulator/flash/services/Ff03Locks.h"

namespace emulator::f5304 {

enum class SecureLun { kClosed, kOpen, kReadOnly };

class FpProcessor {
public:
    FpProcessor(F5304Config config, std::shared_ptr<const flash::Ff03Locks> locks, std::filesystem::path file,
                FpState state, unsigned maxAttempts, std::uint8_t secureLun);

    static void Register(flash::FlashFirmware& firmware, const std::shared_ptr<FpProcessor>& processor);
    void PoweredOn();
    // A touch of the sensor, queued: a finger's name, or nothing for one it cannot read.
    void Touch(std::optional<std::string> finger) { touches_.push_back(std::move(finger)); }
    std::uint8_t SecureLunIndex() const { return secureLun_; }
    SecureLun LunState() const { return lun_; }
    // The "fp-state" dump: the kept state (FpStateJson) and "secureLun" ("closed", "open",
    // "read-only"), "authenticated", "touches" (queued).
    nlohmann::json Dump() const;
    // Its part of the state report (DriveState.h): area "secure lun" (open unless closed;
    // rights "user" while a fingerprint or the password is authenticated), passwords and
    // attempts "device" (the factory password's fingerprint is "factory"), model
    // "fingerprints" (the slots in use, bits 0-5). Registered with its handlers.
    void ReportState(nlohmann::json& state) const;
    // The secure LUN's state, the authentication and the queued touches, which a save keeps.
    nlohmann::json Held() const;
    void Resume(const nlohmann::json& held);

private:
    enum class Phase { kIdle, kWant, kWanting, kSampled, kComplete, kCommitWanted, kStopped, kFailed };
    struct Transaction {
        std::uint32_t id = 0;
        std::uint8_t command = 0;
        Phase phase = Phase::kIdle;
        Bytes request;
        Digest digest{};
        unsigned taken = 0;
        std::string finger;
        int matched = -1;
    };

    flash::Outcome Handle(flash::FlashFirmware& f, Drive& drive, const flash::Command& c);
    flash::Outcome Status(const flash::Command& c);
    flash::Outcome NameList(const flash::Command& c);
    flash::Outcome Transact(const Bytes& frame, const flash::Command& c);
    flash::Outcome Commit(Drive& drive, const Bytes& frame);
    flash::Outcome AuthControl(Drive& drive, const Bytes& frame);
    flash::Outcome SetPassword(const Bytes& frame);
    flash::Outcome PasswordCommand(Drive& drive, const Bytes& frame);
    flash::Outcome Delete(const Bytes& frame);
    flash::Outcome Rename(const Bytes& frame);
    flash::Outcome Reset(Drive& drive, const Bytes& frame);
    void Step();
    void Sample(const std::optional<std::string>& finger);
    bool Open(Drive& drive, std::uint8_t lun, std::uint8_t mode);
    void Close(Drive& drive);
    bool Save() const { return SaveFpState(state_, file_); }
    Bytes Reply(const Bytes& data, const flash::Command& c) const;

    F5304Config config_;
    std::optional<FrameCodec> codec_;
    std::shared_ptr<const flash::Ff03Locks> locks_;
    std::filesystem::path file_;
    FpState state_;
    unsigned maxAttempts_;
    std::uint8_t secureLun_;
    SecureLun lun_ = SecureLun::kClosed;
    bool authenticated_ = false;
    Transaction tx_;
    std::deque<std::optional<std::string>> touches_;
};

}  // namespace emulator::f5304
