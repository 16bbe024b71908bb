// A test that plays the host of U32 drives over SCSI, or in "PMAP" HID reports once `hid_`
// is open: the five-step handshake, protected writes with their replies and protected
// reads, on the drive `drive_`.
#pragma once

#include "tests/emulator/FlashHid.h"
#include "tests/emulator/SecureHost.h"

namespace emutest {

inline constexpr std::uint8_t kCdDomain = 0, kDiskDomain = 1, kHiddenDomain = 255;
inline constexpr std::uint8_t kMaster = 0, kUser = 1, kReset = 253, kBuiltin = 255;
inline const std::string kFactoryDigits = "31415926";

// A U32 drive: a CD-ROM LUN (domain 0), a disk LUN of 1024 sectors (domain 1) and a hidden
// store of 64 sectors (domain 255); the model's keys beside the defaults.
inline nlohmann::json U32Bank(const char* serial, const nlohmann::json& model = nlohmann::json::object(),
                              const char* productId = "0x3111")
{
    nlohmann::json m = {{"commandSet", "u32"},
                        {"controllerId", "0x2275"},
                        {"hiddenSectors", 64},
                        {"factoryPassword", kFactoryDigits},
                        {"builtinPassword", Lower(Bytes(512, 0xB1))}};
    m.update(model);
    return {{"serial", serial},
            {"productId", productId},
            {"family", "secure-flash"},
            {"luns",
             {{{"type", "cdrom"}, {"letter", "G"}, {"image", "cd/vardex-3111.iso"}},
              {{"type", "disk"}, {"letter", "H"}, {"sectors", 1024}}}},
            {"model", m}};
}

class U32Host : public FlashFixture {
protected:
    using DataDirection = platform::DataDirection;

    // 0, or -2 when the drive refuses the command (CHECK CONDITION, a failing HID status).
    int Run(const Bytes& cdb, DataDirection d, Bytes& data)
    {
        if (!hid_) return Send(drive_, 0, cdb, d, data).Code();
        // Up to 512 bytes: the header, then 64-byte data reports either way, then the status.
        const bool in = d == DataDirection::kIn;
        const auto reports = static_cast<std::uint32_t>((data.size() + 63) / 64);
        if (hid_->Write(HidHeader("PMAP", cdb, static_cast<std::uint32_t>(data.size()), reports, in, 65)) != 0) return -1;
        if (d == DataDirection::kOut) hid_->WriteData(data);
        for (std::uint32_t i = 0; in && i < reports; ++i) {
            const Bytes r = hid_->Read();
            if (r.size() != 65) return -1;
            std::copy(r.begin() + 1, r.end(), data.begin() + 64 * i);
        }
        const Bytes status = hid_->Read();
        return status.size() > 7 && status[7] == 0 ? 0 : -2;
    }

    // Step 1's answer (512 bytes), empty when the command failed.
    Bytes Step1(std::uint8_t slot, std::uint8_t user, std::uint8_t domain, std::uint8_t releasable = 0)
    {
        Bytes cdb = F3(slot, 0x01);
        cdb[3] = user;
        cdb[4] = domain;
        cdb[5] = releasable;
        Bytes answer(512);
        return Run(cdb, DataDirection::kIn, answer) == 0 ? answer : Bytes{};
    }

    // The CDB of steps 2-5, CRC-32 of bytes 0-7 from the nonce at 8-11.
    static Bytes StepCdb(std::uint8_t slot, std::uint8_t op, std::uint32_t nonce)
    {
        Bytes cdb = F3(slot, op);
        const std::uint32_t crc = Crc32(Bytes(cdb.begin(), cdb.begin() + 8), nonce);
        for (int i = 0; i < 4; ++i) cdb[8 + i] = static_cast<std::uint8_t>(crc >> (8 * i));
        return cdb;
    }

    struct Opening {
        std::optional<Session> session;
        int failedStep = 0;     // 0: opened
        bool goodMac5 = false;  // step 5's MAC held
    };

    // Steps 1 to 3 with the host key of the test data: the nonce and step 3's answer, or the
    // step that failed.
    struct FirstSteps {
        int failedStep = 0;
        std::uint32_t nonce = 0;
        Bytes answer;
    };
    FirstSteps Begin(std::uint8_t slot, std::uint8_t user, std::uint8_t domain, std::uint8_t releasable = 0)
    {
        FirstSteps f;
        const Bytes a1 = Step1(slot, user, domain, releasable);
        if (a1.empty() || a1[0] != slot) return {1, 0, {}};
        f.nonce = static_cast<std::uint32_t>(a1[16]) << 24 | a1[17] << 16 | a1[18] << 8 | a1[19];
        Bytes key(512, 0);
        std::copy(host_.n.begin(), host_.n.end(), key.begin());
        std::copy(host_.e.begin(), host_.e.begin() + 4, key.begin() + 256);
        if (Run(StepCdb(slot, 0x02, f.nonce), DataDirection::kOut, key) != 0) return {2, f.nonce, {}};
        f.answer.resize(512);
        if (Run(StepCdb(slot, 0x03, f.nonce), DataDirection::kIn, f.answer) != 0) return {3, f.nonce, {}};
        return f;
    }

    // The handshake from step 1 with the host key of the test data and the personal password.
    Opening Open(std::uint8_t slot, std::uint8_t user, std::uint8_t domain, const Bytes& personal,
                 std::uint8_t releasable = 0)
    {
        Opening o;
        const FirstSteps first = Begin(slot, user, domain, releasable);
        if (first.failedStep != 0) return Fail(o, first.failedStep);
        const std::uint32_t nonce = first.nonce;
        const Bytes& a3 = first.answer;
        Bytes label = labelTag_;
        for (const std::uint32_t v : {std::uint32_t{slot}, nonce}) {
            for (int i = 3; i >= 0; --i) label.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
        }
        const Bytes m = OaepDecrypt(Reversed(Bytes(a3.begin(), a3.begin() + 256)), label);
        if (m.size() != 96) return Fail(o, 3);
        Session s{slot, user, domain, Bytes(m.begin(), m.begin() + 32), Bytes(m.begin() + 48, m.begin() + 80),
                  Bytes(m.begin() + 32, m.begin() + 48)};
        const Bytes secrets = Concat(Sha256(authKey_), Sha256(personal));
        Bytes challenge = Random(416);
        challenge[0] |= 1;
        const Bytes cdb4 = StepCdb(slot, 0x04, nonce);
        Bytes unit4 = Concat(Concat(challenge, Bytes(64, 0)),
                             UnitMac(s.mac, user, domain, Concat(Bytes(416, 0), secrets), cdb4));
        Aes(true, s.aes, Reversed(s.chain), unit4);
        if (Run(cdb4, DataDirection::kOut, unit4) != 0) return Fail(o, 4);
        s.chain.assign(unit4.end() - 16, unit4.end());
        const Bytes cdb5 = StepCdb(slot, 0x05, nonce);
        Bytes a5(512);
        if (Run(cdb5, DataDirection::kIn, a5) != 0) return Fail(o, 5);
        const Bytes last(a5.end() - 16, a5.end());
        Aes(false, s.aes, Reversed(s.chain), a5);
        s.chain = last;
        o.goodMac5 = Bytes(a5.begin() + 480, a5.end()) == UnitMac(s.mac, user, domain, Concat(challenge, secrets), cdb5);
        o.session = s;
        return o;
    }
    Session MustOpen(std::uint8_t slot, std::uint8_t user, std::uint8_t domain, const Bytes& personal)
    {
        const Opening o = Open(slot, user, domain, personal);
        EXPECT_TRUE(o.session && o.goodMac5) << "step " << o.failedStep;
        return o.session.value_or(Session{});
    }

    // The release of F3 slot 06: 480 zeros and their MAC, AES-256-CBC from a zero IV.
    int Release(const Session& s)
    {
        const Bytes cdb = F3(s.slot, 0x06);
        Bytes unit = Concat(Bytes(480, 0), UnitMac(s.mac, s.user, s.domain, Bytes(480, 0), cdb));
        Aes(true, s.aes, Bytes(16, 0), unit);
        return Run(cdb, DataDirection::kOut, unit);
    }

    // A protected write and its reply: the status word, -1 when the write fails, -2 when the
    // reply's MAC does not hold.
    int Write(Session& s, Bytes cdb, const Bytes& pages, const Bytes& params = {}, bool reply = true)
    {
        cdb[1] = s.slot;
        Bytes unit(480, 0);
        std::copy(params.begin(), params.end(), unit.begin());
        Bytes wire = Concat(pages, unit);
        wire = Concat(wire, UnitMac(s.mac, s.user, s.domain, wire, cdb));
        Aes(true, s.aes, Reversed(s.chain), wire);
        if (Run(cdb, DataDirection::kOut, wire) != 0) return -1;
        s.chain.assign(wire.end() - 16, wire.end());
        if (!reply) return 0;
        const Bytes replyCdb = F3(s.slot, 0x07);
        Bytes r(512);
        if (Run(replyCdb, DataDirection::kIn, r) != 0) return -1;
        Aes(false, s.aes, Bytes(16, 0), r);
        if (UnitMac(s.mac, s.user, s.domain, Bytes(r.begin(), r.begin() + 480), replyCdb) != Bytes(r.begin() + 480, r.end())) {
            return -2;
        }
        return r[478] | r[479] << 8;
    }

    // A protected read of `pages` pages (the CDB's count): the pages, then the reply unit's
    // payload (from byte 32 without pages); nothing when it fails. *status: the status word.
    std::optional<Bytes> Read(const Session& s, Bytes cdb, std::size_t pages, int* status = nullptr)
    {
        cdb[1] = s.slot;
        Bytes wire(pages == 0 ? 512 : (pages + 2) * 512);
        if (Run(cdb, DataDirection::kIn, wire) != 0) return std::nullopt;
        Aes(false, s.aes, Bytes(16, 0), wire);
        const std::size_t unit = wire.size() - 512;
        if (UnitMac(s.mac, s.user, s.domain, Bytes(wire.begin(), wire.begin() + static_cast<std::ptrdiff_t>(unit + 480)),
                    cdb) != Bytes(wire.begin() + static_cast<std::ptrdiff_t>(unit + 480), wire.end())) {
            return std::nullopt;
        }
        if (status) *status = wire[unit + 478] | wire[unit + 479] << 8;
        Bytes out(wire.begin() + (pages == 0 ? 0 : 512), wire.begin() + static_cast<std::ptrdiff_t>(unit));
        out.insert(out.end(), wire.begin() + static_cast<std::ptrdiff_t>(unit + (pages == 0 ? 32 : 0)),
                   wire.begin() + static_cast<std::ptrdiff_t>(unit + 478));
        return out;
    }

    Bytes DomainTable(const Session& s)
    {
        return Read(s, F3(s.slot, 0x10), 0).value_or(Bytes{});
    }

    int Login(Session& s, const std::string& password)
    {
        Bytes cdb = F3(s.slot, 0x14);
        cdb[5] = 1;
        cdb[6] = 6;
        return Write(s, cdb, {}, PasswordRecord({password}));
    }

    // A protected command whose parameters are a password record; byte 3 as given.
    int PasswordCommand(Session& s, std::uint8_t op, const std::vector<std::string>& passwords, std::uint8_t byte3 = 0)
    {
        Bytes cdb = F3(s.slot, op);
        cdb[3] = byte3;
        return Write(s, cdb, {}, PasswordRecord(passwords));
    }

    // The slot's public error word: the current code, and the latest non-zero one.
    std::pair<int, int> ErrorWord(std::uint8_t slot)
    {
        Bytes b(512);
        EXPECT_EQ(Run(F3(slot, 0x80), DataDirection::kIn, b), 0);
        return {b[0] | b[1] << 8, b[2] | b[3] << 8};
    }

    Bytes SlotTable()
    {
        Bytes t(512);
        return Run(F3(0, 0x00), DataDirection::kIn, t) == 0 ? t : Bytes{};
    }

    std::string drive_;
    std::unique_ptr<HidPeer> hid_;
    const Bytes factory_ = TextBytes(kFactoryDigits);
    const Bytes builtin_ = Bytes(512, 0xB1);
    RsaNumbers host_ = LoadPem(TestDataDir() / "crypto/handshake-keys/00.pem", 256);
    Bytes authKey_ = Setting("emulator", "device_auth_key");
    Bytes labelTag_ = *ParseLabel(TestSettings().Get("sdk", "session_label_tag", ""));

private:
    static Opening Fail(Opening o, int step)
    {
        o.failedStep = step;
        return o;
    }
    static std::optional<Bytes> ParseLabel(const std::string& hex)
    {
        Bytes b;
        for (std::size_t i = 0; i + 1 < hex.size(); i += 2) b.push_back(static_cast<std::uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
        return b;
    }
    Bytes OaepDecrypt(const Bytes& cipher, const Bytes& label) const
    {
        std::unique_ptr<FILE, decltype(&std::fclose)> in(
            std::fopen((TestDataDir() / "crypto/handshake-keys/00.pem").c_str(), "rb"), std::fclose);
        EVP_PKEY* key = PEM_read_PrivateKey(in.get(), nullptr, nullptr, nullptr);
        EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(key, nullptr);
        Bytes out(256);
        std::size_t n = out.size();
        auto* l = static_cast<unsigned char*>(OPENSSL_memdup(label.data(), label.size()));
        const bool ok = EVP_PKEY_decrypt_init(ctx) == 1 && EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_OAEP_PADDING) == 1 &&
                        EVP_PKEY_CTX_set_rsa_oaep_md(ctx, EVP_sha256()) == 1 &&
                        EVP_PKEY_CTX_set_rsa_mgf1_md(ctx, EVP_sha256()) == 1 &&
                        EVP_PKEY_CTX_set0_rsa_oaep_label(ctx, l, static_cast<int>(label.size())) == 1 &&
                        EVP_PKEY_decrypt(ctx, out.data(), &n, cipher.data(), cipher.size()) == 1;
        EVP_PKEY_CTX_free(ctx);
        EVP_PKEY_free(key);
        out.resize(ok ? n : 0);
        return out;
    }
};

}  // namespace emutest
