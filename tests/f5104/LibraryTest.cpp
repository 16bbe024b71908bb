// The DWOv5104 library through dlopen on the default bank's 0x5104 drive (CD-ROM I,
// secure J): its slots, the real settings library over its hidden pages, and CD-ROM burns.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include "frame/IDeviceWrapper.h"
#include "hiddenapi/OrvHiddenApi.h"
#include "platform/Library.h"
#include "platform/Settings.h"
#include "tests/disk/Outcome.h"
#include "tests/f5104/CommandLogLines.h"
#include "tests/f5104/LibraryFixture.h"
#include "tests/support/volume/LunVolume.h"
#include "tests/f5104/Shell.h"
#include "tests/support/SettingsFile.h"
#include "tests/support/TempFolder.h"
#include "tests/support/emulator/EmulatorProcess.h"

namespace {

using disktest::Outcome;
using disktest::Take;
using f5104test::Bank5104;
using f5104test::kSerial;
using f5104test::Library5104;
using f5104test::Sha256Hex;
using f5104test::Shell;
using nlohmann::json;

TEST_F(Library5104, ItsSlotsAnswerForTheDrive)
{
    IDeviceWrapper& w = Selected();
    EXPECT_EQ(w.GetControllerType(), 6);
    EXPECT_EQ(w.GetVendorId(), 0x5C2E);
    EXPECT_EQ(w.GetProductId(), 0x5104);
    EXPECT_STREQ(w.GetSerial(), kSerial);
    EXPECT_STREQ(w.GetVendorName(), "Orvanta");
    EXPECT_STREQ(w.GetProductName(), "Vardex 5104");
    EXPECT_EQ(w.GetActiveDriveLetter(), 'J');
    EXPECT_EQ(w.GetMinPasswordLength(), 1);
    EXPECT_EQ(w.GetMaxPasswordLength(), 16);

    IDeviceList* list = nullptr;
    ASSERT_EQ(Take(w.GetDeviceList(&list)).code, 0);
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->GetCount(), 1u);
    IUsbDev* dev = list->GetItem(0);
    ASSERT_EQ(dev->GetLetterCount(), 2u);
    EXPECT_EQ(std::string({dev->GetLetter(0), dev->GetLetter(1)}), "IJ");
    list->Release();

    struct Row {
        bool security;
        unsigned length;
        Outcome outcome;
        std::string text;
        unsigned lengthOut;
    };
    const Row rows[] = {
        {false, 3, {0, ""}, "I:", 2},
        {true, 3, {0, ""}, "J:", 2},
        {false, 2, {2, "VE5104:: Operation failed."}, "", 3},
    };
    for (const Row& r : rows) {
        char buffer[8] = {};
        unsigned length = r.length;
        const Outcome got =
            Take(r.security ? w.GetSecurityMountPoint(buffer, &length) : w.GetPublicMountPoint(buffer, &length));
        EXPECT_EQ(got, r.outcome) << r.security << " " << r.length;
        EXPECT_EQ(std::string(buffer), r.text);
        EXPECT_EQ(length, r.lengthOut);
    }
    EXPECT_EQ(Take(w.SetWriteProtect(1)), (Outcome{26, "VE5104: Function not implemented."}));
    const std::vector<std::string> log = emulator_->CommandLog();
    EXPECT_FALSE(log.empty()) << "the drive saw the listing";
    bool traced = false;
    for (const std::string& line : f5104test::LibraryLines()) traced |= line.find("ret=0 DOV_InitAPI params:") != std::string::npos;
    EXPECT_TRUE(traced);
}

// A listing that fails (the drive was gone) is retried and the HID channel's force posted
// after it reaches nothing: with pass-through rights the listing after the replug and the
// page write (FF 62) still go through SCSI pass-through, none over the HID reports.
TEST_F(Library5104, AFailedListingLeavesLaterCallsOnPassThrough)
{
    IDeviceWrapper& w = Selected();
    ASSERT_TRUE(emulator_->Unplug(kSerial)) << emulator_->LastError();
    IDeviceList* list = nullptr;
    EXPECT_EQ(Take(w.GetDeviceList(&list)).code, 7);
    if (list != nullptr) list->Release();
    ASSERT_TRUE(emulator_->Plug(kSerial)) << emulator_->LastError();
    emulator_->CommandLog(true);
    ASSERT_EQ(Take(w.GetDeviceList(&list)).code, 0);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->GetCount(), 1u);
    list->Release();
    const std::vector<unsigned char> page(512, 0x5A);
    EXPECT_EQ(Take(w.WriteHidden(page.data(), 1, 0)), (Outcome{0, ""}));
    const std::vector<std::string> log = emulator_->CommandLog();
    EXPECT_NE(f5104test::First(log, " scsi "), log.size());
    EXPECT_NE(f5104test::First(log, " ff62"), log.size());
    EXPECT_EQ(f5104test::First(log, " hid."), log.size()) << log[std::min(f5104test::First(log, " hid."), log.size() - 1)];
}

// A drive whose secure partition is a fixed disk: the pass-through listing keeps removable
// and CD-ROM letters only, so the device is listed by its CD-ROM letter, and a password for
// its secure partition is refused (34) before any password command.
class FixedSecureLibrary5104 : public Library5104 {
protected:
    json Bank() const override
    {
        json bank = Bank5104();
        bank["drives"][0]["luns"][1]["removable"] = false;
        return bank;
    }
};

TEST_F(FixedSecureLibrary5104, TheDriveIsListedByItsCdromLetterAndRefusesAPassword)
{
    wrapper_ = create_();
    ASSERT_NE(wrapper_, nullptr);
    ASSERT_EQ(Take(wrapper_->Initialize(nullptr)).code, 0);
    IDeviceList* list = nullptr;
    ASSERT_EQ(Take(wrapper_->GetDeviceList(&list)).code, 0);
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->GetCount(), 1u);
    std::string letters;
    for (unsigned k = 0; k < list->GetItem(0)->GetLetterCount(); ++k) letters += list->GetItem(0)->GetLetter(k);
    list->Release();
    EXPECT_EQ(letters, "I");
    ASSERT_EQ(Take(wrapper_->SetActiveDevice('I')).code, 0);
    EXPECT_STREQ(wrapper_->GetSerial(), kSerial);
    emulator_->CommandLog(true);
    EXPECT_EQ(Take(wrapper_->SetPassword("secret", 6)),
              (Outcome{1, "VE5104: Device reported an error.\nDeviceSDK:SetPassword: ErrCode=34"}));
    const std::vector<std::string> log = emulator_->CommandLog();
    EXPECT_EQ(f5104test::First(log, " ffa2"), log.size());
}

// A secure partition small enough for a quick format.
class SmallSecureLibrary5104 : public Library5104 {
protected:
    json Bank() const override
    {
        json bank = Bank5104();
        bank["drives"][0]["luns"][1]["sectors"] = 20480;
        return bank;
    }
};

// The lock-state proof before the password command (FF 8F 00 02) refused on every try: the
// call fails with the proof's code, no password command goes out, the drive keeps its
// password, and the status does not say that a new password may be in force.
TEST_F(SmallSecureLibrary5104, AProofRefusedBeforeThePasswordCommandSaysNoPasswordMayHaveTaken)
{
    IDeviceWrapper& w = Selected();
    struct Row {
        const char* name;
        std::function<IDWStatusPtr()> call;
        const char* command;  // the password command
        unsigned proofStatus;
        Outcome out;
    };
    const std::string change = "VE5104: Failed to change user password.\nDeviceSDK:ChangePassword: ErrCode=";
    const std::string set = "VE5104: Device reported an error.\nDeviceSDK:SetPassword: ErrCode=";
    const auto changeCall = [&] { return w.ChangePassword("first", 5, "second", 6); };
    const auto setCall = [&] { return w.SetPassword("first", 5); };
    const Row rows[] = {
        {"set", setCall, " ffa2", 1, {1, set + "72"}},
        {"set", setCall, " ffa2", 2, {1, set + "73"}},
        {"set", setCall, " ffa2", 3, {1, set + "70"}},
        {"change", changeCall, " ffa6", 1, {9, change + "72"}},
        {"change", changeCall, " ffa6", 2, {9, change + "73"}},
        {"change", changeCall, " ffa6", 3, {9, change + "70"}},
    };
    bool passwordSet = false;
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.name) + ", proof status " + std::to_string(row.proofStatus));
        if (!passwordSet && row.command == std::string(" ffa6")) {
            ASSERT_EQ(Take(w.SetPassword("first", 5)), (Outcome{0, ""}));
            passwordSet = true;
        }
        const json before = emulator_->State(kSerial);
        ASSERT_TRUE(emulator_->Arm(emutest::Fault(kSerial, "cmd:ff8f0002", "status " + std::to_string(row.proofStatus), 0)))
            << emulator_->LastError();
        emulator_->CommandLog(true);
        EXPECT_EQ(Take(row.call()), row.out);
        const std::vector<std::string> log = emulator_->CommandLog(true);
        ASSERT_TRUE(emulator_->ClearFaults(kSerial));
        EXPECT_EQ(f5104test::First(log, row.command), log.size()) << "the password command went out";
        EXPECT_EQ(emulator_->State(kSerial)["passwords"], before["passwords"]);
    }
}

// A wrapper whose start failed (here: the settings lack the hidden-area password) has no
// device to select: SetActiveDevice answers the failure instead of ok with no device.
TEST_F(Library5104, AfterAFailedStartNoDeviceIsSelected)
{
    std::ifstream in(std::getenv("TOLVANE_CONF"));
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::size_t line = text.find("hidden_area_password = ", text.find("[f5104]"));
    ASSERT_NE(line, std::string::npos);
    text.erase(line, text.find('\n', line) + 1 - line);
    testsupport::TempFolder folder;
    const auto conf = testsupport::WriteSettingsFile(folder.Path() / "tolvane.conf", text);
    ASSERT_EQ(::setenv("TOLVANE_CONF", conf.c_str(), 1), 0);

    wrapper_ = create_();
    ASSERT_NE(wrapper_, nullptr);
    const Outcome started = Take(wrapper_->Initialize(nullptr));
    EXPECT_EQ(started.code, 3);
    EXPECT_NE(started.message.find("hidden_area_password is not set"), std::string::npos) << started;
    EXPECT_EQ(Take(wrapper_->SetActiveDevice('J')), (Outcome{3, "VE5104: Failed to initialize DeviceSDK."}));
    EXPECT_EQ(wrapper_->GetActiveDriveLetter(), '_');
    EXPECT_STREQ(wrapper_->GetSerial(), "");
}

// A drive plugged in again comes back locked, its continuous access gone: the page
// transfers that follow open it again instead of failing on the wrapper's record of an
// access still open.
TEST_F(Library5104, PageTransfersGoOnAfterTheDriveIsPluggedInAgain)
{
    IDeviceWrapper& w = Selected();
    const std::vector<unsigned char> page(512, 0x5A);
    std::vector<unsigned char> back(512);
    ASSERT_EQ(Take(w.WriteHidden(page.data(), 1, 0)).code, 0);
    struct Row {
        const char* name;
        std::function<IDWStatusPtr()> transfer;
    };
    const Row rows[] = {
        {"read", [&] { return w.ReadHidden(back.data(), 1, 0); }},
        {"write", [&] { return w.WriteHidden(page.data(), 1, 1); }},
    };
    for (const Row& row : rows) {
        ASSERT_TRUE(emulator_->Unplug(kSerial)) << emulator_->LastError();
        ASSERT_TRUE(emulator_->Plug(kSerial)) << emulator_->LastError();
        EXPECT_EQ(Take(row.transfer()), (Outcome{0, ""})) << row.name;
    }
    EXPECT_EQ(back, page);
}

class SettingsRoundTrip5104 : public Library5104 {
protected:
    // The settings library writes a property into pages that the wrapper protects on the fly
    // under the hidden-area password; a fresh wrapper reads it back.
    void RoundTrip();
};

void SettingsRoundTrip5104::RoundTrip()
{
    std::string error;
    auto hidden = platform::Library::Open(TEST_LIBRARY_DIR, "libOrvHiddenApi.so", &error);
    ASSERT_TRUE(hidden) << error;
    auto initialize = reinterpret_cast<HiddenApiInitializeFn>(hidden->Symbol("Initialize"));
    auto setString = reinterpret_cast<HiddenApiSetStringFn>(hidden->Symbol("SetStringProperty"));
    auto getString = reinterpret_cast<HiddenApiGetStringFn>(hidden->Symbol("GetStringProperty"));
    auto release = reinterpret_cast<HiddenApiReleaseFn>(hidden->Symbol("ReleaseHidenApi"));

    ASSERT_EQ(initialize(&Selected()), 0);
    EXPECT_EQ(setString(PROP_OVMS_TAG, L"VNA"), 0);
    release();
    destroy_(wrapper_);
    wrapper_ = nullptr;

    testsupport::TempFolder folder;
    const auto dump = folder.Path() / "pages.json";
    ASSERT_TRUE(emulator_->Dump(kSerial, "pages", dump)) << emulator_->LastError();
    const json pages = json::parse(std::ifstream(dump));
    const std::string digest = Sha256Hex(*settings_.Get("f5104", "hidden_area_password"));
    for (int page = 1; page <= 16; ++page) {
        const json& p = pages.at("pages").at(std::to_string(page));
        EXPECT_EQ(p.at("write"), digest) << page;
        EXPECT_EQ(p.at("read"), digest) << page;
    }

    ASSERT_EQ(initialize(&Selected()), 0);
    wchar_t text[32] = {};
    int size = sizeof text;
    ASSERT_EQ(getString(PROP_OVMS_TAG, &size, text), 0);
    EXPECT_EQ(std::wstring(text), L"VNA");
    release();
    for (const std::string& line : f5104test::LibraryLines()) {
        EXPECT_EQ(line.find(*settings_.Get("f5104", "hidden_area_password")), std::string::npos) << line;
    }
}

TEST_F(SettingsRoundTrip5104, TheSettingsLibraryKeepsItsPropertiesInProtectedPages)
{
    RoundTrip();
}

// Without vendor commands on the SCSI path the whole round trip runs over the drive's HID
// reports.
TEST_F(SettingsRoundTrip5104, WithoutVendorCommandsItRunsOverHidReports)
{
    ASSERT_TRUE(emulator_->SetVendorAccess(false)) << emulator_->LastError();
    emulator_->CommandLog(true);
    RoundTrip();
    const std::vector<std::string> log = emulator_->CommandLog();
    std::size_t hid = 0;
    for (const std::string& line : log) {
        const bool scsi = line.find(" scsi ") != std::string::npos;
        EXPECT_FALSE(scsi && line.find(" ff") != std::string::npos) << "a vendor command over SCSI: " << line;
        hid += scsi ? 0 : 1;
    }
    EXPECT_GT(hid, 0u);
}

// ---- the CD-ROM image ----

struct Progress {
    std::vector<unsigned> done;
    unsigned total = 0;
    std::size_t cancelAt = 0;  // 0: never
};

bool Record(unsigned done, unsigned total, void* context)
{
    auto* p = static_cast<Progress*>(context);
    p->done.push_back(done);
    p->total = total;
    return p->cancelAt == 0 || p->done.size() < p->cancelAt;
}

std::vector<unsigned char> ReadFile(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Above the failed step's lines once a block write may have reached the drive.
constexpr const char* kPartlyWritten = "VE5104: BurnCdImage: the CD-ROM image may be left partly written";

class Burn5104 : public Library5104 {
protected:
    bool CdromLocked() { return !emulator_->State(kSerial)["areas"]["cdrom"].value("open", true); }
    std::vector<unsigned char> CdromContents()
    {
        const auto file = folder_.Path() / "lun0.img";
        EXPECT_TRUE(emulator_->Dump(kSerial, "lun0", file)) << emulator_->LastError();
        return ReadFile(file);
    }
    // Whether the session's close (its FF 8A result read) came after the last block write
    // (FF 42 over pass-through, FF 05 01 sector writes over HID).
    bool ClosedAfterLastWrite()
    {
        const std::vector<std::string> log = emulator_->CommandLog(true);
        std::size_t lastWrite = 0, lastClose = 0;
        for (std::size_t i = 0; i < log.size(); ++i) {
            if (log[i].find(" ff42") != std::string::npos || log[i].find(" ff0501") != std::string::npos) {
                lastWrite = i + 1;
            }
            if (log[i].find(" ff8a") != std::string::npos) lastClose = i + 1;
        }
        return lastWrite != 0 && lastClose > lastWrite;
    }
    testsupport::TempFolder folder_;
};

// Images of every size class up to the whole partition land byte for byte, one progress
// report per run of 32 blocks.
TEST_F(Burn5104, ImagesOfEverySizeLandOnTheCdrom)
{
    IDeviceWrapper& w = Selected();
    const std::size_t partition = CdromContents().size();
    ASSERT_EQ(partition % 2048, 0u);
    ASSERT_NE(partition % 65536, 0u) << "the last run is shorter than 32 blocks";
    for (const std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{65536}, std::size_t{65537}, partition}) {
        std::vector<unsigned char> image(size);
        for (std::size_t i = 0; i < size; ++i) image[i] = static_cast<unsigned char>(i * 13 + size + i / 4096);
        Progress progress;
        const Outcome burnt = Take(w.BurnCdImage(image.data(), static_cast<unsigned>(size), nullptr, 0, &Record, &progress));
        EXPECT_EQ(burnt.code, 0) << size << " " << burnt;
        std::vector<unsigned> expected;
        for (std::size_t done = 65536; done < size + 65536; done += 65536) {
            expected.push_back(static_cast<unsigned>(std::min(done, size)));
        }
        EXPECT_EQ(progress.done, expected) << size;
        const std::vector<unsigned char> cd = CdromContents();
        ASSERT_EQ(cd.size(), partition);
        EXPECT_TRUE(std::equal(image.begin(), image.end(), cd.begin())) << size;
    }
}

TEST_F(Burn5104, AnIsoImageIsReadableFromTheCdrom)
{
    IDeviceWrapper& w = Selected();
    const std::size_t partition = CdromContents().size();
    const auto root = folder_.Path() / "root";
    std::filesystem::create_directories(root);
    std::ofstream(root / "README.TXT") << "the 5104 drive's own image\n";
    std::ofstream(root / "SETUP.BIN") << std::string(4000, 'x');
    const auto iso = folder_.Path() / "image.iso";
    Shell("genisoimage -quiet -o " + iso.string() + " " + root.string());
    std::vector<unsigned char> image = ReadFile(iso);
    ASSERT_FALSE(image.empty());
    ASSERT_LE(image.size(), partition);
    EXPECT_EQ(Take(w.BurnCdImage(image.data(), static_cast<unsigned>(image.size()), nullptr, 0, nullptr, nullptr)).code,
              0);
    const auto dumped = folder_.Path() / "lun0.img";
    ASSERT_TRUE(emulator_->Dump(kSerial, "lun0", dumped));
    const std::string listing = Shell("isoinfo -l -i " + dumped.string());
    EXPECT_NE(listing.find("README.TXT"), std::string::npos) << listing;
    EXPECT_NE(listing.find("SETUP.BIN"), std::string::npos) << listing;
}

TEST_F(Burn5104, ACancelEndsTheSession)
{
    IDeviceWrapper& w = Selected();
    const std::vector<unsigned char> before = CdromContents();
    const std::vector<unsigned char> image(5 * 65536, 0xA5);

    emulator_->CommandLog(true);
    Progress cancelled{{}, 0, 2};
    EXPECT_EQ(Take(w.BurnCdImage(image.data(), static_cast<unsigned>(image.size()), nullptr, 0, &Record, &cancelled)),
              (Outcome{27, std::string(kPartlyWritten) + "\nVE5104: Operation canceled."}));
    EXPECT_EQ(cancelled.done.size(), 2u);
    EXPECT_TRUE(ClosedAfterLastWrite());
    EXPECT_TRUE(CdromLocked());
    const std::vector<unsigned char> after = CdromContents();
    ASSERT_EQ(after.size(), before.size());
    EXPECT_TRUE(std::equal(image.begin(), image.begin() + 2 * 65536, after.begin())) << "two runs written";
    EXPECT_TRUE(std::equal(before.begin() + 2 * 65536, before.end(), after.begin() + 2 * 65536))
        << "nothing after the cancel";
}

// The write session's proof unlocks domain 0 of the locked drive: a burn, done or
// cancelled, locks it again at its close, so the next protected command (the page write's
// continuous access) proves the key afresh (FF 8F 00 02 before the page write FF 62); the
// close locks the CD-ROM partition again too.
TEST_F(Burn5104, ABurnLeavesTheDriveLocked)
{
    ASSERT_TRUE(CdromLocked());
    IDeviceWrapper& w = Selected();
    const std::vector<unsigned char> image(3 * 65536, 0x5C);
    const std::vector<unsigned char> page(512, 0x5A);
    struct Row {
        unsigned cancelAfter;  // 0: never
        int code;
    };
    for (const Row& row : {Row{0, 0}, Row{1, 27}}) {
        Progress progress{{}, 0, row.cancelAfter};
        EXPECT_EQ(Take(w.BurnCdImage(image.data(), static_cast<unsigned>(image.size()), nullptr, 0, &Record,
                                     &progress)).code,
                  row.code);
        EXPECT_TRUE(CdromLocked()) << row.code;
        emulator_->CommandLog(true);
        ASSERT_EQ(Take(w.WriteHidden(page.data(), 1, 0)).code, 0) << row.code;
        const std::vector<std::string> next = emulator_->CommandLog(true);
        ASSERT_NO_FATAL_FAILURE(f5104test::ExpectProofBefore(
            next, " ff62", true, std::to_string(row.code) + ": the burn left domain 0 unlocked"));
    }
}

// The write session's proof fails on every try (status 3 of its FF 8F 00 02: code 70, not
// final): each of the three key exchanges in mode 2 (FF 8B 00 00 02) that the tries open
// ends with its FF 89 before the next one, the burn writes nothing, and the partition the
// unlock opened is closed again before the failure is reported.
TEST_F(Burn5104, EachExchangeOfAFailedOpenIsEnded)
{
    IDeviceWrapper& w = Selected();
    const std::vector<unsigned char> before = CdromContents();
    const std::vector<unsigned char> image(3 * 65536, 0x6D);
    // The unlock's own proof goes through; the open's three fail.
    ASSERT_TRUE(emulator_->Arm(emutest::Fault(kSerial, "cmd:ff8f0002", "status 3", 3).After(1)))
        << emulator_->LastError();
    emulator_->CommandLog(true);
    EXPECT_EQ(Take(w.BurnCdImage(image.data(), static_cast<unsigned>(image.size()), nullptr, 0, nullptr, nullptr)),
              (Outcome{1, "VE5104: Device reported an error.\nDeviceSDK::OpenLockedCDROM: ErrCode=70"}));
    const std::vector<std::string> log = emulator_->CommandLog(true);
    std::vector<std::size_t> exchanges;
    for (std::size_t i = 0; i < log.size(); ++i) {
        if (log[i].find(" ff8b00000200") != std::string::npos) exchanges.push_back(i);
        EXPECT_EQ(log[i].find(" ff42"), std::string::npos) << log[i];
    }
    ASSERT_EQ(exchanges.size(), 4u) << "the unlock's and three opens";
    exchanges.push_back(log.size());
    for (std::size_t k = 0; k + 1 < exchanges.size(); ++k) {
        const auto end = std::find_if(log.begin() + static_cast<std::ptrdiff_t>(exchanges[k]),
                                      log.begin() + static_cast<std::ptrdiff_t>(exchanges[k + 1]),
                                      [](const std::string& l) { return l.find(" ff8900") != std::string::npos; });
        EXPECT_NE(end, log.begin() + static_cast<std::ptrdiff_t>(exchanges[k + 1])) << "exchange " << k << " left open";
    }
    EXPECT_EQ(CdromContents(), before);
    EXPECT_TRUE(CdromLocked());
}

// A refused block write is tried again under the repetition rule: refused once, the burn
// goes on; refused on every try, it ends with the device's status and the session closed,
// the runs before it written and nothing after.
TEST_F(Burn5104, ARefusedBlockWriteIsTriedAgainThenEndsTheBurn)
{
    struct Row {
        unsigned refusals;
        Outcome outcome;
        std::size_t writes;  // FF 42 commands sent
    };
    const Row rows[] = {
        {1, {0, ""}, 6},
        {3,
         {1, std::string(kPartlyWritten) + "\nVE5104: Device reported an error.\nDeviceSDK::WriteBlockCDROM: ErrCode=38"},
         5},
    };
    IDeviceWrapper& w = Selected();
    std::uint8_t fill = 0x40;
    for (const Row& row : rows) {
        const std::vector<unsigned char> before = CdromContents();
        const std::vector<unsigned char> image(5 * 65536, ++fill);
        // The third run's write is refused with status 1.
        ASSERT_TRUE(emulator_->Arm(emutest::Fault(kSerial, "cmd:ff4200", "status 1", row.refusals).After(2)))
            << emulator_->LastError();
        emulator_->CommandLog(true);
        EXPECT_EQ(Take(w.BurnCdImage(image.data(), static_cast<unsigned>(image.size()), nullptr, 0, nullptr, nullptr)),
                  row.outcome)
            << row.refusals;
        const std::vector<std::string> log = emulator_->CommandLog();
        EXPECT_EQ(std::count_if(log.begin(), log.end(),
                                [](const std::string& line) { return line.find(" ff42") != std::string::npos; }),
                  static_cast<std::ptrdiff_t>(row.writes))
            << row.refusals;
        EXPECT_TRUE(ClosedAfterLastWrite()) << row.refusals;
        EXPECT_TRUE(CdromLocked()) << row.refusals;
        const std::vector<unsigned char> after = CdromContents();
        ASSERT_EQ(after.size(), before.size());
        const std::size_t written = row.outcome.code == 0 ? image.size() : 2 * 65536;
        EXPECT_TRUE(std::equal(image.begin(), image.begin() + static_cast<std::ptrdiff_t>(written), after.begin()))
            << row.refusals;
        EXPECT_TRUE(std::equal(before.begin() + static_cast<std::ptrdiff_t>(written), before.end(),
                               after.begin() + static_cast<std::ptrdiff_t>(written)))
            << row.refusals;
        ASSERT_TRUE(emulator_->ClearFaults(kSerial));
    }
}

// An image longer than the partition: the runs within it are written, the first that would
// reach past its end is refused (43) and the session closed; the status says the old image
// may be partly written, which it is, and nothing past those runs changed.
TEST_F(Burn5104, AnImagePastThePartitionsEndWritesTheRunsWithinItAndSaysSo)
{
    IDeviceWrapper& w = Selected();
    const std::size_t partition = CdromContents().size();
    const std::size_t within = partition / 65536 * 65536;
    for (const std::size_t size : {partition + 1, within + 65536}) {
        SCOPED_TRACE(size);
        const std::vector<unsigned char> before = CdromContents();
        const std::vector<unsigned char> image(size, static_cast<unsigned char>(0x80 + size % 64));
        emulator_->CommandLog(true);
        const Outcome burnt = Take(w.BurnCdImage(image.data(), static_cast<unsigned>(size), nullptr, 0, nullptr, nullptr));
        EXPECT_EQ(burnt, (Outcome{1, std::string(kPartlyWritten) +
                                         "\nVE5104: Device reported an error.\nDeviceSDK::WriteBlockCDROM: ErrCode=43"}));
        EXPECT_TRUE(ClosedAfterLastWrite());
        EXPECT_TRUE(CdromLocked());
        const std::vector<unsigned char> after = CdromContents();
        ASSERT_EQ(after.size(), partition);
        const auto written = static_cast<std::ptrdiff_t>(within);
        EXPECT_TRUE(std::equal(image.begin(), image.begin() + written, after.begin()));
        EXPECT_TRUE(std::equal(before.begin() + written, before.end(), after.begin() + written));
    }
}

// The drive pulled out after the first run (Record's context carries what to do then).
struct PullOut {
    emutest::EmulatorProcess* emulator;
    bool plugBack;
    bool pulled = false;
};

bool PullOutAfterTheFirstRun(unsigned, unsigned, void* context)
{
    auto* p = static_cast<PullOut*>(context);
    if (!p->pulled) {
        p->pulled = true;
        p->emulator->Unplug(kSerial);
        if (p->plugBack) p->emulator->Plug(kSerial);
    }
    return true;
}

// A drive pulled out after the first run was written: the burn fails on the next run and
// says the old image may be partly written. Left out, its close fails too, so the partition
// is also said to be maybe unlocked; plugged in again at once it came back locked from its
// power-on, refuses the next run (38) and takes the close. Back, it is locked either way,
// the first run written and nothing after it.
TEST_F(Burn5104, ADrivePulledOutDuringTheBurn)
{
    const std::string write = "VE5104: Device reported an error.\nDeviceSDK::WriteBlockCDROM: ErrCode=";
    struct Row {
        bool plugBack;
        Outcome outcome;
    };
    const Row rows[] = {
        {false, {1, std::string("VE5104: BurnCdImage: the CD-ROM partition may be left unlocked\n") + kPartlyWritten +
                        "\n" + write + "23"}},
        {true, {1, std::string(kPartlyWritten) + "\n" + write + "38"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.plugBack ? "plugged back" : "left out");
        ASSERT_TRUE(emulator_->ResetDrive(kSerial)) << emulator_->LastError();
        const std::vector<unsigned char> before = CdromContents();
        IDeviceWrapper& w = Selected();
        const std::vector<unsigned char> image(3 * 65536, 0x33);
        PullOut pull{emulator_.get(), row.plugBack};
        EXPECT_EQ(Take(w.BurnCdImage(image.data(), static_cast<unsigned>(image.size()), nullptr, 0,
                                     &PullOutAfterTheFirstRun, &pull)),
                  row.outcome);
        destroy_(wrapper_);
        wrapper_ = nullptr;
        if (!row.plugBack) {
            ASSERT_TRUE(emulator_->Plug(kSerial)) << emulator_->LastError();
        }
        EXPECT_TRUE(CdromLocked());
        const std::vector<unsigned char> after = CdromContents();
        ASSERT_EQ(after.size(), before.size());
        EXPECT_TRUE(std::equal(image.begin(), image.begin() + 65536, after.begin()));
        EXPECT_TRUE(std::equal(before.begin() + 65536, before.end(), after.begin() + 65536));
    }
}

// A CD-ROM partition that is not locked is opened without key parts: the SDK refuses the
// open (20) before it reaches the drive, so nothing is sent to unlock, exchange or write, and
// the image stays as it was.
class UnlockedBurn5104 : public Burn5104 {
protected:
    json Bank() const override
    {
        json bank = Bank5104();
        bank["drives"][0]["model"]["cdLocked"] = false;
        return bank;
    }
};

TEST_F(UnlockedBurn5104, TheKeylessOpenIsRefusedAndNothingIsWritten)
{
    IDeviceWrapper& w = Selected();
    const std::vector<unsigned char> before = CdromContents();
    const std::vector<unsigned char> image(65537, 0x77);
    emulator_->CommandLog(true);
    EXPECT_EQ(Take(w.BurnCdImage(image.data(), static_cast<unsigned>(image.size()), nullptr, 0, nullptr, nullptr)),
              (Outcome{1, "VE5104: Device reported an error.\nDeviceSDK::OpenLockedCDROM: ErrCode=20"}));
    for (const std::string& line : emulator_->CommandLog(true)) {
        for (const char* command : {" ff41", " ff42", " ff80", " ff8f"}) {
            EXPECT_EQ(line.find(command), std::string::npos) << line;
        }
    }
    EXPECT_EQ(CdromContents(), before);
}

// A CD-ROM key that is not the drive's: the unlock fails, no block is written and the
// partition keeps its image.
TEST_F(Burn5104, AWrongCdromKeyWritesNothing)
{
    const auto conf = std::filesystem::path(std::getenv("TOLVANE_CONF"));
    std::ifstream in(conf);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::size_t section = text.find("[f5104]");
    const std::size_t line = text.find("cdrom_key = ", section);
    ASSERT_NE(section, std::string::npos);
    ASSERT_NE(line, std::string::npos);
    const std::size_t end = text.find('\n', line);
    const std::filesystem::path record = text.substr(line + 12, end - line - 12);
    std::vector<unsigned char> key = ReadFile(record);
    ASSERT_EQ(key.size(), 192u);
    key[128 + 5] ^= 0x5A;  // the private exponent
    const auto wrongKey = folder_.Path() / "wrong-key.bin";
    std::ofstream(wrongKey, std::ios::binary).write(reinterpret_cast<const char*>(key.data()), 192);
    std::filesystem::permissions(wrongKey, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    text.replace(line + 12, end - line - 12, wrongKey.string());
    const auto wrongConf = folder_.Path() / "tolvane.conf";
    testsupport::WriteSettingsFile(wrongConf, text);
    ASSERT_EQ(::setenv("TOLVANE_CONF", wrongConf.c_str(), 1), 0);

    IDeviceWrapper& w = Selected();
    const std::vector<unsigned char> before = CdromContents();
    const std::vector<unsigned char> image(3 * 65536, 0x3C);
    emulator_->CommandLog(true);
    const Outcome burnt = Take(w.BurnCdImage(image.data(), static_cast<unsigned>(image.size()), nullptr, 0, nullptr, nullptr));
    EXPECT_EQ(burnt.code, 1) << burnt;
    EXPECT_NE(burnt.message.find("DeviceSDK::UnlockCDROM: ErrCode="), std::string::npos) << burnt;
    for (const std::string& command : emulator_->CommandLog(true)) {
        EXPECT_EQ(command.find(" ff42"), std::string::npos) << command;
        EXPECT_EQ(command.find(" ff0501"), std::string::npos) << command;
    }
    EXPECT_EQ(CdromContents(), before);
}

// ---- the secure partition's size ----

// The drive as layout 31: CD-ROM I (not locked), secure J, public K; domain 0 locked.
class Layout31Library5104 : public Library5104 {
protected:
    json Bank() const override { return f5104test::Layout31(Bank5104(), 65536); }
};

// The slot formats both data partitions afresh, the secure one under the wrapper's label,
// the public one with none; the drive ends locked, so the next protected command proves
// the key again (FF 8F 00 02 before its page write FF 62).
TEST_F(Layout31Library5104, AResizeLeavesTwoCleanVolumesAndTheDriveLocked)
{
    IDeviceWrapper& w = Selected();
    unsigned cdrom = 0;
    ASSERT_EQ(Take(w.GetSecurePartitionSize(&cdrom)).code, 0);
    // The SDK is given secure + CD-ROM - the slot's size: a secure partition of 100,000 sectors.
    const unsigned slotSize = 131072 + cdrom - 100000;
    emulator_->CommandLog(true);
    ASSERT_EQ(Take(w.ResizeSecurePartition(slotSize)), (Outcome{0, ""}));
    const std::vector<std::string> resized = emulator_->CommandLog(true);
    EXPECT_TRUE(std::any_of(resized.begin(), resized.end(),
                            [](const std::string& l) { return l.find(" ff8f0003") != std::string::npos; }));

    const volumetest::LunVolume secure = volumetest::VolumeOnLun(*emulator_, kSerial, "lun1");
    EXPECT_EQ(secure.entries, 1u);
    EXPECT_EQ(secure.label, "RozazuRAZ");
    EXPECT_TRUE(secure.exfatClean);
    const volumetest::LunVolume publicArea = volumetest::VolumeOnLun(*emulator_, kSerial, "lun2");
    EXPECT_EQ(publicArea.entries, 1u);
    EXPECT_EQ(publicArea.label, "");
    EXPECT_TRUE(publicArea.exfatClean);

    const std::vector<unsigned char> page(512, 0x5A);
    ASSERT_EQ(Take(w.WriteHidden(page.data(), 1, 0)).code, 0);
    const std::vector<std::string> next = emulator_->CommandLog(true);
    ASSERT_NO_FATAL_FAILURE(
        f5104test::ExpectProofBefore(next, " ff62", true, "a fresh proof before the page write"));
}

std::vector<unsigned char> LunBytes(emutest::EmulatorProcess& emulator, const std::string& lun)
{
    testsupport::TempFolder folder;
    const auto file = folder.Path() / "lun.img";
    EXPECT_TRUE(emulator.Dump(kSerial, lun, file)) << emulator.LastError();
    return ReadFile(file);
}

// A secure size the formatter cannot make an exFAT volume of (5,000 sectors: none fits
// behind the volume's offset) is refused before the partition table changes: one try, no
// table write (FF 22), both volumes and their files as they were.
TEST_F(Layout31Library5104, ASecureSizeWithoutRoomForAVolumeLeavesBothVolumesAlone)
{
    IDeviceWrapper& w = Selected();
    unsigned cdrom = 0;
    ASSERT_EQ(Take(w.GetSecurePartitionSize(&cdrom)).code, 0);
    ASSERT_EQ(Take(w.ResizeSecurePartition(131072 + cdrom - 100000)), (Outcome{0, ""}));
    ASSERT_EQ(Take(w.GetSecurePartitionSize(&cdrom)).code, 0);
    const std::vector<unsigned char> secureBefore = LunBytes(*emulator_, "lun1");
    const std::vector<unsigned char> publicBefore = LunBytes(*emulator_, "lun2");

    emulator_->CommandLog(true);
    EXPECT_EQ(Take(w.ResizeSecurePartition(100000 + cdrom - 5000)),
              (Outcome{33, "VE5104: Resize secure partition failed.\nDeviceSDK:ResizeSecurePartition: ErrCode=20"}));
    const std::vector<std::string> log = emulator_->CommandLog(true);
    EXPECT_EQ(f5104test::First(log, " ff22"), log.size()) << "the table was written";
    EXPECT_TRUE(LunBytes(*emulator_, "lun1") == secureBefore);
    EXPECT_TRUE(LunBytes(*emulator_, "lun2") == publicBefore);
    EXPECT_TRUE(volumetest::VolumeOnLun(*emulator_, kSerial, "lun1").exfatClean);
    EXPECT_TRUE(volumetest::VolumeOnLun(*emulator_, kSerial, "lun2").exfatClean);
}

}  // namespace
