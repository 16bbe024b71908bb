// The 0x3111 and 0x3100 drives (family "f3111") from the host's side: the pages and INQUIRY
// that name them, the accounts as delivered and after a storage reset, one session per user
// and domain, the two hidden domains' own pages, and the manufacturer's session.
#include "tests/emulator/U32Host.h"

namespace emutest {
namespace {

// Plays the host against two emulated drives that share one model and differ in serial and product
// id. The tests read the identity pages without a session, then open sessions for a user and a
// domain in a numbered slot, log in with a disk password and send commands through that session.
// Two kinds of password run through it all: the personal one opens the session, the disk one is
// given to Login afterwards. Dumps taken from the emulator confirm what was really stored, and
// armed faults show that a refused command leaves the state alone.
constexpr const char* k3111Drive = "F3111DRIVE000001";
constexpr const char* k3100Drive = "F3100DRIVE000001";
// The first four and kMaker are domain numbers, while kVendor is a user number. kUserHidden and
// kVendor are both 254, so a swapped user and domain would not be noticed by the compiler.
constexpr std::uint8_t kSecure = 0, kCd = 1, kUserHidden = 254, kAppHidden = 255, kMaker = 130, kVendor = 254;
const std::string kDelivered = "Delivered1234";

Bytes VendorPassword()
{
    Bytes b(64);
    // The bytes run from 0xC0 to 0xFF, so 64 of them just fit without wrapping and no two are
    // equal.
    for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<std::uint8_t>(0xC0 + i);
    return b;
}

// LUN 0 the secure disk (domain 0), LUN 1 the CD-ROM (domain 1), with explicit passwords.
nlohmann::json F3111Bank(const char* serial, const char* productId)
{
    // The secure domain's personal password differs from the factory digits on purpose: the tests
    // can then tell a drive as delivered from one after a storage reset.
    return {{"serial", serial},
            {"productId", productId},
            {"family", "f3111"},
            {"luns",
             {{{"type", "disk"}, {"letter", "H"}, {"sectors", 1024}},
              {{"type", "cdrom"}, {"letter", "G"}, {"image", "cd/vardex-3111.iso"}}}},
            {"model",
             {{"factoryPassword", kFactoryDigits},
              {"builtinPassword", Lower(Bytes(512, 0xB1))},
              {"masterPersonalPassword", Lower(TextBytes(kDelivered))},
              {"manufacturerPassword", Lower(VendorPassword())}}}};
}

class F3111Drive : public U32Host {
protected:
    void SetUp() override
    {
        // drive_ is the serial that DumpOf and the fault commands work on; a test that wants the
        // other drive has to name it.
        drive_ = k3111Drive;
        StartOn(EmulatorProcess::Options::WithBank(
            {{"drives", {F3111Bank(k3111Drive, "0x3111"), F3111Bank(k3100Drive, "0x3100")}}}));
    }

    Bytes DumpOf(const std::string& what)
    {
        const auto file = emu_->Folder() / (what + ".bin");
        // A failed dump is recorded but does not stop the helper, so callers still compare the
        // size or content of what comes back. The same name always maps to the same file in the
        // emulator's folder.
        EXPECT_TRUE(emu_->Dump(drive_, what, file));
        return ReadAll(file);
    }
};

TEST_F(F3111Drive, PagesAndInquiryNameTheDrive)
{
    struct Row {
        const char* what;
        const char* serial;
        int lunType;
        const char* cdb;
        std::size_t length, at;
        const char* bytes;
    };
    const char* page = "06 05 00 00 00 00";
    const char* info = "06 05 49 4e 46 4f";
    const char* if2r = "06 05 49 46 32 52";
    // Each row sends one command and compares the bytes from offset at onwards. The offset plus
    // the expected bytes must stay within length: the INQUIRY rows end exactly there, 36 + 8 = 44,
    // which is also the 0x2c in their command.
    const Row rows[] = {
        {"firmware type", k3111Drive, 0, page, 528, 154, "ff 0d"},
        {"3111: one signature over the whole image", k3111Drive, 0, page, 528, 382, "23 15"},
        {"3100: chained signatures", k3100Drive, 0, page, 528, 382, "22 75"},
        {"U32 mark", k3100Drive, 0, page, 528, 397, "0b"},
        {"the disk LUN answers", k3111Drive, 0, page, 528, 385, "00"},
        {"the CD-ROM LUN answers", k3111Drive, 5, page, 528, 385, "01"},
        {"layout: secure disk and CD-ROM", k3111Drive, 0, info, 528, 172, "15"},
        {"IF2R: two LUN domains, then 3 2 1", k3111Drive, 0, if2r, 528, 140, "02 03 02 01"},
        {"IF2R: domain 254 and 255 kind 1, domain 0 a volume, domain 1 the CD-ROM", k3111Drive, 0, if2r, 528, 97,
         "01 01 02 03"},
        {"IF2R: domain 254 holds 64 pages", k3111Drive, 0, if2r, 528, 36, "00 00 00 40"},
        {"IF2R: guarded domains 254, 255 and 0, not the CD-ROM", k3111Drive, 0, if2r, 528, 121, "0a 0a 0a 00"},
        {"INQUIRY tail, disk", k3111Drive, 0, "12 00 00 00 2c 00", 44, 36, "50 4d 41 50 31 32 33 34"},
        {"INQUIRY tail, CD-ROM", k3100Drive, 5, "12 00 00 00 2c 00", 44, 36, "50 4d 41 50 31 32 33 34"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Bytes data(row.length);
        // The INQUIRY rows start with "12" and are sent as their six bytes; the page rows start
        // with "06" and go through Cdb().
        const Bytes cdb = row.cdb[0] == '1' ? HexBytes(row.cdb) : Cdb(row.cdb);
        ASSERT_EQ(Send(row.serial, row.lunType, cdb, platform::DataDirection::kIn, data).Code(), 0);
        const Bytes expected = HexBytes(row.bytes);
        EXPECT_EQ(Bytes(data.begin() + static_cast<std::ptrdiff_t>(row.at),
                        data.begin() + static_cast<std::ptrdiff_t>(row.at + expected.size())),
                  expected);
    }
}

TEST_F(F3111Drive, AccountsOpenWithTheirPersonalPasswordsAsDelivered)
{
    const Bytes vendor = VendorPassword();
    Bytes otherVendor = vendor;
    // Only the last byte changes, from 0xFF to 0xFE. The refusal of this password shows that all
    // 64 bytes count when 64 are given, although the first 8 alone also open the account.
    otherVendor[63] ^= 1;
    struct Row {
        const char* what;
        std::uint8_t user, domain;
        Bytes personal;
        int failedStep;  // 0: opened; 1 the drive denies the account; 4 the proof is refused
    };
    // The rows separate an account the drive does not grant in that domain, step 1, from one it
    // grants but whose password is wrong, step 4.
    const Row rows[] = {
        {"master of the secure domain, delivered password", kMaster, kSecure, TextBytes(kDelivered), 0},
        {"master of the secure domain, factory digits", kMaster, kSecure, factory_, 4},
        {"master of domain 254, factory digits", kMaster, kUserHidden, factory_, 0},
        {"master of domain 255, factory digits", kMaster, kAppHidden, factory_, 0},
        {"built-in account of the CD-ROM", kBuiltin, kCd, builtin_, 0},
        {"reset account, factory digits", kReset, kSecure, factory_, 0},
        {"no user yet", kUser, kSecure, factory_, 1},
        {"manufacturer, whole vendor password", kVendor, kMaker, vendor, 0},
        {"manufacturer, its first 8 bytes", kVendor, kMaker, Bytes(vendor.begin(), vendor.begin() + 8), 0},
        {"manufacturer, another password", kVendor, kMaker, otherVendor, 4},
        {"master in the manufacturer's domain", kMaster, kMaker, factory_, 1},
        {"manufacturer in the secure domain", kVendor, kSecure, vendor, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const Opening o = Open(0, row.user, row.domain, row.personal);
        EXPECT_EQ(o.failedStep, row.failedStep);
        // Every row opens slot 0, so a session that did open has to be released before the next
        // row.
        if (o.session) {
            EXPECT_EQ(Release(*o.session), 0);
        }
    }
    // The disk passwords as delivered: the factory digits.
    Session s = MustOpen(0, kMaster, kSecure, TextBytes(kDelivered));
    // The personal password of the bank opened the session, but the disk password is still the
    // factory digits: the two are set independently.
    EXPECT_EQ(Login(s, kFactoryDigits), 0);
}

TEST_F(F3111Drive, OneSessionPerUserAndDomain)
{
    // The last argument opens the session releasable, which the release without a session further
    // down depends on.
    const Opening first = Open(0, kMaster, kUserHidden, factory_, 1);
    ASSERT_TRUE(first.session);
    // Only the first step is sent, from another slot, because the drive already reports the
    // conflict in the first byte of that reply.
    const Bytes again = Step1(1, kMaster, kUserHidden);
    ASSERT_FALSE(again.empty());
    EXPECT_EQ(again[0], 0xFD) << "the pair is open in slot 0";
    EXPECT_TRUE(Open(1, kMaster, kAppHidden, factory_).session) << "another domain";
    // Freed by anyone (it was opened releasable), the pair opens again.
    Bytes zeros(512, 0);
    // The release is sent as a bare command with a block of zeros, not through the session that
    // owns the slot.
    ASSERT_EQ(Run(F3(0, 0x06), platform::DataDirection::kOut, zeros), 0);
    // Slot 2 is used instead of the freed slot 0, which shows that the pair of user and domain is
    // free again and not merely the slot.
    EXPECT_TRUE(Open(2, kMaster, kUserHidden, factory_).session);
}

TEST_F(F3111Drive, TheFirstDiskPasswordMayServeMasterAndUserAlike)
{
    const std::string first = "first-password";
    Session master = MustOpen(0, kMaster, kSecure, TextBytes(kDelivered));
    ASSERT_EQ(Login(master, kFactoryDigits), 0);
    // The list holds the current disk password and then the new one. From here on the master's is
    // first, which the next command has to present.
    ASSERT_EQ(PasswordCommand(master, 0x17, {kFactoryDigits, first}), 0);
    EXPECT_EQ(PasswordCommand(master, 0x18, {first, first, "user-personal"}), 0) << "the user's equal to the master's";
    EXPECT_EQ(DomainTable(master)[27] & 0x04, 0x04) << "a user exists";
    ASSERT_EQ(Release(master), 0);
    // The user account, denied at step 1 on a drive as delivered, now opens with the personal
    // password it was created with.
    Session user = MustOpen(1, kUser, kSecure, TextBytes("user-personal"));
    EXPECT_EQ(Login(user, first), 0);
}

TEST_F(F3111Drive, AStorageResetReturnsTheSecureDomainToTheFactoryDigits)
{
    // A refused reset changes nothing.
    Session reset = MustOpen(3, kReset, kSecure, factory_);
    // The fault matches the start of the command block: f3, slot 03, command 81. A reset sent from
    // another slot would not meet it.
    ASSERT_TRUE(emu_->Arm({drive_, "cmd:f30381", "reject"}));
    EXPECT_EQ(Write(reset, F3(3, 0x81), {}), -1);
    ASSERT_TRUE(emu_->ClearFaults(drive_));
    ASSERT_EQ(Release(reset), 0);
    // Step 4 means the factory digits are still refused, so the rejected reset did not change the
    // personal password.
    EXPECT_EQ(Open(0, kMaster, kSecure, factory_).failedStep, 4);

    reset = MustOpen(3, kReset, kSecure, factory_);
    EXPECT_EQ(Write(reset, F3(3, 0x81), {}), 0);
    ASSERT_EQ(Release(reset), 0);
    // After the accepted reset the roles are swapped: the delivered password is refused and the
    // factory digits open the domain.
    EXPECT_EQ(Open(0, kMaster, kSecure, TextBytes(kDelivered)).failedStep, 4);
    Session master = MustOpen(0, kMaster, kSecure, factory_);
    EXPECT_EQ(PasswordCommand(master, 0x17, {kFactoryDigits, kFactoryDigits}), 0)
        << "a reset whose new master disk password is the factory digits";
    EXPECT_EQ(Login(master, kFactoryDigits), 0);
}

TEST_F(F3111Drive, TheHiddenDomainsKeepTheirOwnPages)
{
    const Bytes pages = Random(8 * 512);
    Session s = MustOpen(0, kMaster, kUserHidden, factory_);
    ASSERT_EQ(Login(s, kFactoryDigits), 0);
    // The numbers are slot, command, first page and page count: pages 8 to 15 of 512 bytes each.
    EXPECT_EQ(Write(s, F3(0, 0x11, 8, 8), pages), 0);
    const Bytes read = Read(s, F3(0, 0x12, 8, 8), 8).value_or(Bytes{});
    // The reply may be longer than the data asked for, so only its front is compared. A failed
    // read became an empty buffer above and stops here, before the iterators would run past its
    // end.
    ASSERT_GE(read.size(), pages.size());
    EXPECT_EQ(Bytes(read.begin(), read.begin() + static_cast<std::ptrdiff_t>(pages.size())), pages);
    // Pages 4 to 11 straddle the boundary at 8; in the next line page 64 is the first one after
    // the valid 0 to 63.
    EXPECT_NE(Write(s, F3(0, 0x11, 4, 8), pages), 0) << "off the access unit";
    EXPECT_NE(Write(s, F3(0, 0x11, 64, 8), pages), 0) << "past the domain's 64 pages";

    const Bytes user = DumpOf("hidden254");
    ASSERT_EQ(user.size(), 64u * 512);
    // Pages 8 to 15 are bytes 4096 to 8191 of the dump.
    EXPECT_EQ(Bytes(user.begin() + 8 * 512, user.begin() + 16 * 512), pages);
    EXPECT_EQ(Bytes(user.begin(), user.begin() + 8 * 512), Bytes(8 * 512, 0)) << "its neighbours unchanged";
    EXPECT_EQ(DumpOf("hidden255"), Bytes(64 * 512, 0)) << "the other hidden domain untouched";
}

// A drive whose domain 254 reports twice the pages its store holds: the pages past the
// store lie inside the domain, yet the drive refuses them (04); those within it still move.
class F3111SmallHiddenStore : public F3111Drive {
protected:
    void SetUp() override
    {
        // This SetUp replaces the one of F3111Drive and does not call it, so drive_ has to be set
        // again here.
        drive_ = k3111Drive;
        nlohmann::json bank = F3111Bank(k3111Drive, "0x3111");
        // The domain now reports 128 pages while its store stays at 64, which makes pages 64 to
        // 127 valid by the table but without storage.
        bank["model"]["userHiddenDomainPages"] = 128;
        StartOn(EmulatorProcess::Options::WithBank({{"drives", {bank}}}));
    }
};

TEST_F(F3111SmallHiddenStore, PagesPastTheStoreAreRefusedInsideTheDomain)
{
    Session s = MustOpen(0, kMaster, kUserHidden, factory_);
    ASSERT_EQ(Login(s, kFactoryDigits), 0);
    const Bytes table = DomainTable(s);
    ASSERT_GE(table.size(), 20u);
    // The page count is a big-endian 32-bit number in bytes 16 to 19, so 128 is 00 00 00 80.
    EXPECT_EQ(table[16] << 24 | table[17] << 16 | table[18] << 8 | table[19], 128);
    const Bytes pages = Random(8 * 512);
    // 56 + 8 = 64, so this write ends exactly at the end of the store.
    EXPECT_EQ(Write(s, F3(0, 0x11, 56, 8), pages), 0) << "the store's last unit";
    // The status carries the command in its high byte and the drive's reason in its low byte: 11
    // and 04 here, and likewise 1204 and 1304 below.
    EXPECT_EQ(Write(s, F3(0, 0x11, 64, 8), pages), 0x1104);
    int status = -1;
    // Pages 120 to 127 are the last ones the domain reports. The returned data is ignored; the
    // starting -1 makes sure the status was really filled in.
    Read(s, F3(0, 0x12, 120, 8), 8, &status);
    EXPECT_EQ(status, 0x1204);
    EXPECT_EQ(Write(s, F3(0, 0x13, 64, 8), {}), 0x1304);
    EXPECT_EQ(DumpOf("hidden254").size(), 64u * 512) << "the store keeps its size";
}

TEST_F(F3111Drive, TheManufacturerRewritesTheIdentityAndInstallsTheKey)
{
    Bytes identity(448, 0);
    Bytes page(528);
    ASSERT_EQ(Send(drive_, 0, Cdb("06 05 00 00 00 00"), platform::DataDirection::kIn, page).Code(), 0);
    // The identity is the first 448 bytes of the 528-byte page. Starting from the current content
    // leaves everything but the serial as it was.
    std::copy_n(page.begin(), identity.size(), identity.begin());
    // Serial "NEW": length byte 2 + 2 x 3, characters 0-11 in the even bytes from 98.
    std::fill(identity.begin() + 96, identity.begin() + 148, 0);
    // The serial is stored as a USB string descriptor: total length 8, type 3, then two bytes per
    // character. The fill above has already zeroed the high bytes and the rest of the field up to
    // byte 147.
    identity[96] = 8;
    identity[97] = 3;
    identity[98] = 'N';
    identity[100] = 'E';
    identity[102] = 'W';

    Session master = MustOpen(0, kMaster, kSecure, TextBytes(kDelivered));
    // The master's session is tried first, so that the refusal is seen while the identity is still
    // the old one.
    EXPECT_EQ(Write(master, F3(0, 0x83), {}, identity), 0x8303) << "not the manufacturer's session";
    Session maker = MustOpen(3, kVendor, kMaker, VendorPassword());
    EXPECT_EQ(Write(maker, F3(3, 0x83), {}, identity), 0);
    ASSERT_EQ(Send(drive_, 0, Cdb("06 05 00 00 00 00"), platform::DataDirection::kIn, page).Code(), 0);
    EXPECT_EQ(Bytes(page.begin(), page.begin() + 448), identity);
    const platform::Topology topology = Snapshot();
    // The lookup still goes by the serial from the bank; the new one is read from string
    // descriptor 3.
    const auto* device = FindDevice(topology, drive_);
    ASSERT_TRUE(device);
    std::string serial;
    ASSERT_EQ(devices_->Topology().GetStringDescriptor(device->id, 3, serial), 0);
    EXPECT_EQ(serial, "NEW") << "the next listing sees the new serial";

    const std::string key(64, '\x5A'), second = "second-password";
    EXPECT_EQ(Write(maker, F3(3, 0x32), {}, PasswordRecord({key})), 0x3208) << "one entry only";
    EXPECT_EQ(Write(maker, F3(3, 0x32), {}, PasswordRecord({key, second})), 0);
    // The dump holds two SHA-256 digests of 32 bytes in the order of the entries, not the key and
    // password themselves.
    EXPECT_EQ(DumpOf("key-install"), Concat(Sha256(TextBytes(key)), Sha256(TextBytes(second))));
}

TEST_F(F3111Drive, FaultsSpoilTheReplyAndRefuseTheRelease)
{
    Session s = MustOpen(0, kMaster, kAppHidden, factory_);
    // Command 07 in slot 0 is the one Login sends here. The count of 1 uses the fault up, so the
    // release that follows gets an intact reply.
    ASSERT_TRUE(emu_->Arm({drive_, "cmd:f30007", "corrupt-mac", 1}));
    EXPECT_EQ(Login(s, kFactoryDigits), -2) << "the reply's MAC does not hold";
    ASSERT_TRUE(emu_->Arm({drive_, "cmd:f30006", "refuse", 1}));
    EXPECT_NE(Release(s), 0);
    // A host that dropped its session after the refused release would disagree with the drive,
    // whose slot table still marks slot 0 as taken.
    EXPECT_EQ(SlotTable()[16], 1) << "the session stays open";
    // The single refusal is used up, and the same session object can still release its slot.
    EXPECT_EQ(Release(s), 0);
}

}  // namespace
}  // namespace emutest
