// The 0x5104 drive ("f5104"): protected hidden pages with their passwords, attempts and
// lock-out, FF 20 size queries, the P parameter and the extended password status, what the
// partition passwords guard (the raw hidden area, a locked LUN's sectors), the "status N"
// fault (also on the HID sector writes), a layout-8 drive's split LUN and the default
// bank's drive.
#include <sys/stat.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <functional>

#include "tests/emulator/FlashHid.h"
#include "tests/emulator/Ff03Host.h"
#include "tests/emulator/TestDrives.h"

namespace emutest {
namespace {

// The tests hand these serials to the emulator to pick a drive, and the serial also names the
// drive's state folder ("drive-" plus the serial), so two tests that build that path depend on
// kOpen.
constexpr const char* kOpen = "F5104OPEN0000001";    // domain 0 open
constexpr const char* kLocked = "F5104LOCKED00001";  // domain 0 locked from the power-on
constexpr const char* kFixed = "F5104FIXED000001";   // the secure partition's password cannot be removed
constexpr std::uint16_t kPages = 8;                  // device pages 0 (reserved) to 7
// Partition numbers as FF 26, FF A0, A2, A4, A5 and A7 take them in the layout-28 tests. The
// layout-8 fixture has a single partition and uses 0 instead.
constexpr std::uint8_t kSecure = 1, kHidden = 0xFF;

// Builds one drive entry of a bank. The numbers are what the tests' expected answers are worked
// out from: 64 hidden sectors end the raw area, 3 attempts lock a page, and a unit of 8 turns 300
// sectors into 304. Change one and the tests that use it must follow.
nlohmann::json Drive(const char* serial, int lockState, const nlohmann::json& extra = nlohmann::json::object())
{
    nlohmann::json model = {{"commandSet", "ff03"},
                            {"layoutCode", 28},
                            {"hiddenSectors", 64},
                            {"maxAttempts", 3},
                            {"protectedPages", kPages},
                            {"lockState", lockState},
                            {"sizeUnit", 8},
                            {"minDataSectors", 256},
                            {"minCdSectors", 64}};
    // A key in `extra` replaces the default of the same name, as {"sizeUnit", 1} does for the
    // other layouts, and a new key is added. Only the model is merged: "luns" and "hid" lie
    // outside it, so callers set those on the returned object.
    model.update(extra);
    return {{"serial", serial},
            {"productId", "0x5104"},
            {"family", "f5104"},
            {"luns",
             {{{"type", "cdrom"}, {"letter", "I"}, {"image", "cd/vardex-5104.iso"}},
              {{"type", "disk"}, {"letter", "J"}, {"sectors", 1024}}}},
            {"model", model}};
}

// One emulator with three drives that differ in their lock state and fixed passwords. The helpers
// send to drive_, so a test for another drive reassigns it before its first command. The layout-8
// fixture inherits the helpers but starts a bank of its own.
class F5104 : public Ff03Host {
protected:
    void SetUp() override
    {
        drive_ = kOpen;
        StartOn(EmulatorProcess::Options::WithBank(
            {{"drives", {Drive(kOpen, 0), Drive(kLocked, 1), Drive(kFixed, 0, {{"fixedPasswords", {kSecure}}})}}}));
    }

    // A protected-page command: page LE16 at 3-4, the password's first 7 bytes at 5-11.
    static Bytes Page(std::uint8_t sub, std::uint16_t page, const std::string& password = "")
    {
        Bytes c = Ff(sub, static_cast<std::uint8_t>(page), static_cast<std::uint8_t>(page >> 8));
        // The min keeps copy_n inside a short password and cuts a long one: "abcdefgh" would go
        // out as "abcdefg". With the default empty password nothing is copied, which is how the
        // attempts query (0x68) and the clear (0x69) are built.
        std::copy_n(password.begin(), std::min<std::size_t>(password.size(), 7), c.begin() + 5);
        return c;
    }
    // Sets one password for both directions, the write password (0x65) first and then the read
    // password (0x64). A refusal of the first is returned without sending the second, so the
    // last-command record still belongs to the command that failed.
    int Protect(std::uint16_t page, const std::string& password)
    {
        const int write = Run(Page(0x65, page, password));
        return write != 0 ? write : Run(Page(0x64, page, password));
    }
    int WritePage(std::uint16_t page, const std::string& password, Bytes data)
    {
        return Run(Page(0x62, page, password), DataDirection::kOut, data);
    }
    int ReadPage(std::uint16_t page, const std::string& password, Bytes& data)
    {
        // The buffer is zeroed before the read so that data left from an earlier read cannot pass
        // for this one's.
        data.assign(512, 0);
        return Run(Page(0x63, page, password), DataDirection::kIn, data);
    }
    // The refusal's last-command status, or 0 when the command went through.
    int StatusOf(int code) { return code == 0 ? 0 : LastCommand().first; }

    // A password set on the partition through a mode-3 exchange (the drive logs it in).
    void SetPartitionPassword(std::uint8_t partition, std::uint32_t size, const std::string& password)
    {
        // The password travels in a block made with the key of an exchange for the same partition,
        // so the exchange comes first. The ASSERTs need a void function and leave only this
        // helper; the calling test goes on after a failure.
        const Bytes key = KeyExchange(3, partition, tableKey_).key;
        ASSERT_EQ(key.size(), 16u);
        Bytes cdb = Ff(0xA2, partition);
        cdb[7] = 0xA2;
        // The size goes first as a little-endian 32-bit sector count, with the password block
        // behind it: 1024 sectors are 00 04 00 00.
        Bytes payload = {static_cast<std::uint8_t>(size), static_cast<std::uint8_t>(size >> 8),
                         static_cast<std::uint8_t>(size >> 16), static_cast<std::uint8_t>(size >> 24)};
        payload = Concat(payload, PasswordBlock(password, key));
        ASSERT_EQ(Run(cdb, DataDirection::kOut, payload), 0);
    }
    // Runs an exchange of its own for the password block. It returns the code instead of
    // asserting, so the caller decides what a failure means.
    int LogIn(std::uint8_t partition, const std::string& password)
    {
        Bytes block = PasswordBlock(password, KeyExchange(3, partition, tableKey_).key);
        return Run(Ff(0xA4, partition), DataDirection::kOut, block);
    }
    // The 32-byte length asks for the extended form; 16 bytes get the short one. The tests read
    // the size the password was set for at bytes 4-7, the P parameter at 24-27 and the
    // fixed-password flag in bit 2 of byte 31.
    Bytes ExtendedStatus(std::uint8_t partition)
    {
        Bytes s(32);
        EXPECT_EQ(Run(Ff(0xA0, partition), DataDirection::kIn, s), 0);
        return s;
    }
    // The emulator writes the dump to a file, which is then parsed. Text that is not JSON makes
    // parse throw, which fails the test.
    nlohmann::json PagesDump()
    {
        const auto file = emu_->Folder() / "pages.json";
        EXPECT_TRUE(emu_->Dump(drive_, "pages", file));
        std::ifstream in(file);
        return nlohmann::json::parse(in);
    }
};

// The rows are one sequence, not independent cases: "a second write password" is refused only
// because the row before set the first. The same status also differs by command: without a
// password a read answers 8 but a write 4. Page 1 must see fewer than 3 wrong passwords, or the
// read after the loop would be locked out.
TEST_F(F5104, ProtectedPagesTakeAWriteAndAReadPasswordAndAnswerEachCommandsStatuses)
{
    const Bytes data = Random(512);
    struct Row {
        const char* what;
        std::uint8_t sub;
        std::uint16_t page;
        const char* password;
        int status;  // last-command status of the refusal, 0 when it goes through
    };
    const Row rows[] = {
        {"a read before any protection", 0x63, 1, "abcdefg", 8},
        {"a write before any protection", 0x62, 1, "abcdefg", 4},
        {"the write password", 0x65, 1, "abcdefg", 0},
        {"a second write password", 0x65, 1, "abcdefg", 2},
        {"a write under the write password", 0x62, 1, "abcdefg", 0},
        {"a read still without a read password", 0x63, 1, "abcdefg", 8},
        {"the read password", 0x64, 1, "abcdefg", 0},
        {"a second read password", 0x64, 1, "zzzzzzz", 2},
        {"a read under another password", 0x63, 1, "abcdefX", 2},
        {"a write under another password", 0x62, 1, "abcdefh", 2},
        {"reserved page 0", 0x65, 0, "abcdefg", 1},
        {"the last page", 0x65, kPages - 1, "abcdefg", 0},
        {"the page past the end", 0x65, kPages, "abcdefg", 1},
        {"removal of the write password under another", 0x66, kPages - 1, "abcdefh", 2},
        {"removal of the write password", 0x66, kPages - 1, "abcdefg", 0},
        {"removal of a read password never set", 0x67, kPages - 1, "abcdefg", 8},
        {"removal of a write password already removed", 0x66, kPages - 1, "abcdefg", 8},
    };
    for (const Row& r : rows) {
        // The write needs the random data to send and the read needs room for 512 bytes. The
        // commands that only set or remove a password carry no data, so their buffer is emptied
        // below.
        Bytes buffer = r.sub == 0x62 ? data : Bytes(512, 0);
        const auto d = r.sub == 0x62 ? DataDirection::kOut : r.sub == 0x63 ? DataDirection::kIn : DataDirection::kNone;
        if (d == DataDirection::kNone) buffer.clear();
        const int code = Run(Page(r.sub, r.page, r.password), d, buffer);
        EXPECT_EQ(StatusOf(code), r.status) << r.what;
        // The record also names the sub-command it belongs to. Checking it shows that the status
        // comes from this row and not from an earlier refusal.
        if (code != 0) {
            EXPECT_EQ(LastCommand().second, r.sub) << r.what;
        }
    }
    Bytes read;
    ASSERT_EQ(ReadPage(1, "abcdefg", read), 0);
    EXPECT_EQ(read, data) << "the page holds what was written under its password";
}

TEST_F(F5104, WrongPasswordsUseUpAPageUntilItIsCleared)
{
    ASSERT_EQ(Protect(2, "secret1"), 0);
    ASSERT_EQ(WritePage(2, "secret1", Bytes(512, 0x5A)), 0);
    Bytes read, attempts(2);
    // The third wrong password still answers 2. The lock-out shows only on the command after it,
    // which answers 10 whatever its password is.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(StatusOf(ReadPage(2, "secret2", read)), 2) << "wrong password " << i + 1;
    ASSERT_EQ(Run(Page(0x68, 2), DataDirection::kIn, attempts), 0);
    EXPECT_EQ(attempts, (Bytes{3, 3})) << "wrong passwords so far, and the limit";
    EXPECT_EQ(StatusOf(ReadPage(2, "secret1", read)), 10) << "the right one, too late";
    // Only reads used up the attempts, yet the write is refused too: a page has one count for both
    // passwords.
    EXPECT_EQ(StatusOf(WritePage(2, "secret1", Bytes(512, 1))), 10);

    // The clear carries no password, so it works on a page that is locked out. A second clear
    // finds no protection and is refused.
    ASSERT_EQ(Run(Page(0x69, 2)), 0);
    EXPECT_EQ(StatusOf(Run(Page(0x69, 2))), 2) << "nothing left to clear";
    // Protect succeeds only because the clear removed both old passwords; a page that still had
    // one would refuse a second with status 2.
    ASSERT_EQ(Protect(2, "secret3"), 0);
    ASSERT_EQ(ReadPage(2, "secret3", read), 0);
    EXPECT_EQ(read, Bytes(512, 0)) << "a clear takes the page's data with its passwords";
    ASSERT_EQ(Run(Page(0x68, 2), DataDirection::kIn, attempts), 0);
    EXPECT_EQ(attempts, (Bytes{0, 3}));
}

TEST_F(F5104, OnlyACommandThatChangesAPageRewritesTheStateFile)
{
    ASSERT_EQ(Protect(2, "secret1"), 0);
    ASSERT_EQ(WritePage(2, "secret1", Bytes(512, 0x5A)), 0);
    // The path follows the emulator's state folder layout: the drive's serial, then its model's
    // file.
    const auto file = emu_->StateDir() / (std::string("drive-") + kOpen) / "model" / "f5104.json";
    // The file is replaced whole on a save, so a save shows as a new inode.
    const auto inode = [&] {
        struct stat st{};
        EXPECT_EQ(::stat(file.c_str(), &st), 0);
        return st.st_ino;
    };
    Bytes read;
    // Taken after the page is protected and written, so the saves of the setup are already in it.
    // Each later check compares with the inode taken just before.
    const auto written = inode();
    ASSERT_EQ(ReadPage(2, "secret1", read), 0);
    EXPECT_EQ(inode(), written) << "a read with the right password changes nothing";
    EXPECT_EQ(StatusOf(ReadPage(2, "secret2", read)), 2);
    const auto counted = inode();
    EXPECT_NE(counted, written) << "a wrong password is counted";
    ASSERT_EQ(ReadPage(2, "secret1", read), 0);
    const auto reset = inode();
    EXPECT_NE(reset, counted) << "the right one sets the count back";
    // The count is already back at 0, so this read changes nothing and must not save. The read
    // before it did save, because it took the count from 1 to 0.
    ASSERT_EQ(ReadPage(2, "secret1", read), 0);
    EXPECT_EQ(inode(), reset);
}

TEST_F(F5104, ProtectedPagesNeedDomainZeroUnlocked)
{
    drive_ = kLocked;
    Bytes read, attempts(2);
    struct Row {
        const char* what;
        std::function<int()> send;
        int status;
    };
    // The commands are held as functions so that each runs in the loop, right before StatusOf
    // reads its record. Run while building the table, they would leave only the last one's record.
    // Note the statuses: under a locked domain a write answers 8 and a read 4, the reverse of an
    // unprotected page on an open drive.
    const Row refused[] = {
        {"write password", [&] { return Run(Page(0x65, 1, "abcdefg")); }, 4},
        {"read password", [&] { return Run(Page(0x64, 1, "abcdefg")); }, 4},
        {"write", [&] { return WritePage(1, "abcdefg", Bytes(512, 0)); }, 8},
        {"read", [&] { return ReadPage(1, "abcdefg", read); }, 4},
        {"attempts", [&] { return Run(Page(0x68, 1), DataDirection::kIn, attempts); }, 4},
        {"clear", [&] { return Run(Page(0x69, 1)); }, 8},
    };
    for (const Row& r : refused) {
        const int code = r.send();
        EXPECT_NE(code, 0) << r.what;
        EXPECT_EQ(StatusOf(code), r.status) << r.what;
    }
    // The proof is made from the key of a fresh mode-4 exchange, so the exchange must come before
    // FF 8F 02, which unlocks the domain. FF 8F 03 below locks it again and needs no data.
    Bytes proof = Proof(KeyExchange(4, 143, tableKey_).key, false);
    ASSERT_EQ(Run(Ff(0x8F, 0x02), DataDirection::kOut, proof), 0);
    EXPECT_EQ(Protect(1, "abcdefg"), 0) << "unlocked by the authentication key";
    ASSERT_EQ(Run(Ff(0x8F, 0x03)), 0);
    // Page 1 now has its passwords and the right one is given, so the 4 comes from the domain's
    // lock and not from the page.
    EXPECT_EQ(StatusOf(ReadPage(1, "abcdefg", read)), 4) << "locked again";
}

TEST_F(F5104, ThePagesDumpShowsPasswordDigestsCountsAndData)
{
    ASSERT_EQ(Protect(3, "pagepw1"), 0);
    ASSERT_EQ(WritePage(3, "pagepw1", Bytes(512, 0x11)), 0);
    Bytes read;
    // One wrong password, so that the dump has a count other than 0 to show.
    EXPECT_NE(ReadPage(3, "other12", read), 0);
    const nlohmann::json dump = PagesDump();
    EXPECT_EQ(dump["count"], kPages);
    ASSERT_TRUE(dump["pages"].contains("3")) << dump.dump();
    const nlohmann::json& p = dump["pages"]["3"];
    // Protect set the same password for both directions, so both digests must be equal. The digest
    // covers the 7 password bytes alone, with no padding or terminator.
    const std::string digest = Lower(Sha256(Bytes{'p', 'a', 'g', 'e', 'p', 'w', '1'}));
    EXPECT_EQ(p["write"], digest);
    EXPECT_EQ(p["read"], digest);
    EXPECT_EQ(p["failed"], 1);
    EXPECT_EQ(p["data"], Lower(Bytes(512, 0x11)));
    EXPECT_EQ(dump["pages"].size(), 1u) << "untouched pages are not listed";
    // The log may name the commands but must not hold the password in plain text.
    for (const std::string& line : TakeLog()) EXPECT_EQ(line.find("pagepw1"), std::string::npos) << line;
}

TEST_F(F5104, SizeQueriesRoundUpToTheUnitWithinTheTypesMinimumAndTheFlash)
{
    // The drive's flash: the CD-ROM image's sectors and the 1024-sector disk.
    Bytes table(512);
    ASSERT_EQ(Run(Cdb("ff 21 00 00 02 00 00"), DataDirection::kIn, table), 0);
    // Reads a little-endian 32-bit number. The top byte is widened before the shift because a byte
    // of 0x80 or more, shifted by 24 as an int, would run into the sign bit.
    const auto le32 = [&](std::size_t at) {
        return std::uint32_t{table[at]} | table[at + 1] << 8 | table[at + 2] << 16 | std::uint32_t{table[at + 3]} << 24;
    };
    // The table has its entry count at byte 0 and 8-byte entries from byte 1, with the size in an
    // entry's last 4 bytes. The first two sizes are therefore at 5 and 13.
    const std::uint32_t flash = le32(5) + le32(13);
    struct Row {
        std::uint8_t type;
        std::uint32_t size;
        std::uint8_t mode;
        std::optional<std::uint32_t> answer;  // nothing: refused with status 1
    };
    // With a unit of 8, 300 becomes 38 * 8 = 304 and 304 stays. 100 rounds to 104, which is below
    // the data minimum, so the answer is 256. 1500 becomes 1504 although the disk has 1024
    // sectors: the ceiling is the whole flash, not the present partition. Types other than 2 and
    // 3, and mode 3, are refused.
    const Row rows[] = {
        {2, 0, 1, 256},         {3, 0, 1, 64},          {2, 300, 1, 304},  {2, 304, 1, 304},
        {2, 100, 1, 256},       {3, 65, 1, 72},         {2, 1500, 0, 1504}, {3, 0xFFFFFFF0u, 2, flash},
        {1, 300, 1, std::nullopt}, {4, 300, 1, std::nullopt}, {2, 300, 3, std::nullopt},
    };
    for (const Row& r : rows) {
        Bytes cdb = Ff(0x20, r.type);
        // The size goes little-endian into bytes 4-7, so 300 (0x12C) is sent as 2c 01 00 00. The
        // mode follows in byte 8.
        for (int i = 0; i < 4; ++i) cdb[4 + i] = static_cast<std::uint8_t>(r.size >> (8 * i));
        cdb[8] = r.mode;
        Bytes answer(4);
        const int code = Run(cdb, DataDirection::kIn, answer);
        const std::string what = "type " + std::to_string(r.type) + " size " + std::to_string(r.size);
        if (!r.answer) {
            EXPECT_EQ(StatusOf(code), 1) << what;
            // A refused query has no answer to compare.
            continue;
        }
        ASSERT_EQ(code, 0) << what;
        EXPECT_EQ(answer[0] | answer[1] << 8 | answer[2] << 16 | std::uint32_t{answer[3]} << 24, *r.answer) << what;
    }
}

TEST_F(F5104, TheExtendedStatusShowsThePParameterAndAFixedPassword)
{
    // The payload names the partition and the value, so one command form serves any partition. It
    // returns the code because the last two calls expect a refusal.
    const auto parameter = [&](std::uint8_t partition, std::uint8_t value) {
        Bytes data = {partition, value, 0};
        return Run(Cdb("ff 26 00 00 50"), DataDirection::kOut, data);
    };
    const auto word24 = [](const Bytes& s) { return s[24] | s[25] << 8 | s[26] << 16 | s[27] << 24; };
    EXPECT_EQ(word24(ExtendedStatus(kSecure)), 0);
    ASSERT_EQ(parameter(kSecure, 1), 0);
    EXPECT_EQ(word24(ExtendedStatus(kSecure)), 1);
    EXPECT_EQ(word24(ExtendedStatus(kHidden)), 0) << "only the partition it was set on";
    // Unplugging and plugging is the drive's power cycle; the emulator keeps running, so the
    // opened devices are not renewed as they are after a Restart.
    ASSERT_TRUE(emu_->Unplug(kOpen));
    ASSERT_TRUE(emu_->Plug(kOpen));
    EXPECT_EQ(word24(ExtendedStatus(kSecure)), 1) << "kept over a power cycle";
    ASSERT_EQ(parameter(kSecure, 0), 0);
    EXPECT_EQ(word24(ExtendedStatus(kSecure)), 0);
    EXPECT_NE(parameter(kSecure, 2), 0) << "a value other than 0 or 1";
    EXPECT_NE(parameter(9, 1), 0) << "a partition the table does not have";

    // Bit 2 is the fixed-password flag. It is clear here because this drive lists no fixed
    // passwords; AFixedPasswordIsShownAndCannotBeRemoved checks the set case on kFixed.
    EXPECT_EQ(ExtendedStatus(kSecure)[31] & 0x04, 0);
    Bytes sixteen(16);
    ASSERT_EQ(Run(Ff(0xA0, kSecure), DataDirection::kIn, sixteen), 0) << "the short form is still served";
}

TEST_F(F5104, AStateFileWithNumbersTheDriveCannotHoldKeepsTheEmulatorFromStarting)
{
    const auto file = emu_->StateDir() / (std::string("drive-") + kOpen) / "model" / "f5104.json";
    // The emulator is stopped before its state file is replaced, since the file is to be read at
    // the next start.
    ASSERT_TRUE(emu_->Stop());
    const struct Row {
        const char* what;
        nlohmann::json state;
        const char* why;
    } rows[] = {
        {"a parameter with a fraction", {{"pages", nlohmann::json::object()}, {"parameters", {2.29e33}}},
         "bad parameter"},
        {"a parameter past 255", {{"pages", nlohmann::json::object()}, {"parameters", {256}}}, "bad parameter"},
        {"a negative password size",
         {{"pages", nlohmann::json::object()}, {"parameters", nlohmann::json::array()}, {"passwordSectors", {{"1", -8}}}},
         "bad sectors of partition 1"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // The model folder may not exist yet, as this test sends no command that would save state.
        // An existing folder is no error.
        std::filesystem::create_directories(file.parent_path());
        // The temporary stream closes at the end of the statement, so the whole text is in the
        // file before Restart reads it. Each row overwrites the one before.
        std::ofstream(file) << row.state.dump();
        std::string error;
        EXPECT_FALSE(emu_->Restart(&error));
        // The reason is looked for with its parentheses, so the error must give exactly this
        // reason and not a longer one that contains it.
        EXPECT_NE(error.find(std::string("(") + row.why + ")"), std::string::npos) << error;
    }
}

TEST_F(F5104, APasswordSizeAboveThePartitionIsRefusedAndTheSizeSetIsWordOne)
{
    const auto word1 = [](const Bytes& s) { return s[4] | s[5] << 8 | s[6] << 16 | s[7] << 24; };
    const Bytes key = KeyExchange(3, kSecure, tableKey_).key;
    Bytes cdb = Ff(0xA2, kSecure);
    cdb[7] = 0xA2;
    // 01 04 00 00 is 0x0401, one sector more than the 1024 of the secure partition, so this is the
    // smallest size that must be refused.
    Bytes payload = Concat(Bytes{0x01, 0x04, 0, 0}, PasswordBlock("user123", key));  // 1025 sectors
    EXPECT_EQ(StatusOf(Run(cdb, DataDirection::kOut, payload)), 1);
    EXPECT_EQ(word1(ExtendedStatus(kSecure)), 0) << "no password set";
    SetPartitionPassword(kSecure, 1024, "user123");
    EXPECT_EQ(word1(ExtendedStatus(kSecure)), 1024) << "the size it was set for: the whole partition";
}

TEST_F(F5104, TheRawHiddenAreaIsGuardedByItsPassword)
{
    // The sector goes big-endian into bytes 4-5 and the count into byte 8, so a call can ask for
    // at most 255 sectors. The letters at 9-10 differ between the read (VR) and the write (VW)
    // below.
    const auto rawRead = [&](std::uint32_t sector, std::uint16_t count) {
        Bytes c = Cdb("06 0a");
        c[5] = static_cast<std::uint8_t>(sector);
        c[4] = static_cast<std::uint8_t>(sector >> 8);
        c[8] = static_cast<std::uint8_t>(count);
        c[9] = 'V';
        c[10] = 'R';
        Bytes data(512u * count);
        return Run(c, DataDirection::kIn, data);
    };
    // Writes one sector and fills only the low byte of the sector number, so it reaches sectors 0
    // to 255, enough for the 64 of this area.
    const auto rawWrite = [&](std::uint32_t sector) {
        Bytes c = Cdb("06 0b");
        c[5] = static_cast<std::uint8_t>(sector);
        c[8] = 1;
        c[9] = 'V';
        c[10] = 'W';
        Bytes data(512, 0x33);
        return Run(c, DataDirection::kOut, data);
    };
    ASSERT_EQ(rawRead(0, 1), 0) << "no password: open";
    SetPartitionPassword(kHidden, 64, "hidden1");
    ASSERT_EQ(rawWrite(2), 0) << "logged in by setting it";
    // FF A5 logs the partition out. Without it the reads and writes would go on under the login
    // that setting the password left behind.
    ASSERT_EQ(Run(Ff(0xA5, kHidden)), 0);
    EXPECT_NE(rawRead(0, 1), 0) << "read while not logged in";
    EXPECT_EQ(LastCommand(), (std::pair<int, int>(4, 0x0106)));
    EXPECT_NE(rawWrite(2), 0) << "write while not logged in";
    EXPECT_EQ(LastCommand(), (std::pair<int, int>(4, 0x0105)));
    ASSERT_EQ(LogIn(kHidden, "hidden1"), 0);
    // Sectors 60 to 63 end exactly at the area's 64. The next read would need 62 to 65 and is
    // refused with 8, so its status tells a range error from the 4 of a missing login.
    EXPECT_EQ(rawRead(60, 4), 0) << "up to the end";
    EXPECT_NE(rawRead(62, 4), 0) << "beyond the end";
    EXPECT_EQ(LastCommand(), (std::pair<int, int>(8, 0x0106)));
}

TEST_F(F5104, ALockedSecureLunRefusesItsSectorsUntilLoggedIn)
{
    const std::string secure = Target(kOpen, 0);
    Bytes sector(512);
    // These go to the LUN's own target instead of through Run, because the test needs the whole
    // result with its sense data and not just a code.
    const auto read10 = [&] { return In(secure, Cdb("28 00 00 00 00 00 00 00 01 00"), sector); };
    const auto write10 = [&] { return Out(secure, Cdb("2a 00 00 00 00 00 00 00 01 00"), Bytes(512, 7)); };
    EXPECT_EQ(read10().Code(), 0) << "no password";
    SetPartitionPassword(kSecure, 1024, "user123");
    EXPECT_EQ(write10().Code(), 0) << "logged in by setting it";
    ASSERT_EQ(Run(Ff(0xA5, kSecure)), 0);
    // Both commands run before the loop body starts. That is fine here because each result carries
    // its own sense data.
    for (const auto& result : {read10(), write10()}) {
        ASSERT_EQ(result.Code(), -2);
        // Sense key 7 is SCSI's data protect, and 74/71 is the additional code for a logical unit
        // whose access is not authorized. The host can tell a locked LUN from a broken one by
        // them.
        EXPECT_EQ(result.sense[2] & 0x0F, 0x07);
        EXPECT_EQ(result.sense[12], 0x74);
        EXPECT_EQ(result.sense[13], 0x71);
    }
    Bytes capacity(8);
    EXPECT_EQ(In(secure, Cdb("25"), capacity).Code(), 0) << "the LUN itself stays visible";
    ASSERT_EQ(LogIn(kSecure, "user123"), 0);
    EXPECT_EQ(read10().Code(), 0);
    EXPECT_EQ(sector, Bytes(512, 7));
    ASSERT_TRUE(emu_->Unplug(kOpen));
    ASSERT_TRUE(emu_->Plug(kOpen));
    // The target is looked up again instead of reusing `secure`, which was resolved before the
    // drive was unplugged.
    EXPECT_EQ(In(Target(kOpen, 0), Cdb("28 00 00 00 00 00 00 00 01 00"), sector).Code(), -2) << "locked from the power-on";
}

TEST_F(F5104, AFixedPasswordIsShownAndCannotBeRemoved)
{
    drive_ = kFixed;
    EXPECT_EQ(ExtendedStatus(kSecure)[31] & 0x04, 0x04);
    EXPECT_EQ(ExtendedStatus(kHidden)[31] & 0x04, 0) << "only the listed partition";
    SetPartitionPassword(kSecure, 1024, "user123");
    // The password is the right one and its block comes from a fresh exchange, so the refusal can
    // only be due to the partition being fixed.
    Bytes block = PasswordBlock("user123", KeyExchange(3, kSecure, tableKey_).key);
    EXPECT_EQ(StatusOf(Run(Ff(0xA7, kSecure), DataDirection::kOut, block)), 1) << "removal";
    // The other way to lose a password: FF A2 with the format flag, size 0 and an empty password.
    // On the layout-8 drive size 0 does remove the password, so a fixed one must be refused here
    // as well.
    Bytes cdb = Ff(0xA2, kSecure);
    cdb[6] = 0x41;
    cdb[7] = 0xA2;
    Bytes none = Concat(Bytes(4, 0), PasswordBlock("", KeyExchange(3, kSecure, tableKey_).key));
    EXPECT_EQ(StatusOf(Run(cdb, DataDirection::kOut, none)), 1) << "a reset to no password";
    // 1024 is 0x0400, sent low byte first from byte 4, so byte 5 holds the 04.
    EXPECT_EQ(ExtendedStatus(kSecure)[5], 0x04) << "the password stays (set for 1024 sectors)";
}

TEST_F(F5104, AStatusFaultRefusesTheCommandWithThatStatus)
{
    struct Row {
        const char* selector;
        const char* kind;
        Bytes cdb;
        DataDirection direction;
        std::size_t length;
        std::pair<int, int> record;
    };
    // The page rows use a status that the command would not give by itself: with no password set,
    // the read would answer 8 and the write 4, but the faults ask for 10 and 8. A match therefore
    // shows that the fault answered.
    const Row rows[] = {
        {"cmd:ff63", "status 10", Page(0x63, 1, "abcdefg"), DataDirection::kIn, 512, {10, 0x63}},
        {"cmd:ff62", "status 8", Page(0x62, 1, "abcdefg"), DataDirection::kOut, 512, {8, 0x62}},
        {"cmd:ff8b", "status 4", Ff(0x8B, 0, 2), DataDirection::kNone, 0, {4, 0x8B}},
        {"cmd:ffa4", "status 2", Ff(0xA4, kSecure), DataDirection::kOut, 16, {2, 0xA4}},
    };
    for (const Row& r : rows) {
        ASSERT_TRUE(emu_->Arm({kOpen, r.selector, r.kind}));
        Bytes buffer(r.length);
        EXPECT_NE(Run(r.cdb, r.direction, buffer), 0) << r.kind;
        EXPECT_EQ(LastCommand(), r.record) << r.kind;
    }
}

// A layout-31 drive (CD-ROM, secure, public) as a resize finds it: its sizes asked by FF 20,
// the new table written and refreshed, the CD-ROM's start cleared by plain FF 42 blocks.
class F5104Layout31 : public Ff03Host {
protected:
    void SetUp() override
    {
        drive_ = "F5104LAYOUT31001";
        // With a unit of 1 the size query gives 5500 back unchanged; the default unit of 8 would
        // make it 5504.
        nlohmann::json drive = Drive(drive_.c_str(), 0, {{"layoutCode", 31}, {"sizeUnit", 1}});
        // The CD-ROM's 250 are blocks of 2048 bytes while the disks count 512-byte sectors. The
        // table shows the CD-ROM as 250 * 4 = 1000 sectors (e8 03), so the flash holds 1000 + 5000
        // + 10000 = 16000.
        drive["luns"] = {{{"type", "cdrom"}, {"letter", "I"}, {"image", "cd/vardex-5104.iso"}, {"sectors", 250}},
                         {{"type", "disk"}, {"letter", "J"}, {"sectors", 5000}},
                         {{"type", "disk"}, {"letter", "K"}, {"sectors", 10000}}};
        StartOn(EmulatorProcess::Options::WithBank({{"drives", {drive}}}));
    }

    // READ CAPACITY gives the address of the last block, big-endian, so the count is one more. LUN
    // 0 is addressed as device type 5, a CD-ROM, and the others as type 0, a disk.
    std::uint32_t Capacity(int lun)
    {
        Bytes c(8);
        EXPECT_EQ(Send(drive_, lun == 0 ? 5 : 0, Cdb("25"), DataDirection::kIn, c).Code(), 0);
        return (std::uint32_t{c[0]} << 24 | c[1] << 16 | c[2] << 8 | c[3]) + 1;
    }
};

TEST_F(F5104Layout31, TheTableOfAResizeIsTakenAndTheLunsFollowItsSizes)
{
    Bytes table(512);
    ASSERT_EQ(Run(Cdb("ff 21 00 00 02 00 00"), DataDirection::kIn, table), 0);
    EXPECT_EQ(Bytes(table.begin(), table.begin() + 25),
              HexBytes("03 03 00 00 00 e8 03 00 00 02 01 00 00 88 13 00 00 02 02 00 00 10 27 00 00"));
    Bytes size(4);
    ASSERT_EQ(Run(Cdb("ff 20 00 02 7c 15 00 00 01"), DataDirection::kIn, size), 0);
    EXPECT_EQ(size, HexBytes("7c 15 00 00")) << "5500 sectors, a whole unit";

    // CD-ROM 500, secure 5500, public 10000.
    Bytes next = HexBytes("03 03 00 00 00 f4 01 00 00 02 01 00 00 7c 15 00 00 02 02 00 00 10 27 00 00", 65);
    // The new sizes add up to 500 + 5500 + 10000 = 16000 sectors, the same as before, so the table
    // just fits the flash.
    ASSERT_EQ(Run(Cdb("ff 22 00"), DataDirection::kOut, next), 0);
    // Two writes of 16 blocks of 2048 bytes, 32 KiB each. Byte 7 is the low byte of the first
    // block and byte 11 the count.
    for (const std::uint8_t first : {0, 16}) {
        Bytes zeros(2048u * 16, 0);
        Bytes cdb = Cdb("ff 42 00 00 00 00 00 00 00 00 00 10");
        cdb[7] = first;
        EXPECT_EQ(Run(cdb, DataDirection::kOut, zeros), 0) << "the CD-ROM's first 64 KiB from block " << int(first);
    }
    // The refresh makes the LUNs take the new table's sizes; the capacities are checked only after
    // it.
    ASSERT_EQ(Run(Cdb("ff 00 01 00 50")), 0);
    // 500 sectors are 125 blocks of 2048 bytes, numbered 0 to 124, so block 0x7d is the first one
    // outside.
    Bytes past(2048, 0);
    EXPECT_NE(Run(Cdb("ff 42 00 00 00 00 00 7d 00 00 00 01"), DataDirection::kOut, past), 0) << "block 125 of 125";
    EXPECT_EQ(LastCommand(), (std::pair<int, int>(4, 0x42)));
    EXPECT_EQ(Capacity(0), 125u) << "2048-byte blocks";
    EXPECT_EQ(Capacity(1), 5500u);
    // 7d 15 is 5501 where the accepted table had 5500, which brings the sum to 16001.
    Bytes larger = HexBytes("03 03 00 00 00 f4 01 00 00 02 01 00 00 7d 15 00 00 02 02 00 00 10 27 00 00", 65);
    EXPECT_NE(Run(Cdb("ff 22 00"), DataDirection::kOut, larger), 0) << "one sector more than the flash";
}

// A layout-8 drive: one LUN that holds a public and a secure part. A password set for fewer
// sectors than the LUN splits it; the secure part shows while the partition is logged in.
class F5104Layout8 : public F5104 {
protected:
    // The split these sizes give is 4096 - 1024 = 3072 public sectors and 1024 secure ones.
    static constexpr std::uint32_t kWhole = 4096, kSecurePart = 1024;

    void SetUp() override
    {
        drive_ = "F5104LAYOUT08001";
        nlohmann::json drive = Drive(drive_.c_str(), 0, {{"layoutCode", 8}, {"sizeUnit", 1}});
        drive["luns"] = {{{"type", "disk"}, {"letter", "J"}, {"sectors", kWhole}}};
        StartOn(EmulatorProcess::Options::WithBank({{"drives", {drive}}}));
    }

    // FF A2 on partition 0 for `sectors`, with the format flag.
    int SetPassword(std::uint32_t sectors, const std::string& password)
    {
        Bytes cdb = Ff(0xA2, 0);
        cdb[6] = 0x41;
        cdb[7] = 0xA2;
        Bytes payload(4);
        for (int i = 0; i < 4; ++i) payload[i] = static_cast<std::uint8_t>(sectors >> (8 * i));
        // A new exchange for each call, as the block must be made with a current key. Size 0 uses
        // this same path to take the password off.
        payload = Concat(payload, PasswordBlock(password, KeyExchange(3, 0, tableKey_).key));
        return Run(cdb, DataDirection::kOut, payload);
    }
    // The short status as three words: the LUN's whole size, the size the password was set for,
    // and 1 in the last while logged in. The first stays at the whole size even when the LUN is
    // split.
    std::array<std::uint32_t, 3> StatusWords()
    {
        Bytes s(16);
        EXPECT_EQ(Run(Ff(0xA0, 0), DataDirection::kIn, s), 0);
        const auto word = [&](int i) {
            return std::uint32_t{s[4 * i]} | s[4 * i + 1] << 8 | s[4 * i + 2] << 16 | std::uint32_t{s[4 * i + 3]} << 24;
        };
        return {word(0), word(1), word(2)};
    }
    std::uint32_t Capacity()
    {
        Bytes c(8);
        EXPECT_EQ(Run(Cdb("25"), DataDirection::kIn, c), 0);
        return (std::uint32_t{c[0]} << 24 | c[1] << 16 | c[2] << 8 | c[3]) + 1;
    }
    // Only the low byte of the address is filled in, so tests must stay below sector 256. The data
    // must be one sector, matching the count of 1 in the command.
    int WriteSector(std::uint32_t lba, Bytes data)
    {
        Bytes cdb = Cdb("2a 00 00 00 00 00 00 00 01 00");
        cdb[5] = static_cast<std::uint8_t>(lba);
        return Run(cdb, DataDirection::kOut, data);
    }
    Bytes ReadSector(std::uint32_t lba)
    {
        Bytes cdb = Cdb("28 00 00 00 00 00 00 00 01 00"), data(512);
        cdb[5] = static_cast<std::uint8_t>(lba);
        EXPECT_EQ(Run(cdb, DataDirection::kIn, data), 0);
        return data;
    }
};

TEST_F(F5104Layout8, APasswordForPartOfTheLunSplitsItIntoAPublicAndASecurePart)
{
    using Words = std::array<std::uint32_t, 3>;
    EXPECT_EQ(StatusWords(), (Words{kWhole, 0, 0})) << "no password: one public LUN";
    // Leaves data that is not zero in sector 3, so that the zeros read after the split prove a new
    // layout and not a sector never written.
    ASSERT_EQ(WriteSector(3, Bytes(512, 1)), 0);
    EXPECT_EQ(StatusOf(SetPassword(kWhole + 1, "user123")), 1) << "more than the LUN";

    ASSERT_EQ(SetPassword(kSecurePart, "user123"), 0);
    EXPECT_EQ(StatusWords(), (Words{kWhole, kSecurePart, 0})) << "split, and left logged out";
    EXPECT_EQ(Capacity(), kWhole - kSecurePart) << "the public part";
    EXPECT_EQ(ReadSector(3), Bytes(512, 0)) << "laid out anew";
    const Bytes publicData = Random(512), secureData = Random(512);
    // From here the same address, sector 3, is written in both parts with different data. What a
    // read returns then shows which part the LUN presents, and that neither write reached the
    // other part.
    ASSERT_EQ(WriteSector(3, publicData), 0);

    ASSERT_EQ(LogIn(0, "user123"), 0);
    EXPECT_EQ(StatusWords()[2], 1u);
    EXPECT_EQ(Capacity(), kSecurePart) << "the secure part";
    EXPECT_EQ(ReadSector(3), Bytes(512, 0));
    ASSERT_EQ(WriteSector(3, secureData), 0);
    ASSERT_EQ(Run(Cdb("ff 00 01 00 50")), 0);
    EXPECT_EQ(ReadSector(3), secureData) << "a refresh keeps the parts";
    const auto dump = emu_->Folder() / "secure-part.bin";
    ASSERT_TRUE(emu_->Dump(drive_, "secure-part", dump));
    std::ifstream in(dump, std::ios::binary);
    const Bytes part((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_EQ(part.size(), std::size_t{kSecurePart} * 512);
    // The dump holds the secure part alone, starting at its own sector 0, so sector 3 lies at byte
    // 1536.
    EXPECT_EQ(Bytes(part.begin() + 3 * 512, part.begin() + 4 * 512), secureData);

    ASSERT_EQ(Run(Ff(0xA5, 0)), 0);
    EXPECT_EQ(Capacity(), kWhole - kSecurePart);
    EXPECT_EQ(ReadSector(3), publicData);

    std::string error;
    ASSERT_TRUE(emu_->Restart(&error)) << error;
    // Restart starts the emulator anew, so the devices opened before it must be opened again
    // before any command. The assignment inside ASSERT_TRUE is intended: it stores the devices and
    // checks that there are any.
    ASSERT_TRUE(devices_ = emu_->OpenDevices(&error)) << error;
    EXPECT_EQ(StatusWords(), (Words{kWhole, kSecurePart, 0})) << "kept, logged out from the power-on";
    EXPECT_EQ(ReadSector(3), publicData);
    ASSERT_EQ(LogIn(0, "user123"), 0);
    EXPECT_EQ(ReadSector(3), secureData);

    // A reset sets the same size again: both parts anew, logged out.
    ASSERT_EQ(SetPassword(kSecurePart, "user456"), 0);
    EXPECT_EQ(StatusWords(), (Words{kWhole, kSecurePart, 0}));
    EXPECT_EQ(ReadSector(3), Bytes(512, 0));
    ASSERT_EQ(LogIn(0, "user456"), 0);
    EXPECT_EQ(ReadSector(3), Bytes(512, 0));
}

TEST_F(F5104Layout8, APasswordForTheWholeLunKeepsOnePartThatItGuards)
{
    ASSERT_EQ(SetPassword(kWhole, "user123"), 0);
    EXPECT_EQ(StatusWords()[1], kWhole);
    EXPECT_EQ(Capacity(), kWhole);
    ASSERT_EQ(Run(Ff(0xA5, 0)), 0);
    Bytes sector(512);
    // With no public part to fall back on, a logged-out LUN refuses the read itself. The split LUN
    // of the test above would have shown its public part instead.
    EXPECT_EQ(Run(Cdb("28 00 00 00 00 00 00 00 01 00"), DataDirection::kIn, sector), -2) << "locked";
    // Sent while logged out: removing the password by size 0 needs no login first.
    ASSERT_EQ(SetPassword(0, "user123"), 0);
    using Words = std::array<std::uint32_t, 3>;
    EXPECT_EQ(StatusWords(), (Words{kWhole, 0, 0})) << "removed: one public LUN again";
    EXPECT_EQ(Capacity(), kWhole);
}

// A 5104 drive that the host reaches only over HID (the sector-stream channel), its CD-ROM
// not locked so that sectors go to it plain.
class F5104Hid : public Ff03Host {
protected:
    static constexpr std::uint8_t kCd = 0;  // the CD-ROM LUN as an area

    void SetUp() override
    {
        drive_ = "F5104HIDONLY0001";
        // "mode" makes HID the only way in and "cdLocked" leaves the CD-ROM open. Both are model
        // settings, whereas the report lengths are set on the drive itself.
        nlohmann::json drive = Drive(drive_.c_str(), 0, {{"mode", "hid"}, {"cdLocked", false}});
        drive["hid"] = {{"inputReportLength", 65}, {"outputReportLength", 65}, {"featureReportLength", 65},
                        {"usagePage", 0x0C}, {"usage", 0x01}};
        StartOn(EmulatorProcess::Options::WithBank({{"drives", {drive}}}));
        const auto topology = Snapshot();
        const auto* hid = FindHid(topology, drive_);
        ASSERT_TRUE(hid);
        int error = 0;
        auto device = devices_->Hid().Open(hid->node, &error);
        ASSERT_TRUE(device) << error;
        peer_.emplace(std::move(device));
    }

    // Builds FF 05 (write) or FF 06 (read) with 01 in byte 2. The first sector goes little-endian
    // into bytes 4-7 and the count into 8-11, both in 512-byte sectors although the area is a
    // CD-ROM.
    static Bytes Sectors(std::uint8_t sub, std::uint32_t lba, std::uint32_t count)
    {
        Bytes c = Ff(sub, kCd);
        c[2] = 0x01;
        for (int i = 0; i < 4; ++i) {
            c[4 + i] = static_cast<std::uint8_t>(lba >> (8 * i));
            c[8 + i] = static_cast<std::uint8_t>(count >> (8 * i));
        }
        return c;
    }
    // FF 05 01 as a sector stream (no report count) or with its report count; the status
    // report's byte 7.
    int Write(std::uint32_t lba, const Bytes& data, bool stream)
    {
        const auto length = static_cast<std::uint32_t>(data.size());
        // A 65-byte report carries 64 bytes of data behind its report ID, so 1024 bytes take (1024
        // + 63) / 64 = 16 reports. A count of 0 marks the stream form.
        const std::uint32_t reports = stream ? 0 : (length + 63) / 64;
        EXPECT_EQ(peer_->Write(HidHeader("TORM", Sectors(0x05, lba, length / 512), length, reports, false, 65)), 0);
        // Only the stream form announces that it is ready. That report must be read before the
        // data goes out, or the last Read would take it for the command's status.
        if (stream) {
            EXPECT_EQ(peer_->String(4).substr(3, 1), "7") << "ready for the stream";
        }
        peer_->WriteData(data);
        const Bytes status = peer_->Read();
        return status.size() < 8 ? -1 : status[7];
    }
    // A data-in command; empty when its status failed.
    Bytes In(const Bytes& cdb, std::uint32_t length)
    {
        const std::uint32_t reports = (length + 63) / 64;
        EXPECT_EQ(peer_->Write(HidHeader("TORM", cdb, length, reports, true, 65)), 0);
        Bytes data;
        for (std::uint32_t i = 0; i < reports; ++i) {
            const Bytes r = peer_->Read();
            // Byte 0 is the report ID and is dropped; a report with nothing behind it adds no
            // data.
            if (r.size() > 1) data.insert(data.end(), r.begin() + 1, r.end());
        }
        // The status report follows the data reports and is read even when data was missing, so
        // that it does not linger as the first report of the next command.
        const Bytes status = peer_->Read();
        if (status.size() < 8 || status[7] != 0) return {};
        // Cuts the padding of the last report when the length is not a multiple of 64.
        data.resize(length);
        return data;
    }
    // The last-command record fetched over HID: the status and then the sub-command, both
    // little-endian 16-bit. If the query itself fails the pair is -1, -1, which matches no
    // expected record.
    std::pair<int, int> HidLastCommand()
    {
        const Bytes r = In(Cdb("ff 02 01"), 512);
        return r.empty() ? std::pair(-1, -1) : std::pair(r[0] | r[1] << 8, r[2] | r[3] << 8);
    }

    std::optional<HidPeer> peer_;
};

TEST_F(F5104Hid, AFaultOnTheSectorWriteFailsOneCommandOfABurn)
{
    const Bytes before = In(Sectors(0x06, 0, 16), 16 * 512);
    ASSERT_EQ(before.size(), 16u * 512);
    Bytes burnt;
    for (const bool stream : {true, false}) {
        SCOPED_TRACE(stream ? "stream" : "counted reports");
        // The third sector write: the fault counts commands (headers), not their data reports.
        ASSERT_TRUE(emu_->Arm(Fault(drive_, "cmd:ff0501", "status 1").After(2)));
        // Each pass burns 8 sectors of its own in four writes of 2: the stream 0 to 7, the counted
        // reports 8 to 15. The third write, at first + 4, is the one the fault hits: sector 4,
        // then sector 12.
        const std::uint32_t first = stream ? 0 : 8;
        for (std::uint32_t lba = first; lba < first + 8; lba += 2) {
            SCOPED_TRACE(lba);
            Bytes chunk(1024);
            // The pattern depends on the address as well as the offset, so a chunk that landed in
            // the wrong place would not compare equal.
            for (std::size_t i = 0; i < chunk.size(); ++i) chunk[i] = static_cast<std::uint8_t>(lba * 31 + i * 7 + 1);
            const bool hit = lba == first + 4;
            EXPECT_EQ(Write(lba, chunk, stream), hit ? 5 : 0) << "a refusal's status report carries its sense key";
            if (hit) {
                EXPECT_EQ(HidLastCommand(), (std::pair(1, 0x05)));
                // The refused chunk must leave the old sectors in place, so the expected image
                // takes them from the read made before the burn.
                chunk.assign(before.begin() + lba * 512, before.begin() + (lba + 2) * 512);
            }
            burnt.insert(burnt.end(), chunk.begin(), chunk.end());
        }
    }
    EXPECT_EQ(In(Sectors(0x06, 0, 16), 16 * 512), burnt) << "the refused commands wrote nothing, the others all";
    // The record now tells of the successful FF 06 read: a later command replaces the refusal's
    // record.
    EXPECT_EQ(HidLastCommand(), (std::pair(0, 0x06)));
}

// The default bank's 5104 drive, as the host finds it.
class F5104DefaultBank : public Ff03Host {
protected:
    void SetUp() override
    {
        // The base class starts the emulator with its own bank here; only the drive is chosen
        // afterwards.
        Ff03Host::SetUp();
        drive_ = k5104;
    }
};

TEST_F(F5104DefaultBank, TheDriveIsALayout28DriveWithALockedCdRom)
{
    struct Row {
        const char* what;
        const char* cdb;
        std::size_t length, at;
        const char* bytes;
    };
    // Each row reads `length` bytes and compares those from `at` on. Multi-byte values are
    // little-endian: the data minimum 00 08 00 00 is 2048 sectors, and the secure entry's size 00
    // 00 02 00 is 131072. The range must end within the length; the INQUIRY row ends exactly
    // there, at 36 + 8 = 44.
    const Row rows[] = {
        {"layout code", "06 05 49 4e 46 4f", 528, 172, "1c"},
        {"firmware type", "06 05 00 00 00 00", 528, 154, "ff 03"},
        {"U32 mark", "06 05 00 00 00 00", 528, 397, "0b"},
        {"CD-ROM locked", "06 05 52 44 00 00", 528, 166, "00"},
        {"domain 0 locked", "06 05 52 44 00 00", 528, 74, "00"},
        {"table: CD-ROM entry, type 3 and the lock bit", "ff 21 00 00 02 00 00", 512, 1, "03 00 08"},
        {"table: secure entry", "ff 21 00 00 02 00 00", 512, 9, "02 01 00 00 00 00 02 00"},
        {"data partitions' minimum", "ff 20 00 02 00 00 00 00 01", 4, 0, "00 08 00 00"},
        {"INQUIRY: the controller's signature", "12 00 00 00 2c 00", 44, 36, "46 46 41 50 31 32 33 34"},
    };
    for (const Row& r : rows) {
        Bytes data(r.length);
        ASSERT_EQ(Run(Cdb(r.cdb), DataDirection::kIn, data), 0) << r.what;
        const Bytes expected = HexBytes(r.bytes);
        EXPECT_EQ(Bytes(data.begin() + static_cast<std::ptrdiff_t>(r.at),
                        data.begin() + static_cast<std::ptrdiff_t>(r.at + expected.size())),
                  expected)
            << r.what;
    }
}

}  // namespace
}  // namespace emutest
