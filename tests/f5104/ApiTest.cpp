// The 5104 SDK's start, enumeration and device information against 0x5104 drives played
// by an emulator of the test's own.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "families/f5104/api/OsVersionClass.h"
#include "families/f5104/api/SdkState.h"
#include "families/f5104/api/TokenDevice.h"
#include "tests/f5104/ApiFixture.h"
#include "tests/f5104/CommandLogLines.h"

namespace {

using namespace f5104test;

TEST_F(ApiTest, StartAndStopAnswerTheirStateCodes)
{
    StartOn(TwoDrives());
    _TUDVDeviceInfo info{};
    info.dwDeviceInfoStructSize = sizeof info;
    int flag = 0;
    DWORD count = 1;
    std::vector<_TUDVTokenInfo> entries = Entries(1);
    struct Step {
        const char* what;
        DWORD (*call)(_TUDVDeviceInfo*, int*, DWORD*, _TUDVTokenInfo*);
        DWORD expected;
    };
    const Step steps[] = {
        {"close before start", [](auto, auto, auto, auto) { return DOV_CloseAPI(); }, 77},
        {"force before start", [](auto, auto, auto, auto) { return DOV_Force_to_Enable_HID_Channel(0); }, 76},
        {"list before start", [](auto, auto, DWORD* n, _TUDVTokenInfo* e) { return DOV_ListTokens(e, n, nullptr, nullptr, 0); }, 75},
        {"isHID before start", [](auto, int* f, auto, auto) { return DOV_isHID(f); }, 75},
        {"start", [](auto, auto, auto, auto) { return DOV_InitAPI(nullptr); }, 0},
        {"start again", [](auto, auto, auto, auto) { return DOV_InitAPI(nullptr); }, 76},
        {"isHID without result", [](auto, auto, auto, auto) { return DOV_isHID(nullptr); }, 20},
        {"list without count", [](auto, auto, auto, _TUDVTokenInfo* e) { return DOV_ListTokens(e, nullptr, nullptr, nullptr, 0); }, 20},
        {"info of a 298-byte record", [](_TUDVDeviceInfo* i, auto, auto, auto) {
             i->dwDeviceInfoStructSize = 298;
             return DOV_GetDeviceInfo('E', i);
         }, 20},
        {"close", [](auto, auto, auto, auto) { return DOV_CloseAPI(); }, 0},
        {"close again", [](auto, auto, auto, auto) { return DOV_CloseAPI(); }, 77},
        {"info after stop", [](_TUDVDeviceInfo* i, auto, auto, auto) {
             i->dwDeviceInfoStructSize = sizeof *i;
             return DOV_GetDeviceInfo('E', i);
         }, 75},
    };
    for (const Step& s : steps) EXPECT_EQ(s.call(&info, &flag, &count, entries.data()), s.expected) << s.what;
}

TEST_F(ApiTest, ListingGivesEachDeviceItsLayoutsTokens)
{
    Start(TwoDrives());
    DWORD count = 2;
    std::vector<_TUDVTokenInfo> entries = Entries(2, '?');
    ASSERT_EQ(List(entries, &count), 0u);
    ASSERT_EQ(count, 2u);
    std::vector<std::string> tokens = {Tokens(entries[0]), Tokens(entries[1])};
    std::sort(tokens.begin(), tokens.end());
    // Layout 28 has no public partition: its byte keeps what the caller put there.
    EXPECT_EQ(tokens, (std::vector<std::string>{"EFG/EFG", "IJ/IJ?"}));
}

// The filter lists hold 256 pairs: one more is refused before any device is asked, as are
// a negative count and lists that are not there.
TEST_F(ApiTest, ListingTakesAtMost256VendorProductPairs)
{
    Start(TwoDrives());
    struct Row {
        int pairs;
        std::size_t given;  // pairs in the lists; 0: no lists (null pointers)
        DWORD result, count;
    };
    const Row rows[] = {{256, 256, 0, 2}, {257, 257, 20, 2}, {-1, 1, 20, 2}, {1, 0, 20, 2}};
    for (const Row& r : rows) {
        // The drives' pair last, behind pairs that match nothing.
        std::vector<DWORD> vendors(r.given, 0x5C2E), products(r.given, 0x5105);
        if (r.given != 0) products.back() = 0x5104;
        std::vector<_TUDVTokenInfo> entries = Entries(2);
        DWORD count = 2;
        emu_->CommandLog(true);
        EXPECT_EQ(DOV_ListTokens(entries.data(), &count, r.given != 0 ? vendors.data() : nullptr,
                                 r.given != 0 ? products.data() : nullptr, r.pairs),
                  r.result)
            << r.pairs << "/" << r.given;
        EXPECT_EQ(count, r.count) << r.pairs << "/" << r.given;
        EXPECT_EQ(emu_->CommandLog().empty(), r.result != 0) << r.pairs << "/" << r.given;
    }
}

// A token id is a byte, (index + 1) x 8 + LUN: ids of records 15 to 30 lie at 0x80 and above.
TEST(TokenIdTest, IdsOfEveryRecordNameTheirRecord)
{
    using f5104::Sdk;
    CDeviceTokenList& table = f5104::Table(1);
    CDeviceTokenList* const before = Sdk().current;
    table.Reset();
    ASSERT_EQ(table.SetCount(31), 0u);
    Sdk().current = &table;
    struct Row {
        int token;
        int record;  // -1: none
    };
    const Row rows[] = {
        {8, 0}, {0x7F, 14}, {0x80, 15}, {0x81, 15}, {0xB8, 22}, {0xF8, 30}, {0xFF, 30}, {7, -1},
    };
    for (const Row& r : rows) {
        std::uint32_t index = 99;
        CDeviceToken* expected = nullptr;
        if (r.record >= 0) {
            ASSERT_EQ(table.GetRecord(static_cast<std::uint32_t>(r.record), &expected), 0u);
        }
        EXPECT_EQ(f5104::FindTokenRecord(static_cast<char>(r.token), &index), expected) << r.token;
        EXPECT_EQ(index, r.record >= 0 ? static_cast<std::uint32_t>(r.record) : 99u) << r.token;
    }
    ASSERT_EQ(table.SetCount(20), 0u);
    EXPECT_EQ(f5104::FindTokenRecord(static_cast<char>(0xB8)), nullptr) << "past the table's count";
    table.Reset();
    Sdk().current = before;
}

// The OS class of each Windows version; the Linux build takes Windows 10's.
TEST(OsClassTest, EachWindowsVersionHasItsClass)
{
    struct Row {
        std::uint32_t major, minor, result, osClass;  // osClass 7: left as it was
    };
    const Row rows[] = {
        {5, 0, 0, 0}, {5, 1, 0, 1}, {5, 2, 0, 1}, {6, 0, 0, 2}, {6, 1, 0, 3}, {6, 2, 0, 4},
        {6, 3, 0, 7}, {10, 0, 0, 5}, {4, 0, 1, 7}, {7, 0, 1, 7}, {11, 0, 1, 7},
    };
    for (const Row& r : rows) {
        std::uint32_t osClass = 7;
        EXPECT_EQ(f5104::OsVersionClass(r.major, r.minor, &osClass), r.result) << r.major << "." << r.minor;
        EXPECT_EQ(osClass, r.osClass) << r.major << "." << r.minor;
    }
    EXPECT_EQ(f5104::HostOsClass(), 5u);
}

TEST_F(ApiTest, ListingRefusesSmallArraysAndBadRecordsAndKeepsTheTable)
{
    ASSERT_NO_FATAL_FAILURE(StartListed());
    _TUDVDeviceInfo info{};
    ASSERT_EQ(Info('E', &info), 0u);

    DWORD one = 1;
    std::vector<_TUDVTokenInfo> single = Entries(1);
    EXPECT_EQ(List(single, &one), 20u);  // two drives attached
    EXPECT_EQ(one, 1u);
    std::vector<_TUDVTokenInfo> bad = Entries(2);
    bad[1].dwTokenInfoStructSize = 18;
    DWORD count = 2;
    EXPECT_EQ(List(bad, &count), 20u);
    EXPECT_TRUE(clock_.Sleeps().empty());  // refused at once, no retry
    EXPECT_EQ(Info('E', &info), 0u) << "the listed table stays current";
}

TEST_F(ApiTest, NoMatchingDeviceRetriesThenLeavesAnEmptyTable)
{
    ASSERT_NO_FATAL_FAILURE(StartListed());
    DWORD count = 2;
    std::vector<_TUDVTokenInfo> entries = Entries(2);
    EXPECT_EQ(List(entries, &count, kOtherProducts), 19u);
    EXPECT_EQ(count, 0u);
    using std::chrono::milliseconds;
    EXPECT_EQ(clock_.Sleeps(), (std::vector<milliseconds>{milliseconds(1500), milliseconds(1500)}));
    _TUDVDeviceInfo info{};
    EXPECT_EQ(Info('E', &info), 34u);
}

// Without pass-through rights the drives are listed over HID; they count as ready only
// while every one's partition table reads, whatever its INFO page would answer.
TEST_F(ApiTest, OverHidADriveWhoseTableFailsIsNotReady)
{
    for (const bool tableRefused : {false, true}) {
        StartOn(TwoDrives());
        ASSERT_TRUE(emu_->SetVendorAccess(false));
        ASSERT_EQ(DOV_InitAPI(nullptr), 0u);
        int flag = 0;
        ASSERT_EQ(DOV_isHID(&flag), 0u);
        EXPECT_EQ(flag, 1);
        DWORD count = 2;
        std::vector<_TUDVTokenInfo> entries = Entries(2);
        ASSERT_EQ(List(entries, &count), 0u) << tableRefused;
        EXPECT_EQ(count, 2u) << tableRefused;
        if (tableRefused) {
            ASSERT_TRUE(emu_->Arm({"VDX5104A00000031", "cmd:ff21", "busy", 0})) << emu_->LastError();
        }
        flag = 9;
        EXPECT_EQ(DOV_isReady_HIDmode(&flag), 0u) << tableRefused;
        EXPECT_EQ(flag, tableRefused ? 0 : 1);
        DOV_CloseAPI();
    }
}

TEST_F(ApiTest, DeviceInfoReportsIdentitySizesAndStates)
{
    ASSERT_NO_FATAL_FAILURE(StartListed());
    _TUDVDeviceInfo info{};
    ASSERT_EQ(Info('G', &info), 0u);  // any of the device's letters
    // The record is packed: fields are compared as values (unary +), never bound to references.
    EXPECT_STREQ(info.a_byVID, "5C2E");
    EXPECT_STREQ(info.a_byPID, "5104");
    EXPECT_STREQ(info.a_bySerialNumber, "VDX5104A00000031");
    EXPECT_EQ(+info.iMode, 31u);
    EXPECT_EQ(+info.wFirmwareType, 0xFF03);
    EXPECT_EQ(+info.dwSecureAreaSize, 8192u);
    EXPECT_EQ(+info.dwPublicAreaSize, 4096u);
    const auto iso = std::filesystem::file_size(servicestest::TestData() / "cd" / "vardex-5104.iso");
    EXPECT_EQ(+info.dwCDROMSize, iso / 512);
    EXPECT_EQ(+info.iIsCDROMLocked, 1u);
    EXPECT_EQ(+info.iIsSecurePasswordSet, 0u);  // a drive starts without passwords
    EXPECT_EQ(+info.iIsSecureLogin, 0u);
    EXPECT_EQ(+info.dwProtectHiddenPageCount, 64u);
    EXPECT_NE(+info.dwHiddenAreaWord, 0u);
    EXPECT_EQ(+info.iIsHiddenPasswordSet, 0u);

    // Tokens that name no listed device.
    for (const char token : {'Q', static_cast<char>(15 * 8), static_cast<char>(-8)}) {
        EXPECT_EQ(Info(token, &info), 34u) << static_cast<int>(token);
    }
}

TEST_F(ApiTest, RawHiddenAreaRoundTripsWithinItsBounds)
{
    ASSERT_NO_FATAL_FAILURE(StartListed());
    // 300 sectors cross two 128-sector runs.
    std::vector<BYTE> written(300 * 512), read(300 * 512);
    for (std::size_t i = 0; i < written.size(); ++i) written[i] = static_cast<BYTE>(i * 7 + i / 512);
    ASSERT_EQ(DOV_WriteHiddenArea('E', 1000, 300, written.data()), 0u);
    ASSERT_EQ(DOV_ReadHiddenArea('E', 1000, 300, read.data()), 0u);
    EXPECT_EQ(read, written);

    struct Case {
        DWORD first, count, expected;
    };
    // The drive's raw area holds 2048 sectors.
    const Case cases[] = {{2047, 1, 0}, {2048, 1, 25}, {0, 2049, 26}, {2000, 100, 27}, {1, 0xFFFFFFFF, 26}};
    for (const Case& c : cases) {
        EXPECT_EQ(DOV_ReadHiddenArea('E', c.first, c.count, read.data()), c.expected) << c.first << "+" << c.count;
    }
    EXPECT_EQ(DOV_ReadHiddenArea('E', 0, 1, nullptr), 20u);
}

TEST_F(ApiTest, ProtectedPagesCheckPasswordAndBoundsBeforeTheDevice)
{
    ASSERT_NO_FATAL_FAILURE(StartListed());
    std::vector<BYTE> data(3 * 512);
    const BYTE password[8] = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'};
    struct Case {
        DWORD first, count, passwordLength, expected;
    };
    // 64 device pages, page 0 reserved: caller pages 0 to 62.
    const Case cases[] = {
        {62, 1, 7, 53},  // in range; the page has no write password yet
        {63, 1, 7, 25}, {0, 64, 7, 26}, {61, 3, 7, 27}, {0, 1, 0, 20}, {0, 1, 8, 20},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DOV_WriteProtectHidden('E', c.first, c.count, data.data(), password, c.passwordLength), c.expected)
            << c.first << "+" << c.count << " password " << c.passwordLength;
    }
    // The read form maps the drive's statuses the other way round: 8 no read password, 4 not
    // authenticated (the locked drive).
    EXPECT_EQ(DOV_ReadProtectHidden('E', 0, 1, data.data(), password, 7), 53u);
    EXPECT_EQ(DOV_ReadProtectHidden('I', 0, 1, data.data(), password, 7), 85u);
    EXPECT_EQ(DOV_WriteProtectHidden('I', 0, 1, data.data(), password, 7), 85u);
}

TEST_F(ApiTest, ContinuousAccessLetsALockedDriveProtectItsPages)
{
    ASSERT_NO_FATAL_FAILURE(StartListed());
    const BYTE password[7] = {'p', 'a', 'g', 'e', 'k', 'e', 'y'};
    const BYTE wrong[7] = {'p', 'a', 'g', 'e', 'k', 'e', 'z'};
    std::vector<BYTE> page(512, 0x5A), back(512);

    EXPECT_EQ(DOV_OpenContinuousAccess('I', 1), 20u);
    EXPECT_EQ(DOV_SetPWS_ProtectHidden('I', 5, 1, password, 7, 0), 20u);
    ASSERT_EQ(DOV_OpenContinuousAccess('I', 2), 0u);
    ASSERT_EQ(DOV_SetPWS_ProtectHidden('I', 5, 1, password, 7, 3), 0u);
    EXPECT_EQ(DOV_SetPWS_ProtectHidden('I', 5, 1, password, 7, 3), 49u) << "already protected";
    ASSERT_EQ(DOV_WriteProtectHidden('I', 5, 1, page.data(), password, 7), 0u);
    ASSERT_EQ(DOV_ReadProtectHidden('I', 5, 1, back.data(), password, 7), 0u);
    EXPECT_EQ(back, page);
    EXPECT_EQ(DOV_ReadProtectHidden('I', 5, 1, back.data(), wrong, 7), 56u);
    BYTE current = 0, maximum = 0, status = 0, second = 0;
    ASSERT_EQ(DOV_Get_Current_Number_of_Attempts_ProtectHidden('I', 5, &current, &maximum, &status, &second), 0u);
    EXPECT_EQ(current, 1);
    EXPECT_EQ(maximum, 10);
    EXPECT_EQ(DOV_Get_Current_Number_of_Attempts_ProtectHidden('I', 63, &current, &maximum, &status, &second), 25u);
    EXPECT_EQ(DOV_DisablePWS_ProtectHidden('I', 5, 1, wrong, 7, 1), 56u);
    ASSERT_EQ(DOV_DisablePWS_ProtectHidden('I', 5, 1, password, 7, 3), 0u);
    ASSERT_EQ(DOV_SetPWS_ProtectHidden('I', 6, 1, password, 7, 1), 0u);
    EXPECT_EQ(DOV_ClearPWS_ProtectHidden('I', 6, 1), 0u);
    EXPECT_EQ(DOV_ClearPWS_ProtectHidden('I', 6, 1), 53u) << "nothing left to clear";
    ASSERT_EQ(DOV_CloseContinuousAccess('I', 2), 0u);
    EXPECT_EQ(DOV_WriteProtectHidden('I', 5, 1, page.data(), password, 7), 85u) << "locked again";
}

// HID reads in a command log before the answer of the first proof (FF 8F 00 02).
unsigned ReadsBeforeProofAnswer(const std::vector<std::string>& log)
{
    unsigned reads = 0;
    bool proved = false;
    for (const std::string& line : log) {
        if (line.find(" ff8f0002") != std::string::npos) proved = true;
        if (line.find("hid.read") == std::string::npos) continue;
        if (proved) return reads;
        ++reads;
    }
    return reads;
}

// A function that authenticates a locked drive (domain 0 in lock state 1) ends the
// authenticated state before returning, also when it fails. Over HID the proof's answer is
// lost (the drive took the proof): the call fails with 70, and the next protected command
// (FF 69) still needs a fresh proof of its own.
TEST_F(ApiTest, AProofWhoseAnswerIsLostLeavesTheDriveLocked)
{
    const BYTE password[7] = {'p', 'a', 'g', 'e', 'k', 'e', 'y'};
    const Key k = DriveKey();
    BYTE session[16] = {};
    struct Row {
        const char* name;
        std::function<DWORD(const _TUDVTokenInfo&)> call;
        std::function<void(const _TUDVTokenInfo&)> after;  // undoes a call that went through
    };
    const auto nothing = [](const _TUDVTokenInfo&) {};
    const Row rows[] = {
        {"clear", [](const _TUDVTokenInfo& e) { return DOV_ClearPWS_ProtectHidden(e.cSecureAreaDriveIdentifier, 0, 1); },
         nothing},
        {"protect",
         [&](const _TUDVTokenInfo& e) {
             return DOV_SetPWS_ProtectHidden(e.cSecureAreaDriveIdentifier, 0, 1, password, 7, 3);
         },
         nothing},
        {"limits",
         [](const _TUDVTokenInfo& e) {
             DWORD value = 0;
             return DOV_GetPartitionLimits(e.cSecureAreaDriveIdentifier, 1, &value);
         },
         nothing},
        // The write session's proof: an open session ends with its close.
        {"open the locked CD-ROM",
         [&](const _TUDVTokenInfo& e) {
             return DOV_OpenLockedCDROM(e.cCDROMDriveIdentifier, 512, k.n.data(), k.e.data(), k.d.data(), session, 16);
         },
         [](const _TUDVTokenInfo& e) { DOV_CloseLockedCDROM(e.cCDROMDriveIdentifier, 1); }},
    };
    for (const Row& row : rows) {
        StartOn(TwoDrives());
        ASSERT_TRUE(emu_->SetVendorAccess(false));
        ASSERT_EQ(DOV_InitAPI(nullptr), 0u);
        DWORD count = 2;
        std::vector<_TUDVTokenInfo> entries = Entries(2);
        ASSERT_EQ(List(entries, &count), 0u);
        const _TUDVTokenInfo& drive = entries[0];  // layout 28, lock state 1
        const char locked = drive.cSecureAreaDriveIdentifier;
        emu_->CommandLog(true);
        row.call(drive);
        const unsigned reads = ReadsBeforeProofAnswer(emu_->CommandLog(true));
        row.after(drive);
        ASSERT_TRUE(emu_->Arm(emutest::Fault("VDX5104A00000028", "hid:read", "drop").After(reads)))
            << emu_->LastError();
        EXPECT_EQ(row.call(drive), 70u) << row.name;
        emu_->CommandLog(true);
        DOV_ClearPWS_ProtectHidden(locked, 0, 1);
        const std::vector<std::string> next = emu_->CommandLog(true);
        ASSERT_NO_FATAL_FAILURE(
            ExpectProofBefore(next, " ff69", true, std::string(row.name) + ": the drive was left unlocked"));
        DOV_CloseAPI();
    }
}

// The relock (FF 8F 00 03) that ends an authenticated state is lost on its way once (a
// time-out, nothing done): it is sent again while the drive still shows it unlocked, so
// the next protected command (FF 69) proves the key afresh.
TEST_F(ApiTest, ALostRelockIsSentAgain)
{
    struct Row {
        const char* name;
        std::function<void()> call;
    };
    const Row rows[] = {
        {"a protected command", [] { DOV_ClearPWS_ProtectHidden('J', 0, 1); }},
        {"continuous access closed", [] {
             DOV_OpenContinuousAccess('J', 2);
             DOV_CloseContinuousAccess('J', 2);
         }},
    };
    for (const Row& row : rows) {
        ASSERT_NO_FATAL_FAILURE(StartListed());  // drive IJ: lock state 1
        ASSERT_TRUE(emu_->Arm(emutest::Fault("VDX5104A00000028", "cmd:ff8f0003", "timeout"))) << emu_->LastError();
        row.call();
        emu_->CommandLog(true);
        DOV_ClearPWS_ProtectHidden('J', 0, 1);
        const std::vector<std::string> next = emu_->CommandLog(true);
        ASSERT_NO_FATAL_FAILURE(
            ExpectProofBefore(next, " ff69", true, std::string(row.name) + ": the drive was left unlocked"));
        DOV_CloseAPI();
    }
}

// Every answer is lost from the lock-state read before the relock on (the drive still
// there, carrying the commands out): the state cannot be read, yet the relock goes out, so
// the next protected command (FF 69) proves the key afresh. Closing continuous access, or a
// CD-ROM session asked to end the authenticated state, whose binding reads are lost likewise
// still relocks.
TEST_F(ApiTest, ARelockWhoseAnswersAreLostStillLocksTheDrive)
{
    const Key k = DriveKey();
    BYTE session[16] = {};
    struct Row {
        const char* name;
        std::function<void()> before;  // fault-free
        std::function<unsigned()> lostFrom;  // the commands that pass before every answer is lost
        std::function<void()> call;
    };
    const auto clear = [] { DOV_ClearPWS_ProtectHidden('J', 0, 1); };
    const Row rows[] = {
        {"a protected command's relock", [] {},
         [&] {
             emu_->CommandLog(true);
             clear();
             const std::vector<std::string> log = emu_->CommandLog(true);
             const std::size_t relock = Last(log, " ff8f0003");
             EXPECT_NE(relock, log.size());
             return static_cast<unsigned>(relock - 1);  // the "RD" read before it
         },
         clear},
        {"continuous access closed", [] { DOV_OpenContinuousAccess('J', 2); }, [] { return 0u; },
         [] { EXPECT_EQ(DOV_CloseContinuousAccess('J', 2), 21u); }},
        {"a CD-ROM session closed",
         [&] { ASSERT_EQ(DOV_OpenLockedCDROM('I', 512, k.n.data(), k.e.data(), k.d.data(), session, 16), 0u); },
         [] { return 0u; }, [] { EXPECT_EQ(DOV_CloseLockedCDROM('I', 1), 21u); }},
    };
    for (const Row& row : rows) {
        ASSERT_NO_FATAL_FAILURE(StartListed());  // drive IJ: lock state 1
        const unsigned passing = row.lostFrom();
        row.before();
        ASSERT_TRUE(emu_->Arm(emutest::Fault("VDX5104A00000028", "cmd", "lose-answer", 0).After(passing)))
            << emu_->LastError();
        row.call();
        ASSERT_TRUE(emu_->ClearFaults("VDX5104A00000028"));
        emu_->CommandLog(true);
        clear();
        const std::vector<std::string> next = emu_->CommandLog(true);
        ASSERT_NO_FATAL_FAILURE(
            ExpectProofBefore(next, " ff69", true, std::string(row.name) + ": the drive was left unlocked"));
        DOV_CloseAPI();
    }
}

// Wrong passwords count against a page: once its attempts are used up even the right
// password is refused (57) until the page is cleared.
TEST_F(ApiTest, APageWhoseAttemptsAreUsedUpTakesNoPasswordUntilCleared)
{
    json drive =
        Drive5104("VDX5104A00000031", {{"cdrom", "E"}, {"disk", "F", 8192}, {"disk", "G", 4096}}, 31, 0);
    drive["model"]["maxAttempts"] = 3;
    Start(servicestest::Bank({drive}));
    DWORD count = 1;
    std::vector<_TUDVTokenInfo> entries = Entries(1);
    ASSERT_EQ(List(entries, &count), 0u);
    const BYTE password[7] = {'p', 'a', 'g', 'e', 'k', 'e', 'y'};
    const BYTE wrong[7] = {'p', 'a', 'g', 'e', 'k', 'e', 'z'};
    std::vector<BYTE> page(512, 0x3C), back(512);
    ASSERT_EQ(DOV_SetPWS_ProtectHidden('F', 2, 1, password, 7, 3), 0u);
    ASSERT_EQ(DOV_WriteProtectHidden('F', 2, 1, page.data(), password, 7), 0u);
    for (int attempt = 1; attempt <= 3; ++attempt) {
        EXPECT_EQ(DOV_ReadProtectHidden('F', 2, 1, back.data(), wrong, 7), 56u) << attempt;
    }
    BYTE current = 0, maximum = 0, status = 0, second = 0;
    ASSERT_EQ(DOV_Get_Current_Number_of_Attempts_ProtectHidden('F', 2, &current, &maximum, &status, &second), 0u);
    EXPECT_EQ(current, 3);
    EXPECT_EQ(maximum, 3);
    EXPECT_EQ(DOV_ReadProtectHidden('F', 2, 1, back.data(), password, 7), 57u);
    EXPECT_EQ(DOV_WriteProtectHidden('F', 2, 1, page.data(), password, 7), 57u);
    ASSERT_EQ(DOV_ClearPWS_ProtectHidden('F', 2, 1), 0u);
    EXPECT_EQ(DOV_ReadProtectHidden('F', 2, 1, back.data(), password, 7), 53u) << "no password after the clear";
}

}  // namespace

