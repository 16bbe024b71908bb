#include "emulator/flash/services/Ff03Exchange.h"

#include <openssl/crypto.h>

#include <algorithm>

#include "emulator/flash/FlashFirmware.h"
#include "emulator/flash/services/ServiceOutcomes.h"

namespace emulator::flash {
namespace {

constexpr std::size_t kNumber = 64;
constexpr std::uint16_t kOutOfOrder = 1, kWrongProof = 2, kNoCdKey = 4, kWrongKey = 8;

Outcome Refused(std::uint16_t status)
{
    return RefusedWith(status == kOutOfOrder ? OutOfSequence() : InvalidField(), status);
}

bool Same(ByteView a, ByteView b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}

}  // namespace

void Ff03Exchange::Register(FlashFirmware& f, const std::shared_ptr<Ff03Exchange>& x)
{
    for (const char* row : {"ff8000", "ff8100", "ff8200", "ff8300", "ff8400", "ff8500", "ff8600", "ff8700", "ff8800",
                            "ff8900", "ff8a00", "ff8b00"}) {
        f.SetHandler(row, [x](FlashFirmware&, Drive&, const Command& c) { return x->Handle(c); });
    }
}

std::optional<Key16> Ff03Exchange::KeyFor(std::uint8_t mode, std::uint8_t domain) const
{
    if (state_.step != kBound || state_.mode != mode || state_.domain != domain) return std::nullopt;
    return state_.key;
}

std::optional<Key16> Ff03Exchange::Key() const
{
    if (state_.step < kDone) return std::nullopt;
    return state_.key;
}

bool Ff03Exchange::IsTableKey(ByteView n, ByteView e) const
{
    return std::any_of(keys_->tableKeys.begin(), keys_->tableKeys.end(),
                       [&](const RsaKey& k) { return Same(k.n, n) && Same(k.e, e); });
}

Outcome Ff03Exchange::Handle(const Command& c)
{
    switch (c.cdb[1]) {
    case 0x80:
        if (!keys_->controllerKey) return Refused(kOutOfOrder);
        state_ = {};
        state_.step = kBegun;
        return Outcome::Done();
    case 0x89: End(); return Outcome::Done();
    case 0x8A: {
        Bytes result(8, 0);
        if (state_.step == kBound) result[0] = state_.mode;
        state_.resultRead = state_.resultRead || state_.step >= kDone;
        if (HitBy(c, "wrong-mode")) result[0] ^= 0x01;
        return Outcome::Done(std::move(result));
    }
    default: break;
    }
    static const std::pair<std::uint8_t, Step> kAfter[] = {{0x81, kBegun},     {0x82, kKeyGiven}, {0x83, kHostKey},
                                                           {0x84, kChallenge}, {0x85, kProven},   {0x86, kAsked},
                                                           {0x87, kAnswered},  {0x88, kShared},   {0x8B, kDone}};
    for (const auto& [sub, from] : kAfter) {
        if (sub != c.cdb[1]) continue;
        if (state_.step != from) {
            End();
            return Refused(kOutOfOrder);
        }
        Outcome o = Advance(c, from);
        if (o.Ok()) {
            state_.step = static_cast<Step>(from + 1);
        } else {
            End();  // a refused step ends the exchange; the host begins again
        }
        return o;
    }
    return UnknownCommand();
}

Outcome Ff03Exchange::Advance(const Command& c, Step from)
{
    const RsaKey& own = *keys_->controllerKey;
    State& s = state_;
    const ByteView data = c.dataOut;
    switch (from) {
    case kBegun: {
        Bytes block(2 * kNumber, 0);
        if (!HitBy(c, "zero-modulus")) std::copy(own.n.begin(), own.n.end(), block.begin());
        if (HitBy(c, "unit-exponent")) {
            block[kNumber] = 1;
        } else {
            std::copy(own.e.begin(), own.e.end(), block.begin() + kNumber);
        }
        return Outcome::Done(std::move(block));
    }
    case kKeyGiven: {
        const ByteView n = data.first(kNumber), e = data.subspan(kNumber);
        const auto& lock = store_->state.cdLock;
        s.cdKey = lock && Same(lock->n, n) && Same(lock->e, e);
        s.tableKey = SignificantBytes(n) > 0 && SignificantBytes(e) > 0 && (rules_.anyHostKey || IsTableKey(n, e));
        if (!s.cdKey && !s.tableKey) return Refused(kWrongKey);
        s.hostN.assign(n.begin(), n.end());
        s.hostE.assign(e.begin(), e.end());
        return Outcome::Done();
    }
    case kHostKey:
        if (!LessThan(data, own.n)) return Refused(kWrongProof);
        s.r1.assign(data.begin(), data.end());
        return Outcome::Done();
    case kChallenge: {
        Bytes y = *ModPow(s.r1, own.d, own.n);
        if (HitBy(c, "bad-proof")) y[0] ^= 0x01;
        return Outcome::Done(std::move(y));
    }
    case kProven:
        s.z = *RandomBelow(s.hostN);
        return Outcome::Done(s.z);
    case kAsked: {
        const auto back = LessThan(data, s.hostN) ? ModPow(data, s.hostE, s.hostN) : std::nullopt;
        if (!back || !Same(*back, s.z)) return Refused(kWrongProof);
        return Outcome::Done();
    }
    case kAnswered:
        s.r2 = *ModPow(data, own.d, own.n);
        return Outcome::Done();
    case kShared: {
        Bytes u = *RandomBelow(s.hostN);
        Bytes v = *ModPow(u, s.hostE, s.hostN);
        for (std::size_t i = 0; i < s.key.size(); ++i) s.key[i] = static_cast<std::uint8_t>(s.r2[i] ^ u[i]);
        OPENSSL_cleanse(u.data(), u.size());
        return Outcome::Done(std::move(v));
    }
    case kDone: {
        const std::uint8_t domain = c.cdb[3], mode = c.cdb[4];
        if (mode == 2) {
            if (!store_->state.cdLock) return Refused(kNoCdKey);
            if (!s.cdKey) return Refused(kWrongKey);
        } else if (mode == 3 || mode == 4) {
            if (!s.tableKey) return Refused(kWrongKey);
        } else {
            return Refused(kOutOfOrder);
        }
        s.mode = mode;
        s.domain = domain;
        return Outcome::Done();
    }
    default: return UnknownCommand();
    }
}

}  // namespace emulator::flash
