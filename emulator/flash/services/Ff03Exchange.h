// The FF03 drive's side of the RSA-512 key exchange (numbers 64 bytes, little-endian), in
// order: FF 80 begins (any time: a new exchange); FF 81 gives the controller's N ‖ E; FF 82
// takes the host's n ‖ e, a key of the host table (any key, by the drive's rules) or the key
// the CD-ROM is locked with;
// FF 83 takes R1 (below N); FF 84 gives Y = R1^D mod N; FF 85 gives a challenge Z below n;
// FF 86 takes Z^d mod n; FF 87 takes R2^E mod N; FF 88 gives U^e mod n for a random U; the
// key is the first 16 bytes of R2 XOR U. FF 8B (domain at 3, mode at 4) binds it: mode 2 to
// the CD-ROM's key, 3 and 4 to a table key; FF 8A gives the bound mode in byte 0 (0 when
// none), the exchange's result when it is the first read once the key is agreed (any other
// read is read alone: it closes the CD-ROM's session, Ff03Locks.h); FF 89 ends the exchange.
// A step out of order is refused (05/2C/00), a refused step leaves the last-command status:
// 1 out of order, 2 a wrong proof, 4 no CD-ROM key to bind, 8 a host key the drive does not
// take or that does not fit the mode.
// Faults: "zero-modulus" (FF 81 gives N = 0), "unit-exponent" (FF 81 gives E = 1),
// "bad-proof" (FF 84's Y is spoilt), "wrong-mode" (FF 8A gives another mode).
#pragma once

#include <memory>
#include <optional>

#include "emulator/flash/services/ServiceKeys.h"
#include "emulator/flash/services/ServicesConfig.h"
#include "emulator/flash/services/ServicesState.h"

namespace emulator::flash {

class FlashFirmware;

class Ff03Exchange {
public:
    Ff03Exchange(std::shared_ptr<const ServiceKeys> keys, std::shared_ptr<ServiceStore> store, Ff03Rules rules = {})
        : keys_(std::move(keys)), store_(std::move(store)), rules_(rules)
    {
    }

    static void Register(FlashFirmware& firmware, const std::shared_ptr<Ff03Exchange>& exchange);
    void End() { state_ = {}; }

    // The agreed key when the exchange got that far and is bound to the mode and domain.
    std::optional<Key16> KeyFor(std::uint8_t mode, std::uint8_t domain) const;
    // The agreed key of a finished exchange, bound or not.
    std::optional<Key16> Key() const;
    // Whether the next FF 8A is the exchange's result read: its key is agreed, its result unread.
    bool ResultDue() const { return state_.step >= kDone && !state_.resultRead; }

private:
    enum Step { kIdle, kBegun, kKeyGiven, kHostKey, kChallenge, kProven, kAsked, kAnswered, kShared, kDone, kBound };
    struct State {
        Step step = kIdle;
        bool tableKey = false, cdKey = false;  // what the host's key is
        bool resultRead = false;               // FF 8A read once the key was agreed
        Bytes hostN, hostE, r1, z, r2;
        Key16 key{};
        std::uint8_t mode = 0, domain = 0;
    };

    Outcome Handle(const Command& command);
    // The answer of a step that needs the exchange at `from`.
    Outcome Advance(const Command& command, Step from);
    bool IsTableKey(ByteView n, ByteView e) const;

    std::shared_ptr<const ServiceKeys> keys_;
    std::shared_ptr<ServiceStore> store_;
    Ff03Rules rules_;
    State state_;
};

}  // namespace emulator::flash
