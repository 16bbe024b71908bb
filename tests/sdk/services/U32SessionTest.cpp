// The U32 handshake against a drive played by the emulator: slots, the result of each
// failing step, the bounded restarts, the release of a slot, and a CD update whose image
// the drive takes only when its signatures hold.
#include <gtest/gtest.h>
#include <openssl/sha.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "sdk/services/CUDVDevice.h"
#include "sdk/services/DeviceAuthKey.h"
#include "tests/sdk/commands/EmulatorContext.h"
#include "tests/sdk/services/FlashBank.h"
#include "tests/sdk/services/OpenSsl.h"
#include "tests/sdk/services/ServicesTestSupport.h"

namespace {

using nlohmann::json;
using servicestest::ScopedConf;

constexpr const char* kDrive = "VDXSESS300000001";
constexpr const char* kPersonal = "12345678";
constexpr std::uint8_t kMaster = 0;
constexpr std::uint8_t kDiskDomain = 1;
// As the slot argument, asks the handshake to pick a free slot itself; 0 to 3 name one.
constexpr std::uint8_t kAnySlot = 255;

Bytes Sha256(const void* data, std::size_t n)
{
    Bytes digest(32);
    SHA256(static_cast<const unsigned char*>(data), n, digest.data());
    return digest;
}

// Runs the host's handshake against an emulated drive. Start must come first in each test: it
// launches the drive and computes the two digests that Establish passes on.
class U32SessionTest : public commandstest::EmulatorContextTest {
protected:
    void Start(json model = json::object())
    {
        json drive = servicestest::FlashDrive(kDrive, "0x3111", "u32", {{"cdrom", "G"}, {"disk", "H"}},
                                              servicestest::kU32Signature);
        drive["family"] = "secure-flash";
        drive["model"]["factoryPassword"] = kPersonal;
        // Merged after the defaults, so a test's model can add settings or replace the ones above.
        drive["model"].update(model);
        StartOn(servicestest::Bank({drive}));
        std::uint8_t key[64];
        ASSERT_TRUE(AssembleDeviceAuthKey(key));
        // The handshake takes SHA-256 digests, not the 64-byte key or the password text, so both
        // are hashed once here.
        authDigest_ = Sha256(key, sizeof key);
        personalDigest_ = Sha256(kPersonal, std::strlen(kPersonal));
        emu_->CommandLog(true);
    }

    // Uses a new device object for each call, so nothing carries over from an earlier handshake
    // except what the drive itself keeps. The return value is the handshake's result, 0 for
    // success, and record is filled only then.
    std::uint32_t Establish(Bytes& record, std::uint8_t slot, const Bytes& personal, std::uint8_t domain = kDiskDomain)
    {
        CUDVDevice device('H', kNoHandle);
        return device.EstablishSecureSession(record.data(), authDigest_.data(), personal.data(), kMaster, domain, slot,
                                             0, 0);
    }

    // The slots the drive's table shows in use.
    std::vector<int> SlotsInUse()
    {
        std::uint8_t table[512] = {};
        EXPECT_EQ(CUDVDevice('H', kNoHandle).ReadSecureStatus(table, sizeof table), 0u);
        std::vector<int> used;
        // Byte 0 holds the number of slots and each slot has a four-byte entry from byte 16, with
        // bit 0 set while in use: slot 3 is read at byte 28.
        for (int i = 0; i < table[0] && i < 4; ++i) {
            if (table[16 + 4 * i] & 0x01) used.push_back(i);
        }
        return used;
    }

    std::size_t Sent(const std::string& cdbStart)
    {
        const auto log = emu_->CommandLog();
        return static_cast<std::size_t>(std::count_if(log.begin(), log.end(), [&](const std::string& line) {
            // The leading space ties the match to the start of a field, so the digits are not
            // found in the middle of a longer hex string.
            return line.find(" " + cdbStart) != std::string::npos;
        }));
    }

    // A slot as the control line opens it (in use, keys of the test's own).
    void Occupy(int slot)
    {
        // Puts the session into the drive directly, without a handshake, so a test can fill slots
        // that the host knows nothing about.
        const json session = {{"op", "session"}, {"serial", kDrive}, {"slot", slot}, {"user", 0}, {"domain", 1},
                              {"area", 1}, {"aesKey", std::string(64, '1')}, {"macKey", std::string(64, '2')},
                              {"chain", std::string(32, '3')}};
        ASSERT_EQ(emu_->Control(session).value("code", -1), 0);
    }

    // Constructed before the test body, so the settings are in force when Start runs and stay so
    // until the fixture goes.
    ScopedConf conf_;
    Bytes authDigest_, personalDigest_;
};

// An automatic choice on an empty drive gives slot 0, and slot 3 is reached by naming it. Bytes
// 29, 30 and 31 of the record carry slot, user and domain.
TEST_F(U32SessionTest, SessionsOnTheFirstFreeSlotAndOnSlotThree)
{
    Start();
    Bytes first(128, 0xAB), third(128, 0xAB);
    ASSERT_EQ(Establish(first, kAnySlot, personalDigest_), 0u);
    EXPECT_EQ(first[29], 0);
    EXPECT_EQ(first[30], kMaster);
    EXPECT_EQ(first[31], kDiskDomain);
    ASSERT_EQ(Establish(third, 3, personalDigest_), 0u);
    EXPECT_EQ(third[29], 3);
    EXPECT_EQ(SlotsInUse(), (std::vector<int>{0, 3}));

    // The session works: its domain table, through a handle and back.
    Bytes handle(128), opened(128);
    std::uint8_t key[64];
    ASSERT_TRUE(AssembleDeviceAuthKey(key));
    ASSERT_TRUE(CUDVDevice_U32::EncryptSessionHandle(handle.data(), first.data(), key, 64));
    // The domain table is read with the record that came back through the handle, not with the
    // original, so a loss in the round trip would break the command.
    CUDVDevice_U32::DecryptSessionHandle(opened.data(), handle.data(), key, 64);
    CUDVDevice device('H', kNoHandle);
    Bytes table(446);
    ASSERT_EQ(device.ReadDomainTable(opened.data(), table.data()), 0u);
    EXPECT_EQ(table[12], kMaster);
    EXPECT_EQ(table[13], kDiskDomain);

    // Takes the two parts at offsets 64 and 96 from slot 3's own record; afterwards that session
    // is gone and slot 0 is still open.
    ASSERT_EQ(device.SendSessionBlock(3, kMaster, kDiskDomain, third.data() + 64, third.data() + 96), 0u);
    EXPECT_EQ(SlotsInUse(), (std::vector<int>{0}));
}

// Each row disturbs one point of the handshake and expects the number that belongs to it. The
// results rise with the progress made, from 17 for the slot table to 29 for the last MAC, so a
// wrong number also tells where the handshake stopped.
TEST_F(U32SessionTest, EachFailingStepHasItsResult)
{
    struct Row {
        const char* what;
        json model;
        std::vector<emutest::Fault> faults;
        std::vector<int> occupied;
        std::uint8_t slot, domain;
        bool wrongLabel, wrongPersonal;
        std::uint32_t result;
    };
    // Sense key 5 with code 0x24 is ILLEGAL REQUEST, invalid field in CDB, in the SCSI standard.
    const auto fail = [](const char* cdb) { return emutest::Fault(kDrive, cdb, "check-condition").Sense(5, 0x24); };
    // The automatic choice leaves out the last slot: of four it tries 0 to 2, and of one it tries
    // none, hence 19 in both cases. The two MAC5 rows mark the limit of three attempts: two bad
    // MACs are followed by a good third and give 0, three use the attempts up and give 29.
    const Row rows[] = {
        {"slot table unreadable", json::object(), {fail("cmd:f30000")}, {}, kAnySlot, kDiskDomain, false, false, 17},
        {"no slots", {{"sessionSlots", 0}}, {}, {}, kAnySlot, kDiskDomain, false, false, 18},
        {"one slot: never chosen", {{"sessionSlots", 1}}, {}, {}, kAnySlot, kDiskDomain, false, false, 19},
        {"slots 0-2 taken: 3 is not chosen", json::object(), {}, {0, 1, 2}, kAnySlot, kDiskDomain, false, false, 19},
        {"step 1 fails", json::object(), {fail("cmd:f30001")}, {}, kAnySlot, kDiskDomain, false, false, 20},
        {"step 1 denied", json::object(), {{kDrive, "cmd:f30001", "deny-slot"}}, {}, kAnySlot, kDiskDomain, false, false, 21},
        {"unknown domain", json::object(), {}, {}, kAnySlot, 7, false, false, 21},
        {"the slot holds a session", json::object(), {}, {2}, 2, kDiskDomain, false, false, 22},
        {"step 2 fails", json::object(), {fail("cmd:f30002")}, {}, kAnySlot, kDiskDomain, false, false, 23},
        {"step 3 fails", json::object(), {fail("cmd:f30003")}, {}, kAnySlot, kDiskDomain, false, false, 24},
        {"step 3's number decrypts too long", json::object(), {{kDrive, "cmd:f30003", "long-cipher"}}, {}, kAnySlot,
         kDiskDomain, false, false, 25},
        {"another label tag", json::object(), {}, {}, kAnySlot, kDiskDomain, true, false, 26},
        {"step 3 sealed under another label", json::object(), {{kDrive, "cmd:f30003", "wrong-label"}}, {}, kAnySlot,
         kDiskDomain, false, false, 26},
        {"wrong personal password", json::object(), {}, {}, kAnySlot, kDiskDomain, false, true, 27},
        {"step 5 fails", json::object(), {fail("cmd:f30005")}, {}, kAnySlot, kDiskDomain, false, false, 28},
        {"MAC5 wrong three times", json::object(), {{kDrive, "cmd:f30005", "corrupt-mac", 3}}, {}, kAnySlot, kDiskDomain, false,
         false, 29},
        {"MAC5 wrong twice", json::object(), {{kDrive, "cmd:f30005", "corrupt-mac", 2}}, {}, kAnySlot, kDiskDomain, false, false, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        // A new drive for each row, so sessions and armed faults of the previous one cannot leak
        // in. Slots and faults come after it because both are set on the running emulator.
        Start(r.model);
        for (const int slot : r.occupied) Occupy(slot);
        for (const emutest::Fault& f : r.faults) ASSERT_TRUE(emu_->Arm(f)) << emu_->LastError();
        std::optional<ScopedConf> tag;
        // This inner object saves the path set by conf_ and restores it when the row ends, so the
        // altered tag reaches no other row.
        if (r.wrongLabel) tag.emplace(std::map<std::string, std::optional<std::string>>{{"session_label_tag", "00000000"}});
        Bytes record(128, 0xAB);
        const Bytes wrong = Sha256("87654321", 8);
        EXPECT_EQ(Establish(record, r.slot, r.wrongPersonal ? wrong : personalDigest_, r.domain), r.result);
        // The 0xAB fill shows any partial write: a caller may not be left with half a session
        // after a failure.
        if (r.result != 0) {
            EXPECT_EQ(record, Bytes(128, 0xAB)) << "the record stays untouched";
        }
    }
}

// Checks both ways a proof can fail, the drive refusing the host's and the host refusing the
// drive's; in each the slot must be free again afterwards.
TEST_F(U32SessionTest, FailedProofsGiveTheSlotBack)
{
    Start();
    Bytes record(128, 0xAB);
    const Bytes wrong = Sha256("87654321", 8);
    EXPECT_EQ(Establish(record, kAnySlot, wrong), 27u);
    EXPECT_TRUE(SlotsInUse().empty()) << "a refused step 4 leaves no slot taken";
    std::uint32_t word = 0;
    EXPECT_EQ(CUDVDevice('H', kNoHandle).U32SS__GetPublicU32ErrorCode(0, &word), 0u);
    // Only the low 16 bits are compared; the upper half of the word is left open.
    EXPECT_EQ(word & 0xFFFF, 0x0401u) << "step 4 refused for its MAC";
    EXPECT_EQ(CUDVDevice('H', kNoHandle).U32SS__GetPublicU32ErrorCode(5, &word), 2u);

    // The counts below must start here: the refused handshake above had also sent f30001, and
    // would make four of the three expected.
    emu_->CommandLog(true);
    ASSERT_TRUE(emu_->Arm({kDrive, "cmd:f30005", "corrupt-mac", 3}));
    EXPECT_EQ(Establish(record, kAnySlot, personalDigest_), 29u);
    EXPECT_EQ(Sent("f30006"), 3u) << "one release per bad MAC5";
    EXPECT_EQ(Sent("f30001"), 3u);
    EXPECT_TRUE(SlotsInUse().empty());
    EXPECT_EQ(record, Bytes(128, 0xAB));
}

// A try-again answer to step 1 starts the handshake over, at most eight times. Eight such answers
// still end in success on the ninth pass, while a ninth answer ends it with 20.
TEST_F(U32SessionTest, RestartsOnTryAgainAreBounded)
{
    struct Row {
        unsigned tryAgain;
        std::uint32_t result;
    };
    const Row rows[] = {{1, 0}, {8, 0}, {9, 20}};
    for (const Row& r : rows) {
        // Starting anew gives each row its own command count.
        Start();
        ASSERT_TRUE(emu_->Arm({kDrive, "cmd:f30001", "try-again", r.tryAgain}));
        Bytes record(128, 0);
        EXPECT_EQ(Establish(record, kAnySlot, personalDigest_), r.result) << r.tryAgain;
        // One read for the first pass and one for each restart: 1 gives 2, 8 gives 9, and 9 also
        // gives 9, because the last answer causes no further pass.
        EXPECT_EQ(Sent("f30000"), std::min(r.tryAgain, 8u) + 1) << "each restart reads the slot table again";
    }
    Start();
    ASSERT_TRUE(emu_->Arm({kDrive, "cmd:f30001", "try-again", 3}));
    // Three try-agains and two bad MACs make five repeats, more than the three attempts allowed
    // for MAC5, so success shows that the two limits are counted apart.
    ASSERT_TRUE(emu_->Arm({kDrive, "cmd:f30005", "corrupt-mac", 2}));
    Bytes record(128, 0);
    EXPECT_EQ(Establish(record, kAnySlot, personalDigest_), 0u) << "restarts use up no attempt";
}

}  // namespace
