// The U32 drives' domains inside a session: the domain table, logins with their attempt
// counter, the sectors of a domain, the user account and the passwords, write protection,
// the reset account and the "IF2R" page, also across a restart.
#include "tests/emulator/TestDrives.h"
#include "tests/emulator/U32Host.h"

namespace emutest {
namespace {

constexpr const char* kDrive = "U32DOMAINS000001";

std::uint32_t Be32(const Bytes& b, std::size_t at)
{
    return static_cast<std::uint32_t>(b[at]) << 24 | b[at + 1] << 16 | b[at + 2] << 8 | b[at + 3];
}

Bytes Pattern(std::size_t n, unsigned salt)
{
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(i * 7 + salt);
    return b;
}

class U32Domains : public U32Host {
protected:
    void SetUp() override
    {
        drive_ = kDrive;
        StartOn(EmulatorProcess::Options::WithBank({{"drives", {U32Bank(kDrive, {{"maxAttempts", 3}})}}}));
    }

    // Disk LUN sectors by READ(10), or the WRITE(10) result.
    Bytes DiskSectors(std::uint32_t lba, std::uint16_t count)
    {
        Bytes data(count * 512u);
        EXPECT_EQ(In(Target(kDrive, 0), Rw10(0x28, lba, count), data).Code(), 0);
        return data;
    }
    int WriteDisk(std::uint32_t lba, const Bytes& data)
    {
        return Out(Target(kDrive, 0), Rw10(0x2A, lba, static_cast<std::uint16_t>(data.size() / 512)), data).Code();
    }
    int Protect(Session& s, bool on, std::uint8_t selector)
    {
        Bytes cdb = F3(s.slot, 0x20);
        cdb[3] = on ? 1 : 0;
        cdb[4] = selector;
        return Write(s, cdb, {});
    }
    Bytes If2r()
    {
        Bytes page(528);
        EXPECT_EQ(In(Target(kDrive, 0), Cdb("06 05 49 46 32 52"), page).Code(), 0);
        return page;
    }
};

TEST_F(U32Domains, TheDomainTableDescribesEachDomainOfTheSession)
{
    struct Row {
        std::uint8_t slot, user, domain, kind, guarded;
        std::uint32_t sectors, accessUnit, cdArea;
        std::uint8_t cdFlags;
    };
    const Row rows[] = {
        {0, kMaster, kDiskDomain, 2, 0x02, 1024, 8, 0, 0},
        {1, kMaster, kHiddenDomain, 1, 0x02, 64, 8, 0, 0},
        {2, kBuiltin, kCdDomain, 3, 0x00, 0, 32, 131072, 0x01},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(static_cast<int>(row.domain));
        const Session s = MustOpen(row.slot, row.user, row.domain, row.user == kBuiltin ? builtin_ : factory_);
        const Bytes t = DomainTable(s);
        ASSERT_EQ(t.size(), 446u);
        EXPECT_EQ(t[12], row.user);
        EXPECT_EQ(t[13], row.domain);
        EXPECT_EQ(t[24], row.kind);
        EXPECT_EQ(t[26], row.guarded);
        if (row.sectors != 0) {
            EXPECT_EQ(Be32(t, 16), row.sectors);
        }
        EXPECT_EQ(Be32(t, 8), row.accessUnit);
        EXPECT_EQ(Be32(t, 20), row.cdArea);
        EXPECT_EQ(t[28], row.cdFlags);
        EXPECT_EQ(t[31], 0) << "not logged in";
        EXPECT_EQ(Be32(t, 32), 0u);
        EXPECT_EQ(Be32(t, 36), 3u);
        EXPECT_EQ(Be32(t, 40), 3u);
    }
}

TEST_F(U32Domains, WrongDiskPasswordsCountUpToTheLimitAndTheResetAccountStartsOver)
{
    Session s = MustOpen(0, kMaster, kDiskDomain, factory_);
    ASSERT_EQ(Login(s, kFactoryDigits), 0);
    ASSERT_EQ(Write(s, F3(0, 0x11, 8, 8), Pattern(4096, 1)), 0);
    EXPECT_EQ(Login(s, kFactoryDigits), 0x1404) << "logged in already";
    ASSERT_EQ(Write(s, F3(0, 0x16), {}), 0);
    EXPECT_EQ(Write(s, F3(0, 0x16), {}), 0x1604) << "logged out already";

    struct Row {
        const char* password;
        int status;
        std::uint32_t failed;
    };
    const Row rows[] = {
        {"wrong-one", 0x1406, 1}, {"wrong-two", 0x1406, 2}, {"wrong-three", 0x1406, 3},
        {kFactoryDigits.c_str(), 0x1405, 3},  // the attempts are used up
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.password);
        EXPECT_EQ(Login(s, row.password), row.status);
        EXPECT_EQ(Be32(DomainTable(s), 32), row.failed);
    }
    Bytes damaged = PasswordRecord({kFactoryDigits});
    damaged[4] ^= 1;
    Bytes cdb = F3(0, 0x14);
    EXPECT_EQ(Write(s, cdb, {}, damaged), 0x1408) << "a record whose CRC does not hold";

    Session reset = MustOpen(1, kReset, kDiskDomain, factory_);
    ASSERT_EQ(Write(s, F3(0, 0x81), {}, {}, false), 0);
    EXPECT_EQ(ErrorWord(0).first, 0x8103) << "only the reset account resets";
    ASSERT_EQ(Write(reset, F3(1, 0x81), {}, {}, false), 0);
    EXPECT_EQ(ErrorWord(1).first, 0);
    EXPECT_EQ(Be32(DomainTable(s), 32), 0u);
    EXPECT_EQ(Login(s, kFactoryDigits), 0);
    EXPECT_EQ(DiskSectors(8, 8), Bytes(4096, 0)) << "a reset domain starts empty";
}

TEST_F(U32Domains, SectorsMoveOnlyForALoggedInSessionInWholeAccessUnits)
{
    Session s = MustOpen(0, kMaster, kDiskDomain, factory_);
    const Bytes data = Pattern(8 * 512, 3);
    EXPECT_EQ(Write(s, F3(0, 0x11, 8, 8), data), 0x1103) << "before the login";
    int early = -1;
    EXPECT_TRUE(Read(s, F3(0, 0x12, 8, 8), 8, &early));
    EXPECT_EQ(early, 0x1203);
    ASSERT_EQ(Login(s, kFactoryDigits), 0);
    EXPECT_EQ(DomainTable(s)[31], 1);
    EXPECT_EQ(Write(s, F3(0, 0x11, 8, 8), data), 0);
    EXPECT_EQ(DiskSectors(8, 8), data) << "the sectors are the LUN's";
    EXPECT_EQ(Write(s, F3(0, 0x11, 4, 8), data), 0x1105) << "not on an access unit";
    EXPECT_EQ(Write(s, F3(0, 0x11, 1024, 8), data), 0x1104) << "past the domain";
    int status = -1;
    const auto back = Read(s, F3(0, 0x12, 8, 8), 8, &status);
    ASSERT_TRUE(back);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(Bytes(back->begin(), back->begin() + 4096), data);
    EXPECT_EQ(Write(s, F3(0, 0x13, 8, 8), {}), 0);
    EXPECT_EQ(DiskSectors(8, 8), Bytes(4096, 0));

    Session cd = MustOpen(1, kBuiltin, kCdDomain, builtin_);
    EXPECT_TRUE(Read(cd, F3(1, 0x12, 0, 32), 32, &status));
    EXPECT_EQ(status, 0) << "the CD-ROM domain reads without a login";
    EXPECT_EQ(Write(cd, F3(1, 0x11, 0, 32), Bytes(32 * 512, 0)), 0x1103) << "but changes only by an update";
}

TEST_F(U32Domains, TheMasterManagesTheUserAndThePasswords)
{
    Session master = MustOpen(0, kMaster, kDiskDomain, factory_);
    ASSERT_EQ(Login(master, kFactoryDigits), 0);
    EXPECT_EQ(Step1(1, kUser, kDiskDomain)[0], 0xFE) << "no user yet";
    EXPECT_EQ(PasswordCommand(master, 0x18, {kFactoryDigits, "userdisk1", "userpersonal"}, 1), 0);
    EXPECT_EQ(DomainTable(master)[27], 0x0C) << "a read-only user exists";
    EXPECT_EQ(PasswordCommand(master, 0x18, {kFactoryDigits, "userdisk1", "userpersonal"}), 0x1804);

    Session user = MustOpen(1, kUser, kDiskDomain, TextBytes("userpersonal"));
    EXPECT_EQ(PasswordCommand(user, 0x18, {kFactoryDigits, "a", "b"}), 0x1803) << "only the master";
    EXPECT_EQ(Login(user, "userdisk1"), 0);
    EXPECT_EQ(PasswordCommand(user, 0x17, {"userdisk1", "userdisk1"}), 0x1707) << "the user's own change must differ";
    EXPECT_EQ(Write(user, F3(1, 0x11, 0, 8), Pattern(4096, 5)), 0x1103) << "read-only";
    EXPECT_TRUE(Read(user, F3(1, 0x12, 0, 8), 8));

    struct Row {
        const char* what;
        std::uint8_t op;
        std::vector<std::string> passwords;
        int status;
    };
    const Row rows[] = {
        {"user disk password", 0x19, {kFactoryDigits, "userdisk2"}, 0},
        {"the same user disk password", 0x19, {kFactoryDigits, "userdisk2"}, 0x1907},
        {"delete with a wrong master password", 0x1A, {"not-the-master"}, 0x1A06},
        {"delete the user", 0x1A, {kFactoryDigits}, 0},
        {"delete the user again", 0x1A, {kFactoryDigits}, 0x1A04},
        {"change the master's disk password", 0x17, {kFactoryDigits, "masterdisk"}, 0},
        {"the master sets it to itself: it stands", 0x17, {"masterdisk", "masterdisk"}, 0},
        {"change it from a wrong one", 0x17, {kFactoryDigits, "other"}, 0x1706},
        {"the master's personal password", 0x1B, {"masterpersonal"}, 0},
        {"the same personal password", 0x1B, {"masterpersonal"}, 0x1B07},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(PasswordCommand(master, row.op, row.passwords), row.status);
    }
    EXPECT_EQ(Step1(2, kUser, kDiskDomain)[0], 0xFE) << "the user is gone";
    EXPECT_EQ(Open(2, kMaster, kDiskDomain, factory_).failedStep, 4) << "the old personal password";
    EXPECT_TRUE(Open(2, kMaster, kDiskDomain, TextBytes("masterpersonal")).goodMac5);

    std::string error;
    ASSERT_TRUE(emu_->Restart(&error)) << error;
    ASSERT_TRUE(devices_ = emu_->OpenDevices(&error)) << error;
    Session again = MustOpen(0, kMaster, kDiskDomain, TextBytes("masterpersonal"));
    EXPECT_EQ(DomainTable(again)[31], 0) << "logins do not outlive the power";
    EXPECT_EQ(Be32(DomainTable(again), 32), 1u) << "the wrong change above counted";
    EXPECT_EQ(Login(again, kFactoryDigits), 0x1406);
    EXPECT_EQ(Login(again, "masterdisk"), 0);
}

TEST_F(U32Domains, WriteProtectionInForceFollowsTheStoredSettingFromEachPowerOn)
{
    Session s = MustOpen(0, kMaster, kDiskDomain, factory_);
    const Bytes data = Pattern(512, 9);
    EXPECT_EQ(Protect(s, true, 0x50), 0);
    EXPECT_EQ(DomainTable(s)[27] & 1, 1);
    EXPECT_EQ(WriteDisk(0, data), -2) << "protected in force";
    EXPECT_EQ(Protect(s, false, 0x50), 0);
    EXPECT_EQ(WriteDisk(0, data), 0);
    EXPECT_EQ(Protect(s, true, 0x00), 0);
    EXPECT_EQ(DomainTable(s)[30] & 1, 1);
    EXPECT_EQ(DomainTable(s)[27] & 1, 0) << "stored, not yet in force";
    EXPECT_EQ(WriteDisk(0, data), 0);
    EXPECT_EQ(Protect(s, true, 0x42), 0x2008) << "no such selector";

    ASSERT_TRUE(emu_->Unplug(kDrive));
    ASSERT_TRUE(emu_->Plug(kDrive));
    EXPECT_EQ(WriteDisk(0, data), -2) << "in force from the power-on";
    Session again = MustOpen(0, kMaster, kDiskDomain, factory_);
    EXPECT_EQ(Protect(again, false, 0x00), 0);
    EXPECT_EQ(DomainTable(again)[27] & 1, 1) << "the setting lifted, not the protection in force";
    EXPECT_EQ(WriteDisk(0, data), -2);
    Session cd = MustOpen(1, kBuiltin, kCdDomain, builtin_);
    EXPECT_EQ(Protect(cd, true, 0x50), 0x2003) << "not for the CD-ROM domain";
}

TEST_F(U32Domains, TheIf2rPageListsTheDomainsAndTheirLogins)
{
    Bytes page = If2r();
    EXPECT_EQ(page[510], 0xBA);
    EXPECT_EQ(page[511], 0x00);
    EXPECT_EQ(Bytes(page.begin() + 140, page.begin() + 144), HexBytes("02 03 02 01"));
    struct Row {
        unsigned slot;
        std::uint8_t kind, flags;
        std::uint32_t sectors;
    };
    for (const Row& row : {Row{2, 1, 0x0A, 64}, Row{4, 2, 0x0A, 1024}}) {
        SCOPED_TRACE(row.slot);
        EXPECT_EQ(page[96 + row.slot], row.kind);
        EXPECT_EQ(page[120 + row.slot], row.flags);
        EXPECT_EQ(Be32(page, 32 + 4 * row.slot), row.sectors);
        EXPECT_EQ(Be32(page, 64 + 4 * row.slot), row.sectors);
    }
    EXPECT_EQ(page[96 + 3], 3) << "the CD-ROM domain";
    EXPECT_EQ(page[120 + 3], 0);
    Session s = MustOpen(0, kMaster, kDiskDomain, factory_);
    EXPECT_EQ(Be32(If2r(), 224 + 16), 0u);
    ASSERT_EQ(Login(s, kFactoryDigits), 0);
    EXPECT_EQ(Be32(If2r(), 224 + 16), 1u);
    EXPECT_EQ(Release(s), 0);
    EXPECT_EQ(Be32(If2r(), 224 + 16), 0u) << "the login went with the session";
}

}  // namespace
}  // namespace emutest
