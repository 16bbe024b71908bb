// The U32 drive's session slots (F3 00 00 reads the table) and the five-step handshake that
// opens one, with its release (F3 slot 06).
//   1 (in): the slot, or 0xFD (it holds an open session), 0xFE (a slot past the table, an
//     account or domain the drive lacks); bytes 16-19 the nonce, big-endian.
//   2 (out): the host's RSA-2048 key, n at 0-255 and e from 256 (little-endian).
//   3 (in): RSA-OAEP (SHA-256, MGF1-SHA-256, the label tag ‖ BE32 slot ‖ BE32 nonce) of the
//     96 bytes AES key ‖ chain ‖ MAC key ‖ a second value, little-endian at 0-255.
//   4 (out): R ‖ 64 zeros ‖ MAC4, AES-256-CBC from the reversed chain; MAC4 over 416 zeros,
//     SHA-256 of the authentication key and of the account's personal password. A wrong
//     MAC4 is refused and frees the slot.
//   5 (in): 480 bytes ‖ MAC5 (over R and both digests), encrypted on from step 4's chain:
//     the session is open.
// Steps 2-5 carry CRC-32 of CDB bytes 0-7 seeded with the nonce, little-endian at 8-11.
// Faults: "try-again" and "deny-slot" make step 1 answer 0xFF and 0xFE; "wrong-label" on
// step 3 encrypts under another label, "long-cipher" sends a number whose decryption has a
// non-zero top byte; "corrupt-mac" on step 5 spoils MAC5.
#pragma once

#include <array>
#include <memory>
#include <optional>

#include "emulator/flash/services/ServiceKeys.h"
#include "emulator/flash/services/U32Domains.h"

namespace emulator::flash {

class U32Handshake {
public:
    U32Handshake(std::shared_ptr<U32Domains> domains, std::shared_ptr<const ServiceKeys> keys)
        : domains_(std::move(domains)), keys_(std::move(keys))
    {
    }

    static void Register(FlashFirmware& firmware, const std::shared_ptr<U32Handshake>& handshake);
    void PoweredOn();

private:
    // A handshake under way in a slot.
    struct Pending {
        int step = 1;  // the last step done
        std::uint8_t user = 0, domain = 0;
        bool releasable = false;
        std::uint32_t nonce = 0;
        Bytes hostN, hostE;
        SessionSlot session;  // keys and chain as agreed so far
        Digest personal{};
        Bytes challenge;  // R of step 4
    };

    Outcome SlotTable(FlashFirmware& firmware, Drive& drive, const Command& command) const;
    Outcome Step1(FlashFirmware& firmware, Drive& drive, const Command& command);
    Outcome Step2(FlashFirmware& firmware, const Command& command);
    Outcome Step3(FlashFirmware& firmware, const Command& command);
    Outcome Step4(FlashFirmware& firmware, const Command& command);
    Outcome Step5(FlashFirmware& firmware, Drive& drive, const Command& command);
    Outcome Release(FlashFirmware& firmware, Drive& drive, const Command& command);
    // The slot's handshake when the command continues it (after `step`, its CRC right).
    Pending* Continuing(FlashFirmware& firmware, const Command& command, int step);
    Bytes Secrets(const Pending& p) const;  // SHA-256 of the key, then of the personal password

    std::shared_ptr<U32Domains> domains_;
    std::shared_ptr<const ServiceKeys> keys_;
    std::array<std::optional<Pending>, SecureChannel::kSlots> pending_;
    std::array<std::optional<AesKey>, SecureChannel::kSlots> releasable_;  // of the open session
};

}  // namespace emulator::flash
