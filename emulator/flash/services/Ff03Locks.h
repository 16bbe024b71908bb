// The FF03 drive's lock states, shown in the "RD" page: byte 74 bits 0-1 for domain 0 (both
// set: open, none: locked, bit 0 alone: unlocked by the authentication key) and byte 166
// bits 0-1 for the CD-ROM (both: no key, none: locked, bit 0 alone: locked but unlocked
// until its session closes). From each power-on domain 0 is in the bank's "lockState" and a
// locked CD-ROM is locked again; the partition table marks it (bit 3 of its attributes).
//   FF 8F 00 02 p (64 bytes): proves the authentication key under the exchanged key, either
//     the key itself encrypted 256 times (AES-128-ECB) or, on firmware class 2 ("RD" byte
//     511 above 23), SHA-256(SHA-256(key) ‖ exchanged key) ‖ 32 bytes encrypted once (by
//     the drive's rules only its class's form). Domain 0 unlocks; an exchange bound in mode 2
//     also opens the CD-ROM for writing. The proven key stays the drive's frame key until
//     the relock or the power goes.
//   FF 8F 00 03 p: locks again (domain 0 and the CD-ROM's writing).
//   FF 40 00 p (128 bytes n ‖ e): locks the CD-ROM (partition p) with the key for good;
//     needs domain 0 unlocked or open. FF 41 00 p: unlocks it, after an exchange bound in
//     mode 2 to p (the key stays), until the CD-ROM's session closes or the power goes.
//   FF 8A read alone (not as an exchange's result, Ff03Exchange.h) closes the CD-ROM's
//     session: its writing ends and an unlock by FF 41 is taken back (locked again).
//   A locked CD-ROM's sectors are written (FF 42, FF 05 01) only while it is unlocked (by
//     FF 41, or by the proof alone by the drive's rules) and in the open writing session,
//     AES-128-ECB encrypted under the exchanged key; by the rules an unlocked CD-ROM only
//     while domain 0 is open or unlocked.
// Last-command status of a refusal: 1 no exchange or not allowed now, 2 a wrong proof or a
// CD-ROM already locked.
#pragma once

#include <memory>
#include <optional>

#include "emulator/flash/FlashFirmware.h"
#include "emulator/flash/services/Ff03Exchange.h"
#include "emulator/flash/services/ServicesConfig.h"

namespace emulator::flash {

class Ff03Locks {
public:
    Ff03Locks(std::shared_ptr<Ff03Exchange> exchange, std::shared_ptr<const ServiceKeys> keys,
              std::shared_ptr<ServiceStore> store, ServicesConfig config, Ff03Rules rules = {})
        : exchange_(std::move(exchange)),
          keys_(std::move(keys)),
          store_(std::move(store)),
          config_(std::move(config)),
          rules_(rules)
    {
    }

    static void Register(FlashFirmware& firmware, const std::shared_ptr<Ff03Locks>& locks);
    void PoweredOn(FlashFirmware& firmware);
    // Whether domain 0 is open or unlocked by the authentication key.
    bool Authenticated() const { return domain0_ != DomainLock::kLocked; }
    // Whether a locked CD-ROM is unlocked by FF 41, its session not yet closed.
    bool CdUnlocked() const { return cdUnlocked_; }
    // The exchanged key of the last good proof, until the relock or the power goes.
    const std::optional<Key16>& ProvenKey() const { return proven_; }
    // "RD" bytes 74 and 166 as the states are now.
    void FillRdPage(Bytes& page) const;

private:
    enum class DomainLock { kOpen, kLocked, kUnlocked };

    Outcome Session(FlashFirmware& firmware, Drive& drive, const Command& command);
    Outcome Lock(FlashFirmware& firmware, Drive& drive, const Command& command);
    Outcome Unlock(FlashFirmware& firmware, Drive& drive, const Command& command);
    // FF 8A through the exchange's handler; read alone, it closes the CD-ROM's session.
    Outcome ResultRead(FlashFirmware& firmware, Drive& drive, const Command& command, const Handler& exchange);
    // A sector write of the CD-ROM's area through the core's handler, decrypted when locked.
    Outcome CdWrite(FlashFirmware& firmware, Drive& drive, const Command& command, const Handler& core);
    bool Proven(const Bytes& block, const Key16& key) const;
    void MarkLocked(FlashFirmware& firmware, bool locked);

    std::shared_ptr<Ff03Exchange> exchange_;
    std::shared_ptr<const ServiceKeys> keys_;
    std::shared_ptr<ServiceStore> store_;
    ServicesConfig config_;
    Ff03Rules rules_;
    DomainLock domain0_ = DomainLock::kLocked;
    bool cdUnlocked_ = false;
    std::optional<Key16> cdWriting_;  // the writing session's key
    std::optional<Key16> proven_;
    Bytes cdPlain_;  // a locked write's decrypted blocks, kept from write to write
};

}  // namespace emulator::flash
