// New partition sizes and fresh volumes through the SDK against emulated layout-31 drives
// (CD-ROM, secure, public): the new table, the cleared start of the CD-ROM partition, the
// formatted volume and the refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "platform/WinError.h"
#include "sdk/commands/CommandContext.h"
#include "tests/disk/LogCapture.h"
#include "tests/f5104/ApiFixture.h"
#include "tests/f5104/CommandLogLines.h"
#include "tests/support/volume/LunVolume.h"

namespace {

using namespace f5104test;
using volumetest::LunVolume;
using volumetest::VolumeOnLun;

struct Sizes {
    DWORD cdrom, secure, publicArea;
    bool operator==(const Sizes&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Sizes& s)
{
    return os << s.cdrom << "/" << s.secure << "/" << s.publicArea;
}

Sizes SizesOf(char token)
{
    _TUDVDeviceInfo info{};
    info.dwDeviceInfoStructSize = sizeof info;
    if (DOV_GetDeviceInfo(token, &info) != 0) return {0, 0, 0};
    return {+info.dwCDROMSize, +info.dwSecureAreaSize, +info.dwPublicAreaSize};
}

// C = 1000, E = 5000, P = 10000 sectors; the CD-ROM partition unlocked, domain 0 open
// unless said otherwise.
json Drive31(const std::string& serial, const std::string& letters, int lockState = 0)
{
    json d = Drive5104(serial, {{"cdrom", letters.substr(0, 1)}, {"disk", letters.substr(1, 1), 5000},
                                {"disk", letters.substr(2, 1), 10000}},
                       31, lockState);
    d["luns"][0]["sectors"] = 250;  // 2048-byte sectors
    d["model"]["cdLocked"] = false;
    return d;
}

// FF 42 commands of 32,768 bytes (16 blocks) and of 18,432 (9 blocks) in a command log.
std::pair<std::size_t, std::size_t> Clears(const std::vector<std::string>& log)
{
    const auto sent = [&](const std::string& length) {
        return static_cast<std::size_t>(std::count_if(log.begin(), log.end(), [&](const std::string& line) {
            return line.find(" ff42") != std::string::npos && line.find(" out " + length + " ") != std::string::npos;
        }));
    };
    return {sent("32768"), sent("18432")};
}

bool TableWritten(const std::vector<std::string>& log)
{
    return std::any_of(log.begin(), log.end(), [](const std::string& line) { return line.find(" ff22") != std::string::npos; });
}

// The areas (LUNs) a command log formats, in order: the formatter's FF 07 01 <area> erases.
std::vector<int> FormattedAreas(const std::vector<std::string>& log)
{
    std::vector<int> areas;
    for (const std::string& line : log) {
        const std::size_t at = line.find(" ff0701");
        if (at == std::string::npos) continue;
        const int area = std::stoi(line.substr(at + 7, 2), nullptr, 16);
        if (areas.empty() || areas.back() != area) areas.push_back(area);
    }
    return areas;
}

// The LUN the last TEST UNIT READY went to: the letter the settling aimed at.
std::string SettledLun(const std::vector<std::string>& log)
{
    const std::size_t at = Last(log, " 000000000000000000000000 ");
    if (at == log.size()) return "none";
    const std::size_t lun = log[at].find(" lun");
    return log[at].substr(lun + 1, log[at].find(' ', lun + 1) - lun - 1);
}

class ResizeApiTest : public ApiTest {
protected:
    void StartOn31(const std::vector<json>& drives)
    {
        Start(servicestest::Bank(drives));
        DWORD count = static_cast<DWORD>(drives.size());
        std::vector<_TUDVTokenInfo> entries = Entries(drives.size());
        ASSERT_EQ(List(entries, &count), 0u);
    }
};

// T = 16000. The secure partition gets S; the CD-ROM T - S - P when that is at least 1,
// else the halves of T - S shared with the public partition. FAT: these partitions are too
// small for an aligned exFAT volume.
TEST_F(ResizeApiTest, TheNewTableGivesTheCdromWhatTheSecurePartitionLeaves)
{
    struct Case {
        const char* serial;
        const char* letters;
        DWORD requested;
        Sizes after;
        std::size_t fullClears, partClears;  // FF 42 commands of 16 blocks and of the rest
    };
    const Case cases[] = {
        {"VDX5104A00000001", "DEF", 5500, {500, 5500, 10000}, 2, 0},
        {"VDX5104A00000002", "GHI", 8000, {4000, 8000, 4000}, 2, 0},
        {"VDX5104A00000003", "JKL", 5900, {100, 5900, 10000}, 1, 1},  // 51,200 bytes: 16 + 9 blocks
    };
    std::vector<json> drives;
    for (const Case& c : cases) drives.push_back(Drive31(c.serial, c.letters));
    ASSERT_NO_FATAL_FAILURE(StartOn31(drives));
    for (const Case& c : cases) {
        const char secure = c.letters[1];
        ASSERT_EQ(SizesOf(secure), (Sizes{1000, 5000, 10000}));
        emu_->CommandLog(true);
        EXPECT_EQ(DOV_ResizePartition(secure, c.requested, "RozazuRAZ", nullptr, nullptr, 0, 0), 0u) << c.serial;
        const auto clears = Clears(emu_->CommandLog());
        EXPECT_EQ(SizesOf(secure), c.after) << c.serial;
        EXPECT_EQ(clears, std::make_pair(c.fullClears, c.partClears)) << c.serial;
    }
}

// The data partitions are formatted in the order of the new table (by LUN), the CD-ROM
// entry left out; the settling aims at the last one formatted. Layout 31: secure (LUN 1),
// then public (LUN 2); layout 33: public (LUN 0), then secure (LUN 1).
TEST_F(ResizeApiTest, TheDataPartitionsAreFormattedInTableOrder)
{
    json layout33 = Drive5104("VDX5104A00000033", {{"disk", "H", 10000}, {"disk", "G", 5000}}, 33, 0);
    ASSERT_NO_FATAL_FAILURE(StartOn31({Drive31("VDX5104A00000031", "DEF"), layout33}));
    struct Case {
        char secure;
        DWORD size;
        std::vector<int> areas;
        std::string settled;
    };
    const Case cases[] = {{'E', 5500, {1, 2}, "lun2"}, {'G', 5500, {0, 1}, "lun1"}};
    for (const Case& c : cases) {
        emu_->CommandLog(true);
        EXPECT_EQ(DOV_ResizePartition(c.secure, c.size, "RozazuRAZ", nullptr, nullptr, 0, 0), 0u) << c.secure;
        const std::vector<std::string> log = emu_->CommandLog();
        EXPECT_EQ(FormattedAreas(log), c.areas) << c.secure;
        EXPECT_EQ(SettledLun(log), c.settled) << c.secure;
    }
}

// A resize that found domain 0 locked (lock state 1) authenticates once unforced, then
// forced for each change; it ends the authenticated state (FF 8F 00 03) after the last of
// them, so the next protected command (FF 69) needs a fresh proof (FF 8F 00 02). A drive
// whose domain 0 is open has nothing to end and needs no proof.
TEST_F(ResizeApiTest, AResizeOfALockedDriveLocksItAgain)
{
    struct Case {
        const char* serial;
        const char* letters;
        int lockState;
        std::function<DWORD(char)> resize;
    };
    const auto secureSize = [](char t) { return DOV_ResizePartition(t, 5500, "RozazuRAZ", nullptr, nullptr, 0, 0); };
    const Case cases[] = {
        {"VDX5104A00000001", "DEF", 1, secureSize},
        {"VDX5104A00000002", "GHI", 1, [](char t) { return DOV_ResizeCDPartition(t, 3000, 0); }},
        {"VDX5104A00000003", "JKL", 1, [](char t) { return DOV_ResizeCDAndSecurePartition(t, 2000, 4000, 0); }},
        {"VDX5104A00000004", "MNO", 0, secureSize},
    };
    std::vector<json> drives;
    for (const Case& c : cases) drives.push_back(Drive31(c.serial, c.letters, c.lockState));
    ASSERT_NO_FATAL_FAILURE(StartOn31(drives));
    for (const Case& c : cases) {
        const char secure = c.letters[1];
        emu_->CommandLog(true);
        ASSERT_EQ(c.resize(secure), 0u) << c.serial;
        const std::vector<std::string> resized = emu_->CommandLog(true);
        const bool locked = c.lockState == 1;
        const std::size_t relock = Last(resized, " ff8f0003");
        EXPECT_EQ(relock != resized.size(), locked) << c.serial;
        if (locked) {
            EXPECT_GT(relock, Last(resized, " ff8f0002")) << c.serial << ": the relock ends the last proof";
            EXPECT_GT(relock, Last(resized, " ff0701")) << c.serial << ": after the last format";
        }
        DOV_ClearPWS_ProtectHidden(secure, 0, 1);
        const std::vector<std::string> next = emu_->CommandLog(true);
        ASSERT_NO_FATAL_FAILURE(ExpectProofBefore(next, " ff69", locked, c.serial));
    }
}

TEST_F(ResizeApiTest, RefusedSizesLeaveTheTableAlone)
{
    json locked = Drive31("VDX5104A00000002", "GHI");
    locked["model"]["cdLocked"] = true;
    ASSERT_NO_FATAL_FAILURE(StartOn31({Drive31("VDX5104A00000001", "DEF"), locked}));
    emu_->CommandLog(true);
    const BYTE password[] = {'p', 'w'};
    EXPECT_EQ(DOV_ResizePartition('E', 0, "RozazuRAZ", nullptr, nullptr, 0, 0), 20u);
    EXPECT_EQ(DOV_ResizePartition('E', 5500, "RozazuRAZ", nullptr, password, 0, 0), 20u) << "a password, length 0";
    EXPECT_TRUE(emu_->CommandLog().empty());
    EXPECT_EQ(DOV_ResizePartition('E', 5500, "RozazuRAZ", nullptr, password, 2, 0), 20u) << "layout 31 takes none";
    EXPECT_EQ(DOV_ResizePartition('E', 15001, "RozazuRAZ", nullptr, nullptr, 0, 0), 20u) << "above E + P";
    EXPECT_EQ(DOV_ResizePartition('H', 5500, "RozazuRAZ", nullptr, nullptr, 0, 0), 35u) << "CD-ROM locked";
    EXPECT_FALSE(TableWritten(emu_->CommandLog())) << "no table written";
    EXPECT_EQ(SizesOf('E'), (Sizes{1000, 5000, 10000}));
}

// T = 16000. The CD-ROM gets N; the secure partition T - N - P, the public partition what
// is left. Alone or with the secure size; the CD-ROM start is cleared only when its size
// changes.
TEST_F(ResizeApiTest, CdromResizesGiveTheRestToTheDataPartitions)
{
    struct Case {
        const char* serial;
        const char* letters;
        DWORD cdrom, secure;  // secure 0: the CD-ROM alone
        Sizes after;
        std::pair<std::size_t, std::size_t> clears;
    };
    const Case cases[] = {
        {"VDX5104A00000001", "DEF", 3000, 0, {3000, 3000, 10000}, {2, 0}},
        {"VDX5104A00000002", "GHI", 100, 0, {100, 5900, 10000}, {1, 1}},
        {"VDX5104A00000003", "JKL", 2000, 4000, {2000, 4000, 10000}, {2, 0}},
        {"VDX5104A00000004", "MNO", 1000, 6000, {1000, 6000, 9000}, {0, 0}},  // the CD-ROM keeps its size
    };
    std::vector<json> drives;
    for (const Case& c : cases) drives.push_back(Drive31(c.serial, c.letters));
    ASSERT_NO_FATAL_FAILURE(StartOn31(drives));
    for (const Case& c : cases) {
        const char secure = c.letters[1];
        emu_->CommandLog(true);
        const DWORD r = c.secure == 0 ? DOV_ResizeCDPartition(secure, c.cdrom, 0)
                                      : DOV_ResizeCDAndSecurePartition(secure, c.cdrom, c.secure, 0);
        EXPECT_EQ(r, 0u) << c.serial;
        EXPECT_EQ(Clears(emu_->CommandLog()), c.clears) << c.serial;
        EXPECT_EQ(SizesOf(secure), c.after) << c.serial;
    }
}

TEST_F(ResizeApiTest, RefusedCdromSizesLeaveTheTableAlone)
{
    json locked = Drive31("VDX5104A00000002", "GHI");
    locked["model"]["cdLocked"] = true;
    json twoLuns = Drive5104("VDX5104A00000028", {{"cdrom", "J"}, {"disk", "K", 8192}}, 28, 0);
    twoLuns["model"]["cdLocked"] = false;
    ASSERT_NO_FATAL_FAILURE(StartOn31({Drive31("VDX5104A00000001", "DEF"), locked, twoLuns}));
    emu_->CommandLog(true);
    struct Case {
        const char* what;
        DWORD result, expected;
    };
    const Case cases[] = {
        {"CD-ROM size 0", DOV_ResizeCDPartition('E', 0, 0), 20},
        {"above E + C", DOV_ResizeCDPartition('E', 6001, 0), 20},
        {"CD-ROM locked", DOV_ResizeCDPartition('H', 2000, 0), 35},
        {"both: CD-ROM size 0", DOV_ResizeCDAndSecurePartition('E', 0, 4000, 0), 20},
        {"both: secure size 0", DOV_ResizeCDAndSecurePartition('E', 2000, 0, 0), 20},
        {"both: N + S above T less the data minimum", DOV_ResizeCDAndSecurePartition('E', 1000, 13000, 0), 20},
        {"both: nothing left for the public", DOV_ResizeCDAndSecurePartition('E', 1000, 15000, 0), 20},
        {"both: layout 28", DOV_ResizeCDAndSecurePartition('K', 1000, 4000, 0), 34},
        {"both: CD-ROM locked", DOV_ResizeCDAndSecurePartition('H', 2000, 4000, 0), 35},
    };
    for (const Case& c : cases) EXPECT_EQ(c.result, c.expected) << c.what;
    EXPECT_FALSE(TableWritten(emu_->CommandLog())) << "no table written";
    EXPECT_EQ(SizesOf('E'), (Sizes{1000, 5000, 10000}));
}

// A secure partition resized with exFAT gets one clean volume under the secure label.
TEST_F(ResizeApiTest, AResizedSecurePartitionHoldsOneCleanExfatVolume)
{
    json drive = Drive5104("VDX5104A00000001", {{"cdrom", "D"}, {"disk", "E", 16384}, {"disk", "F", 20000}}, 31, 0);
    drive["luns"][0]["sectors"] = 250;
    drive["model"]["cdLocked"] = false;
    ASSERT_NO_FATAL_FAILURE(StartOn31({drive}));
    ASSERT_EQ(DOV_ResizePartition('E', 17000, "RozazuRAZ", nullptr, nullptr, 0, 1), 0u);
    EXPECT_EQ(SizesOf('E'), (Sizes{384, 17000, 20000}));
    const LunVolume v = VolumeOnLun(*emu_, "VDX5104A00000001", "lun1");
    EXPECT_EQ(v.entries, 1u);
    EXPECT_EQ(v.first.start, 8064u);
    EXPECT_EQ(v.label, "RozazuRAZ");
    EXPECT_TRUE(v.exfatClean);
}

// Layout 8: one LUN whose secure part the password's size sets. The resize sets the password
// again with the new size, which splits the LUN and logs it out; the public part is
// formatted first, then the secure part after a second login.
TEST_F(ResizeApiTest, ASingleLunIsSplitAndBothPartsGetAVolume)
{
    constexpr const char* kSerial = "VDX5104A00000008";
    const BYTE password[] = {'s', 'p', 'l', 'i', 't'};
    ASSERT_NO_FATAL_FAILURE(StartOn31({Drive5104(kSerial, {{"disk", "E", 32768}}, 8, 0)}));
    EXPECT_EQ(DOV_ResizePartition('E', 16384, "RozazuRAZ", nullptr, nullptr, 0, 1), 20u) << "no password";
    emu_->CommandLog(true);
    ASSERT_EQ(DOV_ResizePartition('E', 16384, "RozazuRAZ", nullptr, password, sizeof password, 1), 0u);
    const std::vector<std::string> log = emu_->CommandLog();
    const auto at = [&](const char* command) {
        return std::find_if(log.begin(), log.end(),
                            [&](const std::string& line) { return line.find(command) != std::string::npos; });
    };
    EXPECT_LT(at(" ffa2"), at(" ffa4")) << "logged in again after the new size";

    BYTE loggedIn = 0;
    DWORD word = 0, status = 0;
    ASSERT_EQ(DOV_GetStatus('E', 1, &loggedIn, &word, &status), 0u);
    EXPECT_EQ(loggedIn, 1);
    EXPECT_EQ(SizesOf('E'), (Sizes{0, 16384, 16384}));
    const LunVolume secure = VolumeOnLun(*emu_, kSerial, "secure-part");
    EXPECT_EQ(secure.entries, 1u);
    EXPECT_EQ(secure.first.start, 8064u);
    EXPECT_EQ(secure.label, "RozazuRAZ");
    EXPECT_TRUE(secure.exfatClean);

    ASSERT_EQ(DOV_Logout('E', 1, 0), 0u);
    const LunVolume publicPart = VolumeOnLun(*emu_, kSerial, "lun0");
    EXPECT_EQ(publicPart.entries, 1u);
    EXPECT_TRUE(publicPart.exfatClean);
}

// Layout 8, domain 0 locked: the answer of the FF A2 that sets the new size is lost. Lost
// once, the status shows the secure part logged in by it: the resize goes on and both parts
// get their volume. Every answer lost from it on: the part is logged out and the library
// says the drive may hold the new password; the call fails.
TEST_F(ResizeApiTest, ALostSplitAnswerEndsFormattedOrLoggedOut)
{
    constexpr const char* kSerial = "VDX5104A00000008";
    const BYTE password[] = {'s', 'p', 'l', 'i', 't'};
    const auto resize = [&] { return DOV_ResizePartition('E', 16384, "RozazuRAZ", nullptr, password, sizeof password, 1); };
    struct Row {
        bool everyAnswer;
        DWORD result;
    };
    for (const Row row : {Row{false, 0}, Row{true, 52}}) {
        ASSERT_NO_FATAL_FAILURE(StartOn31({Drive5104(kSerial, {{"disk", "E", 32768}}, 8, 1)}));
        // The commands before the FF A2, learnt on a run whose FF A2 is refused (nothing changes).
        ASSERT_TRUE(emu_->Arm(emutest::Fault(kSerial, "cmd:ffa2", "status 3"))) << emu_->LastError();
        emu_->CommandLog(true);
        ASSERT_EQ(resize(), 52u);
        const std::size_t before = First(emu_->CommandLog(true), " ffa2");
        ASSERT_TRUE(emu_->ClearFaults(kSerial));
        ASSERT_TRUE(emu_->Arm(emutest::Fault(kSerial, "cmd", "lose-answer", row.everyAnswer ? 0 : 1)
                                  .After(static_cast<unsigned>(before))))
            << emu_->LastError();
        disktest::LogCapture log;
        EXPECT_EQ(resize(), row.result) << row.everyAnswer;
        ASSERT_TRUE(emu_->ClearFaults(kSerial));
        EXPECT_EQ(log.With("the drive may hold the new password").size(), row.everyAnswer ? 1u : 0u);
        BYTE loggedIn = 0;
        DWORD word = 0, status = 0;
        ASSERT_EQ(DOV_GetStatus('E', 1, &loggedIn, &word, &status), 0u);
        EXPECT_EQ(loggedIn, row.everyAnswer ? 0 : 1) << row.everyAnswer;
        if (!row.everyAnswer) {
            EXPECT_EQ(SizesOf('E'), (Sizes{0, 16384, 16384}));
            EXPECT_TRUE(VolumeOnLun(*emu_, kSerial, "secure-part").exfatClean);
        }
        DOV_CloseAPI();
    }
}

// A partition formatted afresh keeps its size; the label is cut at 11 characters; a P
// parameter blocks it.
TEST_F(ResizeApiTest, FormattingGivesTheTokensPartitionAFreshVolume)
{
    ASSERT_NO_FATAL_FAILURE(StartOn31({Drive31("VDX5104A00000001", "DEF")}));
    const std::string label = "PUBLICVOLUME";
    ASSERT_EQ(DOV_FormatPartition('F', label.data(), static_cast<DWORD>(label.size()), 0), 0u);
    EXPECT_EQ(VolumeOnLun(*emu_, "VDX5104A00000001", "lun2").label, "PUBLICVOLUM");
    EXPECT_EQ(SizesOf('F'), (Sizes{1000, 5000, 10000}));

    emu_->CommandLog(true);
    std::vector<char> longLabel(2049, 'A');
    EXPECT_EQ(DOV_FormatPartition('F', longLabel.data(), 2049, 0), 20u);
    EXPECT_EQ(DOV_FormatPartition('F', nullptr, 4, 0), 20u);
    EXPECT_TRUE(emu_->CommandLog().empty()) << "refused before any traffic";
    ASSERT_EQ(DOV_SetPartitionParam('E', 1, 1), 0u);
    EXPECT_EQ(DOV_FormatPartition('E', "SECURE", 6, 0), 84u);
}

// The emulated drives behind volumes that open only for reading (a write-protected medium):
// a hold for writing is refused, a hold for reading is the emulator's lock. Each try is noted.
class ReadOnlyVolumes final : public platform::Devices, private platform::Volumes {
public:
    explicit ReadOnlyVolumes(std::unique_ptr<platform::Devices> inner) : inner_(std::move(inner)) {}

    platform::UsbTopology& Topology() override { return inner_->Topology(); }
    platform::DriveLetters& Letters() override { return inner_->Letters(); }
    platform::ScsiPassThrough& Scsi() override { return inner_->Scsi(); }
    platform::HidDevices& Hid() override { return inner_->Hid(); }
    platform::Volumes& VolumeControl() override { return *this; }
    platform::VolumeFiles& Files() override { return inner_->Files(); }
    platform::DeviceEvents& Events() override { return inner_->Events(); }
    platform::ProcessRunner& Processes() override { return inner_->Processes(); }
    platform::AccessRights& Access() override { return inner_->Access(); }

    std::vector<std::string> tries;

private:
    std::unique_ptr<platform::VolumeLock> Lock(const std::string&, int* error) override
    {
        tries.push_back("write");
        *error = platform::kErrorAccessDenied;
        return nullptr;
    }
    std::unique_ptr<platform::VolumeLock> LockForReading(const std::string& node, int* error) override
    {
        tries.push_back("read");
        return inner_->VolumeControl().Lock(node, error);
    }
    int RereadPartitions(const std::string& node) override { return inner_->VolumeControl().RereadPartitions(node); }

    std::unique_ptr<platform::Devices> inner_;
};

// A volume that opens only for reading is held for reading after the hold for writing
// failed, and the format goes through (not 50).
TEST_F(ResizeApiTest, AVolumeThatOpensOnlyForReadingIsHeldForReading)
{
    ASSERT_NO_FATAL_FAILURE(StartOn31({Drive31("VDX5104A00000001", "DEF")}));
    std::string error;
    auto devices = std::make_unique<ReadOnlyVolumes>(emu_->OpenDevices(&error));
    ReadOnlyVolumes& volumes = *devices;
    context_ = std::make_shared<CommandContext>(std::move(devices), clock_, emu_->Folder() / "locks");
    installed_.emplace(context_);

    EXPECT_EQ(DOV_FormatPartition('F', "PUBLIC", 6, 0), 0u);
    EXPECT_EQ(volumes.tries, (std::vector<std::string>{"write", "read"}));
    EXPECT_EQ(VolumeOnLun(*emu_, "VDX5104A00000001", "lun2").label, "PUBLIC");
}

}  // namespace
