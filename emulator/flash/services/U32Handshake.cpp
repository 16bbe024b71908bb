/*
 * Opens and releases sessions through handlers that share one pending record per slot. Step 1
 * creates the record, steps 2 to 4 each advance its step number, and step 5 hands the agreed
 * session to the secure channel and drops the record. Continuing guards steps 2 to 5, so they run
 * only in order and with a CRC seeded by the nonce from step 1. The host proves the shared secrets
 * in step 4 and the drive answers with its own proof in step 5.
 */
#include "emulator/flash/services/U32Handshake.h"

#include <openssl/crypto.h>

#include <algorithm>

#include "emulator/ByteOrder.h"
#include "emulator/flash/FlashFirmware.h"
#include "emulator/flash/services/ServiceOutcomes.h"

namespace emulator::flash {
namespace {

// A 512-byte unit is a 480-byte body and a 32-byte MAC; the body is 416 challenge bytes and 64
// more.
constexpr std::size_t kUnit = 512, kBody = 480, kChallenge = 416, kRsaBytes = 256;
// These codes share byte 0 of step 1's answer with the granted slot number.
constexpr std::uint8_t kTryAgain = 0xFF, kDenied = 0xFE, kHeld = 0xFD;

// Gives the IV for steps 4 and 5: a chain of bytes 0, 1 ... 15 becomes 15 ... 1, 0.
Block16 Reversed(const Block16& chain)
{
    Block16 iv;
    std::reverse_copy(chain.begin(), chain.end(), iv.begin());
    return iv;
}

// The last cipher block is what CBC carries into the next message. The input must hold at least 16
// bytes.
Block16 LastBlock(std::span<const std::uint8_t> cipher)
{
    Block16 b;
    std::copy(cipher.end() - 16, cipher.end(), b.begin());
    return b;
}

// A step refused; the slot's public error word takes the reason.
Outcome Refuse(FlashFirmware& f, const Cdb& cdb, std::uint8_t reason, Outcome refusal = InvalidField())
{
    f.Secure().NoteRefusal(cdb, reason);
    return refusal;
}

}  // namespace

void U32Handshake::Register(FlashFirmware& f, const std::shared_ptr<U32Handshake>& h)
{
    // Each handler holds its own copy of the shared pointer, which keeps the handshake object
    // alive as long as the handler.
    f.SetHandler("f300", [h](FlashFirmware& f, Drive& d, const Command& c) { return h->SlotTable(f, d, c); });
    f.SetHandler("f301", [h](FlashFirmware& f, Drive& d, const Command& c) { return h->Step1(f, d, c); });
    f.SetHandler("f302", [h](FlashFirmware& f, Drive&, const Command& c) { return h->Step2(f, c); });
    f.SetHandler("f303", [h](FlashFirmware& f, Drive&, const Command& c) { return h->Step3(f, c); });
    f.SetHandler("f304", [h](FlashFirmware& f, Drive&, const Command& c) { return h->Step4(f, c); });
    f.SetHandler("f305", [h](FlashFirmware& f, Drive& d, const Command& c) { return h->Step5(f, d, c); });
    f.SetHandler("f306", [h](FlashFirmware& f, Drive& d, const Command& c) { return h->Release(f, d, c); });
}

void U32Handshake::PoweredOn()
{
    // Half-done handshakes and release permissions both end here, so a host must start again at
    // step 1.
    pending_ = {};
    releasable_ = {};
}

Outcome U32Handshake::SlotTable(FlashFirmware& f, Drive&, const Command&) const
{
    Bytes table(kUnit, 0);
    const unsigned slots = domains_->Config().sessionSlots;
    table[0] = static_cast<std::uint8_t>(slots);
    for (unsigned i = 0; i < slots; ++i) {
        const SessionSlot* s = f.Secure().Slot(i);
        if (!s) continue;
        std::uint8_t* entry = table.data() + 16 + 4 * i;
        // An empty permission never equals a key, so only a session opened as releasable shows
        // 0x81. Entries are four bytes from offset 16, so slot 2 is at 24; slots without a session
        // stay zero.
        entry[0] = static_cast<std::uint8_t>(releasable_[i] == s->aesKey ? 0x81 : 0x01);
        entry[1] = s->user;
        entry[2] = s->domain;
    }
    return Outcome::Done(std::move(table));
}

Outcome U32Handshake::Step1(FlashFirmware& f, Drive& drive, const Command& c)
{
    const unsigned slot = c.cdb[1];
    Bytes answer(kUnit, 0);
    // The answer is moved out, so this may be called only once, as the value returned.
    const auto grant = [&](std::uint8_t code) {
        answer[0] = code;
        return Outcome::Done(std::move(answer));
    };
    if (HitBy(c, "try-again")) return grant(kTryAgain);
    if (HitBy(c, "deny-slot") || slot >= domains_->Config().sessionSlots) return grant(kDenied);
    if (f.Secure().Slot(slot)) return grant(kHeld);
    // The record is built aside and stored only after the checks below, so a denied request leaves
    // a handshake already pending in the slot as it was, while a granted one replaces it.
    Pending p;
    p.user = c.cdb[3];
    p.domain = c.cdb[4];
    p.releasable = c.cdb[5] == 1;
    const auto shape = domains_->Shape(f, drive, p.domain);
    const auto personal = shape ? domains_->PersonalDigest(p.domain, p.user) : std::nullopt;
    if (!personal || c.cdb[5] > 1) return grant(kDenied);
    p.personal = *personal;
    RandomBytes(std::span(reinterpret_cast<std::uint8_t*>(&p.nonce), sizeof p.nonce));
    p.session.user = p.user;
    p.session.domain = p.domain;
    p.session.area = shape->area;
    PutBigEndian(std::span(answer).subspan(16, 4), p.nonce);
    pending_[slot] = std::move(p);
    return grant(static_cast<std::uint8_t>(slot));
}

// Both refusals note their reason here, so callers only return InvalidField. They leave the
// pending record untouched, and the host can still send the right command afterwards.
U32Handshake::Pending* U32Handshake::Continuing(FlashFirmware& f, const Command& c, int step)
{
    const unsigned slot = c.cdb[1];
    Pending* p = slot < pending_.size() && pending_[slot] && pending_[slot]->step == step ? &*pending_[slot] : nullptr;
    if (!p) {
        Refuse(f, c.cdb, kRefused);
        return nullptr;
    }
    // Seeding with the nonce ties the command to this handshake: the same CDB bytes from an
    // earlier one give a different CRC when the nonce differs.
    if (Crc32(std::span(c.cdb).first(8), p->nonce) != LittleEndian(std::span(c.cdb).subspan(8, 4))) {
        Refuse(f, c.cdb, kDamaged);
        return nullptr;
    }
    return p;
}

// Steps 4 and 5 append these 64 bytes to 416 others, which makes the 480-byte body their MACs
// cover.
Bytes U32Handshake::Secrets(const Pending& p) const
{
    Bytes secrets(64, 0);
    // Without the key the drive holds no digest any host could match: the MACs fail.
    if (keys_->authKey) {
        const Digest key = Sha256(*keys_->authKey);
        std::copy(key.begin(), key.end(), secrets.begin());
    } else {
        RandomBytes(std::span(secrets).first(32));
    }
    std::copy(p.personal.begin(), p.personal.end(), secrets.begin() + 32);
    return secrets;
}

Outcome U32Handshake::Step2(FlashFirmware& f, const Command& c)
{
    Pending* p = Continuing(f, c, 1);
    if (!p) return InvalidField();
    const ByteView data = c.dataOut;
    const ByteView n = data.first(kRsaBytes), e = data.subspan(kRsaBytes);
    // The modulus must fill all 256 bytes, and the exponent must be odd and not 1. Little-endian
    // 65537 is 01 00 01: its low byte is odd and it has three significant bytes, so it passes. A
    // refusal leaves the step at 1.
    if (SignificantBytes(n) != kRsaBytes || (e[0] & 1) == 0 || SignificantBytes(e) < 1 ||
        (SignificantBytes(e) == 1 && e[0] == 1)) {
        return Refuse(f, c.cdb, kDamaged);
    }
    p->hostN.assign(n.begin(), n.end());
    p->hostE.assign(e.begin(), e.end());
    p->step = 2;
    return Outcome::Done();
}

Outcome U32Handshake::Step3(FlashFirmware& f, const Command& c)
{
    Pending* p = Continuing(f, c, 2);
    if (!p) return InvalidField();
    if (!keys_->labelTag) return Refuse(f, c.cdb, kRefused);
    Bytes message(96);
    RandomBytes(message);
    // Bytes 0-31 become the AES key, 32-47 the chain and 48-79 the MAC key; the last 16 are sent
    // but not kept.
    std::copy_n(message.begin(), 32, p->session.aesKey.begin());
    std::copy_n(message.begin() + 32, 16, p->session.chain.begin());
    std::copy_n(message.begin() + 48, 32, p->session.macKey.begin());
    Bytes label = *keys_->labelTag;
    // Twelve bytes: four of tag, then slot and nonce. Both sides need the same label, which binds
    // the keys to this slot and handshake.
    label.resize(12);
    PutBigEndian(std::span(label).subspan(4, 4), c.cdb[1]);
    PutBigEndian(std::span(label).subspan(8, 4), p->nonce);
    if (HitBy(c, "wrong-label")) label[0] ^= 0xFF;
    auto cipher = OaepEncrypt(p->hostN, p->hostE, message, label);
    // The message holds the session keys in the clear, so it is wiped as soon as it is encrypted,
    // before any return.
    OPENSSL_cleanse(message.data(), message.size());
    if (HitBy(c, "long-cipher") && cipher) {
        // A number whose top byte is not zero: no OAEP block decrypts from it.
        Bytes m = *RandomBelow(p->hostN);
        m.back() = std::max<std::uint8_t>(m.back(), 1);
        cipher = ModPow(m, p->hostE, p->hostN);
    }
    if (!cipher) return Refuse(f, c.cdb, kDamaged);
    Bytes answer(kUnit, 0);
    std::copy(cipher->begin(), cipher->end(), answer.begin());
    p->step = 3;
    return Outcome::Done(std::move(answer));
}

Outcome U32Handshake::Step4(FlashFirmware& f, const Command& c)
{
    Pending* p = Continuing(f, c, 3);
    if (!p) return InvalidField();
    // Decryption works on a copy because the ciphertext itself is needed later for the chain.
    Bytes plain(c.dataOut.begin(), c.dataOut.end());
    AesCbc(false, p->session.aesKey, Reversed(p->session.chain), plain);
    Bytes unit(kChallenge, 0);
    const Bytes secrets = Secrets(*p);
    unit.insert(unit.end(), secrets.begin(), secrets.end());
    const Mac mac = SecureChannel::MacOf(p->session, unit, c.cdb);
    // Three things must hold: byte 0 is odd, bytes 416-479 are zero, and the MAC matches.
    // CRYPTO_memcmp takes the same time wherever the bytes differ.
    const bool good = (plain[0] & 1) != 0 && AllZero(std::span(plain).subspan(kChallenge, kBody - kChallenge)) &&
                      CRYPTO_memcmp(mac.data(), plain.data() + kBody, mac.size()) == 0;
    if (!good) {
        // This destroys the record behind the pointer, which must not be used after it. The host
        // has to begin again at step 1.
        pending_[c.cdb[1]].reset();  // the slot is free again
        OPENSSL_cleanse(plain.data(), plain.size());
        return Refuse(f, c.cdb, kMacMismatch);
    }
    // Step 5 encrypts on from this block, so the chain must be taken from the ciphertext, not the
    // decrypted data.
    p->session.chain = LastBlock(c.dataOut);
    p->challenge.assign(plain.begin(), plain.begin() + kChallenge);
    p->step = 4;
    OPENSSL_cleanse(plain.data(), plain.size());
    return Outcome::Done();
}

Outcome U32Handshake::Step5(FlashFirmware& f, Drive&, const Command& c)
{
    Pending* p = Continuing(f, c, 4);
    if (!p) return InvalidField();
    // The host's 416 challenge bytes and the 64 secret bytes form the MAC's input; the random body
    // sent below is not covered by it.
    Bytes unit = p->challenge;
    const Bytes secrets = Secrets(*p);
    unit.insert(unit.end(), secrets.begin(), secrets.end());
    Mac mac = SecureChannel::MacOf(p->session, unit, c.cdb);
    if (HitBy(c, "corrupt-mac")) mac[0] ^= 0xFF;
    Bytes answer(kBody);
    RandomBytes(answer);
    answer.insert(answer.end(), mac.begin(), mac.end());
    AesCbc(true, p->session.aesKey, Reversed(p->session.chain), answer);
    // The chain must be updated before Open, which receives the session as it stands here.
    p->session.chain = LastBlock(answer);
    const unsigned slot = c.cdb[1];
    f.Secure().Open(slot, p->session);
    // Keeping the key instead of a flag ties the permission to this one session.
    releasable_[slot] = p->releasable ? std::optional(p->session.aesKey) : std::nullopt;
    domains_->EndLogin(slot);
    // This comes last because the session used above lives inside the pending record.
    pending_[slot].reset();
    return Outcome::Done(std::move(answer));
}

Outcome U32Handshake::Release(FlashFirmware& f, Drive&, const Command& c)
{
    const unsigned slot = c.cdb[1];
    const SessionSlot* s = f.Secure().Slot(slot);
    if (!s) return Refuse(f, c.cdb, kRefused);
    // All-zero data proves no knowledge of the key, so it counts only with the permission given at
    // step 1. Other data must decrypt to a body with a matching MAC.
    if (AllZero(c.dataOut)) {
        // Zeros release another holder's session, when it was opened to allow that.
        if (releasable_[slot] != s->aesKey) return Refuse(f, c.cdb, kRefused);
    } else {
        Bytes plain(c.dataOut.begin(), c.dataOut.end());
        // The IV is a zero block here, so decryption does not depend on the session's chain.
        AesCbc(false, s->aesKey, Block16{}, plain);
        const Mac mac = SecureChannel::MacOf(*s, std::span(plain).first(kBody), c.cdb);
        if (CRYPTO_memcmp(mac.data(), plain.data() + kBody, mac.size()) != 0) return Refuse(f, c.cdb, kMacMismatch);
    }
    // Session, login and permission end together, leaving nothing for the slot's next session to
    // inherit.
    f.Secure().End(slot);
    domains_->EndLogin(slot);
    releasable_[slot].reset();
    return Outcome::Done();
}

}  // namespace emulator::flash
