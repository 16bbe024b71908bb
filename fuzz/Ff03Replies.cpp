// What an FF03 controller answers the device services, from the input: the key exchange
// (FF 81's modulus and exponent, FF 84's proof, FF 85 and FF 88's numbers, FF 8A's bound
// mode), the status words of controller memory and the partition table of the busy wait.
// FF 81 gives a generated controller key, that key with another byte, a zero modulus or
// raw bytes; FF 84 a proof by that key of what FF 83 sent, or raw bytes; so that each
// step past the proof is read as well as refused. Any command may fail.
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "fuzz/FuzzInput.h"
#include "fuzz/Require.h"
#include "sdk/services/Ff03KeyExchange.h"
#include "sdk/services/Ff03Status.h"
#include "tests/sdk/commands/FakeCommandDevices.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using fuzz::Require;
using Bn = std::unique_ptr<BIGNUM, decltype(&BN_free)>;

// A 512-bit modulus fills exactly 64 bytes, and Pins() copies one into a 64-byte array, so the two
// sizes must agree.
constexpr std::size_t kNumber = services::kFf03NumberSize;

// An RSA-512 pair as little-endian 64-byte numbers.
struct KeyPair {
    // Modulus, public exponent and private exponent, each padded to kNumber bytes.
    Bytes n, e, d;
};

// Generates a pair, then reads each number by its OpenSSL parameter name into the vector paired
// with it.
KeyPair MakeKey()
{
    const std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(EVP_RSA_gen(512), EVP_PKEY_free);
    Require(key != nullptr, "a key pair is made");
    KeyPair out;
    for (const auto& [name, bytes] : {std::pair{OSSL_PKEY_PARAM_RSA_N, &out.n}, std::pair{OSSL_PKEY_PARAM_RSA_E, &out.e},
                                      std::pair{OSSL_PKEY_PARAM_RSA_D, &out.d}}) {
        // A null pointer makes OpenSSL allocate the number, which the loop then owns and frees on
        // each pass.
        BIGNUM* value = nullptr;
        Require(EVP_PKEY_get_bn_param(key.get(), name, &value) == 1, "the key pair's numbers are read");
        bytes->resize(kNumber);
        // Padding goes at the high end: an exponent of 65537 becomes 01 00 01 followed by 61 zero
        // bytes.
        BN_bn2lebinpad(value, bytes->data(), static_cast<int>(kNumber));
        BN_free(value);
    }
    return out;
}

// base^exponent mod modulus, all 64-byte little-endian.
Bytes Power(const std::uint8_t* base, const Bytes& exponent, const Bytes& modulus)
{
    const Bn b(BN_lebin2bn(base, static_cast<int>(kNumber), nullptr), &BN_free);
    const Bn e(BN_lebin2bn(exponent.data(), static_cast<int>(kNumber), nullptr), &BN_free);
    const Bn m(BN_lebin2bn(modulus.data(), static_cast<int>(kNumber), nullptr), &BN_free);
    const std::unique_ptr<BN_CTX, decltype(&BN_CTX_free)> ctx(BN_CTX_new(), &BN_CTX_free);
    Bn r(BN_new(), &BN_free);
    Require(BN_mod_exp(r.get(), b.get(), e.get(), m.get(), ctx.get()) == 1, "the controller's proof is made");
    Bytes out(kNumber);
    BN_bn2lebinpad(r.get(), out.data(), static_cast<int>(kNumber));
    return out;
}

const KeyPair& ControllerKey()
{
    // Made once per process, because generating a key for every input would be slow. The pair is
    // random, so its bytes differ from one run to the next.
    static const KeyPair key = MakeKey();
    return key;
}

const KeyPair& HostKey()
{
    static const KeyPair key = MakeKey();
    return key;
}

void Fill(std::span<std::uint8_t> in, std::span<const std::uint8_t> part)
{
    // Copies the shorter of the two lengths; bytes of the reply beyond the part keep what they
    // held.
    std::copy_n(part.begin(), std::min(part.size(), in.size()), in.begin());
}

struct Controller {
    // Shared by reference with Exchange(), so replies and the caller's own choices draw from the
    // same stream in the order they happen.
    fuzz::FuzzInput& input;
    Bytes modulus;                 // what FF 81 gave
    std::optional<Bytes> proof;    // FF 84's answer to what FF 83 sent
    // Recorded before the outcome is chosen, so a command that then fails still counts as sent.
    std::vector<Bytes> commands;   // every CDB's first three bytes
    int tableReads = 0;

    platform::ScsiResult Answer(const commandstest::ScsiCall& call, std::span<std::uint8_t> in)
    {
        platform::ScsiResult r;
        commands.push_back(Bytes(call.cdb.begin(), call.cdb.begin() + 3));
        if (call.cdb[0] == 0xFF && call.cdb[1] == 0x21) ++tableReads;
        // One byte settles the outcome: a remainder of 0 is a transfer error, 1 a refusal by
        // status, and 2 to 7 a success. For example 0x80 gives error 31, 0x08 gives 121 and 0x0A
        // succeeds.
        const std::uint8_t how = input.Byte();
        if (how % 8 == 0) {
            r.osError = how & 0x80 ? 31 : 121;  // busy, or a time-out
            return r;
        }
        if (how % 8 == 1) {
            r.scsiStatus = 2;
            return r;
        }
        // The full length is reported even when the input fills fewer bytes, so a short part does
        // not look like a short transfer.
        r.transferred = call.length;
        if (call.cdb[0] != 0xFF || in.empty()) return r;
        switch (call.cdb[1]) {
        case 0x81: {
            // Form 0 gives the true key, 1 the key with one modulus byte altered, 2 leaves the
            // reply as it was, and 3 fills it from the input.
            const std::uint8_t form = input.Byte();
            const KeyPair& key = ControllerKey();
            if (form % 4 == 3) {
                Fill(in, input.Part());
            } else if (form % 4 != 2) {
                std::copy(key.n.begin(), key.n.end(), in.begin());
                std::copy(key.e.begin(), key.e.end(), in.begin() + kNumber);
                // XOR with a nonzero mask always changes the byte, so this modulus can never equal
                // the pinned one. The exponent stays intact.
                if (form % 4 == 1) in[input.Byte() % kNumber] ^= 0x40;
            }
            // Taken after any alteration, so Exchange() judges the modulus the host really
            // received.
            modulus.assign(in.begin(), in.begin() + kNumber);
            break;
        }
        case 0x83:
            proof.reset();
            if ((input.Byte() & 1) && call.dataOut.size() >= kNumber) {
                proof = Power(call.dataOut.data(), ControllerKey().d, ControllerKey().n);
            }
            break;
        case 0x84:
            if (proof) {
                std::copy(proof->begin(), proof->end(), in.begin());
                break;
            }
            Fill(in, input.Part());
            break;
        default:  // FF 85, 88, 8A, memory reads, the partition table
            Fill(in, input.Part());
            // A byte from the input would match the CDB only by chance, so the low bit of another
            // byte decides whether the match is forced.
            if (call.cdb[1] == 0x00 && (input.Byte() & 1)) in[0] = call.cdb[3];  // the address it answers
            break;
        }
        return r;
    }
};

// Picks one of three pin states: unreadable, listed with the generated controller modulus as the
// sole entry, or unset.
services::ControllerKeyPins Pins(std::uint8_t pick)
{
    services::ControllerKeyPins pins;
    switch (pick % 3) {
    case 0: pins.state = services::ControllerKeyPins::State::kUnreadable; break;
    case 1: {
        pins.state = services::ControllerKeyPins::State::kListed;
        std::array<std::uint8_t, 64> listed{};
        std::copy(ControllerKey().n.begin(), ControllerKey().n.end(), listed.begin());
        pins.moduli.push_back(listed);
        break;
    }
    default: pins.state = services::ControllerKeyPins::State::kUnset; break;
    }
    return pins;
}

// Looks through every recorded command, including those that were answered with a failure.
bool Sent(const Controller& c, std::uint8_t sub)
{
    return std::any_of(c.commands.begin(), c.commands.end(),
                       [sub](const Bytes& cdb) { return cdb[0] == 0xFF && cdb[1] == sub; });
}

// Runs one exchange with the generated host key, then compares its result with what the controller
// saw. The command record must hold only this exchange, as Sent() cannot tell one run from
// another.
void Exchange(fuzz::FuzzInput& input, Controller& controller, const CSCSICommander_FF03& commander)
{
    services::Ff03HostKey host;
    host.n.Copy(0, HostKey().n.data(), kNumber);
    host.e.Copy(0, HostKey().e.data(), kNumber);
    host.d.Copy(0, HostKey().d.data(), kNumber);
    const std::uint8_t pick = input.Byte();
    const services::ControllerKeyPins pins = Pins(pick);
    const services::Ff03Binding binding = services::BindingForMode(input.Byte() % 6, input.Byte() % 4);
    std::uint8_t key[services::kFf03KeySize];
    // A nonzero fill shows that a failed exchange really cleared the key, and did not merely leave
    // it alone.
    std::fill(std::begin(key), std::end(key), 0xEE);
    const std::uint32_t result = services::RunKeyExchange(commander, host, binding, pins, key);

    Require(result == 0 || (result >= 0x80 && result <= 0x88) || result == 0x8A || result == 0x8B,
            "an exchange result the callers know");
    if (result != 0) {
        Require(std::all_of(std::begin(key), std::end(key), [](std::uint8_t b) { return b == 0; }),
                "a failed exchange leaves the key zero");
    }
    // all_of is true for an empty range, so without the first test an exchange that never received
    // a modulus would count as having a zero one.
    const bool zeroModulus = !controller.modulus.empty() &&
                             std::all_of(controller.modulus.begin(), controller.modulus.end(), [](std::uint8_t b) { return b == 0; });
    const bool pinned = controller.modulus == ControllerKey().n;
    // With unset pins, a nonzero modulus sets no condition here; with listed pins, anything but
    // the generated key must stop the exchange before FF 82.
    if (zeroModulus || pins.state == services::ControllerKeyPins::State::kUnreadable ||
        (pins.state == services::ControllerKeyPins::State::kListed && !pinned)) {
        Require(!Sent(controller, 0x82), "the host key goes only to a controller key it accepts");
    }
    if (result == 0 && binding.bind) Require(Sent(controller, 0x8B), "a bound exchange binds its key");
}

void StatusWords(const CSCSICommander_FF03& commander)
{
    // The marker shows whether a failed read wrote to its output: result 4 must leave it exactly
    // as set.
    std::uint32_t word = 0xA5A5A5A5;
    const std::uint32_t u32 = services::ReadStatusU32(commander, &word);
    Require(u32 == 0 || (u32 == 4 && word == 0xA5A5A5A5), "a status word is read, or left as it was");
    // Set again because the read above may have replaced it. The marker's high half is nonzero, so
    // a successful 16-bit read passes only if it clears those bits too.
    word = 0xA5A5A5A5;
    const std::uint32_t u16 = services::ReadStatusU16(commander, &word);
    Require(u16 == 0 ? word <= 0xFFFF : u16 == 4 && word == 0xA5A5A5A5, "a 16-bit status word, or none");
    std::uint8_t byte = 0x5A;
    const std::uint32_t b = services::ReadStatusByte(commander, &byte);
    Require(b == 0 || (b == 4 && byte == 0x5A), "a status byte is read, or left as it was");
}

}  // namespace

// One controller answers the exchange, the status reads and the busy wait in turn, all fed from
// the same input, so bytes used by one stage shift what the next one gets.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::FuzzInput input(data, size);
    commandstest::FakeCommandContext fake;
    fake.devices.AddLetter('S', "sg-s");
    Controller controller{input, {}, std::nullopt, {}, 0};
    // The callback holds the controller by reference, so the controller must stay alive for as
    // long as commands are sent.
    fake.devices.scsiAnswer = [&](const commandstest::ScsiCall& call, std::span<std::uint8_t> in) {
        return controller.Answer(call, in);
    };
    const CSCSICommander_FF03 commander('S', kNoHandle);

    Exchange(input, controller, commander);
    StatusWords(commander);

    // Clears FF 21 reads counted in the earlier stages, so that the limit below measures the wait
    // alone.
    controller.tableReads = 0;
    DOV_CTimer timer(fake.clock);
    std::uint8_t table[65];
    const std::uint32_t waited = services::WaitWhileBusy(commander, timer, table);
    Require(waited <= 2, "the busy wait ends ready, failed or still busy");
    // Ten rounds allow a table read before each of ten sleeps and one more after the last, hence
    // 11 reads against 10 sleeps.
    Require(controller.tableReads <= 11 && fake.clock.Sleeps().size() <= 10, "the busy wait gives up after ten rounds");
    return 0;
}
