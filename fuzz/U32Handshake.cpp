// The U32 session handshake as the device object runs it, against a controller whose
// every answer comes from the input: the slot table, step 1's slot and nonce, step 3's
// session keys (raw bytes, or sealed by RSA-OAEP under the host's key of step 2 with the
// right or a wrong label, so that the key message is read too), step 5's proof and any
// command failing. The host's key table is one generated key pair in every record.
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/FuzzInput.h"
#include "fuzz/Require.h"
#include "fuzz/ScratchFile.h"
#include "sdk/crypto/CAES.h"
#include "sdk/services/CUDVDevice.h"
#include "tests/sdk/commands/FakeCommandDevices.h"
#include "tests/sdk/services/OaepSeal.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using fuzz::Require;
using Bn = std::unique_ptr<BIGNUM, decltype(&BN_free)>;

constexpr std::uint8_t kTag[4] = {0x54, 0x56, 0x4C, 0x31};

Bytes Le(const BIGNUM* n, int size)
{
    Bytes out(static_cast<std::size_t>(size));
    BN_bn2lebinpad(n, out.data(), size);
    return out;
}

// One RSA-2048 pair in each of the table's 100 records (n, d; AES-256-CBC each, IV = the
// key's first half), and the settings file naming it with the label tag.
void WriteSettings()
{
    const std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(EVP_RSA_gen(2048), EVP_PKEY_free);
    Require(key != nullptr, "a key pair is made");
    BIGNUM *n = nullptr, *d = nullptr;
    Require(EVP_PKEY_get_bn_param(key.get(), OSSL_PKEY_PARAM_RSA_N, &n) == 1 &&
                EVP_PKEY_get_bn_param(key.get(), OSSL_PKEY_PARAM_RSA_D, &d) == 1,
            "the key pair's numbers are read");
    const Bn nOwned(n, &BN_free), dOwned(d, &BN_free);
    std::uint8_t tableKey[32];
    for (int i = 0; i < 32; ++i) tableKey[i] = static_cast<std::uint8_t>(i * 13 + 5);
    Bytes record;
    for (const BIGNUM* part : {n, d}) {
        Bytes bytes = Le(part, 256);
        std::uint8_t iv[16];
        std::copy_n(tableKey, 16, iv);
        CAES aes;
        Require(aes.SetKey(tableKey, 32) == 0 && aes.CryptCbc(CAES::kEncrypt, 256, iv, bytes.data(), bytes.data()) == 0,
                "a record part is encrypted");
        record.insert(record.end(), bytes.begin(), bytes.end());
    }
    Bytes table;
    for (int i = 0; i < 100; ++i) table.insert(table.end(), record.begin(), record.end());
    const auto& folder = fuzz::ScratchFolder();
    fuzz::WriteScratchFile(folder / "table.bin", table);
    fuzz::WriteScratchFile(folder / "table.key", {tableKey, sizeof tableKey});
    const std::string conf = "[sdk]\nsession_label_tag = 54564c31\nhandshake_table = " + (folder / "table.bin").string() +
                             "\nhandshake_table_key = " + (folder / "table.key").string() + "\n";
    fuzz::WriteScratchFile(folder / "tolvane.conf", {reinterpret_cast<const std::uint8_t*>(conf.data()), conf.size()});
    setenv("TOLVANE_CONF", (folder / "tolvane.conf").c_str(), 1);
}

void Fill(std::span<std::uint8_t> in, std::span<const std::uint8_t> part)
{
    std::copy_n(part.begin(), std::min(part.size(), in.size()), in.begin());
}

// The controller: each command first takes a byte saying whether it fails.
struct Controller {
    fuzz::FuzzInput& input;
    Bytes publicKey;
    std::uint32_t nonce = 0;
    int steps1 = 0, releases = 0;  // step-1 and release commands sent
    int afterLastRelease = 0;      // commands sent since the last release
    std::vector<std::uint8_t> slots;  // the slot of every step sent

    platform::ScsiResult Answer(const commandstest::ScsiCall& call, std::span<std::uint8_t> in)
    {
        platform::ScsiResult r;
        Require(call.cdb.size() >= 12 && call.cdb[0] == 0xF3, "the handshake sends only F3 commands");
        const std::uint8_t slot = call.cdb[1], op = call.cdb[2];
        if (op >= 0x01 && op <= 0x06) slots.push_back(slot);
        if (op == 0x01) ++steps1;
        ++afterLastRelease;
        if (op == 0x06) {
            ++releases;
            afterLastRelease = 0;
        }
        const std::uint8_t how = input.Byte();
        if (how % 8 == 0) {
            r.osError = 31;
            return r;
        }
        if (how % 8 == 1) {
            r.scsiStatus = 2;
            return r;
        }
        r.transferred = call.length;
        switch (op) {
        case 0x00:  // the slot table: count, then flags at 16 + 4i
            in[0] = input.Byte() % 6;
            for (int i = 0; i < 4; ++i) in[16 + 4 * static_cast<std::size_t>(i)] = input.Byte() & 1;
            break;
        case 0x01: {
            const std::uint8_t pick = input.Byte();
            in[0] = pick % 4 == 0 ? 0xFF : pick % 4 == 1 ? 0xFE : pick % 4 == 2 ? slot : input.Byte();
            for (int i = 0; i < 4; ++i) in[16 + static_cast<std::size_t>(i)] = input.Byte();
            nonce = static_cast<std::uint32_t>(in[16]) << 24 | static_cast<std::uint32_t>(in[17]) << 16 |
                    static_cast<std::uint32_t>(in[18]) << 8 | in[19];
            break;
        }
        case 0x02: publicKey = call.dataOut; break;
        case 0x03: {
            const std::uint8_t form = input.Byte();
            if (form % 3 == 0 || publicKey.size() < 259) {
                Fill(in, input.Part());
                break;
            }
            Bytes label(kTag, kTag + 4);
            for (const std::uint32_t v : {std::uint32_t{slot}, nonce}) {
                for (int i = 0; i < 4; ++i) label.push_back(static_cast<std::uint8_t>(v >> (24 - 8 * i)));
            }
            if (form % 3 == 1) label[input.Byte() % label.size()] ^= 0x01;
            Bytes message(96);
            Fill(message, input.Part());
            const auto sealed = servicestest::OaepSeal(publicKey, label, message);
            Require(sealed.has_value(), "the host's key seals a key message");
            std::copy(sealed->begin(), sealed->end(), in.begin());
            break;
        }
        case 0x05: Fill(in, input.Part()); break;
        default: break;
        }
        return r;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const bool settings = (WriteSettings(), true);
    (void)settings;
    fuzz::FuzzInput input(data, size);
    commandstest::FakeCommandContext fake;
    fake.devices.AddLetter('S', "sg-s");
    Controller controller{input, {}, 0, 0, 0, 0, {}};
    fake.devices.scsiAnswer = [&](const commandstest::ScsiCall& call, std::span<std::uint8_t> in) {
        return controller.Answer(call, in);
    };

    const std::uint8_t pick = input.Byte();
    const std::uint8_t slot = pick % 5 == 4 ? 255 : pick % 5;
    Bytes record(CUDVDevice_U32::kRecordSize, 0xAB), secret1(32, 0x11), secret2(32, 0x22);
    CUDVDevice device('S', kNoHandle);
    const std::uint32_t result =
        device.EstablishSecureSession(record.data(), secret1.data(), secret2.data(), 1, 1, slot, 0, 0);

    Require(result == 0 || (result >= 17 && result <= 29), "a handshake result the callers know");
    if (result != 0) Require(record == Bytes(record.size(), 0xAB), "a failed handshake leaves the record untouched");
    Require(controller.steps1 <= CUDVDevice_U32::kMaxRestarts + 4, "restarts and repeats are bounded");
    for (const std::uint8_t s : controller.slots) {
        Require(slot == 255 ? s < 3 : s == slot, "every step names the slot asked for, or a free one but the last");
    }
    if (result == 28 || result == 29) {
        Require(controller.releases > 0 && controller.afterLastRelease == 0, "a refused step 5 ends with the slot released");
    }
    return 0;
}
