// A test that plays the host of FF03 drives over SCSI: the RSA-512 key exchange (FF 80 to
// FF 8B), AES-128 password blocks, the FF 8F session blocks and the last-command record,
// on the drive `drive_`.
#pragma once

#include "tests/emulator/SecureHost.h"

namespace emutest {

class Ff03Host : public FlashFixture {
protected:
    using DataDirection = platform::DataDirection;

    int Run(const Bytes& cdb, DataDirection d, Bytes& data) { return Send(drive_, 0, cdb, d, data).Code(); }
    int Run(const Bytes& cdb)
    {
        Bytes none;
        return Run(cdb, DataDirection::kNone, none);
    }
    static Bytes Ff(std::uint8_t sub, std::uint8_t b3 = 0, std::uint8_t b4 = 0)
    {
        Bytes c(12, 0);
        c[0] = 0xFF;
        c[1] = sub;
        c[3] = b3;
        c[4] = b4;
        return c;
    }

    // Status and sub-command of the drive's last FF or 06 command (FF 02 01).
    std::pair<int, int> LastCommand()
    {
        Bytes r(512);
        EXPECT_EQ(Run(Cdb("ff 02 01"), DataDirection::kIn, r), 0);
        return {r[0] | r[1] << 8, r[2] | r[3] << 8};
    }

    // A random number below the modulus: from the top, zero where it is zero, one less at its
    // highest non-zero byte, random below.
    static Bytes Below(const Bytes& modulus, Bytes value)
    {
        for (std::size_t i = modulus.size(); i-- > 0;) {
            if (modulus[i] == 0) {
                value[i] = 0;
                continue;
            }
            value[i] = static_cast<std::uint8_t>(modulus[i] - 1);
            break;
        }
        return value;
    }

    struct Exchange {
        int failedAt = 0;           // the sub-command that failed, 0 when none
        bool zeroModulus = false;   // FF 81 gave N = 0
        bool proofHeld = false;     // Y^E mod N = R1
        int boundMode = -1;         // FF 8A's byte 0
        Bytes key;                  // 16 bytes
    };

    // The exchange as the host runs it, with a host key pair (n, e, d of 64 bytes); FF 86
    // carries `hostProof` instead of Z^d when it is given.
    Exchange KeyExchange(std::uint8_t mode, std::uint8_t domain, const RsaNumbers& host,
                         const std::optional<Bytes>& hostProof = std::nullopt)
    {
        Exchange x;
        const auto fail = [&](int sub) {
            x.failedAt = sub;
            return x;
        };
        Bytes block(128);
        if (Run(Ff(0x80, 1)) != 0) return fail(0x80);
        if (Run(Ff(0x81), DataDirection::kIn, block) != 0) return fail(0x81);
        const Bytes n(block.begin(), block.begin() + 64), e(block.begin() + 64, block.end());
        x.zeroModulus = std::all_of(n.begin(), n.end(), [](std::uint8_t b) { return b == 0; });
        if (x.zeroModulus) return x;
        Bytes ours = Concat(host.n, host.e);
        if (Run(Ff(0x82), DataDirection::kOut, ours) != 0) return fail(0x82);
        Bytes r1 = Below(n, Random(64));
        Bytes sent = r1;
        if (Run(Ff(0x83), DataDirection::kOut, sent) != 0) return fail(0x83);
        Bytes y(64), z(64), v(64);
        if (Run(Ff(0x84), DataDirection::kIn, y) != 0) return fail(0x84);
        x.proofHeld = PowMod(y, e, n) == r1;
        if (Run(Ff(0x85), DataDirection::kIn, z) != 0) return fail(0x85);
        Bytes proof = hostProof.value_or(PowMod(z, host.d, host.n));
        if (Run(Ff(0x86), DataDirection::kOut, proof) != 0) return fail(0x86);
        Bytes r2(64, 0);
        const Bytes random = Random(16);
        for (int i = 0; i < 16; ++i) r2[2 * i] = random[i];
        r2 = Below(n, r2);
        Bytes share = PowMod(r2, e, n);
        if (Run(Ff(0x87), DataDirection::kOut, share) != 0) return fail(0x87);
        if (Run(Ff(0x88), DataDirection::kIn, v) != 0) return fail(0x88);
        const Bytes u = PowMod(v, host.d, host.n);
        x.key.resize(16);
        for (int i = 0; i < 16; ++i) x.key[i] = static_cast<std::uint8_t>(r2[i] ^ u[i]);
        if (mode >= 2 && mode <= 4 && Run(Ff(0x8B, domain, mode)) != 0) return fail(0x8B);
        Bytes result(8);
        if (Run(Ff(0x8A), DataDirection::kIn, result) != 0) return fail(0x8A);
        x.boundMode = result[0];
        return x;
    }

    // A password zero-padded to one block, AES-128-ECB under the key.
    static Bytes PasswordBlock(const std::string& password, const Bytes& key)
    {
        Bytes b(16, 0);
        std::copy_n(password.begin(), std::min<std::size_t>(password.size(), 16), b.begin());
        Aes(true, key, {}, b);
        return b;
    }

    // The 64-byte proof of FF 8F 00 02: the authentication key encrypted 256 times, or (hashed)
    // SHA-256(SHA-256(key) ‖ exchanged key) ‖ 32 random bytes encrypted once.
    Bytes Proof(const Bytes& key, bool hashed) const
    {
        Bytes b = hashed ? Concat(Sha256(Concat(Sha256(authKey_), key)), Random(32)) : authKey_;
        for (int pass = 0; pass < (hashed ? 1 : 256); ++pass) Aes(true, key, {}, b);
        return b;
    }

    // "RD" page bytes 74 and 166, the lock bits.
    std::pair<int, int> LockBits()
    {
        Bytes rd(528);
        EXPECT_EQ(Run(Cdb("06 05 52 44 00 00"), DataDirection::kIn, rd), 0);
        return {rd[74], rd[166]};
    }

    std::string drive_;
    Bytes authKey_ = Setting("emulator", "device_auth_key");
    RsaNumbers tableKey_ = LoadPem(TestSettings().Get("emulator", "ff03_table_keys", "") + "/00.pem", 64);
    RsaNumbers cdKey_ = LoadPem(TestSettings().Get("emulator", "cdrom_key", ""), 64);
};

}  // namespace emutest
