// The FF03 drives' secure services: the RSA-512 key exchange in its modes and with its
// refusals, the partition passwords with their attempt counter, the FF 8F proof of the
// authentication key with the lock states of the "RD" page, and the CD-ROM's lock.
#include "tests/emulator/Ff03Host.h"
#include "tests/emulator/TestDrives.h"

namespace emutest {
namespace {

// Plays the host against emulated FF03 drives: it agrees on a key, then uses that key for password
// blocks, for the proof of the authentication key and for encrypted CD-ROM writes. KeyExchange
// supplies the key, and its mode decides what it is good for: 3 for passwords, 4 with domain 143
// for unlocking domain 0, 2 for the CD-ROM. Commands go to the drive named by `drive_`, which a
// test switches to reach another one. The drive keeps its state between steps, so their order
// matters, and LastCommand gives the reason for a refusal only until another recorded command
// replaces it.
constexpr const char* kDrive = "FF03SECURE000001";      // CD-ROM not locked, domain 0 locked
constexpr const char* kLockedCd = "FF03LOCKEDCD0001";   // CD-ROM locked with the test key, domain 0 open
constexpr const char* kOldFirmware = "FF03OLDFIRMW0001";  // firmware class 0
constexpr std::uint8_t kSecure = 1;                      // the disk LUN's partition

// Builds one bank entry. The keys in `model` are merged over the defaults, so a drive states only
// what differs. Tests depend on two of the defaults: maxAttempts is the number of wrong passwords
// they use up, and the 1024 sectors are the size that SetPassword sends.
nlohmann::json Drive(const char* serial, const nlohmann::json& model)
{
    nlohmann::json m = {{"commandSet", "ff03"}, {"hiddenSectors", 64}, {"maxAttempts", 3}};
    m.update(model);
    return {{"serial", serial},
            {"productId", "0x5104"},
            {"family", "secure-flash"},
            {"luns",
             {{{"type", "cdrom"}, {"letter", "G"}, {"image", "cd/vardex-5104.iso"}},
              {{"type", "disk"}, {"letter", "H"}, {"sectors", 1024}}}},
            {"model", m}};
}

class Ff03 : public Ff03Host {
protected:
    // All three drives run in the same emulator, and a test talks to kDrive until it changes
    // drive_ itself.
    void SetUp() override
    {
        drive_ = kDrive;
        StartOn(EmulatorProcess::Options::WithBank(
            {{"drives",
              {Drive(kDrive, nlohmann::json::object()), Drive(kLockedCd, {{"cdLocked", true}, {"lockState", 0}}),
               Drive(kOldFirmware, {{"firmwareClass", 22}})}}}));
    }

    // The 16 bytes are four little-endian words: the partition's size, whether a password is set,
    // whether the host is logged in, and the number of failed attempts.
    Bytes Status(std::uint8_t partition)
    {
        Bytes s(16);
        EXPECT_EQ(Run(Ff(0xA0, partition), DataDirection::kIn, s), 0);
        return s;
    }
    // Only the low two bytes of a word are read, which is enough for values up to 65535. The bytes
    // 00 04 give 0x0400, or 1024.
    static std::uint32_t Word(const Bytes& status, int i) { return status[4 * i] | status[4 * i + 1] << 8; }

    // Sends 20 bytes: the size as a little-endian word, 1024 being 00 04 00 00, and then the
    // encrypted password block. Without the format flag in byte 6 the drive accepts this only
    // while no password is set.
    int SetPassword(const Bytes& key, const std::string& password, bool format, std::uint32_t value = 1024)
    {
        Bytes cdb = Ff(0xA2, kSecure);
        if (format) cdb[6] = 0x41;
        cdb[7] = 0xA2;
        Bytes payload(4, 0);
        for (int i = 0; i < 4; ++i) payload[i] = static_cast<std::uint8_t>(value >> (8 * i));
        payload = Concat(payload, PasswordBlock(password, key));
        return Run(cdb, DataDirection::kOut, payload);
    }
    // FF A4 logs in, FF A6 changes the password and FF A7 removes it. Only the change carries two
    // blocks, the current password and then the new one, and `second` is ignored for the others.
    int Password(std::uint8_t sub, const Bytes& key, const std::string& first, const std::string& second = "")
    {
        Bytes payload = PasswordBlock(first, key);
        if (sub == 0xA6) payload = Concat(payload, PasswordBlock(second, key));
        return Run(Ff(sub, kSecure), DataDirection::kOut, payload);
    }
    // Each call runs a complete new exchange, so a key from an earlier call should not be used
    // after it. The check is an EXPECT because GoogleTest's ASSERT macros cannot be used in a
    // function that returns a value; after a failure the test therefore goes on with whatever key
    // there is.
    Bytes PasswordKey()
    {
        const Exchange x = KeyExchange(3, kSecure, tableKey_);
        EXPECT_EQ(x.failedAt, 0);
        return x.key;
    }
    // The drive must hold an exchanged key already. In mode 4 an accepted proof unlocks domain 0,
    // and in mode 2 it opens a writing session for the CD-ROM.
    int Prove(const Bytes& key, bool hashed)
    {
        Bytes proof = Proof(key, hashed);
        return Run(Ff(0x8F, 0x02), DataDirection::kOut, proof);
    }
};

TEST_F(Ff03, TheExchangeAgreesOnAKeyAndBindsItInModesTwoToFour)
{
    struct Row {
        const char* serial;
        std::uint8_t mode, domain;
        const RsaNumbers* host;
    };
    // Mode 0 agrees on a key without binding it: KeyExchange skips FF 8B for it, and FF 8A then
    // reports 0. The CD-ROM row needs the drive that already holds that key.
    const Row rows[] = {
        {kDrive, 0, 0, &tableKey_},
        {kDrive, 3, kSecure, &tableKey_},
        {kDrive, 4, 143, &tableKey_},
        {kLockedCd, 2, 0, &cdKey_},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(static_cast<int>(row.mode));
        drive_ = row.serial;
        const Exchange x = KeyExchange(row.mode, row.domain, *row.host);
        ASSERT_EQ(x.failedAt, 0);
        EXPECT_TRUE(x.proofHeld);
        EXPECT_EQ(x.boundMode, row.mode);
        // FF 89 ends the exchange, so the next row does not start inside this one.
        EXPECT_EQ(Run(Ff(0x89)), 0);
    }
    // Both sides hold the same key: a password set under it logs in.
    drive_ = kDrive;
    const Bytes key = PasswordKey();
    ASSERT_EQ(SetPassword(key, "sesame", false), 0);
    EXPECT_EQ(Word(Status(kSecure), 1), 1u);
    EXPECT_EQ(Password(0xA4, key, "sesame"), 0);
}

TEST_F(Ff03, TheExchangeIsRefusedForAStrangeKeyAWrongProofOrAModeItDoesNotFit)
{
    const RsaNumbers stranger = LoadPem(TestSettings().Get("emulator", "ff03_controller_key_2", ""), 64);
    // No row expects status 0 with sub-command 0, so the pair can stand for "do not read the
    // record".
    const std::pair<int, int> unread{0, 0};
    struct Row {
        const char* what;
        const char* serial;
        const char* selector;  // with the fault, or null
        const char* fault;
        std::uint8_t mode;
        const RsaNumbers* host;
        bool badHostProof;
        int failedAt;
        std::pair<int, int> last;  // status and sub-command after it; (0, 0): not read
        bool proofHeld, zeroModulus;
        int boundMode;
    };
    // The first five rows are refused by the drive, so failedAt names the step and boundMode stays
    // -1, FF 8A not having been reached. In the last three the drive reports no error: KeyExchange
    // only notes the bad proof, the wrong mode or the zero modulus, and it is for the host to act
    // on them. For mode 2, status 4 means that the drive has no CD-ROM key, and 8 that the
    // exchange was made with a different one.
    const Row rows[] = {
        {"a host key the drive does not know", kDrive, nullptr, nullptr, 3, &stranger, false, 0x82, {8, 0x82}, false, false, -1},
        {"a wrong host proof", kDrive, nullptr, nullptr, 3, &tableKey_, true, 0x86, {2, 0x86}, true, false, -1},
        {"mode 2 without a CD-ROM key", kDrive, nullptr, nullptr, 2, &tableKey_, false, 0x8B, {4, 0x8B}, true, false, -1},
        {"mode 2 with a table key", kLockedCd, nullptr, nullptr, 2, &tableKey_, false, 0x8B, {8, 0x8B}, true, false, -1},
        {"mode 3 with the CD-ROM key", kLockedCd, nullptr, nullptr, 3, &cdKey_, false, 0x8B, {8, 0x8B}, true, false, -1},
        {"a spoilt controller proof", kDrive, "cmd:ff84", "bad-proof", 3, &tableKey_, false, 0, unread, false, false, 3},
        {"a wrong mode in FF 8A", kDrive, "cmd:ff8a", "wrong-mode", 3, &tableKey_, false, 0, unread, true, false, 2},
        {"a zero modulus", kDrive, "cmd:ff81", "zero-modulus", 3, &tableKey_, false, 0, unread, false, true, -1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        drive_ = row.serial;
        // Armed just before its own exchange, which sends the selected command once and so uses
        // the fault up.
        if (row.fault) {
            ASSERT_TRUE(emu_->Arm({row.serial, row.selector, row.fault}));
        }
        // A refused row leaves its exchange unfinished. The next one can still start, because
        // KeyExchange begins again from FF 80.
        const Exchange x =
            KeyExchange(row.mode, kSecure, *row.host, row.badHostProof ? std::optional(Bytes(64, 7)) : std::nullopt);
        EXPECT_EQ(x.failedAt, row.failedAt);
        if (row.last != unread) {
            EXPECT_EQ(LastCommand(), row.last);
        }
        EXPECT_EQ(x.proofHeld, row.proofHeld);
        EXPECT_EQ(x.zeroModulus, row.zeroModulus);
        EXPECT_EQ(x.boundMode, row.boundMode);
    }
    drive_ = kDrive;
    // An exponent of 1 would leave the host's challenge in the clear: the drive's own modulus
    // with E = 1, for the host to refuse.
    ASSERT_TRUE(emu_->Arm({kDrive, "cmd:ff81", "unit-exponent"}));
    // The block holds N in its first 64 bytes and E in the rest, lowest byte first, so E = 1 is a
    // 1 followed by 63 zeros.
    Bytes block(128), expected(64, 0);
    expected[0] = 1;
    ASSERT_EQ(Run(Ff(0x80, 1)), 0);
    ASSERT_EQ(Run(Ff(0x81), DataDirection::kIn, block), 0);
    EXPECT_TRUE(std::any_of(block.begin(), block.begin() + 64, [](std::uint8_t b) { return b != 0; }));
    EXPECT_EQ(Bytes(block.begin() + 64, block.end()), expected);
    // FF 82, the host's own key, is left out here, so the drive refuses the challenge with status
    // 1 whatever its value.
    Bytes r1(64, 1);
    EXPECT_EQ(Run(Ff(0x83), DataDirection::kOut, r1), -2) << "FF 83 out of order";
    EXPECT_EQ(LastCommand(), (std::pair<int, int>(1, 0x83)));
}

// Follows one password through its life: set, locked out by wrong attempts, started over by the
// format flag, changed, kept over a restart and removed. The steps build on each other, and each
// expected count depends on the attempts before it.
TEST_F(Ff03, PasswordsCountWrongAttemptsAndTakeANewOneOnlyWithTheFormatFlag)
{
    Bytes none(16);
    EXPECT_EQ(Run(Ff(0xA0, 0), DataDirection::kIn, none), -2) << "the CD-ROM has no password";
    EXPECT_EQ(Password(0xA4, Bytes(16, 0), "sesame"), -2) << "no key exchanged";
    EXPECT_EQ(LastCommand(), (std::pair<int, int>(8, 0xA4)));
    // This one key serves up to the restart, since failed logins, logging out and even starting
    // the partition over leave the exchange in place.
    Bytes key = PasswordKey();
    EXPECT_EQ(Run(Ff(0xA5, kSecure)), -2) << "no password to log out of";
    ASSERT_EQ(SetPassword(key, "sesame", false), 0);
    EXPECT_EQ(Word(Status(kSecure), 0), 1024u);
    EXPECT_EQ(Word(Status(kSecure), 2), 1u) << "logged in by setting it";
    EXPECT_EQ(SetPassword(key, "other", false), -2) << "set already";
    EXPECT_EQ(LastCommand(), (std::pair<int, int>(1, 0xA2)));
    ASSERT_EQ(Run(Ff(0xA5, kSecure)), 0);
    EXPECT_EQ(Word(Status(kSecure), 2), 0u);

    struct Row {
        const char* password;
        int status;  // last-command status when refused
        std::uint32_t failed;
    };
    // With maxAttempts at 3, the third wrong password is still judged and gets status 2. After
    // that the right one is refused as well, with status 4, and the count stays at 3.
    const Row rows[] = {{"wrong1", 2, 1}, {"wrong2", 2, 2}, {"wrong3", 2, 3}, {"sesame", 4, 3}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.password);
        EXPECT_EQ(Password(0xA4, key, row.password), -2);
        EXPECT_EQ(LastCommand(), (std::pair<int, int>(row.status, 0xA4)));
        EXPECT_EQ(Word(Status(kSecure), 3), row.failed);
    }
    ASSERT_EQ(SetPassword(key, "fresh", true), 0) << "the format flag starts the partition over";
    EXPECT_EQ(Word(Status(kSecure), 3), 0u);
    ASSERT_EQ(Run(Ff(0xA5, kSecure)), 0);
    // This wrong change raises the count to 1, the good one sets it back to 0, and the removal
    // with the old password raises it to 1 again. Without the reset it would be 2.
    EXPECT_EQ(Password(0xA6, key, "wrong", "next"), -2);
    EXPECT_EQ(Password(0xA6, key, "fresh", "next"), 0);
    EXPECT_EQ(Password(0xA7, key, "fresh"), -2);
    EXPECT_EQ(Word(Status(kSecure), 3), 1u) << "the good change cleared the count";

    std::string error;
    // The connection has to be opened again after the restart. The password survives it, but the
    // login does not, and a new key is exchanged before the next password command.
    ASSERT_TRUE(emu_->Restart(&error)) << error;
    ASSERT_TRUE(devices_ = emu_->OpenDevices(&error)) << error;
    EXPECT_EQ(Word(Status(kSecure), 1), 1u) << "kept";
    EXPECT_EQ(Word(Status(kSecure), 2), 0u);
    key = PasswordKey();
    EXPECT_EQ(Password(0xA4, key, "next"), 0);
    EXPECT_EQ(Password(0xA7, key, "next"), 0);
    // Only the size is left, 00 04 for 1024 sectors: no password, no login and no failed attempts.
    EXPECT_EQ(Status(kSecure), HexBytes("00 04 00 00 00 00 00 00 00 00 00 00 00 00 00 00"));
}

TEST_F(Ff03, EndingTheExchangeKeepsTheRecordOfThePasswordCommandItGuarded)
{
    // As the host's protected procedures run: exchange, password command, FF 89, and only
    // then FF 02 01, which must still name the password command and its status.
    ASSERT_EQ(SetPassword(PasswordKey(), "sesame", false), 0);
    // Setting the password also logs in, so the test logs out first to let the FF A4 rows start
    // from a closed partition.
    ASSERT_EQ(Run(Ff(0xA5, kSecure)), 0);
    struct Row {
        std::uint8_t sub;
        const char *first, *second;
        std::pair<int, int> last;
    };
    // The three wrong rows use up exactly the three attempts allowed, and the third still gets
    // status 2. One more wrong row would get status 4 instead.
    const Row rows[] = {
        {0xA4, "sesame", "", {0, 0xA4}},
        {0xA4, "wrong", "", {2, 0xA4}},
        {0xA6, "wrong", "next", {2, 0xA6}},
        {0xA7, "wrong", "", {2, 0xA7}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.sub);
        const int code = Password(row.sub, PasswordKey(), row.first, row.second);
        // The code returned at the time and the record read after FF 89 must agree on whether the
        // command succeeded.
        EXPECT_EQ(code == 0, row.last.first == 0);
        ASSERT_EQ(Run(Ff(0x89)), 0);
        EXPECT_EQ(LastCommand(), row.last);
    }
}

// The low two bits of the first lock byte tell the state of domain 0: 0 is locked, 1 unlocked, and
// 3 a drive that asks for no authentication.
TEST_F(Ff03, TheAuthenticationKeyUnlocksDomainZeroUntilItIsLockedAgain)
{
    EXPECT_EQ(LockBits().first & 3, 0x00) << "locked from the power-on";
    EXPECT_EQ(Prove(Bytes(16, 0), false), -2) << "no exchange";
    EXPECT_EQ(LastCommand(), (std::pair<int, int>(1, 0x8F)));
    Bytes key = KeyExchange(4, 143, tableKey_).key;
    // A proof under the wrong key gets status 2 but does not cost the exchange, as the same key is
    // accepted right after.
    EXPECT_EQ(Prove(Random(16), false), -2) << "under another key";
    EXPECT_EQ(LastCommand(), (std::pair<int, int>(2, 0x8F)));
    ASSERT_EQ(Prove(key, false), 0);
    EXPECT_EQ(LockBits().first & 3, 0x01);
    // FF 8F 03 locks the domain and leaves the exchange usable, so the next proof needs no new
    // key.
    ASSERT_EQ(Run(Ff(0x8F, 0x03)), 0);
    EXPECT_EQ(LockBits().first & 3, 0x00);
    EXPECT_EQ(Prove(key, true), 0) << "the hashed form on newer firmware";
    ASSERT_TRUE(emu_->Unplug(kDrive));
    ASSERT_TRUE(emu_->Plug(kDrive));
    EXPECT_EQ(LockBits().first & 3, 0x00) << "locked again from the power-on";

    drive_ = kOldFirmware;
    key = KeyExchange(4, 143, tableKey_).key;
    // The refused hashed proof leaves the exchange intact here too, so the plain form can follow
    // with the same key.
    EXPECT_EQ(Prove(key, true), -2) << "older firmware takes only the key itself";
    EXPECT_EQ(Prove(key, false), 0);
    drive_ = kLockedCd;
    EXPECT_EQ(LockBits().first & 3, 0x03) << "a drive that needs no authentication";
}

// Takes the CD-ROM from having no key to being locked, unlocked and written. The low two bits of
// the second lock byte follow it: 3 while no key is stored, 0 when locked and 1 when unlocked.
TEST_F(Ff03, ALockedCdRomIsWrittenOnlyEncryptedInAnUnlockedSession)
{
    const Bytes lockRecord = Concat(cdKey_.n, cdKey_.e);
    // Run takes its buffer by non-const reference, so each attempt sends a fresh copy of the
    // record.
    Bytes record = lockRecord;
    EXPECT_EQ(Run(Ff(0x40, 0), DataDirection::kOut, record), -2) << "domain 0 is locked";
    EXPECT_EQ(LastCommand(), (std::pair<int, int>(1, 0x40)));
    // Storing the CD-ROM's key needs domain 0 unlocked first, which takes a mode 4 exchange with
    // the table key and not the CD-ROM's.
    ASSERT_EQ(Prove(KeyExchange(4, 143, tableKey_).key, false), 0);
    EXPECT_EQ(LockBits().second & 3, 0x03) << "no key yet";
    record = lockRecord;
    ASSERT_EQ(Run(Ff(0x40, 0), DataDirection::kOut, record), 0);
    EXPECT_EQ(LockBits().second & 3, 0x00);
    record = lockRecord;
    EXPECT_EQ(Run(Ff(0x40, 0), DataDirection::kOut, record), -2);
    EXPECT_EQ(LastCommand(), (std::pair<int, int>(2, 0x40)));
    Bytes table(512);
    ASSERT_EQ(Run(Cdb("ff 21 00 00 02 00 00"), DataDirection::kIn, table), 0);
    EXPECT_EQ(table[3] & 0x08, 0x08) << "the CD-ROM entry shows the lock";

    const Bytes image(2048, 0x5C);
    // The block is taken by value, so `image` stays as it was for the comparison with what is read
    // back.
    const auto writeBlock = [&](Bytes data) { return Run(Cdb("ff 42 00 00 00 00 00 00 00 00 00 01"), DataDirection::kOut, data); };
    EXPECT_EQ(writeBlock(image), -2) << "locked";
    // The exchange still standing is the mode 4 one, which does not entitle the host to unlock the
    // CD-ROM.
    EXPECT_EQ(Run(Ff(0x41, 0)), -2) << "no exchange in mode 2";
    Exchange cd = KeyExchange(2, 0, cdKey_);
    ASSERT_EQ(cd.failedAt, 0);
    ASSERT_EQ(Run(Ff(0x41, 0)), 0);
    EXPECT_EQ(LockBits().second & 3, 0x01);
    EXPECT_EQ(writeBlock(image), -2) << "unlocked, but no writing session";
    // Writing takes both an unlock and an accepted proof. The unlock from above carries over to
    // this exchange, so no second FF 41 is sent.
    cd = KeyExchange(2, 0, cdKey_);
    ASSERT_EQ(Prove(cd.key, false), 0);
    Bytes sealed = image;
    Aes(true, cd.key, {}, sealed);
    ASSERT_EQ(writeBlock(sealed), 0);
    Bytes back(2048);
    ASSERT_EQ(In(Target(kDrive, 5), Rw10(0x28, 0, 1), back).Code(), 0);
    EXPECT_EQ(back, image) << "the drive decrypts what it writes";
    Bytes result(8);
    // KeyExchange ends with this same read, and an unlock survives it there. Read later on its
    // own, FF 8A still reports the mode but closes the session and locks the CD-ROM.
    ASSERT_EQ(Run(Ff(0x8A), DataDirection::kIn, result), 0);
    EXPECT_EQ(result[0], 2) << "the bound mode";
    EXPECT_EQ(LockBits().second & 3, 0x00) << "FF 8A read alone closes the session: locked again";
    EXPECT_EQ(writeBlock(sealed), -2) << "closed";
    ASSERT_EQ(Run(Ff(0x89)), 0);

    // The end of an exchange leaves an unlock in place; it ends a writing session.
    ASSERT_EQ(KeyExchange(2, 0, cdKey_).failedAt, 0);
    ASSERT_EQ(Run(Ff(0x41, 0)), 0);
    ASSERT_EQ(Run(Ff(0x89)), 0);
    EXPECT_EQ(LockBits().second & 3, 0x01);
    cd = KeyExchange(2, 0, cdKey_);
    ASSERT_EQ(Prove(cd.key, false), 0);
    sealed = image;
    Aes(true, cd.key, {}, sealed);
    ASSERT_EQ(writeBlock(sealed), 0);
    // FF 89 stops the writing as FF 8A does but leaves the CD-ROM unlocked, so the two are not
    // interchangeable as a way to finish.
    ASSERT_EQ(Run(Ff(0x89)), 0);
    EXPECT_EQ(writeBlock(sealed), -2) << "the session ended with the exchange";
    EXPECT_EQ(LockBits().second & 3, 0x01) << "still unlocked";

    // Only a power cycle is left to lock it here: the unlock has outlasted both the session and
    // its exchange.
    ASSERT_TRUE(emu_->Unplug(kDrive));
    ASSERT_TRUE(emu_->Plug(kDrive));
    EXPECT_EQ(LockBits().second & 3, 0x00) << "locked again from the power-on";
}

// The exchange outlives the writing session's close (FF 8A read alone) until FF 89 ends it:
// until then the partition it is bound to takes a bare FF 41 again, after it none.
TEST_F(Ff03, AnExchangeNotEndedTakesAnotherUnlockAfterTheSessionsClose)
{
    // This drive starts with its CD-ROM locked by the test key and domain 0 open, so the key need
    // not be stored first.
    drive_ = kLockedCd;
    const Exchange cd = KeyExchange(2, 0, cdKey_);
    ASSERT_EQ(cd.failedAt, 0);
    ASSERT_EQ(Run(Ff(0x41, 0)), 0);
    ASSERT_EQ(Prove(cd.key, false), 0);
    Bytes result(8);
    ASSERT_EQ(Run(Ff(0x8A), DataDirection::kIn, result), 0);
    ASSERT_EQ(LockBits().second & 3, 0x00) << "the close locked it again";
    EXPECT_EQ(Run(Ff(0x41, 0)), 0) << "the exchange is still bound";
    EXPECT_EQ(LockBits().second & 3, 0x01);
    // No proof has been given since the second unlock, yet the CD-ROM ends up locked. FF 89 leaves
    // an unlock in place, so it is this read that locks it, with or without a writing session.
    ASSERT_EQ(Run(Ff(0x8A), DataDirection::kIn, result), 0);
    ASSERT_EQ(Run(Ff(0x89)), 0);
    // Status 1 is the answer for a command without the exchange it needs, and the refused unlock
    // leaves the lock bits at 0.
    EXPECT_EQ(Run(Ff(0x41, 0)), -2) << "the exchange ended";
    EXPECT_EQ(LastCommand(), (std::pair<int, int>(1, 0x41)));
    EXPECT_EQ(LockBits().second & 3, 0x00);
}

}  // namespace
}  // namespace emutest
