// The F3 group's protected exchanges on the firmware's side. A session slot (0-3) holds
// the session's AES-256 and HMAC-SHA-256 keys, its user and domain and the write chain;
// protected writes come as (P + 1) 512-byte units, CBC-encrypted from the reversed chain
// value, the last unit's bytes 480-511 a MAC over the plain pages, units 0-479, the CDB
// (byte 1 AND 0x1F), user, domain and 18 zeros; their replies (F3 07) and protected reads
// go out CBC-encrypted from IV zero. A command refused on the way (no session, bad MAC, a
// damaged transfer) fails as a transfer and leaves op << 8 | reason as the slot's public
// error word (F3 80): reason 1 MAC, 2 damaged, 3 refused; handlers answer in the reply's
// status word, op << 8 | 4 when the pages are out of reach.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>

#include "emulator/flash/Command.h"
#include "emulator/flash/Crypto.h"

namespace emulator::flash {

struct SessionSlot {
    AesKey aesKey{};
    MacKey macKey{};
    Block16 chain{};  // in the host's record order; the write IV is these bytes reversed
    std::uint8_t user = 0;
    std::uint8_t domain = 0;
    std::uint8_t area = 0xFF;  // where the domain's sectors live: a LUN index, 0xFF hidden
};

enum SecureReason : std::uint8_t { kMacMismatch = 1, kDamaged = 2, kRefused = 3, kOutOfReach = 4 };

// A protected command, decrypted and checked.
struct SecureRequest {
    const SessionSlot& session;
    const Cdb& cdb;
    std::span<const std::uint8_t> pages;   // writes: the P plain pages
    std::span<const std::uint8_t> params;  // writes: the parameter unit's 480 bytes
    std::uint32_t pageCount = 0;           // reads: the pages to send
};

struct SecureAnswer {
    std::uint16_t status = 0;  // the reply's status word: 0 or op << 8 | reason
    Bytes pages;               // reads: pageCount × 512 bytes
    Bytes payload;             // reads: up to 446 bytes without pages, 478 with
};

using SecureRun = std::function<SecureAnswer(const SecureRequest&)>;

class SecureChannel {
public:
    static constexpr unsigned kSlots = 4;

    void Open(unsigned slot, const SessionSlot& session) { slots_.at(slot) = session; }
    void End(unsigned slot) { slots_.at(slot).reset(); }
    void EndAll();
    const SessionSlot* Slot(unsigned slot) const { return slot < kSlots && slots_[slot] ? &*slots_[slot] : nullptr; }

    // A protected write (`reason` set: refused with it, as a fault asks); its reply waits for F3 07.
    Outcome Write(const Command& command, const SecureRun& run, std::optional<std::uint8_t> reason);
    // A protected read; corruptMac spoils the reply's MAC.
    Outcome Read(const Command& command, const SecureRun& run, bool corruptMac);
    // F3 07: the reply of the slot's last protected write.
    Outcome Reply(const Command& command, bool corruptMac);
    // F3 80: the slot's public error word (LE16 at 0: the last command's; at 2: the latest non-zero).
    Outcome Status(const Command& command) const;
    // A command of the group refused before its data were looked at.
    void NoteRefusal(const Cdb& cdb, std::uint8_t reason);
    // The MAC over a body (pages and unit bytes 0-479), the CDB, the session's user and domain.
    static Mac MacOf(const SessionSlot& s, std::span<const std::uint8_t> body, const Cdb& cdb);

private:
    Outcome Refuse(const Cdb& cdb, std::uint8_t reason);
    struct ErrorWord {
        std::uint16_t current = 0, latest = 0;
    };
    void NoteError(unsigned slot, std::uint16_t word);

    std::array<std::optional<SessionSlot>, kSlots> slots_;
    std::array<std::optional<Bytes>, kSlots> replies_;  // plain reply units (480 bytes)
    std::array<ErrorWord, kSlots + 1> errors_{};        // slot 4: the drive's
};

}  // namespace emulator::flash
