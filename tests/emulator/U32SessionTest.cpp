// The U32 drives' session slots: the slot table, the five handshake steps with their
// refusals (the step-1 answers, order, CRCs, a wrong personal password, a spoilt MAC5) and
// the release of a slot, played from the host's side with OpenSSL.
#include "tests/emulator/U32Host.h"

namespace emutest {
namespace {

constexpr const char* kDrive = "U32SESSION000001";

// Every test gets its own emulator on a bank of this one drive, so a test may leave a slot open
// without disturbing the next.
class U32Session : public U32Host {
protected:
    void SetUp() override
    {
        drive_ = kDrive;
        StartOn(EmulatorProcess::Options::WithBank({{"drives", {U32Bank(kDrive)}}}));
    }
};

TEST_F(U32Session, SessionsOpenOnTheirSlotsAndTheTableShowsThem)
{
    Session master = MustOpen(0, kMaster, kDiskDomain, factory_);
    Session builtin = MustOpen(3, kBuiltin, kCdDomain, builtin_);
    Session reset = MustOpen(2, kReset, kHiddenDomain, factory_);

    const Bytes table = SlotTable();
    ASSERT_EQ(table.size(), 512u);
    EXPECT_EQ(table[0], 4);
    // Slot s has four bytes at 16 + 4·s. Slots 0, 2 and 3 begin with 01 because they hold a
    // session; slot 1 was not opened and stays zero between them.
    EXPECT_EQ(Bytes(table.begin() + 16, table.begin() + 32),
              HexBytes("01 00 01 00  00 00 00 00  01 fd ff 00  01 ff 00 00"));
    // Each session's domain table names its own user and domain.
    for (const Session* s : {&master, &builtin, &reset}) {
        const Bytes t = DomainTable(*s);
        ASSERT_EQ(t.size(), 446u);
        EXPECT_EQ(t[12], s->user);
        EXPECT_EQ(t[13], s->domain);
    }
    for (const Session* s : {&master, &builtin, &reset}) EXPECT_EQ(Release(*s), 0);
    const Bytes after = SlotTable();
    EXPECT_EQ(Bytes(after.begin() + 16, after.begin() + 32), Bytes(16, 0));
}

TEST_F(U32Session, StepOneGrantsAFreeSlotOfAKnownAccountAndDomainOnly)
{
    // This session is left open on purpose: the row for slot 2 below needs an occupied slot.
    MustOpen(2, kMaster, kDiskDomain, factory_);
    struct Row {
        const char* what;
        std::uint8_t slot, user, domain, releasable;
        const char* fault;
        // A grant answers with the slot's own number, so 0 is a success for slot 0 and 1 for slot
        // 1; the refusals are 0xFD to 0xFF.
        std::uint8_t answer;
    };
    const Row rows[] = {
        {"a free slot", 1, kMaster, kDiskDomain, 0, nullptr, 1},
        {"releasable by anyone", 0, kMaster, kHiddenDomain, 1, nullptr, 0},
        {"a slot holding a session", 2, kMaster, kDiskDomain, 0, nullptr, 0xFD},
        {"a slot past the table", 4, kMaster, kDiskDomain, 0, nullptr, 0xFE},
        {"no such account", 1, 7, kDiskDomain, 0, nullptr, 0xFE},
        {"the user before it is created", 1, kUser, kDiskDomain, 0, nullptr, 0xFE},
        {"no such domain", 1, kMaster, 9, 0, nullptr, 0xFE},
        {"a releasable flag of 2", 1, kMaster, kDiskDomain, 2, nullptr, 0xFE},
        {"the drive asks to try again", 1, kMaster, kDiskDomain, 0, "try-again", 0xFF},
        {"the drive refuses the slot", 1, kMaster, kDiskDomain, 0, "deny-slot", 0xFE},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // The fault is named by the first command bytes (F3, slot, step), so it must be armed just
        // before the step it is to hit.
        if (row.fault) {
            ASSERT_TRUE(emu_->Arm({kDrive, "cmd:f30101", row.fault}));
        }
        const Bytes answer = Step1(row.slot, row.user, row.domain, row.releasable);
        ASSERT_EQ(answer.size(), 512u);
        EXPECT_EQ(answer[0], row.answer);
    }
}

TEST_F(U32Session, StepsOutOfOrderOrWithAWrongCrcAreRefused)
{
    const Bytes a1 = Step1(1, kMaster, kDiskDomain);
    ASSERT_EQ(a1[0], 1);
    // The nonce is big-endian: bytes 12 34 56 78 give 0x12345678. The first byte is widened to
    // unsigned before its shift by 24, which could otherwise reach the sign bit of an int.
    const std::uint32_t nonce = static_cast<std::uint32_t>(a1[16]) << 24 | a1[17] << 16 | a1[18] << 8 | a1[19];
    Bytes answer(512);
    EXPECT_EQ(Run(StepCdb(1, 0x03, nonce), DataDirection::kIn, answer), -2) << "step 3 before step 2";
    // In the three slot error words checked in these tests the high byte is the refused step:
    // 0x0303, 0x0202 and 0x0401.
    EXPECT_EQ(ErrorWord(1).first, 0x0303);

    // A new step 1 restarts the handshake and draws a new nonce. Its answer is not kept, so the
    // step 2 below comes in the right order but with the old nonce.
    ASSERT_EQ(Step1(1, kMaster, kDiskDomain)[0], 1);
    // The key block holds the modulus little-endian in bytes 0 to 255, then the exponent from 256:
    // 01 00 01 is 65537.
    Bytes key(512, 0);
    std::copy(host_.n.begin(), host_.n.end(), key.begin());
    key[256] = 1;
    key[258] = 1;
    EXPECT_EQ(Run(StepCdb(1, 0x02, nonce), DataDirection::kOut, key), -2) << "the first nonce is gone";
    EXPECT_EQ(ErrorWord(1).first, 0x0202);

    const Bytes again = Step1(1, kMaster, kDiskDomain);
    const std::uint32_t fresh = static_cast<std::uint32_t>(again[16]) << 24 | again[17] << 16 | again[18] << 8 | again[19];
    Bytes shortKey = key;
    shortKey[255] = 0;  // a modulus of 255 bytes
    EXPECT_EQ(Run(StepCdb(1, 0x02, fresh), DataDirection::kOut, shortKey), -2);
    // The refused key did not use up the grant: the same nonce still carries the full-length key
    // through.
    EXPECT_EQ(Run(StepCdb(1, 0x02, fresh), DataDirection::kOut, key), 0);
}

TEST_F(U32Session, StepThreeFaultsSpoilTheCipherText)
{
    for (const bool longCipher : {false, true}) {
        SCOPED_TRACE(longCipher ? "long-cipher" : "wrong-label");
        ASSERT_TRUE(emu_->Arm({kDrive, "cmd:f30103", longCipher ? "long-cipher" : "wrong-label"}));
        const FirstSteps first = Begin(1, kMaster, kDiskDomain);
        ASSERT_EQ(first.failedStep, 0);
        // The host's private exponent is applied without any padding check, so the bare number can
        // be inspected; its last byte is the most significant.
        const Bytes m = PowMod(Bytes(first.answer.begin(), first.answer.begin() + 256), host_.d, host_.n);
        EXPECT_EQ(m.back() != 0, longCipher) << "the decrypted number's top byte";
        // The handshake above stopped after step 3. Opening the same slot again shows that it does
        // not block the slot and that the fault struck once.
        const Opening next = Open(1, kMaster, kDiskDomain, factory_);
        ASSERT_TRUE(next.session && next.goodMac5) << "the next handshake is whole";
        EXPECT_EQ(Release(*next.session), 0);
    }
}

TEST_F(U32Session, AWrongPersonalPasswordFailsStepFourAndFreesTheSlot)
{
    const Opening wrong = Open(1, kMaster, kDiskDomain, TextBytes("27182818"));
    EXPECT_EQ(wrong.failedStep, 4);
    EXPECT_EQ(ErrorWord(1).first, 0x0401);
    // Offset 16 + 4 is the first byte of slot 1's entry.
    EXPECT_EQ(SlotTable()[16 + 4], 0) << "the slot is free";
    const Opening right = Open(1, kMaster, kDiskDomain, factory_);
    EXPECT_TRUE(right.session && right.goodMac5);
}

TEST_F(U32Session, ASpoiltStepFiveMacLeavesASessionTheHostReleases)
{
    // The count of 3 spoils exactly the three attempts of the loop, and the fourth handshake gets
    // a good MAC.
    ASSERT_TRUE(emu_->Arm({kDrive, "cmd:f30005", "corrupt-mac", 3}));
    for (int attempt = 0; attempt < 3; ++attempt) {
        const Opening o = Open(0, kMaster, kDiskDomain, factory_);
        ASSERT_TRUE(o.session) << "step " << o.failedStep;
        EXPECT_FALSE(o.goodMac5);
        // The session exists although its MAC was bad, so it must be released here; otherwise the
        // next step 1 on slot 0 would meet an occupied slot.
        EXPECT_EQ(Release(*o.session), 0);
        EXPECT_EQ(SlotTable()[16], 0);
    }
    const Opening fourth = Open(0, kMaster, kDiskDomain, factory_);
    EXPECT_TRUE(fourth.session && fourth.goodMac5);
}

TEST_F(U32Session, ASlotIsReleasedByItsKeysOrByZerosWhenItAllowsThat)
{
    const Opening releasable = Open(0, kMaster, kHiddenDomain, factory_, 1);
    ASSERT_TRUE(releasable.session);
    Session own = MustOpen(1, kMaster, kDiskDomain, factory_);
    // 0x81 is the 0x01 of an occupied slot with the top bit added for the releasable flag; slot 1,
    // opened without the flag, shows plain 0x01 below.
    EXPECT_EQ(SlotTable()[16], 0x81) << "marked releasable by anyone";

    Bytes zeros(512, 0);
    EXPECT_EQ(Run(F3(1, 0x06), DataDirection::kOut, zeros), -2) << "zeros do not release a session that forbids it";
    // Only the MAC key differs from the real session, so the refusal rests on that key alone, and
    // the slot's entry has to stay as it was.
    Session forged = own;
    forged.mac = Random(32);
    EXPECT_EQ(Release(forged), -2) << "a release under another MAC key";
    EXPECT_EQ(SlotTable()[20], 0x01);
    EXPECT_EQ(Run(F3(0, 0x06), DataDirection::kOut, zeros), 0);
    EXPECT_EQ(Release(own), 0);
    EXPECT_EQ(Release(own), -2) << "released already";
    const Bytes after = SlotTable();
    EXPECT_EQ(Bytes(after.begin() + 16, after.begin() + 24), Bytes(8, 0));
}

// The same drive in HID mode; the helpers used over the other transport are called unchanged.
class U32SessionOverHid : public U32Host {
protected:
    void SetUp() override
    {
        drive_ = kDrive;
        nlohmann::json drive = U32Bank(kDrive, {{"mode", "hid"}});
        drive["hid"] = {{"usagePage", "0x0C"}, {"usage", 1}};
        StartOn(EmulatorProcess::Options::WithBank({{"drives", {drive}}}));
    }
};

TEST_F(U32SessionOverHid, TheHandshakeAndTheProtectedCommandsTravelInPmapReports)
{
    int error = 0;
    // The peer has to be in place before the first handshake, because the helpers below are to
    // talk through it.
    hid_ = std::make_unique<HidPeer>(devices_->Hid().Open(FindHid(Snapshot(), kDrive)->node, &error));
    ASSERT_EQ(error, 0);
    Session s = MustOpen(1, kMaster, kDiskDomain, factory_);
    EXPECT_EQ(SlotTable()[20], 0x01);
    EXPECT_EQ(DomainTable(s)[13], kDiskDomain);
    EXPECT_EQ(Login(s, kFactoryDigits), 0);
    // A second login within one session is refused even with the right digits, and the session
    // survives it, as the release at the end shows.
    EXPECT_EQ(Login(s, kFactoryDigits), 0x1404);
    // A failed handshake on slot 2 must leave the session in slot 1 untouched.
    EXPECT_EQ(Open(2, kMaster, kDiskDomain, TextBytes("not-it")).failedStep, 4);
    EXPECT_EQ(Release(s), 0);
}

}  // namespace
}  // namespace emutest
