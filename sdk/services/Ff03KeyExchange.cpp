/*
 * Carries out the FF03 handshake and encrypts data under the key it yields. The host key comes
 * from the settings' table or from a caller's record, which KeyPairHolds can test first.
 * RunKeyExchange takes that key with a binding and the pinned controller moduli, and goes through
 * the commands in fixed order, since each step uses numbers from earlier ones. The resulting
 * 16-byte key then goes to SealSessionBlock or the EncryptPieces functions, which share one AES
 * loop.
 */
#include "sdk/services/Ff03KeyExchange.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>

#include "frame/DWLogger.h"
#include "platform/SecureRandom.h"
#include "sdk/crypto/CAES.h"
#include "sdk/crypto/CSHA2.h"
#include "sdk/crypto/HandshakeKeyTable.h"
#include "sdk/services/LittleEndianNumber.h"
#include "sdk/services/PrivateRandom.h"

namespace services {
namespace {

using Number = sdkcmd::WipedBlock<kFf03NumberSize>;

// Makes value smaller than the modulus: zero where the modulus's top bytes are zero, and
// the modulus's first non-zero byte less one. False for a zero modulus.
bool BoundBelow(const std::uint8_t* modulus, std::uint8_t* value)
{
    // Numbers are little-endian, so the search starts at the most significant byte. A modulus with
    // top byte C5 sets the value's top byte to C4, which makes it smaller whatever the lower bytes
    // are.
    for (std::size_t i = kFf03NumberSize; i-- > 0;) {
        if (modulus[i] != 0) {
            value[i] = static_cast<std::uint8_t>(modulus[i] - 1);
            return true;
        }
        value[i] = 0;
    }
    return false;
}

void WarnUnpinned()
{
    static std::atomic<bool> warned{false};
    // The atomic exchange lets a single caller see false, so the warning appears once even when
    // threads race.
    if (warned.exchange(true)) return;
    const char* text =
        "FF03 key exchange: [sdk] ff03_controller_keys is not set, so any controller key is accepted";
    std::fprintf(stderr, "%s\n", text);
    DWLog(text);
}

// An RSA public key at all: N odd (so not 0) and 3 <= E < N.
bool PlausibleKey(const std::uint8_t* modulus, const std::uint8_t* exponent)
{
    const CryptoPP::Integer n = FromLittleEndian(modulus, kFf03NumberSize);
    const CryptoPP::Integer e = FromLittleEndian(exponent, kFf03NumberSize);
    return n.IsOdd() && e >= 3 && e < n;
}

bool Pinned(const ControllerKeyPins& pins, const std::uint8_t* modulus)
{
    switch (pins.state) {
    case ControllerKeyPins::State::kUnset: WarnUnpinned(); return true;
    // A setting that is present but unreadable refuses every key, so a configuration mistake does
    // not act like an unset one.
    case ControllerKeyPins::State::kUnreadable: return false;
    case ControllerKeyPins::State::kListed: break;
    }
    return std::any_of(pins.moduli.begin(), pins.moduli.end(), [&](const std::array<std::uint8_t, 64>& pinned) {
        return std::memcmp(pinned.data(), modulus, kFf03NumberSize) == 0;
    });
}

// Passes of AES-128 ECB over size bytes: the first from in into out, the others in out.
std::uint32_t EncryptPasses(const std::uint8_t* in, std::uint8_t* out, std::size_t size, const std::uint8_t key[16],
                            int passes)
{
    CAES aes;
    if (aes.SetKey(key, static_cast<int>(kFf03KeySize)) != 0) return 227;
    // From the second pass on the input is the previous pass's output, so the caller's input is
    // read once and stays unchanged unless in and out are the same buffer.
    for (int pass = 0; pass < passes; ++pass) {
        if (aes.CryptEcbRun(CAES::kEncrypt, static_cast<int>(size), pass == 0 ? in : out, out) != 0) return 227;
    }
    return 0;
}

}  // namespace

Ff03Binding BindingForMode(std::uint8_t mode, std::uint8_t domain)
{
    Ff03Binding binding;
    binding.bind = mode == 2 || mode == 3 || mode == 4;
    binding.first = domain;
    binding.second = mode;
    binding.expected = mode;
    return binding;
}

bool LoadTableHostKey(Ff03HostKey& key)
{
    const auto settings = CurrentSettings();
    std::string why;
    const auto table = settings ? HandshakeKeyTable::Load(*settings, &why, HandshakeKeyTable::kRsa512) : std::nullopt;
    // A missing settings object returns false silently, whereas a table that fails to load is
    // reported with its reason.
    if (settings && !table) ReportSettingFault(why);
    return table && table->Decrypt(PrivateRandom() % HandshakeKeyTable::kRecordCount, key.n.data(), key.e.data(),
                                   key.d.data());
}

void HostKeyFromRecord(const std::uint8_t* record, Ff03HostKey& key)
{
    key.n.Copy(0, record, kFf03NumberSize);
    key.e.Copy(0, record + kFf03NumberSize, kFf03NumberSize);
    key.d.Copy(0, record + 2 * kFf03NumberSize, kFf03NumberSize);
}

// The round trip can succeed only when T is smaller than n, as the result is a remainder of n.
// With small numbers n = 33, e = 3, d = 7 and T = 2: 2^3 = 8, and 8^7 mod 33 = 2.
bool KeyPairHolds(const std::uint8_t* n, const std::uint8_t* e, const std::uint8_t* d)
{
    const auto t = PairCheckNumber();
    if (!t) return false;
    Number sealed, opened;
    return ModularPower(t->data(), e, n, sealed.data(), kFf03NumberSize) &&
           ModularPower(sealed.data(), d, n, opened.data(), kFf03NumberSize) &&
           std::memcmp(opened.data(), t->data(), kFf03NumberSize) == 0;
}

std::uint32_t RunKeyExchange(const CSCSICommander_FF03& c, const Ff03HostKey& host, const Ff03Binding& binding,
                             const ControllerKeyPins& pins, std::uint8_t key[kFf03KeySize])
{
    // The key is cleared first and filled in at the very end, so a return at any failed step
    // leaves it zero.
    std::memset(key, 0, kFf03KeySize);
    Number r1, r2, y, z, v, proof;
    sdkcmd::WipedBlock<128> block;
    if (!platform::SecureRandom(r1.data(), kFf03NumberSize) || !platform::SecureRandom(block.data(), 16)) return 0x80;
    // The 16 random bytes go to the even positions 0 to 30: block[3] lands in r2[6]. This must
    // happen before block is reused for the controller's key.
    for (std::size_t i = 0; i < 16; ++i) r2[2 * i] = block[i];

    if (c.HandshakeBegin() != 0) return 0x80;
    if (c.HandshakeRead81(block.data(), 128) != 0) return 0x81;
    Number controllerN, controllerE;
    controllerN.Copy(0, block.data(), kFf03NumberSize);
    controllerE.Copy(0, block.data() + kFf03NumberSize, kFf03NumberSize);
    // RSA results are remainders of the modulus, so a larger r1 could not come back unchanged at
    // step 84, nor r2 be recovered from step 87. The modulus is known from step 81 on, so the
    // numbers are bounded here, before either is sent.
    if (!BoundBelow(controllerN.data(), r1.data()) || !BoundBelow(controllerN.data(), r2.data())) return 0x81;
    if (!PlausibleKey(controllerN.data(), controllerE.data()) || !Pinned(pins, controllerN.data())) return 0x81;

    block.Copy(0, host.n.data(), kFf03NumberSize);
    block.Copy(kFf03NumberSize, host.e.data(), kFf03NumberSize);
    if (c.HandshakeWrite82(block.data(), 128) != 0) return 0x82;
    if (c.HandshakeWrite83(r1.data(), kFf03NumberSize) != 0) return 0x83;
    if (c.HandshakeRead84(y.data(), kFf03NumberSize) != 0) return 0x84;
    // Raising the answer to the controller's public exponent must give back r1, which shows that
    // the controller holds the private key for the modulus it sent.
    if (!ModularPower(y.data(), controllerE.data(), controllerN.data(), proof.data(), kFf03NumberSize) ||
        std::memcmp(proof.data(), r1.data(), kFf03NumberSize) != 0) {
        return 0x84;
    }
    if (c.HandshakeRead85(z.data(), kFf03NumberSize) != 0) return 0x85;
    // The reverse proof: the host applies its private exponent to the controller's number and
    // returns the result.
    ModularPower(z.data(), host.d.data(), host.n.data(), proof.data(), kFf03NumberSize);
    if (c.HandshakeWrite86(proof.data(), kFf03NumberSize) != 0) return 0x86;
    // r2 travels encrypted under the controller's key, and v below brings the controller's share
    // encrypted under the host's. After line-by-line decryption proof holds that share.
    ModularPower(r2.data(), controllerE.data(), controllerN.data(), proof.data(), kFf03NumberSize);
    if (c.HandshakeWrite87(proof.data(), kFf03NumberSize) != 0) return 0x87;
    if (c.HandshakeRead88(v.data(), kFf03NumberSize) != 0) return 0x88;
    ModularPower(v.data(), host.d.data(), host.n.data(), proof.data(), kFf03NumberSize);

    if (binding.bind) {
        if (c.HandshakeSet8B(binding.first, binding.second) != 0) return 0x8B;
        std::uint8_t answer[8] = {};
        // A successful command is not enough: the first answer byte must also equal the expected
        // value, or the exchange ends without a key.
        if (c.HandshakeRead8A(answer, sizeof answer) != 0 || answer[0] != binding.expected) return 0x8A;
    }
    // Each key byte combines both sides' shares: 5A from r2 and 0F from the controller give 55.
    for (std::size_t i = 0; i < kFf03KeySize; ++i) key[i] = static_cast<std::uint8_t>(r2[i] ^ proof[i]);
    return 0;
}

std::uint32_t EncryptPieces(std::uint8_t* block, std::size_t size, const std::uint8_t key[16], int passes)
{
    return EncryptPasses(block, block, size, key, passes);
}

std::uint32_t EncryptPiecesInto(const std::uint8_t* in, std::uint8_t* out, std::size_t size, const std::uint8_t key[16])
{
    return EncryptPasses(in, out, size, key, 1);
}

std::uint32_t SealSessionBlock(std::uint8_t block[64], const std::uint8_t data[64], const std::uint8_t key[16],
                               std::uint8_t form)
{
    if (form != 2) {
        std::memcpy(block, data, 64);
        return EncryptPieces(block, 64, key, 256);
    }
    const CSHA2 sha{};
    sdkcmd::WipedBlock<48> inner;  // H1, then the key
    sha.Hash(data, 64, inner.data(), 0);
    inner.Copy(32, key, kFf03KeySize);
    // The outer hash covers 32 digest bytes and 16 key bytes and fills the first half of block.
    // Random bytes then fill the second half, so sealing the same data twice gives different
    // blocks.
    sha.Hash(inner.data(), 48, block, 0);
    if (!platform::SecureRandom(block + 32, 32)) return 227;
    return EncryptPieces(block, 64, key, 1);
}

}  // namespace services
