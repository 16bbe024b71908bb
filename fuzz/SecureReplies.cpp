// The protected write and protected read of a secure session, over a drive whose every
// answer is the input: each transfer fails, or moves bytes of the input, or moves a reply
// sealed as the drive seals it (the input's plain unit under the session's keys), so
// that both the refused and the accepted replies are read.
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/FuzzInput.h"
#include "fuzz/Require.h"
#include "sdk/commands/CDeviceIO.h"
#include "tests/sdk/commands/FakeCommandDevices.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using fuzz::Require;

constexpr std::uint8_t kUser = 5, kDomain = 3;

struct Keys {
    std::array<std::uint8_t, 32> aes{}, mac{};
};

// HMAC-SHA-256 over the covered bytes, the block (byte 1 AND 0x1F), user, domain, 18 zeros.
void Seal(const Keys& keys, Bytes& plain, const Bytes& cdb)
{
    Bytes message(plain.begin(), plain.end() - 32);
    message.insert(message.end(), cdb.begin(), cdb.end());
    message[message.size() - 11] &= 0x1F;
    message.push_back(kUser);
    message.push_back(kDomain);
    message.resize(message.size() + 18, 0);
    unsigned n = 0;
    HMAC(EVP_sha256(), keys.mac.data(), 32, message.data(), message.size(), plain.data() + plain.size() - 32, &n);
    const std::uint8_t iv[16] = {};
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    int moved = 0;
    EVP_CipherInit_ex(ctx, EVP_aes_256_cbc(), nullptr, keys.aes.data(), iv, 1);
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    EVP_CipherUpdate(ctx, plain.data(), &moved, plain.data(), static_cast<int>(plain.size()));
    EVP_CIPHER_CTX_free(ctx);
}

platform::ScsiResult Answer(fuzz::FuzzInput& input, const Keys& keys, const commandstest::ScsiCall& call,
                            std::span<std::uint8_t> in)
{
    platform::ScsiResult r;
    const std::uint8_t how = input.Byte();
    if (how % 4 == 0) {
        r.osError = 31;
        return r;
    }
    r.transferred = call.length;
    if (in.empty()) return r;
    // The part fills the reply unit (the last 512 bytes) from its start; two bytes its status word.
    Bytes plain(in.size(), 0);
    const std::size_t unit = plain.size() >= 512 ? plain.size() - 512 : 0;
    const auto part = input.Part();
    std::copy_n(part.begin(), std::min(part.size(), plain.size() - unit), plain.begin() + static_cast<std::ptrdiff_t>(unit));
    if (plain.size() >= 512) {
        plain[unit + 478] = input.Byte();
        plain[unit + 479] = input.Byte();
    }
    if (how % 4 != 1 && plain.size() % 512 == 0) Seal(keys, plain, call.cdb);
    std::copy(plain.begin(), plain.end(), in.begin());
    return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::FuzzInput input(data, size);
    Keys keys;
    for (std::size_t i = 0; i < 32; ++i) {
        keys.aes[i] = static_cast<std::uint8_t>(i * 7 + 1);
        keys.mac[i] = static_cast<std::uint8_t>(i * 11 + 2);
    }
    commandstest::FakeCommandContext fake;
    fake.devices.AddLetter('S', "sg-s");
    fake.devices.scsiAnswer = [&](const commandstest::ScsiCall& call, std::span<std::uint8_t> in) {
        return Answer(input, keys, call, in);
    };

    std::array<std::uint8_t, CDeviceIO_Secure::kSessionSize> session{};
    session[29] = input.Byte() % 5;  // slot 4 is refused
    session[30] = kUser;
    session[31] = kDomain;
    std::copy(keys.aes.begin(), keys.aes.end(), session.begin() + 64);
    std::copy(keys.mac.begin(), keys.mac.end(), session.begin() + 96);
    const auto before = session;

    const std::uint8_t op = input.Byte();
    const std::uint32_t pages = input.Byte() % 66;
    const std::uint32_t length = static_cast<std::uint32_t>(input.Byte()) << 1 | (input.Byte() & 1);
    const std::uint8_t cdb[12] = {0xF3, 0x00, static_cast<std::uint8_t>(0x10 | (op & 3)), 0, 0, 0, 0, 1, 0, 0, 0,
                                  static_cast<std::uint8_t>(pages)};
    Bytes buffer(pages * 512 + length, 0x5A);
    CDeviceIO io('S', kNoHandle);
    if (op & 0x80) {
        const std::uint32_t result = io.SecureRead(session.data(), cdb, buffer.data(), pages, length);
        if (result != 0) {
            const auto all = [&](std::uint8_t v) {
                return std::all_of(buffer.begin(), buffer.end(), [v](std::uint8_t b) { return b == v; });
            };
            Require(all(0) || all(0x5A), "a failed protected read hands out nothing it read");
        }
        Require(session == before, "a protected read leaves the session record as it was");
    } else {
        io.SecureWrite(session.data(), cdb, buffer.data(), pages, length, (op & 0x40) != 0);
        Require(std::equal(session.begin(), session.begin() + 32, before.begin()) &&
                    std::equal(session.begin() + 48, session.end(), before.begin() + 48),
                "a protected write changes only the session's chaining value");
    }
    return 0;
}
