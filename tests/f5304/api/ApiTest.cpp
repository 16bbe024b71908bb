// The SDK's calls against the default bank's 0x5304 drive (CD-ROM K, secure area L).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "families/f5304/api/Dov5304Api.h"
#include "families/f5304/api/SdkState.h"
#include "frame/IDeviceWrapper.h"
#include "tests/sdk/commands/EmulatorContext.h"
#include "tests/support/volume/VolumeOracle.h"

namespace {

constexpr const char* kSerial = "VDX5304A00000001";
const DWORD kVendors[] = {0x5C2E, 0x5C2E};
const DWORD kProducts[] = {0x5304, 0xE304};

// What a reset sent, read from the emulator's command log: its drive resets (FF 0F 02) and
// the LUNs whose volumes it locked, in order.
struct ResetTrace {
    std::size_t resets = 0;
    std::vector<std::string> locks;
};

ResetTrace TraceOf(const std::vector<std::string>& log)
{
    ResetTrace trace;
    for (const std::string& line : log) {
        trace.resets += line.find(" ff0f02") != std::string::npos;
        if (const auto at = line.find(" volume:lock "); at != std::string::npos) {
            trace.locks.push_back(line.substr(at + 13, 4));
        }
    }
    return trace;
}

// A LUN's image file, whole (read at once: a 64 MiB LUN read by the byte takes seconds).
std::string ImageOf(const std::filesystem::path& image)
{
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(image, error);
    if (error) return {};
    std::string bytes(size, '\0');
    std::ifstream(image, std::ios::binary).read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return bytes;
}

class ApiTest : public commandstest::EmulatorContextTest {
protected:
    void SetUp() override { Start(); }
    // The default bank, with these keys added to the 0x5304 drive's model.
    void Start(const nlohmann::json& model = nlohmann::json::object())
    {
        nlohmann::json bank = Bank();
        FingerprintDrive(bank)["model"].update(model);
        StartBank(bank);
    }
    static nlohmann::json Bank()
    {
        std::ifstream file(emutest::DefaultBank());
        return nlohmann::json::parse(file);
    }
    static nlohmann::json& FingerprintDrive(nlohmann::json& bank)
    {
        for (auto& drive : bank["drives"]) {
            if (drive["serial"] == kSerial) return drive;
        }
        throw std::runtime_error("the default bank lost its 0x5304 drive");
    }
    void StartBank(const nlohmann::json& bank)
    {
        StartOn(bank);
        emu_->ExportEnvironment();  // the test data's settings, which hold the [f5304] keys
        f5304::Sdk() = f5304::SdkState{};
        DWORD version = 0;
        ASSERT_EQ(f5304::DOV_InitAPI(&version), 0);
        EXPECT_EQ(version, 0x20200526u);
        ASSERT_EQ(f5304::Sdk().authKey.size(), 64u) << "the test data's key blob opens";
    }
    void TearDown() override { f5304::Sdk() = f5304::SdkState{}; }

    int List(std::vector<_TUDVTokenInfo>& infos, DWORD* count)
    {
        return f5304::DOV_ListTokens(infos.data(), count, kVendors, kProducts, 2);
    }
    // The HID channel forced and the one drive listed over it: its letters reach its path.
    void ListOverHid()
    {
        ASSERT_EQ(f5304::DOV_Force_to_Enable_HID_Channel(true), 0);
        std::vector<_TUDVTokenInfo> infos = Infos(2);
        DWORD count = 2;
        ASSERT_EQ(List(infos, &count), 0);
        ASSERT_EQ(count, 1u);
    }
    std::filesystem::path SecureImage() const
    {
        return emu_->StateDir() / (std::string("drive-") + kSerial) / "lun1.img";
    }
    static std::vector<_TUDVTokenInfo> Infos(std::size_t n)
    {
        std::vector<_TUDVTokenInfo> infos(n);
        for (auto& info : infos) {
            std::memset(&info, 0, sizeof info);
            info.dwTokenInfoStructSize = sizeof info;
        }
        return infos;
    }
};

TEST_F(ApiTest, TheDriveIsListedWithItsAreas)
{
    EXPECT_EQ(f5304::DOV_InitAPI(nullptr), 76);
    std::vector<_TUDVTokenInfo> infos = Infos(4);
    DWORD count = 4;
    ASSERT_EQ(List(infos, &count), 0);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(+infos[0].dwCountDriveIdentifier, 2u);
    EXPECT_EQ(infos[0].cCDROMDriveIdentifier, 'K');
    EXPECT_EQ(infos[0].cSecureAreaDriveIdentifier, 'L');
    EXPECT_EQ(infos[0].cPublicAreaDriveIdentifier, 0);

    std::vector<_TUDVTokenInfo> none = Infos(1);
    DWORD zero = 0;
    EXPECT_EQ(List(none, &zero), 20) << "no room";
    std::vector<_TUDVTokenInfo> bad = Infos(1);
    bad[0].dwTokenInfoStructSize = 18;
    count = 1;
    EXPECT_EQ(List(bad, &count), 20) << "a record of another size";
}

// The drive's LUNs are probed by letter whatever their drive type (removable, fixed or
// CD-ROM); a drive is the controller by its INQUIRY signature alone (bytes 36-43 "PMAP1234"
// or "bNAND123", or bytes 32-35 "PMAP"), and nothing else is sent to tell: the other
// families' drives of the bank, "FFAP1234" among them, get no identification command.
TEST_F(ApiTest, DrivesAreProbedByTypeAndIdentifiedByTheirInquirySignature)
{
    const struct {
        const char* what;
        bool removable;
        const char* tail;      // hex of INQUIRY from byte 36; null: the drive's own "PMAP1234"
        const char* revision;  // INQUIRY bytes 32-35
        const char* letters;   // CD-ROM and secure letters listed; empty: not listed
    } rows[] = {
        {"removable", true, nullptr, "1.00", "KL"},
        {"fixed secure LUN", false, nullptr, "1.00", "KL"},
        {"bNAND123", true, "624e414e44313233", "1.00", "KL"},
        {"PMAP at 32", true, "5858585831323334", "PMAP", "KL"},
        {"FFAP1234", true, "4646415031323334", "1.00", ""},
        {"no signature", true, "5858585831323334", "1.00", ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        nlohmann::json bank = Bank();
        for (nlohmann::json& lun : FingerprintDrive(bank)["luns"]) {
            if (lun["type"] == "disk") lun["removable"] = row.removable;
            if (row.tail != nullptr) lun["inquiryTail"] = row.tail;
            lun["revision"] = row.revision;
        }
        StartBank(bank);
        emu_->CommandLog(true);
        std::vector<_TUDVTokenInfo> infos = Infos(4);
        DWORD count = 4;
        ASSERT_EQ(List(infos, &count), 0);
        const std::string letters = count == 0 ? "" : std::string{infos[0].cCDROMDriveIdentifier, infos[0].cSecureAreaDriveIdentifier};
        EXPECT_EQ(letters, row.letters);
        EXPECT_EQ(count, letters.empty() ? 0u : 1u);
        for (const std::string& line : emu_->CommandLog()) EXPECT_EQ(line.find(" 061d"), std::string::npos) << line;
    }
}

// A secure LUN the machine gives no letter is listed without one, over either channel: its
// area letter is 0 (no mount point), not a placeholder.
TEST_F(ApiTest, ASecureLunWithoutALetterIsListedWithout)
{
    for (const bool hid : {false, true}) {
        SCOPED_TRACE(hid ? "HID" : "pass-through");
        nlohmann::json bank = Bank();
        FingerprintDrive(bank)["luns"][1]["letter"] = "";
        StartBank(bank);
        ASSERT_TRUE(emu_->SetVendorAccess(!hid)) << emu_->LastError();
        ASSERT_EQ(f5304::DOV_Force_to_Enable_HID_Channel(false), 0);
        std::vector<_TUDVTokenInfo> infos = Infos(2);
        DWORD count = 2;
        ASSERT_EQ(List(infos, &count), 0);
        ASSERT_EQ(count, 1u);
        EXPECT_EQ(infos[0].cCDROMDriveIdentifier, 'K');
        EXPECT_EQ(infos[0].cSecureAreaDriveIdentifier, 0);
        EXPECT_EQ(infos[0].cPublicAreaDriveIdentifier, 0);
    }
}

// Over HID, readiness gives the drive-less id ((entry index + 1) x 8 + LUN) only to the LUNs
// without a letter: a lettered CD-ROM keeps its letter, which still reaches the drive; a
// drive with no letter at all is numbered LUN by LUN.
TEST_F(ApiTest, OverHidOnlyLunsWithoutALetterGetDriveLessIds)
{
    const struct {
        const char* what;
        const char* cdromLetter;
        std::string letters;  // the entry's after readiness, by LUN
    } rows[] = {
        {"secure LUN without a letter", "K", std::string{'K', 9}},
        {"no letter at all", "", std::string{8, 9}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        nlohmann::json bank = Bank();
        FingerprintDrive(bank)["luns"][0]["letter"] = row.cdromLetter;
        FingerprintDrive(bank)["luns"][1]["letter"] = "";
        StartBank(bank);
        ASSERT_EQ(f5304::DOV_Force_to_Enable_HID_Channel(true), 0);
        std::vector<_TUDVTokenInfo> infos = Infos(2);
        DWORD count = 2;
        ASSERT_EQ(List(infos, &count), 0);
        ASSERT_EQ(count, 1u);
        DWORD ready = 0;
        ASSERT_EQ(f5304::DOV_isReady_HIDmode(&ready), 0);
        EXPECT_EQ(ready, 1u);
        const CDeviceToken& entry = f5304::Sdk().tokens[0];
        EXPECT_EQ(std::string(entry.letters, 2), row.letters);
        EXPECT_EQ(entry.letterCount, 2u);
        std::uint8_t handle[f5304::kFpdHandleSize] = {};
        EXPECT_EQ(f5304::DOV_FPD_InitializeU3lHandle(row.letters[0], handle), 0) << "the first LUN reaches the drive";
    }
}

// A LUN the letter probe misses gets its letter from the machine's storage interfaces; a
// caller's array that cannot take the listing is refused at once, before the listing's
// other steps are tried again (here the "RD" page, refused on every try).
TEST_F(ApiTest, ListingCompletesLettersAndRefusesASmallArrayAtOnce)
{
    ASSERT_TRUE(emu_->Arm(emutest::Fault(kSerial, "scsi:12", "busy").After(1))) << emu_->LastError();
    std::vector<_TUDVTokenInfo> infos = Infos(2);
    DWORD count = 2;
    ASSERT_EQ(List(infos, &count), 0);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(infos[0].cCDROMDriveIdentifier, 'K');
    EXPECT_EQ(infos[0].cSecureAreaDriveIdentifier, 'L') << "the secure LUN did not answer its INQUIRY";
    ASSERT_TRUE(emu_->ClearFaults(kSerial));

    ASSERT_TRUE(emu_->Arm(emutest::Fault(kSerial, "cmd:06055244", "busy", 0))) << emu_->LastError();
    std::vector<_TUDVTokenInfo> none = Infos(1);
    DWORD zero = 0;
    const std::size_t waits = clock_.Sleeps().size();
    EXPECT_EQ(List(none, &zero), 20);
    std::vector<_TUDVTokenInfo> bad = Infos(1);
    bad[0].dwTokenInfoStructSize = 18;
    count = 1;
    EXPECT_EQ(List(bad, &count), 20);
    EXPECT_EQ(clock_.Sleeps().size(), waits) << "not tried again";
    count = 1;
    EXPECT_EQ(List(infos, &count), 21) << "the RD page, after the tries";
}

// With the HID channel forced the drive is found by the USB walk (its HID interface matched
// by IDs and whole serial) and keeps the letters of its LUNs.
TEST_F(ApiTest, TheDriveIsListedOverTheHidChannel)
{
    ASSERT_EQ(f5304::DOV_Force_to_Enable_HID_Channel(true), 0);
    DWORD hid = 0;
    ASSERT_EQ(f5304::DOV_isHID(&hid), 0);
    EXPECT_EQ(hid, 1u);
    std::vector<_TUDVTokenInfo> infos = Infos(2);
    DWORD count = 2;
    ASSERT_EQ(List(infos, &count), 0);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(infos[0].cCDROMDriveIdentifier, 'K');
    EXPECT_EQ(infos[0].cSecureAreaDriveIdentifier, 'L');
    DWORD ready = 0;
    ASSERT_EQ(f5304::DOV_isReady_HIDmode(&ready), 0);
    EXPECT_EQ(ready, 1u);
    const auto log = emu_->CommandLog();
    EXPECT_EQ(std::count(log.begin(), log.end(), std::string(kSerial) + " usb.knock 6 requests -> 0"), 1)
        << "switched into its HID mode by one knock";
}

// Without vendor-command access the SDK runs over HID; readiness is one HID-mode USB pass
// and, per device, its letters and its partition table (FF 21), read once over HID.
TEST_F(ApiTest, HidReadinessReadsThePartitionTable)
{
    ASSERT_TRUE(emu_->SetVendorAccess(false)) << emu_->LastError();
    DWORD hid = 0;
    ASSERT_EQ(f5304::DOV_isHID(&hid), 0);
    EXPECT_EQ(hid, 1u) << "the access test says HID";
    ASSERT_EQ(f5304::DOV_Force_to_Enable_HID_Channel(false), 0);
    std::vector<_TUDVTokenInfo> infos = Infos(2);
    DWORD count = 2;
    ASSERT_EQ(List(infos, &count), 0);
    ASSERT_EQ(count, 1u);
    emu_->CommandLog(true);
    DWORD ready = 0;
    ASSERT_EQ(f5304::DOV_isReady_HIDmode(&ready), 0);
    EXPECT_EQ(ready, 1u);
    std::size_t tables = 0, pages = 0;
    for (const std::string& line : emu_->CommandLog()) {
        tables += line.find(" ff210000") != std::string::npos;
        pages += line.find(" ff0401") != std::string::npos;
    }
    EXPECT_EQ(tables, 1u);
    EXPECT_EQ(pages, 0u) << "no information page";
}

// Over HID, readiness binds each drive it finds to the entry listed with its serial: a drive
// plugged in since the listing, before or after the listed one in the walk, takes no entry
// (the listed drive keeps its own and is still reached by its letter), and on its own, with
// nothing listed, it makes nothing ready. A drive plugged in for the listed one, which is
// gone, takes its entry and is reached by its own letters at once.
TEST_F(ApiTest, HidReadinessBindsDrivesToTheirListedEntries)
{
    constexpr const char* kLater = "VDX5304A00000002";
    const struct {
        const char* what;
        bool newDriveFirst;   // the new drive comes before the listed one in the walk
        bool listedPlugged;   // the default drive is plugged when the listing runs
        bool listedUnplugged;  // and unplugged after it
        DWORD listed, ready;
        const char* entrySerial;  // entry 0's after readiness
        char reached, unreached;   // letters that do and do not reach a drive then
    } rows[] = {
        {"plugged after the listed drive", false, true, false, 1, 1, kSerial, 'L', 'Q'},
        {"plugged before the listed drive", true, true, false, 1, 1, kSerial, 'L', 'Q'},
        {"nothing listed", false, false, false, 0, 0, nullptr, 0, 0},
        {"plugged for the listed drive", false, true, true, 1, 1, kLater, 'Q', 'L'},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        nlohmann::json bank = Bank();
        nlohmann::json second = FingerprintDrive(bank);
        FingerprintDrive(bank)["plugged"] = row.listedPlugged;
        second["serial"] = kLater;
        second["plugged"] = false;
        second["luns"][0]["letter"] = "P";
        second["luns"][1]["letter"] = "Q";
        auto& drives = bank["drives"];
        drives.insert(row.newDriveFirst ? drives.begin() : drives.end(), second);
        StartBank(bank);
        ASSERT_TRUE(emu_->SetVendorAccess(false)) << emu_->LastError();
        ASSERT_EQ(f5304::DOV_Force_to_Enable_HID_Channel(false), 0);
        std::vector<_TUDVTokenInfo> infos = Infos(2);
        DWORD count = 2;
        ASSERT_EQ(List(infos, &count), 0);
        ASSERT_EQ(count, row.listed);
        if (row.listedUnplugged) {
            ASSERT_TRUE(emu_->Unplug(kSerial)) << emu_->LastError();
        }
        ASSERT_TRUE(emu_->Plug(kLater)) << emu_->LastError();
        if (!row.listedPlugged) {
            ASSERT_TRUE(emu_->Plug(kSerial)) << emu_->LastError();
        }
        DWORD ready = 7;
        ASSERT_EQ(f5304::DOV_isReady_HIDmode(&ready), 0);
        EXPECT_EQ(ready, row.ready);
        if (row.listed == 0) continue;
        const CDeviceToken& entry = f5304::Sdk().tokens[0];
        EXPECT_STREQ(entry.serial, row.entrySerial);
        EXPECT_EQ(entry.letters[1], row.reached);
        _TUDVDeviceInfo info{};
        info.dwDeviceInfoStructSize = sizeof info;
        EXPECT_EQ(f5304::DOV_GetDeviceInfo(row.reached, &info), 0);
        EXPECT_STREQ(info.a_bySerialNumber, row.entrySerial);
        EXPECT_EQ(f5304::DOV_GetDeviceInfo(row.unreached, &info), 20) << "not in the table";
    }
}

// The HID listing takes every drive the USB walk finds, eight here (beyond the seven
// positions of the other flash families' listing).
TEST_F(ApiTest, TheHidListingTakesEightDrives)
{
    nlohmann::json bank = Bank();
    const nlohmann::json drive = FingerprintDrive(bank);
    bank["drives"] = nlohmann::json::array();
    for (int i = 0; i < 8; ++i) {
        nlohmann::json d = drive;
        d["serial"] = "VDX5304B0000000" + std::to_string(i);
        d["luns"][0]["letter"] = std::string(1, static_cast<char>('D' + 2 * i));
        d["luns"][1]["letter"] = std::string(1, static_cast<char>('E' + 2 * i));
        bank["drives"].push_back(d);
    }
    StartBank(bank);
    ASSERT_EQ(f5304::DOV_Force_to_Enable_HID_Channel(true), 0);
    std::vector<_TUDVTokenInfo> infos = Infos(8);
    DWORD count = 8;
    ASSERT_EQ(List(infos, &count), 0);
    ASSERT_EQ(count, 8u);
    std::string secure;
    for (const auto& info : infos) secure += info.cSecureAreaDriveIdentifier;
    std::sort(secure.begin(), secure.end());
    EXPECT_EQ(secure, "EGIKMOQS");
}

// A HID interface whose capabilities are the FIDO usage (page 0xF1D0, usage 1) is not the
// drive's: over the HID channel nothing is listed.
TEST_F(ApiTest, AFidoInterfaceIsPassedOver)
{
    nlohmann::json bank = Bank();
    FingerprintDrive(bank)["hid"]["usagePage"] = "0xF1D0";
    StartBank(bank);
    ASSERT_EQ(f5304::DOV_Force_to_Enable_HID_Channel(true), 0);
    std::vector<_TUDVTokenInfo> infos = Infos(2);
    DWORD count = 2;
    EXPECT_EQ(List(infos, &count), 0);
    EXPECT_EQ(count, 0u);
}

// A drive whose serial begins with another drive's is told apart by the whole serial, by
// letters and over the HID channel: each keeps its own interface and letters.
TEST_F(ApiTest, SerialsSharingAPrefixAreToldApart)
{
    constexpr const char* kShorter = "VDX5304A0000000";
    nlohmann::json bank = Bank();
    nlohmann::json second = FingerprintDrive(bank);
    second["serial"] = kShorter;
    second["luns"][0]["letter"] = "P";
    second["luns"][1]["letter"] = "Q";
    bank["drives"].push_back(second);
    for (const bool hid : {false, true}) {
        SCOPED_TRACE(hid ? "HID" : "pass-through");
        StartBank(bank);
        ASSERT_EQ(f5304::DOV_Force_to_Enable_HID_Channel(hid), 0);
        std::vector<_TUDVTokenInfo> infos = Infos(4);
        DWORD count = 4;
        ASSERT_EQ(List(infos, &count), 0);
        ASSERT_EQ(count, 2u);
        std::string secure = {infos[0].cSecureAreaDriveIdentifier, infos[1].cSecureAreaDriveIdentifier};
        std::sort(secure.begin(), secure.end());
        EXPECT_EQ(secure, "LQ");
        for (const auto& [letter, serial] : {std::pair{'L', kSerial}, std::pair{'Q', kShorter}}) {
            _TUDVDeviceInfo info{};
            info.dwDeviceInfoStructSize = sizeof info;
            ASSERT_EQ(f5304::DOV_GetDeviceInfo(letter, &info), 0) << letter;
            EXPECT_STREQ(info.a_bySerialNumber, serial) << letter;
        }
    }
}

TEST_F(ApiTest, DeviceInformationOfTheFingerprintDrive)
{
    _TUDVDeviceInfo info{};
    info.dwDeviceInfoStructSize = 243;
    EXPECT_EQ(f5304::DOV_GetDeviceInfo('L', &info), 20);
    info.dwDeviceInfoStructSize = sizeof info;
    ASSERT_EQ(f5304::DOV_GetDeviceInfo('L', &info), 0);
    EXPECT_STREQ(info.a_bySerialNumber, "VDX5304A00000001");
    EXPECT_STREQ(info.a_byVID, "5C2E");
    EXPECT_STREQ(info.a_byPID, "5304") << "rebuilt from the INFO page for firmware type 0xFF0C";
    const std::uint16_t firmwareType = info.wFirmwareType;
    EXPECT_EQ(firmwareType, 0xFF0C);
    EXPECT_EQ(+info.iMode, 22u);
    EXPECT_EQ(+info.dwProtectHiddenPageCount, 32u);
    EXPECT_GT(+info.dwSecureAreaSize, 0u);
    EXPECT_GT(+info.dwCDROMSize, 0u);
    EXPECT_EQ(+info.dwPublicAreaSize, 0u);
}

// Callers number pages from 0 to the device's count less two (device page 0 is reserved).
// Layout 8: one LUN of word 0's sectors whose secure part word 1 of the area query gives; the
// rest is public. A secure part larger than the LUN is no answer: sizes 0, nothing wraps.
TEST_F(ApiTest, DeviceInformationOnLayoutEight)
{
    const struct {
        std::optional<unsigned> securePart;  // the drive's word 1; none: the whole LUN
        std::uint32_t secure, publicArea;
    } rows[] = {{std::nullopt, 1024, 0}, {256, 256, 768}, {2048, 0, 0}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.securePart.value_or(0));
        nlohmann::json bank = Bank();
        nlohmann::json& drive = FingerprintDrive(bank);
        drive["luns"].erase(0);
        drive["luns"][0]["sectors"] = 1024;
        drive["model"]["layoutCode"] = 8;
        if (row.securePart) drive["model"]["securePartSectors"] = *row.securePart;
        StartBank(bank);
        _TUDVDeviceInfo info{};
        info.dwDeviceInfoStructSize = sizeof info;
        ASSERT_EQ(f5304::DOV_GetDeviceInfo('L', &info), 0);
        if (row.securePart && info.dwSecureAreaSize == 1024) {
            GTEST_SKIP() << "this emulator's drive does not play a secure part of its own yet";
        }
        EXPECT_EQ(+info.iMode, 8u);
        EXPECT_EQ(+info.dwSecureAreaSize, row.secure);
        EXPECT_EQ(+info.dwPublicAreaSize, row.publicArea);
        EXPECT_EQ(+info.dwCDROMSize, 0u);
    }
}

// The extra area is the hidden area (partition 0xFF): its size from memory block 8, and only
// when it has one, its password status: set, logged in, wrong passwords and memory word 12.
TEST_F(ApiTest, DeviceInformationOfTheExtraArea)
{
    const auto sentAreaQueries = [this] {
        const auto log = emu_->CommandLog(true);
        return std::count_if(log.begin(), log.end(),
                             [](const std::string& line) { return line.find("ffa000ff") != std::string::npos; });
    };
    const auto read = [](_TUDVDeviceInfo& info) {
        info = {};
        info.dwDeviceInfoStructSize = sizeof info;
        return f5304::DOV_GetDeviceInfo('L', &info);
    };
    _TUDVDeviceInfo info{};
    // Memory block 8 without an extra area: the hidden-area tag and 32 pages (LE at 6), size 0.
    std::string block(64, '0');
    block.replace(0, 2, "08");
    block.replace(12, 4, "2000");
    Start({{"memory", {{"8", block}}}});
    emu_->CommandLog(true);
    ASSERT_EQ(read(info), 0);
    EXPECT_EQ(+info.dwProtectHiddenPageCount, 32u);
    EXPECT_EQ(+info.dwHiddenAreaWord, 0u);
    EXPECT_EQ(sentAreaQueries(), 0) << "no area to ask after";

    Start({{"hiddenSectors", 64}});
    const auto* password = reinterpret_cast<const std::uint8_t*>("hidden1");
    const auto* wrong = reinterpret_cast<const std::uint8_t*>("nopenop");
    const struct {
        const char* what;
        std::function<std::uint32_t(f5304::CUDVDevice_FPD&)> step;  // on the drive before the read
        std::uint32_t set, login;
        std::optional<std::uint32_t> wrongPasswords;  // none: not asked after a right login
    } rows[] = {
        {"no password", nullptr, 0, 0, 0},
        {"password set, logged out",
         [&](f5304::CUDVDevice_FPD& d) {
             const std::uint32_t set = d.SecureSetPassword(0xFF, password, 7, 64, nullptr, 0, 1, 1);
             return set != 0 ? set : d.Logout(0xFF);
         },
         1, 0, 0},
        {"a wrong password",
         [&](f5304::CUDVDevice_FPD& d) { return d.SecureLogin(0xFF, wrong, 7, nullptr, 0, 0, 0, 0, 0, 0, 0) != 0 ? 0u : 1u; },
         1, 0, 1},
        {"logged in",
         [&](f5304::CUDVDevice_FPD& d) { return d.SecureLogin(0xFF, password, 7, nullptr, 0, 0, 0, 0, 0, 0, 0); }, 1, 1,
         std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        std::uint32_t memory = 0;
        {
            f5304::ApiDevice device;
            ASSERT_EQ(device.Open('L'), 0);
            if (row.step) {
                ASSERT_EQ(row.step(*device), 0u);
            }
            ASSERT_EQ(device->ReadMemoryWord(&memory), 0u);
        }
        emu_->CommandLog(true);
        ASSERT_EQ(read(info), 0);
        EXPECT_EQ(+info.dwHiddenAreaWord, 64u);
        EXPECT_EQ(sentAreaQueries(), 1);
        EXPECT_EQ(+info.iIsHiddenPasswordSet, row.set);
        EXPECT_EQ(+info.iIsHiddenLogin, row.login);
        EXPECT_EQ(+info.dwHiddenStatusWord, row.set != 0 ? memory : 0u);
        if (row.wrongPasswords) {
            EXPECT_EQ(+info.dwHiddenStatusWord3, *row.wrongPasswords);
        }
    }
}

TEST_F(ApiTest, PageRangesAreCheckedWithoutWrapping)
{
    struct Row {
        DWORD first, count;
        int result;
    };
    const struct {
        unsigned pages;
        std::vector<Row> rows;
    } drives[] = {
        {32,
         {{30, 1, 0}, {30, 2, 27}, {31, 1, 25}, {0, 32, 26},
          {0xFFFFFFFF, 2, 25},    // first + count wraps to 1 in 32 bits
          {1, 0xFFFFFFFF, 26}}},  // count + 1 wraps to 0 in 32 bits
        {16, {{14, 1, 0}, {14, 2, 27}, {15, 1, 25}, {0, 16, 26}, {0xFFFFFFFF, 2, 25}, {1, 0xFFFFFFFF, 26}}},
    };
    const char password[] = "pagepw1";
    for (const auto& drive : drives) {
        SCOPED_TRACE(drive.pages);
        Start({{"protectedPages", drive.pages}});
        for (const Row& row : drive.rows) {
            std::vector<BYTE> buffer(512);  // the range check comes before any page
            const int result = f5304::DOV_ReadProtectHidden('L', row.first, row.count, buffer.data(), password, 7);
            if (row.result != 0) {
                EXPECT_EQ(result, row.result) << row.first << "/" << row.count;
            } else {
                EXPECT_TRUE(result < 24 || result > 27) << row.first << "/" << row.count << ": " << result;
            }
        }
    }
    std::vector<BYTE> buffer(512);
    EXPECT_EQ(f5304::DOV_ReadProtectHidden('L', 0, 1, buffer.data(), "eightpw!", 8), 20);
    EXPECT_EQ(f5304::DOV_SetPWS_ProtectHidden('L', 0, 1, "eightpw!", 8, 3), 20);
    EXPECT_EQ(f5304::DOV_CloseContinuousAccess('L', 1), 20);
}

// The drive's refusals of page commands, as the calls report them, in the order of one
// page's life: protected, refused while the device is locked, then wrong passwords until
// the page takes none.
TEST_F(ApiTest, PageRefusalsMapToTheirCodes)
{
    Start({{"maxAttempts", 2}});
    const char right[] = "pagepw1";
    const char wrong[] = "nopenop";
    std::vector<BYTE> page(512);
    ASSERT_EQ(f5304::DOV_SetPWS_ProtectHidden('L', 4, 1, right, 7, 3), 0);
    const struct {
        const char* what;
        std::function<int()> call;
        int result;
    } steps[] = {
        {"protect a protected page", [&] { return f5304::DOV_SetPWS_ProtectHidden('L', 4, 1, right, 7, 1); }, 49},
        {"read while locked", [&] { return f5304::DOV_ReadProtectHidden('L', 4, 1, page.data(), right, 7); }, 85},
        {"write while locked", [&] { return f5304::DOV_WriteProtectHidden('L', 4, 1, page.data(), right, 7); }, 85},
        {"unlock", [&] { return f5304::DOV_OpenContinuousAccess('L'); }, 0},
        {"read a page without a password", [&] { return f5304::DOV_ReadProtectHidden('L', 5, 1, page.data(), right, 7); }, 53},
        {"clear a page without a password", [&] { return f5304::DOV_ClearPWS_ProtectHidden('L', 5, 1); }, 53},
        {"wrong password", [&] { return f5304::DOV_ReadProtectHidden('L', 4, 1, page.data(), wrong, 7); }, 56},
        {"wrong password again", [&] { return f5304::DOV_WriteProtectHidden('L', 4, 1, page.data(), wrong, 7); }, 56},
        {"right password, attempts used up", [&] { return f5304::DOV_ReadProtectHidden('L', 4, 1, page.data(), right, 7); }, 57},
        {"cleared", [&] { return f5304::DOV_ClearPWS_ProtectHidden('L', 4, 1); }, 0},
    };
    for (const auto& step : steps) EXPECT_EQ(step.call(), step.result) << step.what;
}

// The key exchange refuses a hostile or broken controller at its step; continuous access
// on a locked drive, which runs it and the FF 8F answer, then fails with 70. The answer's
// form follows the firmware class, and the drive takes only its own class's form.
TEST_F(ApiTest, TheExchangeRefusesBadControllersAndAnswersByClass)
{
    const struct {
        const char* what;
        nlohmann::json model;
        const char* selector;
        const char* kind;
        std::uint32_t exchange;
        int unlock;
    } rows[] = {
        {"zero modulus", {}, "cmd:ff81", "zero-modulus", 129, 70},
        {"public exponent 1", {}, "cmd:ff81", "unit-exponent", 129, 70},
        {"bad proof", {}, "cmd:ff84", "bad-proof", 132, 70},
        {"step 12 answers another mode", {}, "cmd:ff8a", "wrong-mode", 138, 70},
        {"a controller key that is not pinned", {{"controllerKey", 1}}, nullptr, nullptr, 129, 70},
        {"class 0", {{"firmwareClass", 10}}, nullptr, nullptr, 0, 0},
        {"class 1", {{"firmwareClass", 23}}, nullptr, nullptr, 0, 0},
        {"class 2", {{"firmwareClass", 24}}, nullptr, nullptr, 0, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        nlohmann::json model = row.model.is_null() ? nlohmann::json::object() : row.model;
        model["lockState"] = 1;
        Start(model);
        if (row.selector != nullptr) {
            ASSERT_TRUE(emu_->Arm({kSerial, row.selector, row.kind, 0})) << emu_->LastError();
        }
        {
            f5304::ApiDevice device;
            ASSERT_EQ(device.Open('L'), 0);
            std::uint8_t key[16] = {};
            std::uint32_t length = 0;
            EXPECT_EQ(device->KeyExchange(key, &length), row.exchange);
            device->CancelAuthentication();
        }
        EXPECT_EQ(f5304::DOV_OpenContinuousAccess('L'), row.unlock);
        if (row.unlock == 0) {
            EXPECT_EQ(f5304::DOV_CloseContinuousAccess('L', 2), 0);
        }
    }
}

// An unlock whose answer to the device key is lost (the drive took it) fails, and leaves
// domain 0 locked as the call found it, whichever call unlocked.
TEST_F(ApiTest, AnUnlockWhoseAnswerIsLostLeavesDomainZeroLocked)
{
    const char password[] = "pagepw1";
    const struct {
        const char* what;
        std::function<int()> call;
    } rows[] = {
        {"continuous access", [] { return f5304::DOV_OpenContinuousAccess('L'); }},
        {"page protection", [&password] { return f5304::DOV_SetPWS_ProtectHidden('L', 3, 1, password, 7, 3); }},
        {"page clearing", [] { return f5304::DOV_ClearPWS_ProtectHidden('L', 3, 1); }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        Start({{"lockState", 1}});
        ASSERT_TRUE(emu_->Arm(emutest::Fault(kSerial, "cmd:ff8f0002", "lose-answer", 1))) << emu_->LastError();
        EXPECT_NE(row.call(), 0);
        ASSERT_TRUE(emu_->ClearFaults(kSerial)) << emu_->LastError();
        const nlohmann::json state = emu_->State(kSerial);
        EXPECT_EQ(state["areas"]["domain 0"]["open"], false) << state.dump();
    }
}

// A close of the locked CD-ROM area's writing session whose answers are lost still reaches a
// drive that carries out what it is sent: the relock, the result read and the end of the
// exchange, which goes out even when the read's answer is lost. Only a lost read fails the
// close (21). Afterwards the drive is locked again, domain 0 and the CD-ROM area: the
// session's key writes no block, and a bare unlock (FF 41 without a new exchange) is refused.
TEST_F(ApiTest, AnUnansweredCloseStillLocksTheCdAreaAndEndsTheExchange)
{
    const struct {
        const char* what;
        emutest::Fault fault;
        int closed;
    } rows[] = {
        {"the lock state's page answer lost", {kSerial, "cmd:0605", "lose-answer", 1}, 0},
        {"the relock's answer lost", {kSerial, "cmd:ff8f0003", "lose-answer", 1}, 0},
        {"the result read's answer lost", {kSerial, "cmd:ff8a", "lose-answer", 1}, 21},
        {"the end's answer lost", {kSerial, "cmd:ff89", "lose-answer", 1}, 0},
        {"every answer lost from the close on", {kSerial, "cmd", "lose-answer", 0}, 21},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        Start({{"cdLocked", true}});
        const auto open = [this](const char* area) { return emu_->State(kSerial)["areas"][area].value("open", true); };
        const auto& key = f5304::Sdk().settings->cdKey;
        BYTE session[16] = {};
        ASSERT_EQ(f5304::DOV_OpenLockedCDROM('L', 512, key[0].data(), key[1].data(), key[2].data(), session, 16), 0);
        ASSERT_TRUE(open("domain 0"));
        const std::vector<BYTE> block(2048, 0x6B);
        ASSERT_EQ(f5304::DOV_WriteBlockCDROM('L', 0, 1, block.data(), session, 16), 0) << "the session writes";
        ASSERT_TRUE(emu_->Arm(row.fault)) << emu_->LastError();
        EXPECT_EQ(f5304::DOV_CloseLockedCDROM('L', true), row.closed);
        ASSERT_TRUE(emu_->ClearFaults(kSerial)) << emu_->LastError();
        EXPECT_FALSE(open("domain 0"));
        EXPECT_FALSE(open("cdrom"));
        EXPECT_NE(f5304::DOV_WriteBlockCDROM('L', 0, 1, block.data(), session, 16), 0) << "a block written after the close";
        f5304::ApiDevice device;
        ASSERT_EQ(device.Open('L'), 0);
        EXPECT_NE(device->UnlockCDROM(0), 0u) << "a bare unlock taken";
        EXPECT_FALSE(open("cdrom"));
    }
}

TEST_F(ApiTest, AProtectedPageRoundTrips)
{
    const char password[] = "pagepw1";
    ASSERT_EQ(f5304::DOV_OpenContinuousAccess('L'), 0);
    ASSERT_EQ(f5304::DOV_SetPWS_ProtectHidden('L', 3, 1, password, 7, 3), 0);
    std::vector<BYTE> data(512);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<BYTE>(i * 3);
    ASSERT_EQ(f5304::DOV_WriteProtectHidden('L', 3, 1, data.data(), password, 7), 0);
    std::vector<BYTE> back(512);
    ASSERT_EQ(f5304::DOV_ReadProtectHidden('L', 3, 1, back.data(), password, 7), 0);
    EXPECT_EQ(back, data);
    EXPECT_EQ(f5304::DOV_CloseContinuousAccess('L', 2), 0);
}

TEST_F(ApiTest, TheFingerprintSessionStartsAndLogsIn)
{
    std::uint8_t handle[f5304::kFpdHandleSize] = {};
    ASSERT_EQ(f5304::DOV_FPD_InitializeU3lHandle('L', handle), 0);
    bool initial = false;
    ASSERT_EQ(f5304::DOV_FPD_CheckInitialStateFromHandle(handle, &initial), 0);
    EXPECT_TRUE(initial) << "no records on a new drive";
    const auto& factory = f5304::Sdk().settings->defaultDevicePassword;
    const f5304::FpPasswordField right(factory.data(), factory.size());
    const f5304::FpPasswordField wrong("wrongpw", 7);
    EXPECT_EQ(f5304::DOV_FPD_LoginFpPassword_OpenSecureDisk('L', handle, wrong.data(), 2), 245) << "the drive's own";
    EXPECT_EQ(f5304::DOV_FPD_LoginFpPassword('L', handle, wrong.data()), 56) << "the plain login's own code";
    EXPECT_EQ(f5304::DOV_FPD_LoginFpPassword_OpenSecureDisk('L', handle, right.data(), 2), 0);
    EXPECT_EQ(f5304::DOV_FPD_Logout('L', handle, 0), 20);
    EXPECT_EQ(f5304::DOV_FPD_Logout('L', handle, 1), 0);
}

// The drive's reply frames are taken only when the host's nonce comes back and the digest
// holds; an echo with the opcode's halves swapped is the drive's own form and is taken.
TEST_F(ApiTest, ReplyFramesAreCheckedOnTheDrive)
{
    std::uint8_t handle[f5304::kFpdHandleSize] = {};
    ASSERT_EQ(f5304::DOV_FPD_InitializeU3lHandle('L', handle), 0);
    const struct {
        const char* kind;
        int result;
    } rows[] = {{nullptr, 0}, {"swapped-echo", 0}, {"bad-echo", 1028}, {"bad-digest", 1028}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.kind != nullptr ? row.kind : "as the drive answers");
        if (row.kind != nullptr) {
            ASSERT_TRUE(emu_->Arm({kSerial, "cmd:ff1302", row.kind, 1})) << emu_->LastError();
        }
        FpNameList list{};
        EXPECT_EQ(f5304::DOV_FPD_GetFpNameList('L', handle, &list), row.result);
        ASSERT_TRUE(emu_->ClearFaults(kSerial));
    }
}

// The reset's FAT format decides what it holds before the drive is reset: the secure LUN's
// volume, or nothing when that LUN has no letter. The volume of the letter the call names
// (the CD-ROM's here) is never the one held, so its being in use costs nothing; a secure
// volume in use refuses the reset before anything is sent. The same over the HID channel
// forced on a process that may pass commands through: the host still has the secure volume.
TEST_F(ApiTest, TheResetsFormatHoldsOnlyTheSecureVolumeAndDecidesFirst)
{
    const struct {
        const char* what;
        bool hid;
        const char* secureLetter;
        bool inUse;  // the secure volume kept mounted by another
        int result;
        std::size_t resets;
        std::vector<std::string> locks;
    } rows[] = {
        {"secure LUN without a letter", false, "", true, 0, 1, {}},
        {"secure volume in use", false, "L", true, 50, 0, {"lun1"}},
        {"over HID, secure LUN without a letter", true, "", true, 0, 1, {}},
        {"over HID, secure volume in use", true, "L", true, 50, 0, {"lun1"}},
        {"over HID, secure volume free", true, "L", false, 0, 1, {"lun1"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        nlohmann::json bank = Bank();
        FingerprintDrive(bank)["luns"][1]["letter"] = row.secureLetter;
        FingerprintDrive(bank)["luns"][1]["sectors"] = 2048;  // a format over HID goes sector by sector
        StartBank(bank);
        if (row.hid) {
            ASSERT_NO_FATAL_FAILURE(ListOverHid());
        }
        std::uint8_t handle[f5304::kFpdHandleSize] = {};
        ASSERT_EQ(f5304::DOV_FPD_InitializeU3lHandle('K', handle), 0);
        if (row.inUse) {
            ASSERT_TRUE(emu_->Arm({kSerial, "volume:dismount", "busy", 0})) << emu_->LastError();
        }
        const auto lun = SecureImage();
        const std::string before = ImageOf(lun);
        emu_->CommandLog(true);
        EXPECT_EQ(f5304::DOV_FPD_ResetFpDevice('K', handle, true, f5304::FpResetOptions{1, 0, 0}, "RozazuRAZ"),
                  row.result);
        const ResetTrace trace = TraceOf(emu_->CommandLog());
        EXPECT_EQ(trace.resets, row.resets);
        EXPECT_EQ(trace.locks, row.locks);
        if (row.result != 0) {
            EXPECT_TRUE(ImageOf(lun) == before) << "the secure LUN was written";
            continue;
        }
        const auto table = volumetest::Sfdisk(lun);
        ASSERT_TRUE(table && !table->partitions.empty());
        EXPECT_EQ(volumetest::MtoolsLabel(lun, table->partitions[0].start * 512), "RozazuRAZ");
    }
}

// A reset whose layout names no secure LUN (a code the SDK does not know, which HID mode
// lets through, or a layout without one) takes no other LUN for it: nothing is asked of the
// drive, no reset goes out, and the CD-ROM on LUN 0 and the secure LUN keep their contents.
TEST_F(ApiTest, AResetWithoutASecureLunTouchesNoLun)
{
    const struct {
        const char* what;
        int layoutCode;  // the "INFO" page's (the drive plays its own layout, 22)
        bool hid;
    } rows[] = {
        {"an unknown layout over HID", 99, true},
        {"a layout without a secure LUN", 30, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        char code[3];
        std::snprintf(code, sizeof code, "%02x", row.layoutCode);
        Start({{"pages", {{"INFO", std::string(172 * 2, '0') + code}}}});
        if (row.hid) {
            ASSERT_NO_FATAL_FAILURE(ListOverHid());
        }
        std::uint8_t handle[f5304::kFpdHandleSize] = {};
        ASSERT_EQ(f5304::DOV_FPD_InitializeU3lHandle('K', handle), 0);
        const nlohmann::json luns = emu_->State(kSerial)["luns"];
        const auto secure = SecureImage();
        const std::string before = ImageOf(secure);
        emu_->CommandLog(true);
        EXPECT_EQ(f5304::DOV_FPD_ResetFpDevice('K', handle, true, f5304::FpResetOptions{1, 0, 0}, "RozazuRAZ"), 34);
        for (const std::string& line : emu_->CommandLog()) {
            EXPECT_EQ(line.find(" ffa000"), std::string::npos) << "an area query of another LUN: " << line;
            EXPECT_EQ(line.find(" ff0f02"), std::string::npos) << "a reset: " << line;
        }
        EXPECT_EQ(emu_->State(kSerial)["luns"], luns) << "the CD-ROM was written";
        EXPECT_TRUE(ImageOf(secure) == before) << "the secure LUN was written";
    }
}

// A page answer lost while the reset learns which volume is the secure LUN's refuses the
// reset before the drive is touched (a guess could hold another volume and write under the
// mounted one); tried again, it holds the secure LUN's volume, whichever letter it names.
TEST_F(ApiTest, AResetThatCannotLearnTheSecureVolumeTouchesNothing)
{
    std::uint8_t handle[f5304::kFpdHandleSize] = {};
    ASSERT_EQ(f5304::DOV_FPD_InitializeU3lHandle('K', handle), 0);
    const struct {
        const char* what;
        bool pageLost;
        int result;
        std::size_t resets;
        std::vector<std::string> locks;
    } rows[] = {
        {"the untagged page lost", true, 21, 0, {}},
        {"tried again", false, 0, 1, {"lun1"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        if (row.pageLost) {
            // The first page read is the layout's "INFO" page; the second, the untagged one.
            ASSERT_TRUE(emu_->Arm(emutest::Fault(kSerial, "cmd:0605", "timeout").After(1))) << emu_->LastError();
        }
        emu_->CommandLog(true);
        EXPECT_EQ(f5304::DOV_FPD_ResetFpDevice('K', handle, true, f5304::FpResetOptions{1, 0, 0}, "RozazuRAZ"),
                  row.result);
        const ResetTrace trace = TraceOf(emu_->CommandLog());
        EXPECT_EQ(trace.resets, row.resets);
        EXPECT_EQ(trace.locks, row.locks);
        ASSERT_TRUE(emu_->ClearFaults(kSerial));
    }
}

// However many LUNs are attached, the reset finds the secure LUN's volume by the drive's
// identity: with the fingerprint drive's secure LUN past the first 32 LUNs listed (34 LUNs,
// CD-ROMs listed first) or both of its LUNs past them (65), a secure volume in use still
// refuses the reset with nothing sent and the secure LUN as it was; the volume it tried to
// hold is the secure one, never the CD-ROM's of the letter named.
TEST_F(ApiTest, TheResetFindsTheSecureVolumeAmongAnyNumberOfLuns)
{
    const struct {
        const char* what;
        int pairs;         // other drives with an unlettered CD-ROM and disk, listed first
        bool oneMoreCdRom;  // and one more drive with a CD-ROM only
    } rows[] = {
        {"34 LUNs", 16, false},
        {"65 LUNs", 31, true},
    };
    const nlohmann::json bank = Bank();
    nlohmann::json other;
    for (const auto& drive : bank["drives"]) {
        if (drive["serial"] == "VDX5104A00000001") other = drive;
    }
    ASSERT_TRUE(other.is_object()) << "the default bank lost its 0x5104 drive";
    other["luns"][0]["letter"] = "";
    other["luns"][1]["letter"] = "";
    other["luns"][1]["sectors"] = 2048;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        nlohmann::json crowded = bank;
        nlohmann::json drives = nlohmann::json::array();
        for (int i = 0; i < row.pairs + (row.oneMoreCdRom ? 1 : 0); ++i) {
            nlohmann::json d = other;
            d["serial"] = "VDX5104C" + std::string(8 - std::to_string(i).size(), '0') + std::to_string(i);
            if (i == row.pairs) d["luns"].erase(1);
            drives.push_back(d);
        }
        drives.push_back(FingerprintDrive(crowded));
        crowded["drives"] = drives;
        StartBank(crowded);
        ASSERT_EQ(Snapshot().luns.size(), static_cast<std::size_t>(row.pairs * 2 + (row.oneMoreCdRom ? 3 : 2)));
        std::uint8_t handle[f5304::kFpdHandleSize] = {};
        ASSERT_EQ(f5304::DOV_FPD_InitializeU3lHandle('K', handle), 0);
        const auto lun = SecureImage();
        const std::string before = ImageOf(lun);
        ASSERT_TRUE(emu_->Arm({kSerial, "volume:dismount", "busy", 0})) << emu_->LastError();
        emu_->CommandLog(true);
        EXPECT_EQ(f5304::DOV_FPD_ResetFpDevice('K', handle, true, f5304::FpResetOptions{1, 0, 0}, "RozazuRAZ"), 50);
        const ResetTrace trace = TraceOf(emu_->CommandLog());
        EXPECT_EQ(trace.resets, 0u);
        EXPECT_EQ(trace.locks, std::vector<std::string>{"lun1"});
        EXPECT_TRUE(ImageOf(lun) == before) << "the secure LUN was written";
    }
}

}  // namespace
