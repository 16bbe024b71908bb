// The U32 handshake against a controller of the platform fake that plays steps 1 to 3 with
// OpenSSL, for what the emulated drives never do: a decrypted number of 256 bytes, and a
// controller that keeps its slot after refusing step 4.
#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <algorithm>
#include <memory>

#include "sdk/services/CUDVDevice.h"
#include "sdk/services/ServiceSettings.h"
#include "tests/sdk/services/FailingRandom.h"
#include "tests/sdk/services/OaepSeal.h"
#include "tests/sdk/services/ServicesTestSupport.h"
#include "tests/support/SecretResidue.h"

namespace {

using servicestest::PageDrive;
using servicestest::ScopedConf;

constexpr std::uint32_t kNonce = 0x01020304;

using Bn = std::unique_ptr<BIGNUM, decltype(&BN_free)>;

Bn FromLe(const std::uint8_t* bytes, int n)
{
    return Bn(BN_lebin2bn(bytes, n, nullptr), &BN_free);
}

// m^e mod n for the host's key of step 2, as 256 little-endian bytes.
Bytes Encrypt(const Bytes& publicKey, const BIGNUM* m)
{
    const Bn n = FromLe(publicKey.data(), 256), e = FromLe(publicKey.data() + 256, 3);
    const std::unique_ptr<BN_CTX, decltype(&BN_CTX_free)> ctx(BN_CTX_new(), &BN_CTX_free);
    Bn c(BN_new(), &BN_free);
    EXPECT_EQ(BN_mod_exp(c.get(), m, e.get(), n.get(), ctx.get()), 1);
    Bytes out(256);
    BN_bn2lebinpad(c.get(), out.data(), 256);
    return out;
}

// Slot 0 of four; steps 1-3 answered, step 4 refused; the slot stays taken until F3 00 06.
struct FakeController {
    explicit FakeController(PageDrive& drive, bool longNumber) : longNumber_(longNumber)
    {
        drive.other = [this](const commandstest::ScsiCall& call, std::span<std::uint8_t> in) {
            return Answer(call, in);
        };
    }

    platform::ScsiResult Answer(const commandstest::ScsiCall& call, std::span<std::uint8_t> in)
    {
        platform::ScsiResult result;
        result.transferred = call.length;
        if (call.cdb[0] != 0xF3) return result;
        std::fill(in.begin(), in.end(), 0);
        switch (call.cdb[2]) {
        case 0x00:
            in[0] = 4;
            in[16] = taken_ ? 1 : 0;
            break;
        case 0x01:
            taken_ = true;
            in[0] = 0;
            for (int i = 0; i < 4; ++i) in[16 + i] = static_cast<std::uint8_t>(kNonce >> (24 - 8 * i));
            break;
        case 0x02: publicKey_ = call.dataOut; break;
        case 0x03: {
            Bytes c;
            if (longNumber_) {
                const Bn n = FromLe(publicKey_.data(), 256);
                Bn top(BN_dup(n.get()), &BN_free);
                BN_sub_word(top.get(), 1);  // n - 1: a number of 256 bytes
                c = Encrypt(publicKey_, top.get());
            } else {
                const auto tag = services::SessionLabelTag();
                Bytes label(tag->begin(), tag->end());
                for (const std::uint32_t v : {0u, kNonce}) {
                    for (int i = 0; i < 4; ++i) label.push_back(static_cast<std::uint8_t>(v >> (24 - 8 * i)));
                }
                const auto sealed = servicestest::OaepSeal(publicKey_, label, Bytes(96, 0x5A));
                EXPECT_TRUE(sealed.has_value());
                c = sealed.value_or(Bytes(256, 0));
            }
            std::copy(c.begin(), c.end(), in.begin());
            break;
        }
        case 0x04: result.scsiStatus = 2; break;  // refused, the slot kept
        case 0x06: taken_ = false; ++releases; break;
        default: break;
        }
        return result;
    }

    int releases = 0;

private:
    bool longNumber_;
    bool taken_ = false;
    Bytes publicKey_;
};

// The handshake of drive G against that controller, with the record and secret it is given.
struct Rig {
    explicit Rig(bool longNumber) : drive(fake), controller(drive, longNumber) {}

    std::uint32_t Establish()
    {
        return CUDVDevice('G', kNoHandle).EstablishSecureSession(record.data(), secret.data(), secret.data(), 0, 1, 255,
                                                                 0, 0);
    }

    const ScopedConf conf;
    commandstest::FakeCommandContext fake;
    PageDrive drive;
    FakeController controller;
    Bytes record = Bytes(128, 0xAB), secret = Bytes(32, 1);
};

TEST(U32ControllerFake, ADecryptedNumberOfTwoHundredFiftySixBytesIsRefused)
{
    Rig rig(true);
    EXPECT_EQ(rig.Establish(), 25u);
    EXPECT_EQ(rig.record, Bytes(128, 0xAB));
}

// Refused at step 4, the handshake gives the slot back and leaves none of its chaining value
// (the IV of the next unit, the last block of the step-4 unit) in the stack it used.
TEST(U32ControllerFake, AControllerThatKeepsItsSlotAfterStepFourGetsItReleased)
{
    Rig rig(false);
    std::uint8_t top = 0;
    const auto result = testsupport::BelowPad([&] { return rig.Establish(); });
    EXPECT_EQ(result, 27u);
    EXPECT_EQ(rig.controller.releases, 1);
    EXPECT_EQ(rig.record, Bytes(128, 0xAB));
    const auto& calls = rig.fake.devices.scsiCalls;
    const auto step4 = std::find_if(calls.begin(), calls.end(),
                                    [](const commandstest::ScsiCall& c) { return c.cdb[0] == 0xF3 && c.cdb[2] == 4; });
    ASSERT_NE(step4, calls.end());
    ASSERT_EQ(step4->dataOut.size(), 512u);
    const Bytes chain(step4->dataOut.end() - 16, step4->dataOut.end());
    EXPECT_FALSE(testsupport::StackBelowHolding(&top, 128 * 1024, chain));
}

// The keys are agreed and the slot is taken when the random source fails for the step-4
// challenge: the slot is given back, and step 4 is never sent.
TEST(U32ControllerFake, ARandomSourceThatFailsAfterStepOneGivesTheSlotBack)
{
    Rig rig(false);
    std::uint32_t result = 0;
    {
        const servicestest::ScopedFailingRandom failing;
        result = rig.Establish();
    }
    EXPECT_EQ(result, 27u);
    EXPECT_EQ(rig.controller.releases, 1);
    EXPECT_EQ(rig.record, Bytes(128, 0xAB));
    for (const commandstest::ScsiCall& call : rig.fake.devices.scsiCalls) {
        EXPECT_FALSE(call.cdb[0] == 0xF3 && call.cdb[2] == 0x04) << "step 4 sent";
    }
}

}  // namespace
