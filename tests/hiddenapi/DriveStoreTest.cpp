// The settings library over a real family's hidden pages: the 5104 library through dlopen
// on the default bank's 0x5104 drive (secure J), with the emulator failing page commands
// and its page dump showing what the drive holds afterwards.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "frame/IDeviceWrapper.h"
#include "hiddenapi/OrvHiddenApi.h"
#include "platform/Library.h"
#include "tests/support/TempFolder.h"
#include "tests/support/emulator/EmulatorProcess.h"

namespace {

constexpr const char* kSerial = "VDX5104A00000001";
constexpr const char* kPageWrite = "cmd:ff62";
constexpr const char* kPageRead = "cmd:ff63";
constexpr int kSecret = 1;
constexpr int kKept = 2;

class DriveStore : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string error;
        emulator_ = emutest::EmulatorProcess::Start({}, &error);
        ASSERT_TRUE(emulator_) << error;
        emulator_->ExportEnvironment();
        wrapperLibrary_ = platform::Library::Open(TEST_LIBRARY_DIR, "libDWOv5104.so", &error);
        ASSERT_TRUE(wrapperLibrary_) << error;
        apiLibrary_ = platform::Library::Open(TEST_LIBRARY_DIR, "libOrvHiddenApi.so", &error);
        ASSERT_TRUE(apiLibrary_) << error;
        create_ = reinterpret_cast<CreateIDeviceWrapperFn>(wrapperLibrary_->Symbol("CreateIDeviceWrapper"));
        destroy_ = reinterpret_cast<DestroyIDeviceWrapperFn>(wrapperLibrary_->Symbol("DestroyIDeviceWrapper"));
        initialize_ = reinterpret_cast<HiddenApiInitializeFn>(apiLibrary_->Symbol("Initialize"));
        release_ = reinterpret_cast<HiddenApiReleaseFn>(apiLibrary_->Symbol("ReleaseHidenApi"));
        setString_ = reinterpret_cast<HiddenApiSetStringFn>(apiLibrary_->Symbol("SetStringProperty"));
        getString_ = reinterpret_cast<HiddenApiGetStringFn>(apiLibrary_->Symbol("GetStringProperty"));
        wipe_ = reinterpret_cast<HiddenApiWipeFn>(apiLibrary_->Symbol("WipeProperty"));
        ASSERT_TRUE(create_ && destroy_ && initialize_ && release_ && setString_ && getString_ && wipe_);
    }
    void TearDown() override { Close(); }

    // A session of the settings library on a fresh wrapper aimed at drive J.
    int Open()
    {
        Close();
        wrapper_ = create_();
        EXPECT_NE(wrapper_, nullptr);
        if (wrapper_ == nullptr) return HIDDENAPI_E_INTERNAL;
        wrapper_->Initialize(nullptr);
        wrapper_->SetActiveDevice('J');
        return initialize_(wrapper_);
    }
    void Close()
    {
        if (wrapper_ == nullptr) return;
        release_();
        destroy_(wrapper_);
        wrapper_ = nullptr;
    }

    // The property as the program reads it; std::nullopt with *result unless 0 came back.
    std::optional<std::wstring> Get(int property, int* result = nullptr) const
    {
        std::vector<wchar_t> buffer(1024);
        int size = static_cast<int>(buffer.size() * sizeof(wchar_t));
        const int answer = getString_(property, &size, buffer.data());
        if (result != nullptr) *result = answer;
        if (answer != 0) return std::nullopt;
        return std::wstring(buffer.data());
    }

    // Every byte of the drive's protected pages, in page order.
    std::vector<unsigned char> PageBytes()
    {
        const auto file = folder_.Path() / "pages.json";
        EXPECT_TRUE(emulator_->Dump(kSerial, "pages", file)) << emulator_->LastError();
        const nlohmann::json dump = nlohmann::json::parse(std::ifstream(file));
        std::vector<unsigned char> bytes;
        for (const auto& [number, page] : dump.at("pages").items()) {
            const std::string hex = page.at("data").get<std::string>();
            for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
                bytes.push_back(static_cast<unsigned char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
            }
        }
        return bytes;
    }

    bool Arm(const emutest::Fault& fault)
    {
        const bool armed = emulator_->Arm(fault);
        EXPECT_TRUE(armed) << emulator_->LastError();
        return armed;
    }

    testsupport::TempFolder folder_;
    std::unique_ptr<emutest::EmulatorProcess> emulator_;
    std::optional<platform::Library> wrapperLibrary_;
    std::optional<platform::Library> apiLibrary_;
    CreateIDeviceWrapperFn create_ = nullptr;
    DestroyIDeviceWrapperFn destroy_ = nullptr;
    HiddenApiInitializeFn initialize_ = nullptr;
    HiddenApiReleaseFn release_ = nullptr;
    HiddenApiSetStringFn setString_ = nullptr;
    HiddenApiGetStringFn getString_ = nullptr;
    HiddenApiWipeFn wipe_ = nullptr;
    IDeviceWrapper* wrapper_ = nullptr;
};

// Whether bytes hold a run of the secret's characters as the store encodes them ('Q' as a
// 32-bit unit, eight times).
bool HoldsSecret(const std::vector<unsigned char>& bytes)
{
    std::vector<unsigned char> run;
    for (int i = 0; i < 8; ++i) run.insert(run.end(), {'Q', 0, 0, 0});
    return std::search(bytes.begin(), bytes.end(), run.begin(), run.end()) != bytes.end();
}

// The wipe writes the copy of pages 0-7, then the one of pages 8-15, page by page; the
// wrapper stops at the first page the drive refuses. Whatever page fails, the wipe answers
// failure; the next wipe, with the drive sound again, answers 0 and no page holds any byte
// of the old value.
TEST_F(DriveStore, AWipeAnswersZeroOnlyWhenNoPageHoldsTheOldValue)
{
    struct Row {
        const char* name;
        int passing;  // page writes of the wipe that land before every later one fails; -1: none fails
    };
    const Row rows[] = {
        {"sound drive", -1},
        {"first copy, after its header page", 1},
        {"second copy, after its header page", 9},
        {"second copy, its last page", 15},
    };
    const std::wstring secret(900, L'Q');
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Both copies hold the secret: the kept value differs from row to row.
        const std::wstring kept = L"kept " + std::to_wstring(&row - rows);
        ASSERT_EQ(Open(), 0);
        ASSERT_EQ(setString_(kSecret, secret.c_str()), 0);
        ASSERT_EQ(setString_(kKept, kept.c_str()), 0);
        ASSERT_TRUE(HoldsSecret(PageBytes()));

        if (row.passing >= 0) {
            ASSERT_TRUE(Arm(emutest::Fault(kSerial, kPageWrite, "busy", 0).After(static_cast<unsigned>(row.passing))));
            EXPECT_LT(wipe_(kSecret), 0) << "pages the wipe had to overwrite were refused";
            ASSERT_TRUE(emulator_->ClearFaults(kSerial)) << emulator_->LastError();
        }
        EXPECT_EQ(wipe_(kSecret), 0);
        const auto pages = PageBytes();
        EXPECT_FALSE(HoldsSecret(pages)) << "a wipe that answered 0 left old bytes";
        int result = 0;
        EXPECT_FALSE(Get(kSecret, &result));
        EXPECT_EQ(result, E_HIDDENAPI_PROPERTY_ABSENT);

        ASSERT_EQ(Open(), 0);
        EXPECT_FALSE(Get(kSecret, &result));
        EXPECT_EQ(result, E_HIDDENAPI_PROPERTY_ABSENT);
        EXPECT_EQ(Get(kKept), kept);
    }
}

// The new copy is written whole and its read-back fails: the set answers failure, and the
// session answers as the drive holds (the new value), or with failure while the drive
// cannot be read, never with the old value the drive no longer holds.
TEST_F(DriveStore, ASetWhoseReadBackFailsLeavesTheSessionAgreeingWithTheDrive)
{
    struct Row {
        const char* name;
        unsigned refusals;  // page reads refused from the read-back on; 0: until cleared
        bool readable;      // the session can read the store again after the set
        int answer;         // the set's: on the drive as delivered its pages were protected first
    };
    const Row rows[] = {
        {"one page read of the read-back refused, all three tries, as delivered", 3, true,
         HIDDENAPI_E_PROTECTION_CHANGED},
        {"every read refused", 0, false, HIDDENAPI_E_DEVICE_IO},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_EQ(Open(), 0);
        ASSERT_EQ(setString_(kKept, L"old"), 0);
        ASSERT_TRUE(Arm(emutest::Fault(kSerial, kPageRead, "busy", row.refusals)));
        EXPECT_EQ(setString_(kKept, L"new"), row.answer);
        int result = 0;
        const auto session = Get(kKept, &result);
        if (row.readable) {
            EXPECT_EQ(session, L"new");
        } else {
            EXPECT_EQ(result, HIDDENAPI_E_DEVICE_IO) << "not the old value";
        }
        ASSERT_TRUE(emulator_->ClearFaults(kSerial)) << emulator_->LastError();

        ASSERT_EQ(Open(), 0);
        EXPECT_EQ(Get(kKept), L"new") << "the drive took the new copy";
    }
}

}  // namespace
