// The FF03 key exchange and the procedures it protects, against a drive played by the
// emulator: modes, refused steps, the controller-key pins, the repeats on the manual clock,
// passwords, the CD-ROM lock and the lock-state proof.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>

#include "sdk/crypto/HandshakeKeyTable.h"
#include "sdk/services/CUDVDevice.h"
#include "sdk/services/DeviceAuthKey.h"
#include "tests/sdk/commands/EmulatorContext.h"
#include "tests/sdk/services/FlashBank.h"
#include "tests/sdk/services/ServicesTestSupport.h"

namespace {

using nlohmann::json;
using servicestest::ScopedConf;
using servicestest::TestData;
using std::chrono::milliseconds;

constexpr const char* kDrive = "VDXFF03500000001";
constexpr std::uint8_t kCdDomain = 0, kDiskDomain = 1, kSessionDomain = 0xF8;
constexpr std::uint32_t kDiskSectors = 2048;  // the size a password of the disk domain guards

// A record of the host's exchange table in the callers' order: n, e, d.
Bytes TableRecord(unsigned index)
{
    std::string error;
    const auto settings = platform::Settings::Load(TestData() / "tolvane.conf", &error);
    const auto table = HandshakeKeyTable::Load(*settings, &error, HandshakeKeyTable::kRsa512);
    EXPECT_TRUE(table) << error;
    // 64 bytes each, the size of a 512-bit RSA number.
    Bytes n(64), e(64), d(64);
    table->Decrypt(index, n.data(), e.data(), d.data());
    // Joined, n is at 0, e at 64 and d at 128, 192 bytes in all. The tests split a record again at
    // these offsets.
    Bytes record = n;
    record.insert(record.end(), e.begin(), e.end());
    record.insert(record.end(), d.begin(), d.end());
    return record;
}

// Laid out like TableRecord's result, but a different key pair: the one that LockCDROM installs
// and that opens the locked CD-ROM.
Bytes CdromRecord()
{
    return servicestest::ReadFile(TestData() / "services/cdrom-key-record.bin");
}

// A test calls Start before anything else, since that brings up the drive and fills authKey_. G is
// the CD-ROM and H the disk, and the commands are sent through H, including those that concern the
// CD-ROM.
class Ff03Test : public commandstest::EmulatorContextTest {
protected:
    void Start(json model = json::object())
    {
        json drive = servicestest::FlashDrive(kDrive, "0x5104", "ff03", {{"cdrom", "G"}, {"disk", "H"}},
                                              servicestest::kFf03Signature);
        drive["family"] = "secure-flash";
        // A test's entries replace equal ones in the default model and leave the others, so
        // {"maxAttempts", 3} changes that one setting.
        drive["model"].update(model);
        StartOn(servicestest::Bank({drive}));
        ASSERT_TRUE(AssembleDeviceAuthKey(authKey_));
        // Empties the log, so that Sent counts from the end of the setup.
        emu_->CommandLog(true);
    }

    // Counts logged commands by the beginning of their bytes: "ff8b" matches each FF 8B,
    // "ff8b000103" just the one for domain 1 and mode 3. The space in front ties the match to the
    // start of a field. The log is not emptied here, so several counts can be taken of the same
    // commands.
    std::size_t Sent(const std::string& cdbStart)
    {
        const auto log = emu_->CommandLog();
        return static_cast<std::size_t>(std::count_if(log.begin(), log.end(), [&](const std::string& line) {
            return line.find(" " + cdbStart) != std::string::npos;
        }));
    }

    // Asks through a device object of its own, so the one under test is left alone. The count is
    // the last word of the 16-byte status.
    std::uint32_t WrongPasswordsSoFar(std::uint8_t domain)
    {
        std::uint8_t status[16] = {};
        EXPECT_EQ(CUDVDevice('H', kNoHandle).GetPasswordStatus(domain, status), 0u);
        std::uint32_t word = 0;
        std::memcpy(&word, status + 12, 4);
        return word;
    }

    ScopedConf conf_;
    std::uint8_t authKey_[64] = {};
};

// Mode 0 ends without binding the key, while modes 2, 3 and 4 bind it to a domain through FF 8B.
// Mode 2 on the CD-ROM domain also needs an installed key, so it fails first and succeeds after
// LockCDROM.
TEST_F(Ff03Test, ModesBindTheKeyOrNot)
{
    Start();
    CUDVDevice device('H', kNoHandle);
    struct Row {
        std::uint8_t mode, domain;
        std::uint32_t result;
        const char* bind;  // the FF 8B block sent, or null
    };
    // In the expected bytes the domain is the fourth and the mode the fifth: ff 8b 00 01 03 is
    // domain 1 in mode 3.
    const Row rows[] = {
        {0, kDiskDomain, 0, nullptr},
        {3, kDiskDomain, 0, "ff8b000103"},
        {4, kSessionDomain, 0, "ff8b00f804"},
        {2, kCdDomain, 0x8B, "ff8b000002"},  // no CD-ROM key installed
    };
    for (const Row& r : rows) {
        emu_->CommandLog(true);
        std::uint8_t key[16];
        // The filler makes the check for zeros meaningful: after a refusal the call itself must
        // have cleared the key.
        std::memset(key, 0xEE, sizeof key);
        std::uint32_t length = 0;
        EXPECT_EQ(device.KeyExchange(key, &length, r.mode, r.domain), r.result) << "mode " << int(r.mode);
        EXPECT_EQ(length, r.result == 0 ? 16u : 0u);
        if (r.result != 0) {
            EXPECT_EQ(Bytes(key, key + 16), Bytes(16, 0)) << "mode " << int(r.mode);
        }
        EXPECT_EQ(Sent("ff8b"), r.bind ? 1u : 0u) << "mode " << int(r.mode);
        if (r.bind) {
            EXPECT_EQ(Sent(r.bind), 1u) << "mode " << int(r.mode);
        }
        // FF 8A follows a successful FF 8B, so a refused binding and mode 0 both leave it unsent.
        EXPECT_EQ(Sent("ff8a"), r.bind && r.result == 0 ? 1u : 0u);
        // Ends this row's exchange, so the next row doesn't begin inside it.
        device.HandshakeEnd();
    }
    // FF 40 takes the CD-ROM key (n, e) once domain 0 is unlocked by the proof.
    ASSERT_EQ(device.AuthenticateLockState(0, authKey_, nullptr, nullptr, 1, 4, kSessionDomain), 0u);
    const Bytes cdrom = CdromRecord();
    // 128 bytes are n and e; the private d at 128 is left out of what is installed.
    ASSERT_EQ(device.LockCDROM(kCdDomain, cdrom.data(), 128), 0u);
    std::uint8_t key[16];
    std::uint32_t length = 0;
    EXPECT_EQ(device.KeyExchangeWithKey(key, &length, 2, kCdDomain, cdrom.data(), 192), 0u)
        << "mode 2 with the installed key";
    device.HandshakeEnd();
    // One byte less than n, e and d together is refused with 1, the code for bad arguments.
    EXPECT_EQ(device.KeyExchangeWithKey(key, &length, 2, kCdDomain, cdrom.data(), 191), 1u);
}

// A refused step gives the second byte of its command as the result, so a failure at FF 81 is
// 0x81. Whatever the step, the caller's key must end up as zeros.
TEST_F(Ff03Test, RefusedStepsEndTheExchangeWithTheirCode)
{
    Start();
    struct Row {
        const char* what;
        const char* selector;
        const char* kind;
        bool tableKey;
        std::uint32_t result;
        bool hostKeySent;
    };
    // With a zero modulus the exchange stops at FF 81, before the host key goes out in FF 82. The
    // last row needs no fault: its pair is well formed, but it is not one this drive accepts.
    const Row rows[] = {
        {"zero modulus", "cmd:ff81", "zero-modulus", true, 0x81, false},
        {"bad proof", "cmd:ff84", "bad-proof", true, 0x84, true},
        {"wrong FF 8A mode", "cmd:ff8a", "wrong-mode", true, 0x8A, true},
        {"a host key the drive does not take", nullptr, nullptr, false, 0x82, true},
    };
    for (const Row& r : rows) {
        // A fault that an earlier row didn't use up must not fire in this one.
        emu_->ClearFaults();
        emu_->CommandLog(true);
        if (r.selector) {
            ASSERT_TRUE(emu_->Arm({kDrive, r.selector, r.kind}));
        }
        CUDVDevice device('H', kNoHandle);
        std::uint8_t key[16];
        std::uint32_t length = 0;
        // The temporary record lives until the whole initializer has been evaluated, so its data()
        // stays valid during the call.
        const std::uint32_t result = r.tableKey
                                         ? device.KeyExchange(key, &length, 3, kDiskDomain)
                                         : device.KeyExchangeWithKey(key, &length, 3, kDiskDomain, CdromRecord().data(), 192);
        EXPECT_EQ(result, r.result) << r.what;
        EXPECT_EQ(Sent("ff82"), r.hostKeySent ? 1u : 0u) << r.what;
        EXPECT_EQ(Bytes(key, key + 16), Bytes(16, 0)) << r.what;
        device.HandshakeEnd();
    }
}

// The exchange goes on only if the controller's modulus is in the configured list. A list that
// can't be used at all ends it with the same 0x81 as a list without the key, so problems with the
// file never widen what is accepted.
TEST_F(Ff03Test, OnlyPinnedControllerKeysAreTrusted)
{
    const Bytes keys = servicestest::ReadFile(TestData() / "services/ff03-controller-keys.txt");
    const std::string both(keys.begin(), keys.end());
    // Drops the first line. The row that uses the remainder expects a refusal, so the emulated
    // drive's own key is the one on that first line.
    const std::string second = both.substr(both.find('\n') + 1);
    TestFolder folder;
    const auto onlySecond = folder.Write("second.txt", second);
    const auto malformed = folder.Write("malformed.txt", "not a modulus\n");
    // The list decides whom to trust: one anybody may rewrite trusts nobody.
    const auto writable = folder.Write("writable.txt", both);
    // Set after the file is written, because the umask can take write bits away from a newly
    // created file but doesn't affect an explicit change of mode.
    std::filesystem::permissions(writable, static_cast<std::filesystem::perms>(0666));
    struct Row {
        const char* what;
        std::optional<std::string> pins;
        std::uint32_t result;
    };
    const Row rows[] = {
        {"both listed", (TestData() / "services/ff03-controller-keys.txt").string(), 0},
        {"another controller's key only", onlySecond.string(), 0x81},
        {"an unreadable list", (folder / "missing.txt").string(), 0x81},
        {"a malformed list", malformed.string(), 0x81},
        {"a list others may write", writable.string(), 0x81},
    };
    Start();
    for (const Row& r : rows) {
        // Lives for one row, so each row runs with its own list.
        const ScopedConf conf({{"ff03_controller_keys", r.pins}});
        emu_->CommandLog(true);
        CUDVDevice device('H', kNoHandle);
        std::uint8_t key[16];
        std::uint32_t length = 0;
        EXPECT_EQ(device.KeyExchange(key, &length, 3, kDiskDomain), r.result) << r.what;
        EXPECT_EQ(Sent("ff82"), r.result == 0 ? 1u : 0u) << r.what << ": the host key only after the check";
        device.HandshakeEnd();
    }
}

// Leaving the setting out is different from naming a bad list: the exchange then succeeds, and the
// user is told once and not at each exchange.
TEST_F(Ff03Test, WithoutAPinListTheExchangeRunsAndWarnsOnce)
{
    Start();
    const ScopedConf conf({{"ff03_controller_keys", std::nullopt}});
    // Captures both exchanges together, so a warning repeated by the second would raise the count
    // to 2.
    testing::internal::CaptureStderr();
    for (int run = 0; run < 2; ++run) {
        CUDVDevice device('H', kNoHandle);
        std::uint8_t key[16];
        std::uint32_t length = 0;
        EXPECT_EQ(device.KeyExchange(key, &length, 3, kDiskDomain), 0u);
        device.HandshakeEnd();
    }
    const std::string said = testing::internal::GetCapturedStderr();
    const std::string warning = "ff03_controller_keys is not set";
    std::size_t count = 0;
    // Continues one character after each hit until nothing is found.
    for (auto at = said.find(warning); at != std::string::npos; at = said.find(warning, at + 1)) ++count;
    EXPECT_EQ(count, 1u) << said;
}

TEST_F(Ff03Test, ProceduresRepeatTheExchangeThreeTimesOneSecondApart)
{
    Start();
    CUDVDevice device('H', kNoHandle);
    const char* password = "Secret123";
    // Setting the password runs an exchange of its own, so it comes before the faults are armed
    // and the log is emptied.
    ASSERT_EQ(device.SecureSetPassword(kDiskDomain, reinterpret_cast<const std::uint8_t*>(password), 9, kDiskSectors, nullptr, 0,
                                       1, 1),
              0u);
    struct Row {
        unsigned badProofs;
        std::uint32_t result;
        std::size_t waits, ends;
    };
    // Three bad proofs use up all three attempts, and each is followed by a wait and an FF 89.
    // With two, the third attempt succeeds: two waits, and three FF 89, the last of them closing
    // the finished login.
    const Row rows[] = {{3, 0x84, 3, 3}, {2, 0, 2, 3}};
    for (const Row& r : rows) {
        ASSERT_TRUE(emu_->Arm({kDrive, "cmd:ff84", "bad-proof", r.badProofs}));
        emu_->CommandLog(true);
        // The clock keeps its sleeps for the whole test, so each row counts from where it began.
        const auto before = clock_.Sleeps().size();
        EXPECT_EQ(device.SecureLogin(kDiskDomain, reinterpret_cast<const std::uint8_t*>(password), 9, nullptr, 0, 0, 0, 0, 0,
                                     0, 0),
                  r.result);
        // An attempt starts with FF 80: min(3 + 1, 3) and min(2 + 1, 3) are both 3.
        EXPECT_EQ(Sent("ff80"), std::min(r.badProofs + 1, 3u));
        EXPECT_EQ(clock_.Sleeps().size() - before, r.waits);
        EXPECT_EQ(clock_.Sleeps().back(), milliseconds(1000));
        EXPECT_EQ(Sent("ff89"), r.ends) << "each failed attempt ended, and the procedure";
        // The login command FF A4 goes out only when an exchange has succeeded, so the password is
        // never sent without one.
        EXPECT_EQ(Sent("ffa4"), r.result == 0 ? 1u : 0u);
    }
}

// Follows one disk password through its life: set, log in, change, disable. The order matters, as
// each step relies on the password and login state that the one before it left.
TEST_F(Ff03Test, PasswordsSetLoginChangeAndDisable)
{
    Start({{"maxAttempts", 3}});
    CUDVDevice device('H', kNoHandle);
    const auto bytes = [](const char* s) { return reinterpret_cast<const std::uint8_t*>(s); };
    // Exactly 16 characters, the most that is sent, so the 20-character login below differs from
    // it only in the part that is cut off.
    const char* first = "ABCDEFGHIJKLMNOP";
    ASSERT_EQ(device.SecureSetPassword(kDiskDomain, bytes(first), 16, kDiskSectors, nullptr, 0, 1, 1), 0u);
    EXPECT_EQ(device.SecureSetPassword(kDiskDomain, bytes(first), 16, kDiskSectors, nullptr, 0, 0, 1), 228u)
        << "a second password without the format flag";
    ASSERT_EQ(device.Logout(kDiskDomain), 0u);
    EXPECT_EQ(device.SecureLogin(kDiskDomain, bytes("ABCDEFGHIJKLMNOPQRST"), 20, nullptr, 0, 0, 0, 0, 0, 0, 0), 0u)
        << "only the first 16 bytes travel";
    EXPECT_TRUE(device.GetDomainStatusFlag(kDiskDomain));
    ASSERT_EQ(device.Logout(kDiskDomain), 0u);
    EXPECT_FALSE(device.GetDomainStatusFlag(kDiskDomain));

    // An exchanged key of the caller's: no exchange of the procedure's own.
    std::uint8_t key[16];
    std::uint32_t length = 0;
    ASSERT_EQ(device.KeyExchange(key, &length, 3, kDiskDomain), 0u);
    // Emptied after the caller's own exchange, so the FF 80 counted below could only come from
    // SecureLogin.
    emu_->CommandLog(true);
    EXPECT_EQ(device.SecureLogin(kDiskDomain, bytes(first), 16, key, 16, 0, 0, 0, 0, 0, 0), 0u);
    EXPECT_EQ(Sent("ff80"), 0u);
    // The login ends the session even when the key was the caller's, so that key can't be used for
    // a second procedure.
    EXPECT_EQ(Sent("ff89"), 1u);
    device.Logout(kDiskDomain);

    // Old password in bytes 0 to 15, new one in 16 to 31, each padded with zeros: the 11
    // characters of "NewPassword" leave five.
    std::uint8_t change[32] = {};
    std::memcpy(change, first, 16);
    std::memcpy(change + 16, "NewPassword", 11);
    ASSERT_EQ(device.SecureChangePassword(kDiskDomain, change, 32, nullptr, 0, 0), 0u);
    EXPECT_EQ(device.SecureLogin(kDiskDomain, bytes(first), 16, nullptr, 0, 0, 0, 0, 0, 0, 0), 228u);
    EXPECT_EQ(WrongPasswordsSoFar(kDiskDomain), 1u) << "the old password is wrong now";
    EXPECT_EQ(device.SecureLogin(kDiskDomain, bytes("NewPassword"), 11, nullptr, 0, 0, 0, 0, 0, 0, 0), 0u);
    device.Logout(kDiskDomain);
    EXPECT_EQ(device.SecureDisablePassword(kDiskDomain, bytes("NewPassword"), 11, nullptr, 0), 0u);
    std::uint8_t status[16] = {};
    ASSERT_EQ(device.GetPasswordStatus(kDiskDomain, status), 0u);
    // Joined with OR, the four bytes give 0 only if each of them is 0.
    EXPECT_EQ(status[4] | status[5] | status[6] | status[7], 0) << "no password set";

    // Missing input gives 1, unlike the 228 that a wrong password gets.
    EXPECT_EQ(device.SecureLogin(kDiskDomain, nullptr, 0, nullptr, 0, 0, 0, 0, 0, 0, 0), 1u);
    EXPECT_EQ(device.SecureLogin(kDiskDomain, bytes(first), 16, nullptr, 16, 0, 0, 0, 0, 0, 0), 1u)
        << "a key length without a key";
}

TEST_F(Ff03Test, WrongPasswordsUpToTheLimit)
{
    Start({{"maxAttempts", 3}});
    CUDVDevice device('H', kNoHandle);
    const auto bytes = [](const char* s) { return reinterpret_cast<const std::uint8_t*>(s); };
    ASSERT_EQ(device.SecureSetPassword(kDiskDomain, bytes("Right"), 5, kDiskSectors, nullptr, 0, 1, 1), 0u);
    ASSERT_EQ(device.Logout(kDiskDomain), 0u);
    // Each failure must raise the drive's count by exactly one, up to the limit of 3 given to
    // Start.
    for (std::uint32_t wrong = 1; wrong <= 3; ++wrong) {
        EXPECT_EQ(device.SecureLogin(kDiskDomain, bytes("Wrong"), 5, nullptr, 0, 0, 0, 0, 0, 0, 0), 228u);
        EXPECT_EQ(WrongPasswordsSoFar(kDiskDomain), wrong);
    }
    // The refusal carries the same 228 as a wrong password, so a caller has to read the password
    // status to tell the two apart.
    EXPECT_EQ(device.SecureLogin(kDiskDomain, bytes("Right"), 5, nullptr, 0, 0, 0, 0, 0, 0, 0), 228u)
        << "attempts used up: the right password too";
    EXPECT_FALSE(device.GetDomainStatusFlag(kDiskDomain));
}

// Opening and unlocking are separate procedures: OpenLockedCdrom leaves a bound session to its
// caller, while SecureUnlockCdrom changes the lock state from 1 to 2. Both need the whole key
// pair.
TEST_F(Ff03Test, TheLockedCdromOpensWithItsKeyPair)
{
    Start({{"cdLocked", true}});
    CUDVDevice device('H', kNoHandle);
    EXPECT_EQ(device.GetCdromLockState(), 1) << "locked";
    const Bytes record = CdromRecord();
    const std::uint8_t *n = record.data(), *e = n + 64, *d = n + 128;
    std::uint8_t key[16];
    std::uint32_t length = 0;
    ASSERT_EQ(device.OpenLockedCdrom(key, &length, 2, kCdDomain, n, e, d), 0u);
    EXPECT_EQ(length, 16u);
    // Without an FF 89 the binding still holds, which lets ReadSecureResult report mode 2 next.
    // The caller has to end the session, as HandshakeEnd does below.
    EXPECT_EQ(Sent("ff89"), 0u) << "the session stays open";
    std::uint8_t result = 0;
    ASSERT_EQ(device.ReadSecureResult(&result), 0u);
    EXPECT_EQ(result, 2) << "the bound mode";
    device.HandshakeEnd();

    EXPECT_EQ(device.SecureUnlockCdrom(kCdDomain, record.data(), 192), 0u);
    EXPECT_EQ(device.GetCdromLockState(), 2) << "unlocked";
    EXPECT_EQ(device.SecureUnlockCdrom(kCdDomain, record.data(), 191), 1u);

    // Offset 128 is the first byte of d. One flipped bit there makes the pair inconsistent, which
    // the host can find out by itself.
    Bytes broken = record;
    broken[128] ^= 0x01;  // d no longer inverts e
    emu_->CommandLog(true);
    EXPECT_EQ(device.OpenLockedCdrom(key, &length, 2, kCdDomain, broken.data(), broken.data() + 64, broken.data() + 128),
              2u);
    EXPECT_TRUE(emu_->CommandLog().empty()) << "refused before any command";
    // A null part gives 1, a pair that doesn't fit together gives 2.
    EXPECT_EQ(device.OpenLockedCdrom(key, &length, 2, kCdDomain, nullptr, e, d), 1u);
}

// An unlock, or an open of the locked CD-ROM, whose exchange may have bound the key (an
// attempt's FF 8A or FF 8B answered into nothing, or a bound exchange whose unlock failed)
// leaves no binding behind when it fails: the exchange is ended, its FF 89 sent again while
// the drive is busy, and a bare FF 41 afterwards (another program's, say) is refused.
TEST_F(Ff03Test, AFailedUnlockLeavesNoBindingForABareUnlock)
{
    struct Row {
        const char* what;
        std::vector<emutest::Fault> faults;
        bool open;  // OpenLockedCdrom instead of the unlock
        std::uint32_t result;
    };
    // The host takes this step as failed although the drive may have carried it out, which is how
    // a binding can outlast an exchange that reports an error.
    const emutest::Fault firstAnswerLost{kDrive, "cmd:ff8a", "lose-answer"};
    // The first FF 80 passes and the next two are busy, which accounts for all three attempts: 1 +
    // 2 = 3.
    const emutest::Fault laterBeginsBusy = emutest::Fault(kDrive, "cmd:ff80", "busy", 2).After(1);
    const emutest::Fault endBusy{kDrive, "cmd:ff89", "busy"};
    // The unlock reports the step that stopped the last attempt, so a lost FF 8A followed by busy
    // FF 80s gives 0x80. In the second row the busy FF 80s use up two attempts and the third gets
    // as far as FF 8B. For the same faults an open reports 3.
    const Row rows[] = {
        {"the first attempt's FF 8A lost, the later FF 80 busy", {firstAnswerLost, laterBeginsBusy}, false, 0x80},
        {"the third attempt's FF 8B lost",
         {{kDrive, "cmd:ff80", "busy", 2}, {kDrive, "cmd:ff8b", "lose-answer"}},
         false,
         0x8B},
        {"the first attempt's FF 8A lost and its FF 89 busy, the later FF 80 busy",
         {firstAnswerLost, laterBeginsBusy, endBusy},
         false,
         0x80},
        {"the unlock busy, and its FF 89", {{kDrive, "cmd:ff41", "busy"}, endBusy}, false, 240},
        {"an open whose first FF 8A is lost, the later FF 80 and its FF 89 busy",
         {firstAnswerLost, laterBeginsBusy, endBusy},
         true,
         3},
    };
    // One drive serves all rows, so each failure has to leave the CD-ROM locked for the next row
    // as well.
    Start({{"cdLocked", true}});
    const Bytes record = CdromRecord();
    const std::uint8_t *n = record.data(), *e = n + 64, *d = n + 128;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        emu_->ClearFaults();
        for (const emutest::Fault& f : r.faults) ASSERT_TRUE(emu_->Arm(f)) << emu_->LastError();
        CUDVDevice device('H', kNoHandle);
        std::uint8_t key[16];
        std::uint32_t length = 0;
        EXPECT_EQ(r.open ? device.OpenLockedCdrom(key, &length, 2, kCdDomain, n, e, d)
                         : device.SecureUnlockCdrom(kCdDomain, record.data(), 192),
                  r.result);
        // Without this a leftover fault could refuse the bare unlock, and the check would pass for
        // the wrong reason.
        emu_->ClearFaults();
        // A new device object has run no exchange, so only a binding left in the drive could let
        // its FF 41 through.
        EXPECT_NE(CUDVDevice('H', kNoHandle).UnlockCDROM(kCdDomain), 0u) << "a bare FF 41 unlocked the CD-ROM";
        // Looks at the emulator's own state as well, in case the command was refused but the
        // CD-ROM opened all the same.
        EXPECT_EQ(emu_->State(kDrive)["areas"]["cdrom"]["open"], false);
    }
}

// The proof unlocks domain 0 in a form that the firmware class must support. The key exchange
// comes first and can succeed where the proof is then refused.
TEST_F(Ff03Test, TheLockStateProofInBothForms)
{
    struct Row {
        std::uint8_t rd511;
        std::uint32_t firmwareClass;
        std::uint8_t form;
        std::uint32_t result;
    };
    // The drive's values 22, 23 and 24 are reported as classes 0, 1 and 2. Class 2 takes both
    // forms, while class 1 refuses form 2 with 228 and stays locked.
    const Row rows[] = {{24, 2, 1, 0}, {24, 2, 2, 0}, {23, 1, 1, 0}, {23, 1, 2, 228}, {22, 0, 0, 0}};
    for (const Row& r : rows) {
        // Started again for each row, because a domain unlocked by the previous row would spoil
        // the check for the power-on state.
        Start({{"firmwareClass", r.rd511}});
        CUDVDevice device('H', kNoHandle);
        std::uint32_t firmwareClass = 9;
        ASSERT_EQ(device.GetDomainLockState(0, &firmwareClass), 1) << "locked at power-on";
        EXPECT_EQ(firmwareClass, r.firmwareClass);
        std::uint8_t key[16] = {};
        // Any value but 16 will do, to show that the call wrote the length.
        std::uint32_t length = 7;
        EXPECT_EQ(device.AuthenticateLockState(0, authKey_, key, &length, r.form, 4, kSessionDomain), r.result)
            << "class " << r.firmwareClass << " form " << int(r.form);
        EXPECT_EQ(length, 16u) << "the exchange succeeded";
        EXPECT_EQ(device.GetDomainLockState(0, nullptr), r.result == 0 ? 2 : 1);
        // A successful proof keeps its session open; a refused one is ended by the procedure
        // itself.
        EXPECT_EQ(Sent("ff89"), r.result == 0 ? 0u : 1u);
        if (r.result != 0) continue;
        // Locks the domain again, which can only be seen in rows that unlocked it, hence the
        // continue above.
        ASSERT_EQ(device.SessionControl8F(0), 0u);
        EXPECT_EQ(device.GetDomainLockState(0, nullptr), 1) << "relocked";
    }
}

// With a caller's pair the results are small codes for the stage that failed, and not the drive's
// own codes as in the form that uses the host's table.
TEST_F(Ff03Test, OutcomesOfTheProofWithACallersKeyPair)
{
    const Bytes record = TableRecord(7);
    const std::uint8_t *n = record.data(), *e = n + 64, *d = n + 128;
    const std::uint8_t zeros[64] = {};
    struct Row {
        const char* what;
        std::vector<emutest::Fault> faults;
        bool wrongKey;
        std::uint32_t result;
    };
    // Sense key 5 is ILLEGAL REQUEST in SCSI, so the drive answers these commands with a definite
    // refusal, unlike a busy one.
    const auto refuse = [](const char* cdb, std::uint8_t code) {
        return emutest::Fault(kDrive, cdb, "check-condition").Sense(5, code);
    };
    // A busy FF 8F gives 8. If FF 8F is refused and the status read FF 02 01 as well, nothing
    // tells how the proof went, and the result is 4. The bad proof is armed three times so that it
    // outlasts an exchange tried three times.
    const Row rows[] = {
        {"proven", {}, false, 0},
        {"a wrong proof", {}, true, 6},
        {"the session block never reached the drive", {{kDrive, "cmd:ff8f", "busy"}}, false, 8},
        {"no status to read", {refuse("cmd:ff8f", 1), refuse("cmd:ff0201", 1)}, false, 4},
        {"a handshake step refused", {{kDrive, "cmd:ff84", "bad-proof", 3}}, false, 3},
    };
    // Each row starts the drive anew, so an unlock in the row before doesn't count.
    for (const Row& r : rows) {
        Start();
        for (const emutest::Fault& f : r.faults) ASSERT_TRUE(emu_->Arm(f));
        CUDVDevice device('H', kNoHandle);
        std::uint8_t key[16];
        std::memset(key, 0xEE, sizeof key);
        std::uint32_t length = 7;
        EXPECT_EQ(device.AuthenticateLockStateWithKey(0, r.wrongKey ? zeros : authKey_, key, &length, 4, kSessionDomain,
                                                      2, n, e, d),
                  r.result)
            << r.what;
        // On failure the length keeps its 7, even after a wrong proof, where the exchange had
        // succeeded. AuthenticateLockState differs: it reports 16 in that case.
        EXPECT_EQ(length, r.result == 0 ? 16u : 7u) << r.what;
        // Success leaves the session to the caller, and each failure ends it exactly once.
        EXPECT_EQ(Sent("ff89"), r.result == 0 ? 0u : 1u) << r.what;
    }
    Start();
    Bytes broken = record;
    // Offset 130 is the third byte of d, so the pair no longer fits together and the result is 2,
    // as with OpenLockedCdrom.
    broken[130] ^= 0x10;
    std::uint32_t length = 0;
    EXPECT_EQ(CUDVDevice('H', kNoHandle)
                  .AuthenticateLockStateWithKey(0, authKey_, nullptr, &length, 4, kSessionDomain, 2, broken.data(),
                                                broken.data() + 64, broken.data() + 128),
              2u);
}

}  // namespace
