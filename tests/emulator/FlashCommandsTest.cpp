// The flash firmware's command rows over SCSI: which blocks it takes with which direction
// and length, what it refuses, and how the command log shows each.
#include "platform/WinError.h"
#include "tests/emulator/FlashFixture.h"

namespace emutest {
namespace {

using platform::DataDirection;
using FlashCommands = FlashFixture;

// Sends vendor commands to emulated flash drives over SCSI and checks the outcome three ways: by
// result and sense code, by the command log, and by the drive's own record of its last command.
// The first test runs a table in a loop, so a new command form needs one more row. The log test
// empties the log before it sends, so it can index the entries it caused. The last test restarts
// the emulator midway and reopens the devices before it goes on.
constexpr DataDirection kIn = DataDirection::kIn, kOut = DataDirection::kOut, kNone = DataDirection::kNone;

// Direction and length are the host's request, kept apart from what the CDB bytes claim, so one
// CDB can stand in a good row and again in a refused one. Cdb() zero-fills the text: "06 00" is
// sent as 06 and eleven zeros.
struct Row {
    const char* what;
    const char* serial;
    const char* cdb;
    DataDirection direction;
    std::size_t length;
    std::uint8_t asc;  // 0: taken; else refused with ILLEGAL REQUEST and this code
};

TEST_F(FlashCommands, RowsAreTakenWithTheirDirectionAndLengthAndRefusedOtherwise)
{
    // The loop does not restart the drives between rows, so whatever a row changes is there for
    // the next. A memory read holds its length as LE32 in bytes 5-8: 20 00 00 00 is 32 bytes, so a
    // request for 20 is taken and one for 33 refused, while 01 00 01 00 is 65537 and is refused
    // even when the host asks for 512. Hidden sector rows hold a count in byte 8: 2 goes with 1024
    // bytes, not 512.
    const Row rows[] = {
        // 06 group.
        {"default page", k5104, "06 05 00 00 00 00", kIn, 528, 0},
        {"INFO page", k5104, "06 05 49 4e 46 4f", kIn, 528, 0},
        {"RD page", k3111, "06 05 52 44 00 00", kIn, 528, 0},
        {"an unknown page", k5104, "06 05 58 58 58 58", kIn, 528, 0x24},
        {"a page read short", k5104, "06 05 49 4e 46 4f", kIn, 512, 0x24},
        {"WE page", k5104, "06 05 57 45 01", kIn, 8192, 0},
        {"INFO page write", k5104, "06 06 01", kOut, 512, 0},
        {"INFO page write as a read", k5104, "06 06 01", kIn, 512, 0x24},
        {"page pair write", k5104, "06 06 02", kOut, 1024, 0},
        {"AW", k3111, "06 1d 00 00 41 57", kNone, 0, 0},
        {"flash information", k3111, "06 56 00 00 5a", kIn, 512, 0},
        {"vendor information 00", k3111, "06 00", kIn, 8, 0},
        {"vendor information A0", k3111, "06 a0 00 00 00 01", kIn, 8, 0},
        {"block 55", k3111, "06 55 01 00 10 a3", kIn, 2048, 0},
        {"page 03", k3111, "06 03 00 00 01 00 02 00 03 81", kIn, 528, 0},
        {"manufacture parameters", k3111, "06 35 00 4b 65 53 74 52 61", kNone, 0, 0},
        {"firmware parameters", k3111, "06 09 00 4b 65 53 48 56", kOut, 512, 0},
        {"controller reset", k3111, "06 b3 00 ff", kNone, 0, 0},
        {"B7", k3111, "06 b7 00 00 00 00 00 00 00 11", kNone, 0, 0},
        {"hidden sectors VR", k5104, "06 0a 00 00 00 04 00 00 02 56 52", kIn, 1024, 0},
        {"hidden sectors without VR", k5104, "06 0a 00 00 00 04 00 00 02", kIn, 1024, 0x24},
        {"hidden sectors, length not the count's", k5104, "06 0a 00 00 00 04 00 00 02 56 52", kIn, 512, 0x24},
        {"hidden sectors VW", k5104, "06 0b 00 00 00 04 00 00 01 56 57", kOut, 512, 0},
        {"B2 with count 0", k3111, "06 b2 00 00 00 00 00 00 00", kNone, 0, 0},
        {"B2 with count 0 as a read", k3111, "06 b2 00 00 00 00 00 00 00", kIn, 512, 0x24},
        {"1F of any length", k3111, "06 1f 00 00 00 00 00 00 00 00 b1 80", kOut, 100, 0},
        {"an unknown 06 command", k5104, "06 77", kNone, 0, 0x20},
        // FF group.
        {"status word: 20 of 32 bytes", k5104, "ff 00 00 08 00 20 00 00 00 00 a2 00", kIn, 20, 0},
        {"memory: more than the CDB says", k5104, "ff 00 00 08 00 20 00 00 00 02 a2", kIn, 33, 0x24},
        {"memory: 65537 bytes", k5104, "ff 00 00 08 00 01 00 01 00 02 a2", kIn, 512, 0x24},
        {"memory without its mark", k5104, "ff 00 00 08 00 00 02 00 00 02", kIn, 512, 0x24},
        {"partition refresh", k5104, "ff 00 01 01 50", kNone, 0, 0},
        {"last command", k5104, "ff 02 01", kIn, 512, 0},
        {"vendor sector write", k5104, "ff 05 01 01 07 00 00 00", kOut, 512, 0},
        {"vendor sector read", k5104, "ff 06 01 01 07 00 00 00", kIn, 512, 0},
        {"vendor sector read of two", k5104, "ff 06 01 01 07 00 00 00 02 00 00 00", kIn, 1024, 0},
        {"vendor sector read of area 9", k5104, "ff 06 01 09 07 00 00 00", kIn, 512, 0x24},
        {"vendor sector read past the end", k5104, "ff 06 01 ff 00 08 00 00", kIn, 512, 0x21},
        {"sector range clear", k5104, "ff 07 01 01 00 00 00 00 08 00 00 00", kNone, 0, 0},
        {"scrambled read", k5104, "ff 0a 01", kIn, 512, 0},
        {"partition table", k5104, "ff 21 00 00 02 00 00", kIn, 512, 0},
        {"partition size (left to the family)", k5304, "ff 20 00 02 00 10 00 00 01", kIn, 4, 0x20},
        {"password status, 16", k5104, "ff a0 00 01", kIn, 16, 0},
        {"password status, 32", k5104, "ff a0 00 ff", kIn, 32, 0},
        {"password status of no partition", k5104, "ff a0 00 07", kIn, 16, 0x24},
        {"set password without an exchanged key", k5104, "ff a2 00 01 00 00 41 a2", kOut, 20, 0x24},
        {"handshake begun", k5104, "ff 80 00 01", kNone, 0, 0},
        {"password command AA (left to the family)", k5104, "ff aa 00 01", kNone, 0, 0x20},
        {"session block of no form", k5104, "ff 8f 00 07", kNone, 0, 0x24},
        {"class-4 read", k5104, "ff 00 04", kIn, 512, 0},
        {"class-4 08 written", k5104, "ff 08 04", kOut, 512, 0},
        {"class-4 08 read", k5104, "ff 08 04 01 02 03", kIn, 512, 0},
        {"class-4 07 with data", k5104, "ff 07 04", kIn, 512, 0x24},
        {"CD-ROM image blocks (to the disk area)", k5104, "ff 42 00 01 00 00 00 10 00 00 00 02", kOut, 4096, 0},
        {"an unknown FF command", k5104, "ff 99 01", kNone, 0, 0x20},
        // F3 group: the U32 drives' only.
        {"F3 information page", k3111, "f3 00 82 49 4e 46 4f", kIn, 512, 0},
        {"F3 on an FF03 drive", k5104, "f3 00 82 49 4e 46 4f", kIn, 512, 0x20},
        {"secure status", k3111, "f3 00 00", kIn, 512, 0},
        {"session operation 22 (left to the family)", k3111, "f3 00 22", kOut, 512, 0x20},
        {"session status of slot 4", k3111, "f3 04 80", kIn, 512, 0},
        {"session status of slot 5", k3111, "f3 05 80", kIn, 512, 0x24},
        {"protected write without a session", k3111, "f3 00 13 00 00 00 00 00 00 00 00 08", kOut, 512, 0x24},
        {"plain CD-ROM blocks", k3111, "f3 00 42 00 00 00 00 01 00 00 00 01", kOut, 2048, 0},
        {"plain CD-ROM blocks, count 0 with data", k3111, "f3 00 42 00 00 00 00 01 00 00 00 00", kOut, 2048, 0x24},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Bytes buffer(row.length, 0);
        const Bytes cdb = Cdb(row.cdb);
        const auto r = Send(row.serial, 0, cdb, row.direction, buffer);
        if (row.asc == 0) {
            EXPECT_EQ(r.Code(), 0);
        } else {
            // The sense bytes are looked at after a result of -2, the code expected for a refused
            // command. ASSERT leaves the test here, so the rows after a wrongly taken one are not
            // run, while a wrong sense code lets the loop go on.
            ASSERT_EQ(r.Code(), -2);
            // In fixed-format sense data the low four bits of byte 2 are the sense key and the
            // upper bits hold flags, hence the mask; byte 12 is the additional sense code.
            EXPECT_EQ(r.sense[2] & 0x0F, 5);
            EXPECT_EQ(r.sense[12], row.asc);
        }
    }
}

TEST_F(FlashCommands, TheLogShowsBlockDirectionLengthAndTimeoutWithPasswordsMasked)
{
    // Drops the entries made before this point, so that log[0] is the first command below.
    TakeLog();
    Bytes data(512, 0x5A), none;
    Send(k5104, 0, Cdb("ff 05 01 01 07 00 00 00"), kOut, data);
    Send(k5104, 5, Cdb("ff 62 00 03 00 50 41 53 53 57 44 21"), kOut, data);  // page 3, "PASSWD!"
    // The base class's Send is named because the fixture's own hides it and takes no timeout; the
    // entry must show these 1500 ms where the others show 10s.
    EmulatorFixture::Send(Target(k5104, 0), Cdb("ff aa 00"), kNone, none, std::chrono::milliseconds(1500));
    const auto log = TakeLog();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0], std::string(k5104) + " scsi lun1 ff0501010700000000000000 out 512 10s -> 0");
    // Bytes 5-11 hold the password, seven bytes and so fourteen stars. Searching with rfind from
    // position 0 compares the start of the line and leaves its end open.
    EXPECT_EQ(log[1].rfind(std::string(k5104) + " scsi lun0 ff62000300**************" + " out 512 10s", 0), 0u)
        << log[1];
    // The transfer itself ends with 0 although the drive answered status 2, CHECK CONDITION; the
    // refusal appears in brackets as sense key, ASC and ASCQ.
    EXPECT_NE(log[2].find("ffaa00000000000000000000 none 0 1500ms status 2 -> 0 (not handled; refused 05/20/00)"),
              std::string::npos)
        << log[2];
    for (const auto& line : log) EXPECT_EQ(line.find("5a5a"), std::string::npos) << "no data: " << line;
}

TEST_F(FlashCommands, TheLastCommandRecordKeepsStatusAndSubCommand)
{
    Bytes record(512);
    // Fetches the record and decodes two little-endian words: the status in bytes 0-1 and the
    // sub-command, byte 1 of the CDB, in bytes 2-3.
    const auto last = [&] {
        EXPECT_EQ(Send(k5104, 0, Cdb("ff 02 01"), kIn, record).Code(), 0);
        return std::pair<int, int>(record[0] | record[1] << 8, record[2] | record[3] << 8);
    };
    Bytes status(16);
    ASSERT_EQ(Send(k5104, 0, Cdb("ff a0 00 01"), kIn, status).Code(), 0);
    EXPECT_EQ(last(), (std::pair<int, int>(0, 0xA0)));
    EXPECT_EQ(last(), (std::pair<int, int>(0, 0xA0))) << "reading the record leaves it";
    // A refused command must replace the record too. Its status is checked just for being nonzero
    // and kept in failed, to be compared after the restart.
    EXPECT_EQ(None(k5104, Cdb("ff 65 00 03 00 70 77 00 00 00 00 00")).Code(), -2);
    const auto [failed, sub] = last();
    EXPECT_NE(failed, 0);
    EXPECT_EQ(sub, 0x65);

    std::string error;
    ASSERT_TRUE(emu_->Restart(&error)) << error;
    ASSERT_TRUE(devices_ = emu_->OpenDevices(&error)) << error;
    EXPECT_EQ(last(), (std::pair<int, int>(failed, 0x65))) << "kept between runs";
}

}  // namespace
}  // namespace emutest
