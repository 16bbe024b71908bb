/*
 * Carries commands through encrypted sessions, with the slot number in CDB byte 1. Write decrypts
 * and checks a message, runs it and keeps a plain reply, which Reply later gives a MAC and
 * encrypts; Read runs the command and returns its answer in one step. Their refusals and the
 * answers' status words go into errors_, which Status reports without needing a session. A Write
 * whose MAC is right moves the slot's chain, from which the next Write's IV is made.
 */
#include "emulator/flash/SecureChannel.h"

#include <openssl/crypto.h>

#include <algorithm>

#include "emulator/ByteOrder.h"

namespace emulator::flash {
namespace {

constexpr std::size_t kUnit = 512;
constexpr std::size_t kBody = 480;      // a unit's bytes before its MAC
constexpr std::size_t kStatusAt = 478;  // the status word in a reply unit

Block16 Reversed(const Block16& chain)
{
    Block16 iv;
    std::reverse_copy(chain.begin(), chain.end(), iv.begin());
    return iv;
}

// Wipes a plain-text copy when it goes.
struct Wiped {
    Bytes bytes;
    ~Wiped() { OPENSSL_cleanse(bytes.data(), bytes.size()); }
};

}  // namespace

void SecureChannel::EndAll()
{
    slots_ = {};
    replies_ = {};
    errors_ = {};
}

Mac SecureChannel::MacOf(const SessionSlot& s, std::span<const std::uint8_t> body, const Cdb& cdb)
{
    Wiped message{{body.begin(), body.end()}};
    Cdb sent = cdb;
    // The top three bits of byte 1 stay out of the MAC, which also covers user, domain and 18 zero
    // bytes after the CDB.
    sent[1] &= 0x1F;
    message.bytes.insert(message.bytes.end(), sent.begin(), sent.end());
    message.bytes.push_back(s.user);
    message.bytes.push_back(s.domain);
    message.bytes.resize(message.bytes.size() + 18, 0);
    return HmacSha256(s.macKey, message.bytes);
}

void SecureChannel::NoteError(unsigned slot, std::uint16_t word)
{
    for (const unsigned i : {slot, kSlots}) {
        // Entry kSlots collects the errors of all slots and is updated as well; a slot number
        // beyond it reaches only that entry.
        if (i > kSlots) continue;
        errors_[i].current = word;
        // A later success clears current but leaves latest.
        if (word != 0) errors_[i].latest = word;
    }
}

void SecureChannel::NoteRefusal(const Cdb& cdb, std::uint8_t reason)
{
    // CDB byte 2 goes high and the reason low: 0x21 and 0x05 give 0x2105.
    NoteError(cdb[1], static_cast<std::uint16_t>(cdb[2] << 8 | reason));
}

Outcome SecureChannel::Refuse(const Cdb& cdb, std::uint8_t reason)
{
    NoteRefusal(cdb, reason);
    return InvalidField();
}

Outcome SecureChannel::Write(const Command& command, const SecureRun& run, std::optional<std::uint8_t> reason)
{
    const Cdb& cdb = command.cdb;
    const SessionSlot* slot = Slot(cdb[1]);
    if (slot == nullptr) return Refuse(cdb, kRefused);
    if (reason) return Refuse(cdb, *reason);
    const SessionSlot session = *slot;
    Wiped plain{{command.dataOut.begin(), command.dataOut.end()}};
    if (plain.bytes.size() < kUnit || plain.bytes.size() % kUnit != 0) return Refuse(cdb, kDamaged);
    // 1536 bytes are two pages and a last unit, with 480 payload bytes at 1024 and the MAC at
    // 1504.
    const std::size_t pages = plain.bytes.size() / kUnit - 1;
    Block16 last;
    std::copy(command.dataOut.end() - 16, command.dataOut.end(), last.begin());
    if (!AesCbc(false, session.aesKey, Reversed(session.chain), plain.bytes)) return Refuse(cdb, kDamaged);
    const std::span<const std::uint8_t> body = std::span(plain.bytes).first(pages * kUnit + kBody);
    const Mac mac = MacOf(session, body, cdb);
    if (CRYPTO_memcmp(mac.data(), plain.bytes.data() + body.size(), mac.size()) != 0) return Refuse(cdb, kMacMismatch);
    // Moved only after the MAC check, so a refused message leaves the next IV unchanged; session
    // still holds the old chain.
    slots_[cdb[1]]->chain = last;
    const SecureAnswer answer =
        run({session, cdb, body.first(pages * kUnit), body.subspan(pages * kUnit, kBody), 0});
    Bytes reply(kBody, 0);
    PutLittleEndian(std::span(reply).subspan(kStatusAt, 2), answer.status);
    replies_[cdb[1]] = std::move(reply);
    NoteError(cdb[1], answer.status);
    return Outcome::Done();
}

Outcome SecureChannel::Read(const Command& command, const SecureRun& run, bool corruptMac)
{
    const Cdb& cdb = command.cdb;
    const SessionSlot* slot = Slot(cdb[1]);
    if (slot == nullptr) return Refuse(cdb, kRefused);
    // A copy, so the answer is sealed with the keys it was asked under even if run changes the
    // slot.
    const SessionSlot session = *slot;
    // 2048 bytes hold a filler unit, two pages and the reply unit at 1536; 512 hold a reply unit
    // alone.
    const std::size_t pages = command.length > kUnit ? command.length / kUnit - 2 : 0;
    const SecureAnswer answer = run({session, cdb, {}, {}, static_cast<std::uint32_t>(pages)});
    Bytes out(command.length, 0);
    const std::size_t unitAt = pages == 0 ? 0 : (pages + 1) * kUnit;
    // The leading unit (and a lone reply unit's first 32 bytes) are filler nobody returns.
    RandomBytes(std::span(out).first(pages == 0 ? 32 : kUnit));
    if (pages > 0) std::copy_n(answer.pages.begin(), std::min(answer.pages.size(), pages * kUnit), out.begin() + kUnit);
    const std::size_t payloadAt = unitAt + (pages == 0 ? 32 : 0);
    // The payload is cut before the status word: at most 478 bytes after pages, 446 in a lone
    // unit.
    std::copy_n(answer.payload.begin(), std::min(answer.payload.size(), unitAt + kStatusAt - payloadAt),
                out.begin() + static_cast<std::ptrdiff_t>(payloadAt));
    PutLittleEndian(std::span(out).subspan(unitAt + kStatusAt, 2), answer.status);
    Mac mac = MacOf(session, std::span(out).first(unitAt + kBody), cdb);
    if (corruptMac) mac[0] ^= 0xFF;
    std::copy(mac.begin(), mac.end(), out.begin() + static_cast<std::ptrdiff_t>(unitAt + kBody));
    // The IV is zero here, not the slot's chain, so the random leading bytes are what varies the
    // ciphertext of equal answers.
    AesCbc(true, session.aesKey, Block16{}, out);
    NoteError(cdb[1], answer.status);
    return Outcome::Done(std::move(out));
}

Outcome SecureChannel::Reply(const Command& command, bool corruptMac)
{
    const Cdb& cdb = command.cdb;
    const SessionSlot* slot = Slot(cdb[1]);
    // The stored reply isn't used up, so it can be fetched more than once.
    if (slot == nullptr || !replies_[cdb[1]]) return Refuse(cdb, kRefused);
    Bytes unit = *replies_[cdb[1]];
    Mac mac = MacOf(*slot, unit, cdb);
    if (corruptMac) mac[0] ^= 0xFF;
    unit.insert(unit.end(), mac.begin(), mac.end());
    AesCbc(true, slot->aesKey, Block16{}, unit);
    return Outcome::Done(std::move(unit));
}

Outcome SecureChannel::Status(const Command& command) const
{
    const unsigned slot = command.cdb[1];
    // kSlots itself is allowed, for the entry common to all slots.
    if (slot > kSlots) return InvalidField();
    Bytes block(kUnit, 0);
    PutLittleEndian(std::span(block).first(2), errors_[slot].current);
    PutLittleEndian(std::span(block).subspan(2, 2), errors_[slot].latest);
    return Outcome::Done(std::move(block));
}

}  // namespace emulator::flash
