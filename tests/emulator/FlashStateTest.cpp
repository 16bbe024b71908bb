// What a flash drive's firmware keeps: information pages, the partition table with the
// LUN sizes and write protection that follow it, the hidden store, memory blocks and the
// scrambled block, also across a restart of the emulator.
#include <openssl/sha.h>

#include <fstream>
#include <functional>
#include <iterator>

#include "platform/DeviceEvents.h"
#include "platform/Settings.h"
#include "platform/WinError.h"
#include "sdk/crypto/CSCipher.h"
#include "tests/emulator/FlashFixture.h"
#include "tests/support/Sha256Hex.h"

namespace emutest {
namespace {

using platform::DataDirection;
// Short names for the many Run calls below.
constexpr DataDirection kIn = DataDirection::kIn, kOut = DataDirection::kOut;

// The INFO test counts on these 16 characters: it checks a length of 2 + 2 * 16 and reads each
// character back.
constexpr const char* kDrive = "FLASH00000000001";

// The top byte is widened before the shift, so that a value such as 0xDEADBEEF does not pass
// through a signed int. The caller makes sure that four bytes lie at the offset.
std::uint32_t Le32(const Bytes& b, std::size_t at)
{
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

// One FF03 drive: a CD-ROM LUN (the 5104 image) and a disk LUN of 1024 sectors, 2048 sectors
// of flash for both, an "RD" page and a memory block from the bank.
nlohmann::json Bank(const char* commandSet = "ff03")
{
    // The marks lie at the start, the middle and the end of the first 512 bytes; the page test
    // looks for the same three, so both places change together.
    Bytes rd(528, 0);
    rd[0] = 0xA5;
    rd[74] = 0x0C;
    rd[511] = 23;
    // The memory block holds ef be ad de from its byte 6, which the memory test reads as
    // 0xDEADBEEF. The 32 hidden sectors are also the bound that the hidden store test probes.
    return {{"drives",
             {{{"serial", kDrive},
               {"productId", "0x5104"},
               {"manufacturer", "Orvanta"},
               {"product", "Vardex 5104"},
               {"family", "flash"},
               {"luns",
                {{{"type", "cdrom"}, {"letter", "G"}, {"image", "cd/vardex-5104.iso"}},
                 {{"type", "disk"}, {"letter", "H"}, {"sectors", 1024}}}},
               {"hid", {{"usagePage", "0x0C"}, {"usage", 1}}},
               {"model",
                {{"commandSet", commandSet},
                 {"flashSectors", 4096},
                 {"hiddenSectors", 32},
                 {"pages", {{"RD", Lower(rd)}}},
                 {"memory", {{"12", "0c0000000000efbeadde"}}}}}}}}};
}

// The tests reach the firmware through Run with commands as hex text, and check the outcome by a
// second path where there is one: a plain SCSI read, a dump, or the emulator's state. Restart
// stands between writing and checking where the data must outlast a run.
class FlashState : public FlashFixture {
protected:
    void SetUp() override { StartOn(EmulatorProcess::Options::WithBank(Bank())); }

    // The size of data sets the length of the transfer, so callers size the buffer before a read.
    platform::ScsiResult Run(int lun, const std::string& cdb, DataDirection d, Bytes& data)
    {
        return Send(kDrive, lun, Cdb(cdb), d, data);
    }
    // LUN 5 is the CD-ROM. The choice matters for the identity page, whose byte 385 depends on the
    // LUN asked.
    Bytes Page(const std::string& tagHex, int lun = 5)
    {
        Bytes page(528);
        EXPECT_EQ(Run(lun, "06 05 " + tagHex, kIn, page).Code(), 0);
        return page;
    }
    // A count byte and eight entries of eight bytes make 65 bytes; the rest of the sector is
    // dropped, so tables can be compared and sent back as they are. Entry n starts at 1 + 8n with
    // its type, then its place, the attributes from +2 and the size in 512-byte sectors at +4. The
    // disk, entry 1, thus has its attributes at 11 and its size at 13.
    Bytes Table()
    {
        Bytes table(512);
        EXPECT_EQ(Run(0, "ff 21 00 00 02 00 00", kIn, table).Code(), 0);
        return Bytes(table.begin(), table.begin() + 65);
    }
    std::uint64_t Capacity(int lun)
    {
        Bytes c(8);
        EXPECT_EQ(EmulatorFixture::In(Target(kDrive, lun), kReadCapacity, c).Code(), 0);
        // READ CAPACITY gives the address of the last block, high byte first, so the count is one
        // more. It counts the LUN's own blocks, 2048 bytes each on the CD-ROM.
        return (static_cast<std::uint64_t>(c[0]) << 24 | c[1] << 16 | c[2] << 8 | c[3]) + 1;
    }
    // The devices are opened anew, so a reference taken from devices_ before this call must not be
    // used after it. A failed assertion ends this helper, not the test.
    void Restart()
    {
        std::string error;
        ASSERT_TRUE(emu_->Restart(&error)) << error;
        ASSERT_TRUE(devices_ = emu_->OpenDevices(&error)) << error;
    }
    Bytes Dump(const std::string& what)
    {
        const auto file = emu_->Folder() / ("dump-" + what);
        // Without this, a failed dump could pass off the bytes of an earlier one, as the hidden
        // store is dumped twice under the same name.
        std::filesystem::remove(file);
        EXPECT_TRUE(emu_->Dump(kDrive, what, file)) << emu_->LastError();
        std::ifstream in(file, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
};

TEST_F(FlashState, PagesComeFromTheBankAndTheIdentityAndInfoIsWritable)
{
    const Bytes page = Page("00 00 00 00");
    EXPECT_EQ(page[8] | page[9] << 8, 0x5C2E);
    EXPECT_EQ(page[10] | page[11] << 8, 0x5104);
    EXPECT_EQ(page[16], 1) << "a serial";
    // The length of a USB string descriptor: two bytes of header and two for each of the 16
    // characters.
    EXPECT_EQ(page[96], 2 + 2 * 16);
    // Characters 0-11 in the low bytes of twelve units from 98, 12-15 in their high bytes.
    std::string serial;
    // i / 12 picks the low or the high byte and i % 12 the unit: character 0 is at 98, 11 at 120,
    // 12 at 99 and 15 at 105.
    for (int i = 0; i < 16; ++i) serial += static_cast<char>(page[98 + i / 12 + 2 * (i % 12)]);
    EXPECT_EQ(serial, kDrive);
    EXPECT_EQ(std::string(page.begin() + 46, page.begin() + 46 + 7), "Orvanta");
    EXPECT_EQ(page[385], 0) << "asked on the CD-ROM LUN, 0";
    EXPECT_EQ(Page("00 00 00 00", 0)[385], 1) << "asked on the disk LUN, 1";
    EXPECT_EQ(page[397], 0) << "not a U32 controller";
    EXPECT_EQ(Page("49 4e 46 4f")[172], 21) << "layout: CD-ROM on LUN 0, secure area on LUN 1";
    const Bytes rd = Page("52 44 00 00");
    EXPECT_EQ(rd[0], 0xA5);
    EXPECT_EQ(rd[74], 0x0C);
    EXPECT_EQ(rd[511], 23);

    // Read again in full before the change, as its last 16 bytes are compared after the restart.
    Bytes info = Page("49 4e 46 4f");
    // The write command takes 512 bytes of the 528-byte page, so the changed copy is cut to that.
    Bytes changed(info.begin(), info.begin() + 512);
    changed[300] = 0x77;
    changed[502] = 'P';
    changed[503] = 'H';
    ASSERT_EQ(Run(0, "06 06 01", kOut, changed).Code(), 0);
    // The page is read back only after a new start, so it has to come from the saved state and not
    // from memory.
    Restart();
    const Bytes after = Page("49 4e 46 4f");
    EXPECT_EQ(Bytes(after.begin(), after.begin() + 512), changed);
    EXPECT_EQ(Bytes(after.begin() + 512, after.end()), Bytes(info.begin() + 512, info.end())) << "16 bytes beyond stay";
}

TEST_F(FlashState, MemoryBlocksAnswerByAddress)
{
    Bytes status(20);
    ASSERT_EQ(Run(0, "ff 00 00 08 00 20 00 00 00 00 a2", kIn, status).Code(), 0);
    EXPECT_EQ(status[0], 8);
    // This count has its high byte first, unlike the sizes in the partition table.
    EXPECT_EQ(status[16] << 24 | status[17] << 16 | status[18] << 8 | status[19], 32) << "the hidden store's sectors";
    Bytes block(512);
    // The fourth byte, 0c, is block 12, the key under which the bank gives the data.
    ASSERT_EQ(Run(0, "ff 00 00 0c 00 00 02 00 00 02 a2", kIn, block).Code(), 0);
    EXPECT_EQ(block[0], 12);
    EXPECT_EQ(Le32(block, 6), 0xDEADBEEFu);
}

TEST_F(FlashState, TablesThatDoNotFitTheLunsOrTheFlashAreRefused)
{
    const Bytes first = Table();
    ASSERT_EQ(first[0], 2);
    EXPECT_EQ(first[1], 3) << "CD-ROM";
    EXPECT_EQ(first[9], 2) << "disk";
    EXPECT_EQ(Le32(first, 13), 1024u);
    const std::uint32_t cd = Le32(first, 5);
    // The table counts the CD-ROM in 512-byte sectors and the LUN in 2048-byte blocks, so both
    // sides are brought to bytes.
    EXPECT_EQ(cd * 512ull, Capacity(5) * 2048);

    struct Case {
        const char* what;
        // Each change spoils one thing in a copy of the stored table. A size with byte 14 at 8 and
        // the rest zero is 2048 sectors; setting byte 15 to 1 adds 65536, more than the flash
        // holds. The CD-ROM's size is a multiple of four, so adding 2 to its low byte never
        // carries and leaves half a block.
        std::function<void(Bytes&)> change;
        bool taken;
    } cases[] = {
        {"the disk grown within the flash", [&](Bytes& t) { t[13] = 0x00, t[14] = 0x08; }, true},
        {"one entry for two LUNs", [](Bytes& t) { t[0] = 1; }, false},
        {"three entries", [](Bytes& t) { t[0] = 3, t[17] = 2, t[18] = 2, t[21] = 1; }, false},
        {"nine entries", [](Bytes& t) { t[0] = 9; }, false},
        {"an entry out of its place", [](Bytes& t) { t[10] = 0; }, false},
        {"the disk as a CD-ROM", [](Bytes& t) { t[9] = 3; }, false},
        {"a disk of no size", [](Bytes& t) { t[13] = t[14] = t[15] = t[16] = 0; }, false},
        {"a CD-ROM of half a block", [&](Bytes& t) { t[5] = static_cast<std::uint8_t>(cd + 2); }, false},
        {"more than the flash", [](Bytes& t) { t[15] = 0x01; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes table = first;
        c.change(table);
        const auto r = Run(0, "ff 22 00", kOut, table);
        EXPECT_EQ(r.Code(), c.taken ? 0 : -2);
        // Reading the table back shows that a refusal changed nothing, which the result code alone
        // would not.
        EXPECT_EQ(Table(), c.taken ? table : first) << "a refused table is not stored";
        // An accepted table is replaced by the first one, so each row starts from the same state.
        Bytes back = first;
        if (c.taken) {
            ASSERT_EQ(Run(0, "ff 22 00", kOut, back).Code(), 0);
        }
    }
}

TEST_F(FlashState, RefreshAppliesTheTableToTheLuns)
{
    auto& events = devices_->Events();
    Bytes sector(512, 0x4D);
    // Marks sector 3 before the resize, so that the zeros found there later prove a fresh LUN.
    ASSERT_EQ(EmulatorFixture::Out(Target(kDrive, 0), Rw10(0x2A, 3, 1), sector).Code(), 0);
    Bytes table = Table();
    table[13] = 0x00;
    table[14] = 0x08;  // 2048 sectors
    ASSERT_EQ(Run(0, "ff 22 00", kOut, table).Code(), 0);
    EXPECT_EQ(Capacity(0), 1024u) << "stored, not yet applied";
    // Drops events from before, so that the two counted below can only come from the refresh.
    events.Drain();
    // This command applies the stored table. Until it runs, the LUN keeps its old size, as the
    // capacity just read shows.
    ASSERT_EQ(None(kDrive, Cdb("ff 00 01 01")).Code(), 0);
    EXPECT_EQ(Capacity(0), 2048u);
    const auto changes = events.Drain();
    ASSERT_EQ(changes.size(), 2u) << "the disk's volume leaves and arrives; the CD-ROM's stays";
    EXPECT_EQ(changes[0].kind, platform::DeviceEvent::Kind::kRemoval);
    EXPECT_EQ(changes[1].kind, platform::DeviceEvent::Kind::kArrival);
    EXPECT_EQ(changes[1].letter, 'H');
    const auto t = Snapshot();
    EXPECT_EQ(FindLun(t, kDrive, 0)->sectors, 2048u);
    Bytes back(512);
    ASSERT_EQ(EmulatorFixture::In(Target(kDrive, 0), Rw10(0x28, 3, 1), back).Code(), 0);
    EXPECT_EQ(back, Bytes(512, 0)) << "a resized LUN starts zeroed";
    // Sector 2047 is the last of the new size, so the whole range must be readable, not just
    // reported.
    ASSERT_EQ(EmulatorFixture::In(Target(kDrive, 0), Rw10(0x28, 2047, 1), back).Code(), 0);

    Restart();
    EXPECT_EQ(Capacity(0), 2048u) << "kept between runs";
    EXPECT_EQ(Table(), table);
    ASSERT_EQ(None(kDrive, Cdb("ff 00 01 01")).Code(), 0);
    // Asked through devices_ again, as the events reference above belongs to the devices of the
    // run before. With the size already applied, a refresh has no volume to take away.
    EXPECT_TRUE(devices_->Events().Drain().empty()) << "nothing changed this time";
}

TEST_F(FlashState, WriteProtectionFollowsTheAttributes)
{
    Bytes sector(512, 0x33);
    // Reads sector by reference and is called anew each time, so that one write is tried against
    // each state of the protection.
    const auto write10 = [&] { return EmulatorFixture::Out(Target(kDrive, 0), Rw10(0x2A, 0, 1), sector); };
    // The first byte is the partition's number, counted from 0, so 1 is the disk; the attributes
    // follow, low byte first, and land at byte 11 of the table.
    Bytes on = {1, 0x01, 0x00};
    ASSERT_EQ(Run(0, "ff 26 00 00", kOut, on).Code(), 0);
    EXPECT_EQ(Table()[11], 0x01);
    auto r = write10();
    ASSERT_EQ(r.Code(), -2);
    // The sense key is the low half of byte 2 in fixed-format sense data.
    EXPECT_EQ(r.sense[2] & 0x0F, 7) << "DATA PROTECT";
    EXPECT_EQ(Run(0, "ff 05 01 01 00 00 00 00", kOut, sector).Code(), -2) << "the vendor write too";
    Bytes read(512);
    EXPECT_EQ(EmulatorFixture::In(Target(kDrive, 0), Rw10(0x28, 0, 1), read).Code(), 0);
    Bytes state = {1, 0x02, 0x00}, bad = {7, 0, 0};
    EXPECT_EQ(Run(0, "ff 26 00 00 53", kOut, state).Code(), 0) << "'S' form";
    EXPECT_EQ(Run(0, "ff 26 00 00 50", kOut, state).Code(), 0) << "'P' form";
    EXPECT_EQ(Run(0, "ff 26 00 00 41", kOut, state).Code(), -2) << "no such form";
    EXPECT_EQ(Run(0, "ff 26 00 00", kOut, bad).Code(), -2) << "no partition 7";
    Restart();
    EXPECT_EQ(write10().Code(), -2) << "kept between runs";
    Bytes off = {1, 0x00, 0x00};
    ASSERT_EQ(Run(0, "ff 26 00 00", kOut, off).Code(), 0);
    EXPECT_EQ(write10().Code(), 0);
}

TEST_F(FlashState, TheHiddenStoreHoldsWhatEachFormWrote)
{
    // A model of the whole store of 32 sectors. Each accepted command is repeated on it with put,
    // so the dump comparison also catches a write that touched a sector it should not.
    Bytes expected(32 * 512, 0);
    // No bounds are checked here: sector * 512 plus the data must stay within 16384 bytes.
    const auto put = [&](std::size_t sector, const Bytes& data) {
        std::copy(data.begin(), data.end(), expected.begin() + static_cast<std::ptrdiff_t>(sector * 512));
    };
    Bytes a(1024, 0xA1), b(512, 0xB2), c(512, 0xC3);
    // This form gives the sector with its high byte first: two sectors from 2. The FF 05 form
    // below gives it low byte first, after ff where a partition's number would stand.
    ASSERT_EQ(Run(0, "06 0b 00 00 00 02 00 00 02 56 57", kOut, a).Code(), 0);
    put(2, a);
    ASSERT_EQ(Run(0, "ff 05 01 ff 09 00 00 00", kOut, b).Code(), 0);
    put(9, b);
    ASSERT_EQ(Run(0, "ff 05 01 ff 1f 00 00 00", kOut, c).Code(), 0);
    put(31, c);
    // 0x20 is sector 32, the first one past the store; 0x1f just before it was the last that fits.
    EXPECT_EQ(Run(0, "ff 05 01 ff 20 00 00 00", kOut, c).Code(), -2) << "past the store";
    ASSERT_EQ(None(kDrive, Cdb("ff 07 01 ff 03 00 00 00 01 00 00 00")).Code(), 0);  // clears sector 3
    put(3, Bytes(512, 0));
    // Sector 31 lies within the store and only the second one is outside. The model still holds
    // 0xC3 there, so the dump shows that the refused range was not cleared in part.
    EXPECT_EQ(None(kDrive, Cdb("ff 07 01 ff 1f 00 00 00 02 00 00 00")).Code(), -2) << "a range past the end";
    EXPECT_EQ(Dump("hidden"), expected);
    Bytes back(1024);
    ASSERT_EQ(Run(0, "06 0a 00 00 00 02 00 00 02 56 52", kIn, back).Code(), 0);
    // Bytes 1024 to 2047 are sectors 2 and 3: the first still 0xA1, the second cleared.
    EXPECT_EQ(back, Bytes(expected.begin() + 1024, expected.begin() + 2048));
    Restart();
    EXPECT_EQ(Dump("hidden"), expected);
}

TEST_F(FlashState, CdBlocksGoToTheCdRomLun)
{
    Bytes blocks(4096);
    // The value changes every 16 bytes and runs through 256 of them in the 4096, so no two 16-byte
    // runs are alike and a shifted or swapped block shows.
    for (std::size_t i = 0; i < blocks.size(); ++i) blocks[i] = static_cast<std::uint8_t>(i / 16);
    ASSERT_EQ(Run(0, "ff 42 00 00 00 00 00 40 00 00 00 02", kOut, blocks).Code(), 0);
    Bytes back(4096);
    ASSERT_EQ(EmulatorFixture::In(Target(kDrive, 5), Rw10(0x28, 0x40, 2), back).Code(), 0);
    EXPECT_EQ(back, blocks);
    Bytes sector(512, 0x6E);  // the HID form: sector 0x101, the second quarter of block 0x40
    ASSERT_EQ(Run(0, "ff 05 01 00 01 01 00 00", kOut, sector).Code(), 0);
    // The read brings the whole 2048-byte block. 0x101 is 257, or 64 * 4 + 1, so the new sector
    // lies from byte 512, and the quarter before it must still hold the first data.
    ASSERT_EQ(EmulatorFixture::In(Target(kDrive, 5), Rw10(0x28, 0x40, 1), back).Code(), 0);
    EXPECT_EQ(Bytes(back.begin() + 512, back.begin() + 1024), sector);
    EXPECT_EQ(Bytes(back.begin(), back.begin() + 512), Bytes(blocks.begin(), blocks.begin() + 512));
}

// The state's digests are those of the bytes, whatever the images' times: a coarse clock
// gives two writes one time, and a restore brings back other bytes of the same size and
// time. The test sets each image's time back after every change, as such a clock would.
TEST_F(FlashState, TheStatesDigestsFollowTheBytesWhateverTheImagesTimes)
{
    const auto folder = emu_->StateDir() / (std::string("drive-") + kDrive);
    // The two images are written by different commands and digested at different places in the
    // state, but must obey the same rule.
    const struct {
        const char* name;
        std::filesystem::path file;
        const char* digest;  // where the state shows it
        std::string cdb;     // writes a piece of the image
        std::size_t bytes;
    } cases[] = {
        {"CD-ROM image", folder / "lun0.img", "/luns/0/digest", "ff 42 00 00 00 00 00 40 00 00 00 01", 2048},
        {"hidden store", folder / "model" / "hidden.img", "/hidden/digest", "ff 05 01 ff 09 00 00 00", 512},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Taken before the first write; each later change is set back to this one time, so neither
        // size nor time can give a change away.
        const auto pinned = std::filesystem::last_write_time(c.file);
        const auto pin = [&] { std::filesystem::last_write_time(c.file, pinned); };
        const auto write = [&](std::uint8_t byte) {
            Bytes piece(c.bytes, byte);
            ASSERT_EQ(Run(0, c.cdb, kOut, piece).Code(), 0);
            pin();
        };
        // A missing digest reads as an empty string, which no digest of the file equals, so the
        // comparison fails without an exception.
        const auto shown = [&] {
            return emu_->State(kDrive).value(nlohmann::json::json_pointer(c.digest), std::string());
        };
        // Hashes the file itself, which makes the test independent of what the emulator remembers.
        // The write must have reached the file by then.
        const auto bytesDigest = [&] {
            std::ifstream in(c.file, std::ios::binary);
            const Bytes image{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
            return testsupport::Sha256Hex(image);
        };

        write(0x11);
        const std::string first = shown();
        EXPECT_EQ(first, bytesDigest());
        // The same length at the same place and time: only the bytes differ, so a digest kept by
        // size and time would still be the first.
        write(0x22);
        const std::string saved = shown();
        EXPECT_EQ(saved, bytesDigest()) << "written again at the same time";
        EXPECT_NE(saved, first);
        ASSERT_TRUE(emu_->SaveDrive(kDrive)) << emu_->LastError();
        EXPECT_EQ(shown(), saved);
        // Moves the image away from the saved bytes, so that the restore has something to bring
        // back.
        write(0x33);
        EXPECT_EQ(shown(), bytesDigest()) << "written after the save";
        ASSERT_TRUE(emu_->RestoreDrive(kDrive)) << emu_->LastError();
        // The restore may give the file another time, which would hide a digest kept from before;
        // the pin takes that hint away.
        pin();
        EXPECT_EQ(shown(), saved) << "restored";
        EXPECT_EQ(saved, bytesDigest());
        ASSERT_TRUE(emu_->ResetDrive(kDrive)) << emu_->LastError();
        pin();
        EXPECT_EQ(shown(), bytesDigest()) << "reset";
    }
}

// The CD-ROM LUN's digest in the state follows every write, also writes into a page the
// image already holds, which go through the store's mapping and may leave the file's time.
TEST_F(FlashState, TheCdRomDigestFollowsEachWriteOfTheSameSector)
{
    const platform::Topology t = Snapshot();
    // cd points into t, so the snapshot has to live as long as the loop uses it.
    const platform::StorageLun* cd = FindLun(t, kDrive, 5);
    ASSERT_TRUE(cd);
    Bytes block(4096, 0x11);
    // Fills blocks 0x40 and 0x41 first, so that the sector writes below fall into a part of the
    // image that already has data.
    ASSERT_EQ(Run(0, "ff 42 00 00 00 00 00 40 00 00 00 02", kOut, block).Code(), 0);
    std::string last;
    for (const std::uint8_t fill : {0x21, 0x32, 0x43}) {
        Bytes sector(512, fill);
        ASSERT_EQ(Run(0, "ff 05 01 00 01 01 00 00", kOut, sector).Code(), 0);
        std::ifstream in(cd->blockNode, std::ios::binary);
        const Bytes image{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        // Sector 0x101 is at 257 * 512 = 131584, the same as 0x40 * 2048 + 512. This check comes
        // before the digest, so a write that never reached the image is told apart from a stale
        // digest.
        ASSERT_EQ(Bytes(image.begin() + 0x40 * 2048 + 512, image.begin() + 0x40 * 2048 + 1024), sector);
        const std::string digest = testsupport::Sha256Hex(image);
        const nlohmann::json state = emu_->State(kDrive);
        ASSERT_TRUE(state.is_object()) << emu_->LastError();
        EXPECT_EQ(state["luns"][0]["digest"], digest) << "after the write of 0x" << std::hex << int{fill};
        // On the first pass last is empty; from then on each new fill must change the digest.
        EXPECT_NE(state["luns"][0]["digest"], last);
        last = state["luns"][0]["digest"];
    }
}

TEST_F(FlashState, TheScrambledBlockTravelsBetweenTheHostsScramblerAndTheDrives)
{
    std::string error;
    const auto settings = platform::Settings::Load(TestDataDir() / "tolvane.conf", &error);
    ASSERT_TRUE(settings) << error;
    const auto constants = LoadScramblerConstants(*settings, &error);
    ASSERT_TRUE(constants) << error;
    const CSCipher cipher(*constants);
    Bytes block(512, 0);
    for (int i = 0; i < 508; ++i) block[i] = static_cast<std::uint8_t>(i * 13);
    // Kept before the encoding, which works in place. Only 508 bytes are data; the last four of
    // the block are left to the scrambler and not compared.
    const Bytes data(block.begin(), block.begin() + 508);
    cipher.EncodeWithSeed(block.data(), 0x5A);
    Bytes spoilt = block;
    // One flipped bit must be enough for the drive to refuse the block. The intact one is sent
    // afterwards, so what is read back cannot be the spoilt one.
    spoilt[100] ^= 0x01;
    EXPECT_EQ(Run(0, "ff 0b 01", kOut, spoilt).Code(), -2) << "its sum is wrong";
    ASSERT_EQ(Run(0, "ff 0b 01", kOut, block).Code(), 0);
    Restart();
    Bytes read(512);
    ASSERT_EQ(Run(0, "ff 0a 01", kIn, read).Code(), 0);
    // The host's own scrambler opens what the drive returns, so both sides must agree on the form.
    ASSERT_EQ(cipher.Decode(read.data()), 1);
    EXPECT_EQ(Bytes(read.begin(), read.begin() + 508), data);

    // The scrambled form of the partition table.
    Bytes table(512, 0);
    const Bytes plain = Table();
    std::copy(plain.begin(), plain.end(), table.begin());
    table[13] = 0x00;
    table[14] = 0x04;  // 1024 sectors: as it is, but written this way
    cipher.EncodeWithSeed(table.data(), 0x11);
    EXPECT_EQ(Run(0, "ff 22 00 00 bf 00 00 00 00 00 00 00", kOut, table).Code(), 0);
    // Damages the scrambled bytes, not the table in them, so the refusal comes from the block's
    // check.
    table[0] ^= 0xFF;
    EXPECT_EQ(Run(0, "ff 22 00 00 bf 00 00 00 00 00 00 00", kOut, table).Code(), -2);
}

// The record changes alone here, with nothing else of the state: a run that ends
// must still leave it for the next.
TEST_F(FlashState, TheLastCommandRecordIsThereAfterARestart)
{
    ASSERT_TRUE(emu_->Arm({kDrive, "cmd:ff21", "status 6"}));
    Bytes table(512);
    // The armed fault makes this command fail with status 6, which leaves the record something
    // other than a success to keep.
    EXPECT_NE(Run(0, "ff 21 00 00 02 00 00", kIn, table).Code(), 0);
    Restart();
    Bytes record(512);
    ASSERT_EQ(Run(0, "ff 02 01", kIn, record).Code(), 0);
    EXPECT_EQ(record[0] | record[1] << 8, 6) << "its status";
    EXPECT_EQ(record[2] | record[3] << 8, 0x21) << "its command";
}

TEST_F(FlashState, AStateFileTheFirmwareCannotPlayKeepsTheEmulatorFromStarting)
{
    const auto file = emu_->StateDir() / (std::string("drive-") + kDrive) / "model" / "flash.json";
    // Stopped before the file is read, so that a running emulator cannot write over the spoilt
    // states put there below.
    ASSERT_TRUE(emu_->Stop());
    const nlohmann::json saved = nlohmann::json::parse(std::ifstream(file));
    // why is the reason expected in the emulator's message, so a row passes only if the state is
    // refused for its own defect.
    const struct Row {
        const char* what;
        std::function<void(nlohmann::json&)> spoil;
        const char* why;
    } rows[] = {
        {"a status word with a fraction", [](nlohmann::json& j) { j["lastStatus"] = 1.5e10; }, "bad lastStatus"},
        {"a partition number past 255", [](nlohmann::json& j) { j["passwordSet"] = {256}; }, "bad passwordSet"},
        {"a page missing", [](nlohmann::json& j) { j["pages"].erase("INFO"); }, "no page INFO"},
        {"a table of nine entries",
         [](nlohmann::json& j) { j["table"] = "09" + j["table"].get<std::string>().substr(2); },
         "bad partition table"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Each row spoils a fresh copy, so the defects do not add up.
        nlohmann::json spoilt = saved;
        row.spoil(spoilt);
        // The temporary stream closes at the end of the statement, so the file is complete before
        // the emulator reads it.
        std::ofstream(file) << spoilt.dump();
        std::string error;
        // The emulator's own Restart is called, not the helper, as the helper asserts success.
        EXPECT_FALSE(emu_->Restart(&error));
        EXPECT_NE(error.find(std::string("not a flash drive's state (") + row.why + ")"), std::string::npos) << error;
    }
    // Puts the good state back, which shows that the failed starts came from the spoilt fields
    // alone and left the file usable.
    std::ofstream(file) << saved.dump();
    Restart();
    EXPECT_EQ(Table()[0], 2) << "the state as saved plays again";
}

// Runs the same bank under the other command set, so that a difference in the answers comes from
// the family alone.
class FlashStateU32 : public FlashState {
protected:
    void SetUp() override { StartOn(EmulatorProcess::Options::WithBank(Bank("u32"))); }
};

TEST_F(FlashStateU32, TablesWaitForTheFamilysRule)
{
    const Bytes table = Table();
    Bytes copy = table;
    // The very table the drive reports is refused here, while the ff03 set takes its own table
    // back; the contents cannot be the cause.
    EXPECT_EQ(Run(0, "ff 22 00", kOut, copy).Code(), -2);
    const Bytes page = Page("00 00 00 00");
    // This number has its high byte first, unlike the product number at bytes 10 and 11 of the
    // same page.
    EXPECT_EQ(page[382] << 8 | page[383], 0x2230);
    EXPECT_EQ(page[397], 11);
    EXPECT_EQ(Page("49 4e 46 4f")[172], 28);
}

}  // namespace
}  // namespace emutest
