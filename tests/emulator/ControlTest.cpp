// vardex-emulator ctl, and the command log it shows.
#include <sys/stat.h>

#include <fstream>

#include "platform/PosixProcessRunner.h"
#include "platform/WinError.h"
#include "tests/emulator/EmulatorFixture.h"

namespace emutest {
namespace {

using Control = EmulatorFixture;

// Runs the emulator's ctl command line as a child process and then checks, through the fixture's
// own connection, that the drives really changed. Ctl puts the binary and the test's socket in
// front of the command and hands back the exit status, or -1 when the process did not run or did
// not exit by itself. The other tests mostly call emu_ directly for reset, save, restore, state
// and the command log, and prove the effect with SCSI reads and state comparisons. Steps within a
// test build on each other, since they share one emulator.
int Ctl(const EmulatorProcess& emu, std::vector<std::string> args)
{
    // The list is the function's own copy, so the prefix never reaches the caller's arguments. The
    // result reads: binary, ctl, --socket, path, then the command.
    args.insert(args.begin(), {EmulatorBinary().string(), "ctl", "--socket", emu.Socket()});
    platform::ProcessResult result;
    // -1 lies apart from the statuses the tests expect, 0, 1 and 2, so a child that failed to
    // start is not taken for a refusal.
    if (platform::PosixProcessRunner().Run(args, result) != 0 || !result.exited) return -1;
    return result.exitStatus;
}

// The statuses checked here are 0 for done, 1 for a well-formed request that is refused and 2 for
// a command line that is not understood. The drive must be plugged in again before the faults,
// because Target() looks up its node in a fresh snapshot.
TEST_F(Control, CommandLineDrivesTheEmulator)
{
    EXPECT_EQ(Ctl(*emu_, {"unplug", k3100}), 0);
    EXPECT_FALSE(FindDevice(Snapshot(), k3100));
    EXPECT_EQ(Ctl(*emu_, {"plug", k3100}), 0);
    EXPECT_TRUE(FindDevice(Snapshot(), k3100));

    // The sense triple is key/ASC/ASCQ in hex. With a count of 2, the two reads in the loop meet
    // the fault and the third one succeeds.
    EXPECT_EQ(Ctl(*emu_, {"fault", k3100, "scsi:28", "check-condition", "--sense", "03/11/00", "--count", "2"}), 0);
    std::vector<std::uint8_t> data(2048);
    for (int i = 0; i < 2; ++i) {
        const auto r = In(Target(k3100, 5), Rw10(0x28, 0, 1), data);
        EXPECT_EQ(r.Code(), -2);
        // Byte 12 of fixed-format sense data is the ASC, here the 11 of 03/11/00.
        EXPECT_EQ(r.sense[12], 0x11);
    }
    EXPECT_EQ(In(Target(k3100, 5), Rw10(0x28, 0, 1), data).Code(), 0);
    // --after 1: the first matching command passes, the next one meets the fault, then it is used up.
    EXPECT_EQ(Ctl(*emu_, {"fault", k3100, "scsi:28", "busy", "--after", "1"}), 0);
    EXPECT_EQ(In(Target(k3100, 5), Rw10(0x28, 0, 1), data).Code(), 0);
    EXPECT_EQ(In(Target(k3100, 5), Rw10(0x28, 0, 1), data).Code(), platform::kErrorGenFailure);
    EXPECT_EQ(In(Target(k3100, 5), Rw10(0x28, 0, 1), data).Code(), 0);
    EXPECT_EQ(Ctl(*emu_, {"fault", k3100, "scsi:28", "busy", "--after", "x"}), 2) << "not a number";
    // A count or an after beyond what a fault counts is refused, not armed with the default.
    EXPECT_EQ(Ctl(*emu_, {"fault", k3100, "scsi:28", "busy", "--after", "4294967296"}), 1);
    // 4294967296 is 2 to the 32nd, one more than an unsigned 32-bit number holds; cut to 32 bits
    // it would become 0.
    EXPECT_EQ(Ctl(*emu_, {"fault", k3100, "scsi:28", "busy", "--count", "4294967296"}), 1);
    // A good read here shows that none of the three rejected commands left a busy fault behind.
    EXPECT_EQ(In(Target(k3100, 5), Rw10(0x28, 0, 1), data).Code(), 0);

    const auto dump = emu_->Folder() / "cd.iso";
    EXPECT_EQ(Ctl(*emu_, {"dump", k3100, "lun1", dump.string()}), 0);
    EXPECT_EQ(std::filesystem::file_size(dump), std::filesystem::file_size(TestDataDir() / "cd" / "vardex-3100.iso"));
    // The denial stays in force for the rest of the test. The 0xFF command further down still gets
    // through, because the fixture's Send goes straight to Execute and does not ask Access().
    EXPECT_EQ(Ctl(*emu_, {"access", "deny"}), 0);
    EXPECT_FALSE(devices_->Access().MaySendVendorCommands(Target(k3100, 0)));
    EXPECT_EQ(Ctl(*emu_, {"log", "--clear"}), 0);

    // The flash drives' own switches.
    EXPECT_EQ(Ctl(*emu_, {"busy", k5104, "1"}), 0);
    std::vector<std::uint8_t> table(512);
    const std::vector<std::uint8_t> read = {0xFF, 0x21, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(In(Target(k5104, 0), read, table).Code(), platform::kErrorGenFailure);
    EXPECT_EQ(In(Target(k5104, 0), read, table).Code(), 0);
    const std::string key(64, 'a');
    EXPECT_EQ(Ctl(*emu_, {"session", k3111, "0", "--aes", key, "--mac", key, "--area", "1"}), 0);
    // The key is the same one just accepted, which leaves the unknown option as the reason for
    // status 2.
    EXPECT_EQ(Ctl(*emu_, {"session", k3111, "0", "--frob", key}), 2);
    EXPECT_EQ(Ctl(*emu_, {"touch", k5304, "left-index"}), 0);
    EXPECT_EQ(Ctl(*emu_, {"touch", k5304, "none"}), 0);
    EXPECT_EQ(Ctl(*emu_, {"touch", k5104, "left-index"}), 1) << "no sensor";
    const auto fp = emu_->Folder() / "fp-state.json";
    ASSERT_TRUE(emu_->Dump(k5304, "fp-state", fp));
    std::ifstream in(fp);
    // Both accepted touches on this drive count, the one with "none" as well; the refused one went
    // to another drive.
    EXPECT_EQ(nlohmann::json::parse(in)["touches"], 2);

    EXPECT_EQ(Ctl(*emu_, {"state", k3100}), 0);
    EXPECT_EQ(Ctl(*emu_, {"reset", k3100}), 0);
    EXPECT_EQ(Ctl(*emu_, {"state", "NOBODY"}), 1);
    EXPECT_EQ(Ctl(*emu_, {"unplug", "NOBODY"}), 1) << "refused by the emulator";
    // The sense has two parts here, where the accepted form above has three.
    EXPECT_EQ(Ctl(*emu_, {"fault", k3100, "scsi", "check-condition", "--sense", "3/11"}), 2) << "not understood";
    EXPECT_EQ(Ctl(*emu_, {"frobnicate"}), 2);
}

// A reset makes one drive as it was first opened, faults gone, and leaves the others be.
TEST_F(Control, ResetPutsOneDriveBackToItsBankState)
{
    const nlohmann::json initial = emu_->State(k3100);
    ASSERT_TRUE(initial.is_object()) << emu_->LastError();
    const std::vector<std::uint8_t> sector(512, 0x5A);
    // Both drives get the same sector, so the second one shows that the reset reaches only the
    // drive it names.
    for (const char* serial : {k3100, k3111}) ASSERT_EQ(Out(Target(serial, 0), Rw10(0x2A, 3, 1), sector).Code(), 0);
    ASSERT_TRUE(emu_->Arm({k3100, "scsi:28", "busy", 0}));
    // Without this check the comparison after the reset would also pass if writes and faults never
    // showed in the state.
    ASSERT_NE(emu_->State(k3100), initial);

    ASSERT_TRUE(emu_->ResetDrive(k3100)) << emu_->LastError();
    EXPECT_EQ(emu_->State(k3100), initial);
    EXPECT_TRUE(FindDevice(Snapshot(), k3100)) << "plugged, as the bank has it";
    // The buffer starts as 0xEE, so the zeros expected below must have come from the drive and not
    // from an untouched buffer.
    std::vector<std::uint8_t> data(512, 0xEE);
    ASSERT_EQ(In(Target(k3100, 0), Rw10(0x28, 3, 1), data).Code(), 0) << "no fault left";
    EXPECT_EQ(data, std::vector<std::uint8_t>(512, 0));
    ASSERT_EQ(In(Target(k3111, 0), Rw10(0x28, 3, 1), data).Code(), 0);
    EXPECT_EQ(data, sector) << "another drive keeps its sectors";
    EXPECT_FALSE(emu_->ResetDrive("NOBODY"));
}

// A restore puts a drive back to what its save kept, whatever came after: sectors written,
// faults armed; its images stay sparse. A drive of each flash family and of the plain one.
TEST_F(Control, RestorePutsADriveBackToItsSavedState)
{
    // Three patterns tell the cases apart: kept is on the drive at the save, later is written
    // after it, and zeros is what a sector not yet written at the save must read as.
    const std::vector<std::uint8_t> kept(512, 0x5A), later(512, 0xA5), zeros(512, 0);
    for (const char* serial : {k3100, k3111, k5104}) {
        SCOPED_TRACE(serial);
        ASSERT_EQ(Out(Target(serial, 0), Rw10(0x2A, 3, 1), kept).Code(), 0);
        const auto file = emu_->StateDir() / (std::string("drive-") + serial) / "lun0.img";
        struct stat image {};
        ASSERT_EQ(::stat(file.c_str(), &image), 0) << file;
        // Taken after the first write, so the blocks that sector needs are already counted in the
        // limit.
        const auto allocated = image.st_blocks;
        ASSERT_TRUE(emu_->SaveDrive(serial)) << emu_->LastError();
        const nlohmann::json saved = emu_->State(serial);
        ASSERT_TRUE(saved.is_object()) << emu_->LastError();
        // Sector 3 had data at the save and sector 9 had none, so the restore must both bring back
        // old content and remove new content.
        for (const std::uint32_t lba : {3u, 9u}) ASSERT_EQ(Out(Target(serial, 0), Rw10(0x2A, lba, 1), later).Code(), 0);
        ASSERT_TRUE(emu_->Arm({serial, "scsi:28", "busy", 0}));

        ASSERT_TRUE(emu_->RestoreDrive(serial)) << emu_->LastError();
        EXPECT_EQ(emu_->State(serial), saved);
        std::vector<std::uint8_t> data(512);
        ASSERT_EQ(In(Target(serial, 0), Rw10(0x28, 3, 1), data).Code(), 0) << "no fault left";
        EXPECT_EQ(data, kept);
        ASSERT_EQ(In(Target(serial, 0), Rw10(0x28, 9, 1), data).Code(), 0);
        EXPECT_EQ(data, zeros) << "written after the save";

        ASSERT_EQ(::stat(file.c_str(), &image), 0) << file;
        // st_blocks counts the space allocated, not the file's length. A restore that wrote out
        // the empty ranges as zeros would raise it.
        EXPECT_LE(image.st_blocks, allocated) << "the restored image stays as sparse as the saved one";
    }
    // This drive was already restored once in the loop, so a restore that consumed its copy would
    // fail here.
    ASSERT_TRUE(emu_->RestoreDrive(k3100)) << "the copy stays for the next restore";
    EXPECT_FALSE(emu_->SaveDrive("NOBODY"));
}

// Without a saved copy a restore is refused and leaves the drive as it is.
TEST_F(Control, RestoreWithoutASaveIsRefused)
{
    const std::vector<std::uint8_t> sector(512, 0x5A);
    ASSERT_EQ(Out(Target(k3111, 0), Rw10(0x2A, 3, 1), sector).Code(), 0);
    // Taken after the write, so the comparison below also covers the change that a wrongly
    // performed restore would undo.
    const nlohmann::json before = emu_->State(k3111);
    EXPECT_FALSE(emu_->RestoreDrive(k3111));
    EXPECT_NE(emu_->LastError().find("no saved state"), std::string::npos) << emu_->LastError();
    EXPECT_EQ(emu_->State(k3111), before);
    std::vector<std::uint8_t> data(512);
    ASSERT_EQ(In(Target(k3111, 0), Rw10(0x28, 3, 1), data).Code(), 0);
    EXPECT_EQ(data, sector);
    // The same refusal through the command line gives status 1; once a save exists, the identical
    // restore gives 0.
    EXPECT_EQ(Ctl(*emu_, {"restore", k3111}), 1);
    EXPECT_EQ(Ctl(*emu_, {"save", k3111}), 0);
    EXPECT_EQ(Ctl(*emu_, {"restore", k3111}), 0);
}

// Each family's state names its protected areas, closed as a drive comes up from the bank.
TEST_F(Control, StateShowsEachDrivesAreasClosedAtPowerOn)
{
    const struct {
        const char* serial;
        std::vector<const char*> closed;  // areas
        const char* password;             // one password the drive has from the factory
    } cases[] = {
        {k3111, {"domain 0", "domain 255"}, "domain 0 master disk"},
        {k5104, {"domain 0", "cdrom"}, nullptr},
        {k5304, {"domain 0", "secure lun"}, "device"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.serial);
        const nlohmann::json state = emu_->State(c.serial);
        ASSERT_TRUE(state.is_object()) << emu_->LastError();
        for (const char* area : c.closed) {
            // The key must be known to exist before it is indexed, since reading a missing key of
            // a const json object is undefined.
            ASSERT_TRUE(state["areas"].contains(area)) << area << " in " << state["areas"].dump();
            // The extra parentheses keep the commas inside the braces from splitting the macro's
            // arguments.
            EXPECT_EQ(state["areas"][area], (nlohmann::json{{"open", false}, {"rights", "none"}})) << area;
        }
        if (c.password) {
            EXPECT_TRUE(state["passwords"][c.password].is_string()) << state["passwords"].dump();
        }
        EXPECT_FALSE(state["hidden"]["digest"].get<std::string>().empty());
    }
}

TEST_F(Control, CommandLogShowsNoDataAndVendorCommandsMasked)
{
    // With an argument the call switches the log on; without one, as below, it returns the lines.
    emu_->CommandLog(true);
    const std::string secret = "TOPSECRETPASSWD";
    std::vector<std::uint8_t> sector(512, 0);
    std::copy(secret.begin(), secret.end(), sector.begin());
    ASSERT_EQ(Out(Target(k6000, 0), Rw10(0x2A, 9, 1), sector).Code(), 0);
    std::vector<std::uint8_t> vendor = {0xFF, 0x21, 'S', 'E', 'C', 'R', 'E', 'T', 'K', 'E', 'Y', '!'};
    std::vector<std::uint8_t> reply(16);
    // The result is ignored on purpose: only the log line matters, whether or not the drive
    // accepts the command.
    In(Target(k6000, 0), vendor, reply);

    const auto log = emu_->CommandLog();
    // Target() takes a snapshot before each command, yet only the two SCSI commands may appear.
    ASSERT_EQ(log.size(), 2u);
    // The WRITE(10) block is logged whole: opcode 2a, sector 00000009, one block. The disk is lun1
    // on this drive.
    EXPECT_NE(log[0].find("scsi lun1 2a000000000900000100"), std::string::npos) << log[0];
    // The vendor block has 12 bytes: the first two are shown and the other ten appear only as a
    // count.
    EXPECT_NE(log[1].find("ff21+10"), std::string::npos) << log[1];
    for (const std::string& line : log) {
        EXPECT_EQ(line.rfind(k6000, 0), 0u) << "each line names its drive";
        // 544f50 is the hex of "TOP", the start of the sector's text, and 534543 below is "SEC",
        // the start of the masked bytes.
        EXPECT_EQ(line.find("544f50"), std::string::npos) << "no data: " << line;
        EXPECT_EQ(line.find("534543"), std::string::npos) << "no masked CDB bytes: " << line;
    }
}

}  // namespace
}  // namespace emutest
