// The U32 secure session: the five-step handshake, the slot release and the public
// error words of a slot.
#include <algorithm>
#include <cstring>

#include "sdk/commands/CCRC32.h"
#include "sdk/commands/CommandBlock.h"
#include "sdk/crypto/CAES.h"
#include "sdk/crypto/CSHA2.h"
#include "sdk/crypto/HandshakeKeyTable.h"
#include "sdk/services/CUDVDevice_U32.h"
#include "sdk/services/LittleEndianNumber.h"
#include "sdk/services/PrivateRandom.h"
#include "sdk/services/ServiceSettings.h"

namespace {

using Unit = sdkcmd::WipedBlock<512>;
using Key = sdkcmd::WipedBlock<32>;

constexpr std::size_t kUnitSize = 512;
constexpr std::size_t kChallengeSize = 416;
constexpr std::size_t kModulusSize = 256;
constexpr std::size_t kEncodedSize = 255;  // the OAEP block without its leading zero byte
constexpr std::size_t kDbSize = kEncodedSize - 32;

// The session's work: the host key, the record being built and the step-4 challenge.
struct Handshake {
    sdkcmd::WipedBlock<kModulusSize> n, e, d;
    sdkcmd::WipedBlock<128> record;
    sdkcmd::WipedBlock<kChallengeSize> challenge;
    std::uint32_t nonce = 0;
    std::uint8_t slot = 0;
};

// F3 <slot> <op>, bytes 3-7 zero, the CRC-32 of bytes 0-7 from the nonce LE in 8-11.
sdkcmd::CommandBlock StepBlock(std::uint8_t slot, std::uint8_t op, std::uint32_t nonce)
{
    sdkcmd::CommandBlock cdb{0xF3, slot, op};
    cdb.PutLE32(8, CCRC32().Compute(cdb.data(), 8, nonce));
    return cdb;
}

// The chaining value of record bytes 32-47 as an IV: its bytes in reverse order.
void ChainIv(const std::uint8_t* record, std::uint8_t iv[16])
{
    for (int i = 0; i < 16; ++i) iv[i] = record[47 - i];
}

void Sha256(const std::uint8_t* data, std::size_t length, std::uint8_t* out)
{
    CSHA2().Hash(data, static_cast<int>(length), out, 0);
}

// OAEP (SHA-256, MGF1-SHA-256) of the 255-byte encoded block against the label: the
// 96-byte message into message, or false.
bool DecodeOaep(const std::uint8_t* encoded, const std::uint8_t label[12], std::uint8_t message[96])
{
    sdkcmd::WipedBlock<kDbSize + 4> maskedDb;  // the masked DB, then room for a counter
    std::memcpy(maskedDb.data(), encoded + 32, kDbSize);
    sdkcmd::WipedBlock<36> seed;
    std::uint8_t mask[32];
    Sha256(maskedDb.data(), kDbSize + 4, mask);
    for (int i = 0; i < 32; ++i) seed[i] = static_cast<std::uint8_t>(encoded[i] ^ mask[i]);
    sdkcmd::WipedBlock<kDbSize> db;
    for (std::uint32_t counter = 0, at = 0; at < kDbSize; ++counter, at += 32) {
        seed.PutBE32(32, counter);
        Sha256(seed.data(), 36, mask);
        for (std::size_t i = 0; i < 32 && at + i < kDbSize; ++i) {
            db[at + i] = static_cast<std::uint8_t>(maskedDb[at + i] ^ mask[i]);
        }
    }
    std::uint8_t expected[127] = {};
    Sha256(label, 12, expected);
    expected[126] = 0x01;
    const bool ok = std::memcmp(db.data(), expected, sizeof expected) == 0;
    if (ok) std::memcpy(message, db.data() + 127, 96);
    platform::SecureWipe(mask, sizeof mask);
    return ok;
}

// AES-256-CBC of one unit under key with the IV given, in place.
bool CryptUnit(int mode, const std::uint8_t* key, std::uint8_t iv[16], std::uint8_t* unit)
{
    CAES aes;
    return aes.SetKey(key, 32) == 0 && aes.CryptCbc(mode, kUnitSize, iv, unit, unit) == 0;
}

}  // namespace

std::uint32_t CUDVDevice_U32::CheckSessionIndexes(std::uint8_t user, std::uint8_t domain)
{
    if (user != 0 && user != 1 && user != 255) return 16;
    if (domain != 0 && domain != 1 && domain != 2 && domain != 131 && domain != 254 && domain != 255) return 17;
    return 0;
}

std::uint32_t CUDVDevice_U32::CheckSessionIndexesStrict(std::uint8_t user, std::uint8_t domain)
{
    if (user != 0 && user != 1) return 16;
    if (domain != 131) return 17;
    return 0;
}

std::uint32_t CUDVDevice_U32::SendSessionBlock(std::uint8_t slot, std::uint8_t user, std::uint8_t domain,
                                               const std::uint8_t* aesKey, const std::uint8_t* macKey) const
{
    if (aesKey == nullptr || macKey == nullptr) return 1;
    const sdkcmd::CommandBlock cdb{0xF3, slot, 0x06};
    Unit unit;
    ComputeCommandMac(unit.data() + 480, macKey, nullptr, 0, unit.data(), cdb.data(), user, domain, nullptr);
    std::uint8_t iv[16] = {};
    if (!CryptUnit(CAES::kEncrypt, aesKey, iv, unit.data())) return 1;
    return ReleaseSession(slot, unit.data(), kUnitSize);
}

std::uint32_t CUDVDevice_U32::EstablishSecureSession(std::uint8_t* recordOut, const std::uint8_t* secret1,
                                                     const std::uint8_t* secret2, std::uint8_t user,
                                                     std::uint8_t domain, std::uint8_t slot, std::uint8_t reserved,
                                                     std::uint8_t maliciousTerminationSupported)
{
    if (recordOut == nullptr || secret1 == nullptr || secret2 == nullptr || (slot > 3 && slot != 255) || reserved > 1) {
        return 1;
    }
    const auto tag = services::SessionLabelTag();
    const auto settings = services::CurrentSettings();
    std::string why;
    const auto keys = settings ? HandshakeKeyTable::Load(*settings, &why) : std::nullopt;
    if (settings && !keys) services::ReportSettingFault(why);
    if (!tag || !keys) return 1;

    Handshake h;
    int repeats = 2;
    int restarts = 0;
    for (;;) {
        Unit answer;
        if (ReadSecureStatus(answer.data(), kUnitSize) != 0) return 17;
        if (answer[0] == 0) return 18;
        const std::uint8_t slots = std::min<std::uint8_t>(answer[0], 4);
        h.slot = slot;
        if (slot == 255) {
            for (std::uint8_t i = 0; i + 1 < slots && h.slot == 255; ++i) {
                if (answer[16 + 4 * i] == 0) h.slot = i;
            }
            if (h.slot == 255) return 19;
        }
        keys->Decrypt(services::PrivateRandom() % HandshakeKeyTable::kRecordCount, h.n.data(), h.e.data(), h.d.data());

        // Step 1: the slot, or a request to start again.
        if (SessionStep1(h.slot, user, domain, answer.data(), kUnitSize, maliciousTerminationSupported) != 0) return 20;
        if (answer[0] == 0xFF) {
            if (restarts++ == kMaxRestarts) return 20;
            continue;
        }
        if (answer[0] == 0xFE) return 21;
        if (answer[0] != h.slot) return 22;
        h.nonce = GetBE32(answer.data() + 16);

        // Step 2: the host's public key.
        Unit publicKey;
        std::memcpy(publicKey.data(), h.n.data(), kModulusSize);
        std::memcpy(publicKey.data() + kModulusSize, h.e.data(), 3);
        if (SessionStep2(h.nonce, h.slot, publicKey.data(), kUnitSize) != 0) return 23;

        // Step 3: the session keys, RSA-OAEP under the host key, bound to the session label.
        if (SessionStep3(h.nonce, h.slot, answer.data(), kUnitSize) != 0) return 24;
        sdkcmd::WipedBlock<kModulusSize> plain;
        if (!services::ModularPower(answer.data(), h.d.data(), h.n.data(), plain.data(), kModulusSize) ||
            plain[kEncodedSize] != 0) {
            return 25;
        }
        sdkcmd::WipedBlock<kEncodedSize> encoded;
        for (std::size_t i = 0; i < kEncodedSize; ++i) encoded[i] = plain[kEncodedSize - 1 - i];
        sdkcmd::WipedBlock<12> label;  // the protocol tag, the slot and the nonce
        label.Copy(0, tag->data(), 4);
        label.PutBE32(4, h.slot);
        label.PutBE32(8, h.nonce);
        sdkcmd::WipedBlock<96> message;
        if (!DecodeOaep(encoded.data(), label.data(), message.data())) return 26;
        h.record.Copy(64, message.data(), 32);
        h.record.Copy(32, message.data() + 32, 16);
        h.record.Copy(96, message.data() + 48, 32);
        h.record.Copy(48, message.data() + 80, 16);
        h.record[29] = h.slot;
        h.record[30] = user;
        h.record[31] = domain;
        const std::uint8_t* aesKey = h.record.data() + 64;
        const std::uint8_t* macKey = h.record.data() + 96;
        // From here the slot is ours and its keys known: a failure gives the slot back.
        const auto givenBack = [&](std::uint32_t result) {
            SendSessionBlock(h.slot, user, domain, aesKey, macKey);
            return result;
        };

        // Step 4: the host's proof of both secrets under a fresh challenge.
        if (!GenerateRandomBytes(h.challenge.data(), kChallengeSize)) return givenBack(27);
        h.challenge[0] |= 0x01;
        sdkcmd::WipedBlock<480> proofUnit;
        proofUnit.Copy(kChallengeSize, secret1, 32);
        proofUnit.Copy(kChallengeSize + 32, secret2, 32);
        const sdkcmd::CommandBlock step4 = StepBlock(h.slot, 0x04, h.nonce);
        Unit unit;
        unit.Copy(0, h.challenge.data(), kChallengeSize);
        ComputeCommandMac(unit.data() + 480, macKey, nullptr, 0, proofUnit.data(), step4.data(), user, domain, nullptr);
        sdkcmd::WipedBlock<16> iv;  // the chaining value, wiped on every way out
        ChainIv(h.record.data(), iv.data());
        if (!CryptUnit(CAES::kEncrypt, aesKey, iv.data(), unit.data())) return givenBack(27);
        h.record.Copy(32, unit.data() + 496, 16);
        if (SessionStep4(h.nonce, h.slot, unit.data(), kUnitSize) != 0) {
            // A controller that keeps the slot after refusing step 4 gets it released;
            // one that freed it keeps its own account of the refusal in its error words.
            const bool kept = ReadSecureStatus(answer.data(), kUnitSize) == 0 && answer[16 + 4 * h.slot] != 0;
            return kept ? givenBack(27) : 27;
        }

        // Step 5: the controller's proof back.
        if (SessionStep5(h.nonce, h.slot, answer.data(), kUnitSize) != 0) return givenBack(28);
        ChainIv(h.record.data(), iv.data());
        h.record.Copy(32, answer.data() + 496, 16);
        if (!CryptUnit(CAES::kDecrypt, aesKey, iv.data(), answer.data())) return givenBack(28);
        proofUnit.Copy(0, h.challenge.data(), kChallengeSize);
        std::uint8_t mac5[32];
        ComputeCommandMac(mac5, macKey, nullptr, 0, proofUnit.data(), StepBlock(h.slot, 0x05, h.nonce).data(), user,
                          domain, nullptr);
        const bool proven = std::memcmp(answer.data() + 480, mac5, sizeof mac5) == 0;
        platform::SecureWipe(mac5, sizeof mac5);
        if (proven) {
            std::memcpy(recordOut, h.record.data(), kRecordSize);
            return 0;
        }
        const std::uint32_t released = SendSessionBlock(h.slot, user, domain, aesKey, macKey);
        if (repeats-- == 0 || released != 0) return 29;
    }
}

std::uint32_t CUDVDevice_U32::U32SS__GetPublicU32ErrorCode(std::uint8_t index, std::uint32_t* value) const
{
    if (value == nullptr) return 1;
    if (index > 4) return 2;
    *value = 0;
    std::uint8_t answer[kUnitSize] = {};
    const std::uint32_t result = ReadSessionStatus(index, answer, kUnitSize);
    if (result == 0) {
        *value = std::uint32_t{answer[0]} | std::uint32_t{answer[1]} << 8 | std::uint32_t{answer[2]} << 16 |
                 std::uint32_t{answer[3]} << 24;
    }
    return result;
}
