// The CD-ROM partition through the SDK against emulated 0x5104 drives: its key pair, lock
// and unlock, the write session, and its blocks.
#include <gtest/gtest.h>

#include <openssl/bn.h>

#include <array>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <string>

#include "sdk/services/CUDVDevice.h"
#include "tests/f5104/ApiFixture.h"

namespace {

using namespace f5104test;

// m^e^d mod n = m for a random m below n, by OpenSSL.
bool Inverts(const Key& k)
{
    BN_CTX* ctx = BN_CTX_new();
    BIGNUM* n = BN_lebin2bn(k.n.data(), 64, nullptr);
    BIGNUM* e = BN_lebin2bn(k.e.data(), 64, nullptr);
    BIGNUM* d = BN_lebin2bn(k.d.data(), 64, nullptr);
    BIGNUM* m = BN_new();
    BIGNUM* c = BN_new();
    BIGNUM* back = BN_new();
    const bool ok = BN_num_bits(n) == 512 && BN_rand_range(m, n) == 1 && BN_mod_exp(c, m, e, n, ctx) == 1 &&
                    BN_mod_exp(back, c, d, n, ctx) == 1 && BN_cmp(back, m) == 0;
    for (BIGNUM* b : {n, e, d, m, c, back}) BN_free(b);
    BN_CTX_free(ctx);
    return ok;
}

std::vector<BYTE> Blocks(DWORD count, BYTE seed)
{
    std::vector<BYTE> data(count * 2048);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<BYTE>(i * 31 + seed + i / 2048);
    return data;
}

DWORD CdromSectors(char token)
{
    _TUDVDeviceInfo info{};
    info.dwDeviceInfoStructSize = sizeof info;
    return DOV_GetDeviceInfo(token, &info) == 0 ? +info.dwCDROMSize : 0;
}

class CdromApiTest : public ApiTest {
protected:
    // One layout-28 drive whose CD-ROM partition is not locked.
    void StartOnUnlockedDrive()
    {
        json d = Drive5104("VDX5104A00000028", {{"cdrom", "I"}, {"disk", "J", 8192}}, 28, 0);
        d["model"]["cdLocked"] = false;
        Start(servicestest::Bank({d}));
        DWORD count = 1;
        std::vector<_TUDVTokenInfo> entries = Entries(1);
        ASSERT_EQ(List(entries, &count), 0u);
    }
};

TEST_F(CdromApiTest, MadeKeysInvertAndTheirArgumentsAreChecked)
{
    ASSERT_NO_FATAL_FAILURE(StartListed());
    Key k;
    EXPECT_EQ(DOV_Make_CDKey(1024, k.n.data(), k.e.data(), k.d.data()), 20u);
    EXPECT_EQ(DOV_Make_CDKey(512, k.n.data(), nullptr, k.d.data()), 20u);
    ASSERT_EQ(DOV_Make_CDKey(512, k.n.data(), k.e.data(), k.d.data()), 0u);
    EXPECT_TRUE(Inverts(k));
    Key other;
    ASSERT_EQ(DOV_Make_CDKey(512, other.n.data(), other.e.data(), other.d.data()), 0u);
    EXPECT_NE(other.n, k.n);

    // d of another pair fails the self-test before the drive hears of it.
    Key broken = k;
    broken.d = other.d;
    emu_->CommandLog(true);
    BYTE session[16] = {};
    EXPECT_EQ(DOV_UnlockCDROM('I', 512, broken.n.data(), broken.e.data(), broken.d.data()), 37u);
    EXPECT_EQ(DOV_OpenLockedCDROM('I', 512, broken.n.data(), broken.e.data(), broken.d.data(), session, 16), 37u);
    EXPECT_EQ(DOV_OpenLockedCDROM('I', 512, k.n.data(), k.e.data(), k.d.data(), session, 32), 20u);
    for (const std::string& line : emu_->CommandLog()) {
        EXPECT_EQ(line.find(" ff8"), std::string::npos) << "no exchange: " << line;
        EXPECT_EQ(line.find(" ff41"), std::string::npos) << line;
    }
}

TEST_F(CdromApiTest, TheDrivesKeyUnlocksAndALockedPartitionRefusesASecondLock)
{
    ASSERT_NO_FATAL_FAILURE(StartListed());
    const Key k = DriveKey();
    ASSERT_TRUE(Inverts(k));
    emu_->CommandLog(true);
    EXPECT_EQ(DOV_LockCDROM('I', 512, k.n.data(), k.e.data(), nullptr), 35u);
    for (const std::string& line : emu_->CommandLog()) EXPECT_EQ(line.find(" ff40"), std::string::npos) << line;
    EXPECT_EQ(DOV_UnlockCDROM('I', 512, k.n.data(), k.e.data(), k.d.data()), 0u);
    Key other;
    ASSERT_EQ(DOV_Make_CDKey(512, other.n.data(), other.e.data(), other.d.data()), 0u);
    EXPECT_NE(DOV_UnlockCDROM('I', 512, other.n.data(), other.e.data(), other.d.data()), 0u) << "another pair";
}

TEST_F(CdromApiTest, AnUnlockedPartitionNeedsNoKeyAndTakesPlainBlocksWithinIt)
{
    ASSERT_NO_FATAL_FAILURE(StartOnUnlockedDrive());
    const Key k = DriveKey();
    BYTE session[16] = {};
    EXPECT_EQ(DOV_UnlockCDROM('I', 512, k.n.data(), k.e.data(), k.d.data()), 41u);
    EXPECT_EQ(DOV_OpenLockedCDROM('I', 512, k.n.data(), k.e.data(), k.d.data(), session, 16), 41u);
    const DWORD blocks = CdromSectors('I') / 4;
    ASSERT_GT(blocks, 40u);
    const std::vector<BYTE> data = Blocks(32, 3);
    struct Case {
        DWORD first, count, result;
    };
    const Case cases[] = {{blocks - 1, 1, 0}, {blocks - 1, 2, 43}, {blocks, 1, 43}, {0, 33, 20}, {0, 0, 20}};
    for (const Case& c : cases) {
        EXPECT_EQ(DOV_WriteBlockCDROM('I', c.first, c.count, data.data(), nullptr, 0), c.result)
            << c.first << "+" << c.count;
    }
    std::vector<BYTE> back(data.size());
    EXPECT_EQ(DOV_ReadBlockCDROM('I', blocks - 1, 2, back.data()), 43u);

    ASSERT_EQ(DOV_WriteBlockCDROM('I', 5, 32, data.data(), nullptr, 0), 0u);
    ASSERT_EQ(DOV_ReadBlockCDROM('I', 5, 32, back.data()), 0u);
    EXPECT_EQ(back, data) << "written as given";
}

// A partition locked under a new pair takes blocks through a session under that pair: the
// drive decrypts what the host encrypted with the session key.
TEST_F(CdromApiTest, ASessionUnderTheLockingKeyWritesEncryptedBlocks)
{
    ASSERT_NO_FATAL_FAILURE(StartOnUnlockedDrive());
    Key k;
    ASSERT_EQ(DOV_Make_CDKey(512, k.n.data(), k.e.data(), k.d.data()), 0u);
    ASSERT_EQ(DOV_LockCDROM('I', 512, k.n.data(), k.e.data(), k.d.data()), 0u);
    BYTE flag = 0;
    DWORD word = 0, status = 0;
    ASSERT_EQ(DOV_GetStatus('I', 3, &flag, &word, &status), 0u);
    EXPECT_EQ(flag, 1) << "locked";

    BYTE session[16] = {};
    ASSERT_EQ(DOV_UnlockCDROM('I', 512, k.n.data(), k.e.data(), k.d.data()), 0u);
    ASSERT_EQ(DOV_OpenLockedCDROM('I', 512, k.n.data(), k.e.data(), k.d.data(), session, 16), 0u);
    const std::vector<BYTE> data = Blocks(3, 9);
    ASSERT_EQ(DOV_WriteBlockCDROM('I', 0, 3, data.data(), session, 16), 0u);
    EXPECT_EQ(DOV_CloseLockedCDROM('I', 1), 0u);
    std::vector<BYTE> back(data.size());
    ASSERT_EQ(DOV_ReadBlockCDROM('I', 0, 3, back.data()), 0u);
    EXPECT_EQ(back, data);
    EXPECT_EQ(DOV_SetDevice_MediaChanged('I'), 0u);
}

// No bare unlock (FF 41 without a new exchange) opens drive I's CD-ROM partition; `open`
// tells an area's state as the emulator reports it.
void ExpectNoBareUnlock(const std::function<bool(const char*)>& open)
{
    CUDVDevice device('I', kNoHandle);
    EXPECT_NE(device.UnlockCDROM(0), 0u) << "a bare unlock taken";
    EXPECT_FALSE(open("cdrom"));
}

// A close whose answers are lost still reaches a drive that carries out what it is sent:
// the relock, the result read that takes the unlock back and the end of the exchange go
// out blind, and a result read whose answer is lost is followed by the end all the same.
// The close answers 21, yet the drive is locked again, domain 0 and the CD-ROM, and no bare
// unlock (FF 41 without a new exchange) opens the partition.
TEST_F(CdromApiTest, AnUnansweredCloseStillLocksTheDriveAndEndsTheExchange)
{
    ASSERT_NO_FATAL_FAILURE(StartListed());
    const std::string serial = "VDX5104A00000028";
    const Key k = DriveKey();
    const auto open = [&](const char* area) { return emu_->State(serial)["areas"][area].value("open", true); };
    struct Case {
        const char* name;
        emutest::Fault fault;
    };
    const Case cases[] = {
        {"every answer lost from the close on", emutest::Fault(serial, "cmd", "lose-answer", 0)},
        {"the result read's answer lost", emutest::Fault(serial, "cmd:ff8a", "lose-answer", 1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BYTE session[16] = {};
        ASSERT_EQ(DOV_UnlockCDROM('I', 512, k.n.data(), k.e.data(), k.d.data()), 0u);
        ASSERT_EQ(DOV_OpenLockedCDROM('I', 512, k.n.data(), k.e.data(), k.d.data(), session, 16), 0u);
        ASSERT_TRUE(open("cdrom"));
        ASSERT_TRUE(open("domain 0"));
        ASSERT_TRUE(emu_->Arm(c.fault)) << emu_->LastError();
        EXPECT_EQ(DOV_CloseLockedCDROM('I', 1), 21u);
        ASSERT_TRUE(emu_->ClearFaults(serial)) << emu_->LastError();
        EXPECT_FALSE(open("cdrom"));
        EXPECT_FALSE(open("domain 0"));
        ExpectNoBareUnlock(open);
    }
}

// The unlock's own key exchange losing its result read on every attempt: the unlock fails
// with 40, and the exchange's binding is ended, so that no bare unlock opens the partition
// after it.
TEST_F(CdromApiTest, AnUnlockWhoseExchangeGoesUnansweredLeavesNoExchangeBound)
{
    ASSERT_NO_FATAL_FAILURE(StartListed());
    const std::string serial = "VDX5104A00000028";
    const Key k = DriveKey();
    const auto open = [&](const char* area) { return emu_->State(serial)["areas"][area].value("open", true); };
    // The exchange's result read is the unlock's last FF 8A: the answers of that one and of
    // the two attempts after it are lost.
    emu_->CommandLog(true);
    ASSERT_EQ(DOV_UnlockCDROM('I', 512, k.n.data(), k.e.data(), k.d.data()), 0u);
    unsigned results = 0;
    for (const std::string& line : emu_->CommandLog(true)) results += line.find(" ff8a") != std::string::npos;
    ASSERT_GT(results, 0u);
    ASSERT_EQ(DOV_CloseLockedCDROM('I', 1), 0u);
    ASSERT_FALSE(open("cdrom"));
    ASSERT_TRUE(emu_->Arm(emutest::Fault(serial, "cmd:ff8a", "lose-answer", 3).After(results - 1)))
        << emu_->LastError();
    EXPECT_EQ(DOV_UnlockCDROM('I', 512, k.n.data(), k.e.data(), k.d.data()), 40u);
    ASSERT_TRUE(emu_->ClearFaults(serial)) << emu_->LastError();
    EXPECT_FALSE(open("cdrom"));
    ExpectNoBareUnlock(open);
}

// An open of the locked CD-ROM whose exchange bound the key and whose proof then failed
// (refused by the drive, or no key to prove with) ends the exchange, its FF 89 sent again
// while the drive answers it busy: no bare unlock opens the partition after it.
TEST_F(CdromApiTest, AnOpenWhoseProofFailsLeavesNoExchangeBound)
{
    ASSERT_NO_FATAL_FAILURE(StartListed());
    const std::string serial = "VDX5104A00000028";
    const Key k = DriveKey();
    const auto open = [&](const char* area) { return emu_->State(serial)["areas"][area].value("open", true); };
    struct Case {
        const char* what;
        bool withoutKey;
        DWORD result;
    };
    const Case cases[] = {
        {"the proof refused", false, 72},
        {"no key to prove with", true, 70},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::optional<servicestest::ScopedConf> noKey;
        if (c.withoutKey) {
            noKey.emplace(std::map<std::string, std::optional<std::string>>{
                {"device_auth_key", (conf_.Folder().Path() / "missing.bin").string()}});
        }
        ASSERT_TRUE(emu_->Arm(emutest::Fault(serial, "cmd:ff8f0002", "status 1"))) << emu_->LastError();
        ASSERT_TRUE(emu_->Arm(emutest::Fault(serial, "cmd:ff89", "busy"))) << emu_->LastError();
        BYTE session[16] = {};
        EXPECT_EQ(DOV_OpenLockedCDROM('I', 512, k.n.data(), k.e.data(), k.d.data(), session, 16), c.result);
        ASSERT_TRUE(emu_->ClearFaults(serial)) << emu_->LastError();
        ExpectNoBareUnlock(open);
    }
}

// Without the device-authentication key's pieces there is no proof to make: the CD-ROM and
// lock-state calls of the locked drive I answer 70 and the drive hears no proof
// (FF 8F 00 02); with the pieces back the same unlock goes through.
TEST_F(CdromApiTest, WithoutTheAuthenticationKeyNoProofIsSent)
{
    ASSERT_NO_FATAL_FAILURE(StartListed());
    const Key k = DriveKey();
    const BYTE password[7] = {'p', 'a', 'g', 'e', 'k', 'e', 'y'};
    BYTE session[16] = {};
    {
        servicestest::ScopedConf noKey({{"device_auth_key", (conf_.Folder().Path() / "missing.bin").string()}});
        emu_->CommandLog(true);
        struct Case {
            const char* what;
            DWORD result;
        };
        const Case cases[] = {
            {"unlock", DOV_UnlockCDROM('I', 512, k.n.data(), k.e.data(), k.d.data())},
            {"open locked", DOV_OpenLockedCDROM('I', 512, k.n.data(), k.e.data(), k.d.data(), session, 16)},
            {"continuous access", DOV_OpenContinuousAccess('I', 2)},
            {"protect a page", DOV_SetPWS_ProtectHidden('I', 5, 1, password, 7, 1)},
            {"clear a page", DOV_ClearPWS_ProtectHidden('I', 5, 1)},
        };
        for (const Case& c : cases) EXPECT_EQ(c.result, 70u) << c.what;
        for (const std::string& line : emu_->CommandLog()) {
            EXPECT_EQ(line.find(" ff8f0002"), std::string::npos) << "a proof: " << line;
            EXPECT_EQ(line.find(" ff41"), std::string::npos) << line;
        }
    }
    EXPECT_EQ(DOV_UnlockCDROM('I', 512, k.n.data(), k.e.data(), k.d.data()), 0u);
}

}  // namespace
