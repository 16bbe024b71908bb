/*
 * Plays the fingerprint processor: it enrols and identifies fingers, checks the device password,
 * and opens and closes the secure LUN. Handle takes every registered command, demands host
 * authentication, opens the sealed frame where there is one and passes it on. Enrolment and
 * identification run as a transaction in tx_: Transact starts it, status reads move it along and
 * feed it queued touches, and Commit finishes it. Records, password and failure count live in
 * state_ and are saved when changed; the LUN's state, the authentication, the transaction and the
 * touches are cleared at power-on.
 */
#include "emulator/f5304/FpProcessor.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <bit>

#include "emulator/ByteOrder.h"
#include "emulator/Drive.h"
#include "emulator/DriveState.h"
#include "emulator/flash/services/ServiceOutcomes.h"

namespace emulator::f5304 {
namespace {

using flash::Command;
using flash::FlashFirmware;
using flash::Outcome;
using flash::RefusedWith;

constexpr std::uint16_t kLocked = 1, kBadFrame = 2, kCannot = 4, kWrongPassword = 8, kUsedUp = 16;
constexpr std::uint8_t kEnrol = 0x80, kIdentify = 0x40, kCommandFlag = 0x02;
constexpr std::uint16_t kOpenWord = 0x020D, kChangeWord = 0x020B;
constexpr std::uint8_t kReadOnlyMode = 6;
// Offset 448 serves two kinds of frame: it holds the transaction id in Transact's, and the
// password in those of SetPassword and PasswordCommand.
constexpr std::size_t kIdAt = 448, kCommandAt = 452, kPasswordAt = 448, kNewPasswordAt = 32, kPasswordBytes = 16;
constexpr std::size_t kRecordBytes = 72, kNameBytes = 64, kLengthAt = 69, kTagAt = 70, kMaskAt = 71;
constexpr std::size_t kStatusBytes = 32;
constexpr std::uint8_t kAllSlots = 0x3F;

Outcome Refused(std::uint16_t status)
{
    return RefusedWith(flash::InvalidField(), status);
}

std::uint16_t Word(const Bytes& frame, std::size_t at)
{
    return static_cast<std::uint16_t>(frame[at] | frame[at + 1] << 8);
}

// Hashes all 16 bytes with their zero padding, so a shorter password matches only when it is
// padded the same way.
Digest FieldDigest(ByteView field)
{
    return flash::Sha256(field.first(kPasswordBytes));
}

// A record as the name list and the requests carry it.
FpRecord RecordOf(const Bytes& request)
{
    const std::size_t length = std::min<std::size_t>(request[kLengthAt], kNameBytes);
    return {Bytes(request.begin(), request.begin() + static_cast<std::ptrdiff_t>(length)), request[kTagAt], {}};
}

}  // namespace

FpProcessor::FpProcessor(F5304Config config, std::shared_ptr<const flash::Ff03Locks> locks, std::filesystem::path file,
                         FpState state, unsigned maxAttempts, std::uint8_t secureLun)
    : config_(std::move(config)),
      locks_(std::move(locks)),
      file_(std::move(file)),
      state_(std::move(state)),
      maxAttempts_(maxAttempts),
      secureLun_(secureLun)
{
    // Without taps there is no codec, and Handle refuses each command of an authenticated host as
    // a bad frame.
    if (config_.taps) codec_.emplace(*config_.taps);
}

void FpProcessor::Register(FlashFirmware& f, const std::shared_ptr<FpProcessor>& p)
{
    for (const char* row : {"ff0f02", "ff1002", "ff1102", "ff1202", "ff1302", "ff1402", "ff1502", "ff1602", "ff1702",
                            "ff1802"}) {
        f.SetHandler(row, [p](FlashFirmware& f, Drive& d, const Command& c) { return p->Handle(f, d, c); });
    }
    f.AddStateHook([p](FlashFirmware&, Drive&, nlohmann::json& state) { p->ReportState(state); });
}

nlohmann::json FpProcessor::Held() const
{
    nlohmann::json touches = nlohmann::json::array();
    // A touch that the sensor cannot read is kept as null, and Resume turns it back into an empty
    // optional.
    for (const auto& finger : touches_) touches.push_back(finger ? nlohmann::json(*finger) : nlohmann::json());
    return {{"lun", static_cast<int>(lun_)}, {"authenticated", authenticated_}, {"touches", touches}};
}

void FpProcessor::Resume(const nlohmann::json& held)
{
    lun_ = static_cast<SecureLun>(held.at("lun").get<int>());
    authenticated_ = held.at("authenticated").get<bool>();
    touches_.clear();
    for (const auto& finger : held.at("touches")) {
        touches_.push_back(finger.is_null() ? std::nullopt : std::optional(finger.get<std::string>()));
    }
}

void FpProcessor::ReportState(nlohmann::json& state) const
{
    state["areas"]["secure lun"] = {{"open", lun_ != SecureLun::kClosed}, {"rights", authenticated_ ? "user" : "none"}};
    state["passwords"]["device"] = state_.password ? Fingerprint(*state_.password) : "factory";
    state["attempts"]["device"] = state_.failed;
    state["model"]["fingerprints"] = state_.UsedSlots();
}

// state_ is left alone, so a power cycle does not give password attempts back.
void FpProcessor::PoweredOn()
{
    lun_ = SecureLun::kClosed;
    authenticated_ = false;
    tx_ = {};
    touches_.clear();
}

nlohmann::json FpProcessor::Dump() const
{
    // Indexed by the value of SecureLun, so the order must follow the enumeration.
    static const char* const kLun[] = {"closed", "open", "read-only"};
    nlohmann::json j = FpStateJson(state_);
    j["secureLun"] = kLun[static_cast<int>(lun_)];
    j["authenticated"] = authenticated_;
    j["touches"] = touches_.size();
    return j;
}

Outcome FpProcessor::Handle(FlashFirmware&, Drive& drive, const Command& c)
{
    if (!locks_->Authenticated()) return Refused(kLocked);
    if (!codec_) return Refused(kBadFrame);
    switch (c.cdb[1]) {
    // These two take no frame from the host, so they are answered before the codec opens one.
    case 0x11: return Status(c);
    case 0x13: return NameList(c);
    default: break;
    }
    const auto frame = codec_->Open(c.dataOut, c.cdb, locks_->ProvenKey());
    if (!frame) return Refused(kBadFrame);
    switch (c.cdb[1]) {
    case 0x0F: return Reset(drive, *frame);
    case 0x10: return Transact(*frame, c);
    case 0x12: return Commit(drive, *frame);
    case 0x14: return Rename(*frame);
    case 0x15: return Delete(*frame);
    case 0x16: return SetPassword(*frame);
    case 0x17: return PasswordCommand(drive, *frame);
    default: return AuthControl(drive, *frame);
    }
}

Bytes FpProcessor::Reply(const Bytes& data, const Command& c) const
{
    ReplyFault fault = ReplyFault::kNone;
    if (flash::HitBy(c, "bad-digest")) fault = ReplyFault::kDigest;
    if (flash::HitBy(c, "bad-echo")) fault = ReplyFault::kEcho;
    if (flash::HitBy(c, "swapped-echo")) fault = ReplyFault::kSwappedEcho;
    return codec_->Seal(data, c.cdb, locks_->ProvenKey(), fault);
}

// One step of the running command, as a status read shows it.
void FpProcessor::Step()
{
    // With 3 samples and three touches waiting, successive status reads show wanting, sampled,
    // wanting, sampled, wanting, complete and commit wanted, so Commit works after the seventh.
    // With no touch queued the phase stays at wanting.
    switch (tx_.phase) {
    case Phase::kSampled:
    case Phase::kWant: tx_.phase = Phase::kWanting; break;
    case Phase::kWanting:
        if (!touches_.empty()) {
            const auto touch = touches_.front();
            touches_.pop_front();
            Sample(touch);
        }
        break;
    case Phase::kComplete: tx_.phase = Phase::kCommitWanted; break;
    default: break;
    }
}

void FpProcessor::Sample(const std::optional<std::string>& finger)
{
    // One touch decides an identification: an unreadable one skips the loop and, like an unknown
    // finger, ends in failure. The first slot that holds the finger wins.
    if (tx_.command == kIdentify) {
        for (std::size_t i = 0; finger && i < kRecords; ++i) {
            if (state_.records[i] && state_.records[i]->finger == *finger) {
                tx_.matched = static_cast<int>(i);
                tx_.phase = Phase::kComplete;
                return;
            }
        }
        tx_.phase = Phase::kFailed;
        return;
    }
    // An enrolment takes only readable touches of the finger it began with.
    if (!finger || (tx_.taken > 0 && *finger != tx_.finger)) return;
    tx_.finger = *finger;
    ++tx_.taken;
    tx_.phase = tx_.taken == config_.samples ? Phase::kComplete : Phase::kSampled;
}

Outcome FpProcessor::Status(const Command& c)
{
    // The step comes first, so the answer shows the phase after it; the host's polling is what
    // drives the transaction.
    Step();
    // Indexed by the value of Phase, so an entry must move with its enumerator.
    static constexpr std::uint8_t kEvents[] = {0, 0, 1, 2, 2, 16, 8, 4};
    Bytes s(kStatusBytes, 0);
    s[0] = flash::HitBy(c, "fp-never-ready") ? 0 : 1;
    if (tx_.command == kEnrol) {
        s[2] = static_cast<std::uint8_t>(config_.samples);
        s[3] = static_cast<std::uint8_t>(tx_.taken);
    }
    s[6] = flash::HitBy(c, "foreign-command") ? static_cast<std::uint8_t>(tx_.command ^ 0x20) : tx_.command;
    s[7] = kEvents[static_cast<int>(tx_.phase)];
    PutLittleEndian(std::span(s).subspan(8, 4), flash::HitBy(c, "foreign-id") ? tx_.id + 1 : tx_.id);
    s[12] = authenticated_ ? 1 : 0;
    s[16] = state_.UsedSlots();
    // The limit is in the high four bits and the failures in the low four, each at most 15: a
    // limit of 5 with 2 failures gives 0x52.
    s[17] = static_cast<std::uint8_t>(std::min(maxAttempts_, 15u) << 4 | std::min(state_.failed, 15u));
    s[20] = static_cast<std::uint8_t>(tx_.matched + 1);
    s[22] = static_cast<std::uint8_t>(lun_);
    return Outcome::Done(Reply(s, c));
}

Outcome FpProcessor::NameList(const Command& c)
{
    Bytes list(kRecords * kRecordBytes, 0);
    for (std::size_t i = 0; i < kRecords; ++i) {
        const auto& r = state_.records[i];
        if (!r) continue;
        const auto at = list.begin() + static_cast<std::ptrdiff_t>(i * kRecordBytes);
        std::copy(r->name.begin(), r->name.end(), at);
        at[kLengthAt] = static_cast<std::uint8_t>(r->name.size());
        at[kTagAt] = r->tag;
        // The bit that Rename and Delete take for this slot, 0x08 for index 3; an empty slot keeps
        // a mask of 0.
        at[kMaskAt] = static_cast<std::uint8_t>(1u << i);
    }
    return Outcome::Done(Reply(list, c));
}

Outcome FpProcessor::Transact(const Bytes& frame, const Command& c)
{
    const auto id = static_cast<std::uint32_t>(LittleEndian(ByteView(frame).subspan(kIdAt, 4)));
    // The flag bit is split off first: 0x82 starts an enrolment, 0x42 an identification, and 0x80
    // without the flag is refused below.
    const std::uint8_t command = frame[kCommandAt] & static_cast<std::uint8_t>(~kCommandFlag);
    const bool running = tx_.phase != Phase::kIdle && tx_.phase != Phase::kStopped && tx_.phase != Phase::kFailed;
    // Command 0 settles or stops. For the current id, the first one stops a running transaction
    // and the next returns it to idle; another id drops the old transaction, running or not.
    if (command == 0) {
        if (id != tx_.id) {
            tx_ = {};  // a new transaction id settles what was left
            tx_.id = id;
        } else if (running) {
            tx_.phase = Phase::kStopped;
        } else if (tx_.phase != Phase::kIdle) {
            tx_.phase = Phase::kIdle;
            tx_.command = 0;
        }
        return Outcome::Done();
    }
    if ((frame[kCommandAt] & kCommandFlag) == 0 || (command != kEnrol && command != kIdentify)) return Refused(kCannot);
    tx_ = {};
    tx_.id = id;
    tx_.command = command;
    tx_.request.assign(frame.begin(), frame.begin() + kFrameData);
    tx_.digest = flash::Sha256(frame);
    // With no slot free the command is still accepted; the failure shows in the next status read.
    const bool full = command == kEnrol && state_.UsedSlots() == kAllSlots;
    tx_.phase = full || flash::HitBy(c, "event-4") ? Phase::kFailed : Phase::kWant;
    return Outcome::Done();
}

Outcome FpProcessor::Commit(Drive& drive, const Bytes& frame)
{
    if (tx_.phase != Phase::kCommitWanted) return Refused(kCannot);
    const bool holds = CRYPTO_memcmp(frame.data(), tx_.digest.data(), tx_.digest.size()) == 0;
    // The copy serves the rest of the method, since the transaction ends here even when the digest
    // is wrong; the host must then start again with Transact.
    const Transaction done = tx_;
    tx_.phase = Phase::kIdle;
    tx_.command = 0;
    if (!holds) return Refused(kBadFrame);
    if (done.command == kEnrol) {
        const auto free = std::find(state_.records.begin(), state_.records.end(), std::nullopt);
        if (free == state_.records.end()) return Refused(kCannot);
        FpRecord record = RecordOf(done.request);
        record.finger = done.finger;
        *free = std::move(record);
        if (!Save()) return flash::MediumError();
        return Outcome::Done();
    }
    tx_.matched = done.matched;
    authenticated_ = true;
    // The request kept by Transact has the word at bytes 1-2, the LUN at 3 and the mode at 6.
    // Without the open word a match only authenticates.
    if (Word(done.request, 1) == kOpenWord && !Open(drive, done.request[3], done.request[6])) return Refused(kCannot);
    return Outcome::Done();
}

Outcome FpProcessor::AuthControl(Drive& drive, const Bytes& frame)
{
    if (frame[0] > 4) return Refused(kCannot);
    authenticated_ = false;
    // 0 ends the authentication only; 1 to 4 close the secure LUN as well.
    if (frame[0] != 0) Close(drive);
    return Outcome::Done();
}

Outcome FpProcessor::SetPassword(const Bytes& frame)
{
    if (frame[0] > 3) return Refused(kCannot);
    state_.password = FieldDigest(ByteView(frame).subspan(kPasswordAt));
    state_.failed = 0;
    return Save() ? Outcome::Done() : flash::MediumError();
}

Outcome FpProcessor::PasswordCommand(Drive& drive, const Bytes& frame)
{
    const std::uint16_t word = Word(frame, 1);
    if (word != 0 && word != kOpenWord && word != kChangeWord) return Refused(kCannot);
    if (!state_.password && !config_.factoryPassword) return Refused(kCannot);
    // Tested before the comparison, so at the limit the right password is refused too. SetPassword
    // sets the count back to 0.
    if (state_.failed >= maxAttempts_) return Refused(kUsedUp);
    const Digest given = FieldDigest(ByteView(frame).subspan(kPasswordAt));
    const Digest held = state_.password.value_or(FieldDigest(*config_.factoryPassword));
    if (CRYPTO_memcmp(given.data(), held.data(), given.size()) != 0) {
        ++state_.failed;
        if (!Save()) return flash::MediumError();
        return Refused(kWrongPassword);
    }
    state_.failed = 0;
    // The old password is at 448 and the new one at 32 of the same frame; one save covers the new
    // password and the zeroed count.
    if (word == kChangeWord) state_.password = FieldDigest(ByteView(frame).subspan(kNewPasswordAt));
    if (!Save()) return flash::MediumError();
    if (word == kOpenWord && !Open(drive, frame[3], frame[6])) return Refused(kCannot);
    return Outcome::Done();
}

Outcome FpProcessor::Delete(const Bytes& frame)
{
    const std::uint8_t mask = frame[kMaskAt];
    // Several slots can go at once: 0x05 empties indexes 0 and 2. A slot that is empty already is
    // no error, but a bit outside 0x3F is.
    if (mask == 0 || (mask & ~kAllSlots) != 0) return Refused(kCannot);
    for (std::size_t i = 0; i < kRecords; ++i) {
        if (mask & 1u << i) state_.records[i].reset();
    }
    return Save() ? Outcome::Done() : flash::MediumError();
}

Outcome FpProcessor::Rename(const Bytes& frame)
{
    const std::uint8_t mask = frame[kMaskAt];
    const auto slot = static_cast<std::size_t>(std::countr_zero(mask));
    // Exactly one bit may be set, and its slot must be in use: 0x04 means index 2, while 0x06 is
    // refused.
    if (std::popcount(mask) != 1 || slot >= kRecords || !state_.records[slot]) return Refused(kCannot);
    const FpRecord renamed = RecordOf(frame);
    // Copied field by field, because RecordOf leaves the finger empty and the enrolled one must
    // stay.
    state_.records[slot]->name = renamed.name;
    state_.records[slot]->tag = renamed.tag;
    return Save() ? Outcome::Done() : flash::MediumError();
}

Outcome FpProcessor::Reset(Drive& drive, const Bytes& frame)
{
    const std::uint32_t size = LittleEndian(ByteView(frame).first(4));
    if (frame[4] != secureLun_ || frame[5] != 0x84 || frame[7] != 0x80) return Refused(kCannot);
    LunStore& lun = drive.Lun(secureLun_);
    // The host states the size in 512-byte sectors: 1000 sectors of 4096 bytes must be given as
    // 8000.
    if (size != lun.Sectors() * lun.SectorSize() / 512) return Refused(kCannot);
    Close(drive);
    authenticated_ = false;
    tx_ = {};
    // Drops the records, the set password and the failure count together.
    state_ = {};
    if (!lun.Resize(lun.Sectors(), true) || !Save()) return flash::MediumError();
    return Outcome::Done();
}

bool FpProcessor::Open(Drive& drive, std::uint8_t lun, std::uint8_t mode)
{
    if (lun != secureLun_) return false;
    // Only mode 6 opens read-only; other values open for writing.
    lun_ = mode == kReadOnlyMode ? SecureLun::kReadOnly : SecureLun::kOpen;
    drive.NoticeMediaChange(secureLun_);
    return true;
}

void FpProcessor::Close(Drive& drive)
{
    if (lun_ == SecureLun::kClosed) return;
    lun_ = SecureLun::kClosed;
    drive.NoticeMediaChange(secureLun_);
}

}  // namespace emulator::f5304
