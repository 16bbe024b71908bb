// The hidden domain of the emulated 3111 drive through the wrapper's hidden-area slots and
// the SDK's hidden-area calls: whole access units around the pages asked for, the
// passwords a factory drive is given once, the refusals, and the settings library's store
// when a reply's MAC is corrupted.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>
#include <vector>

#include "frame/DWLogger.h"
#include "frame/StatusCodes.h"
#include "hiddenapi/OrvHiddenApi.h"
#include "platform/Library.h"
#include "tests/f3111/SessionFixture.h"

namespace f3111 {
namespace {

constexpr const char* kSerial = "VDX3111A00000001";
constexpr std::size_t kPage = 512;
constexpr unsigned int kDomainPages = 64;

using Bytes = std::vector<unsigned char>;

// Page p filled with the byte p + seed.
Bytes Pattern(unsigned int first, unsigned int count, unsigned char seed)
{
    Bytes bytes(count * kPage);
    for (unsigned int i = 0; i < count; ++i) {
        std::fill_n(bytes.begin() + i * kPage, kPage, static_cast<unsigned char>(first + i + seed));
    }
    return bytes;
}

// The session calls' records, by name.
std::vector<std::string> g_calls;

void CollectSessionCall(const char* record, void*)
{
    const std::string text(record);
    const std::size_t from = text.find(' ') + 1;
    const std::string name = text.substr(from, text.find(' ', from) - from);
    if (name == "DOV2_DD_EstablishSession" || name == "DOV_SS_ReleaseSecureSession" || name == "DOV_SS_Login") {
        g_calls.push_back(name);
    }
}

class HiddenAreaTest : public SessionFixture {
protected:
    // The drive's hidden domain 255 as the emulator holds it.
    Bytes Store()
    {
        const auto file = emu_->Folder() / "hidden255.bin";
        EXPECT_TRUE(emu_->Dump(kSerial, "hidden255", file)) << emu_->LastError();
        std::ifstream in(file, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), {});
    }
    // Log lines of F3 commands with one of these operation bytes (byte 2; byte 1 is the
    // session's slot on the drive), the log cleared.
    std::size_t Commands(std::initializer_list<const char*> ops)
    {
        const auto log = emu_->CommandLog(true);
        return std::count_if(log.begin(), log.end(), [&](const std::string& line) {
            const auto at = line.find(" f3");
            return at != std::string::npos && std::any_of(ops.begin(), ops.end(), [&](const char* op) {
                       return line.compare(at + 5, 2, op) == 0;
                   });
        });
    }
    void Prepare()
    {
        IDWStatusPtr prepared = wrapper_->SetHiddenPassword(0, 0, false);
        ASSERT_TRUE(prepared->IsOk()) << prepared->GetMessage();
    }
    // The master of a hidden domain as delivered, logged in under the factory digits.
    void OpenFactorySession(std::uint8_t domain, Handle* handle)
    {
        handle->byUserIndex = 0;
        handle->byDomainIndex = domain;
        ASSERT_EQ(DOV_DD_EstablishSession(kDisk, handle, Handle::kSize, nullptr, 0), 0u);
        const std::string factory = Factory();
        ASSERT_EQ(DOV_SS_Login(kDisk, handle, reinterpret_cast<const unsigned char*>(factory.data()),
                               static_cast<unsigned int>(factory.size()), 1),
                  0u);
    }
    // The whole domain written with a pattern of its own.
    Bytes Fill()
    {
        const Bytes all = Pattern(0, kDomainPages, 0x40);
        IDWStatusPtr written = wrapper_->WriteHidden(all.data(), kDomainPages, 0);
        EXPECT_TRUE(written->IsOk()) << written->GetMessage();
        emu_->CommandLog(true);
        return all;
    }
};

TEST_F(HiddenAreaTest, AFactoryDriveIsPreparedOnceWhateverTheArguments)
{
    Bytes page(kPage);
    IDWStatusPtr closed = wrapper_->ReadHidden(page.data(), 1, 0);
    EXPECT_FALSE(closed->IsOk()) << "a factory drive's hidden domain does not open under the wrapper's password";
    emu_->CommandLog(true);

    IDWStatusPtr first = wrapper_->SetHiddenPassword(3, 7, true);
    ASSERT_TRUE(first->IsOk()) << first->GetMessage();
    const std::string message = first->GetMessage();
    EXPECT_NE(message.find("DeviceSDK::SS_Login: ErrCode=55"), std::string::npos) << message;
    EXPECT_EQ(message.find("OpenSession"), std::string::npos) << "the failed first session's lines are dropped";
    const auto log = emu_->CommandLog();
    const auto at = [&](const char* op) {
        return std::find_if(log.begin(), log.end(),
                            [&](const std::string& l) { return l.find(std::string(" f300") + op) != std::string::npos; });
    };
    ASSERT_NE(at("1b"), log.end());
    ASSERT_NE(at("17"), log.end());
    EXPECT_LT(at("1b"), at("17")) << "the personal password first, then the disk password";
    emu_->CommandLog(true);

    // A prepared drive, with slot 2 open and then from a wrapper of its own: nothing changes.
    // Slot 2's session is ended and opened again under the default personal password, then
    // logged in to the hidden domain.
    const std::vector<std::string> sessionCalls[] = {
        {"DOV_SS_ReleaseSecureSession", "DOV2_DD_EstablishSession", "DOV_SS_Login"},
        {"DOV2_DD_EstablishSession", "DOV_SS_ReleaseSecureSession", "DOV2_DD_EstablishSession", "DOV_SS_Login"},
    };
    for (int run = 0; run < 2; ++run) {
        if (run == 1) {
            wrapper_.reset();
            wrapper_ = NewWrapper();
            emu_->CommandLog(true);
        }
        g_calls.clear();
        DWLogger::Instance()->SetCallback(&CollectSessionCall);
        IDWStatusPtr again = wrapper_->SetHiddenPassword(0, 64, false);
        DWLogger::Instance()->SetCallback(nullptr);
        EXPECT_TRUE(again->IsOk()) << again->GetMessage();
        EXPECT_EQ(g_calls, sessionCalls[run]) << "run " << run;
        IDWStatusPtr read = wrapper_->ReadHidden(page.data(), 1, 0);
        EXPECT_TRUE(read->IsOk()) << read->GetMessage();
        const auto after = emu_->CommandLog(true);
        EXPECT_EQ(std::count_if(after.begin(), after.end(),
                                [](const std::string& l) {
                                    return l.find(" f3001b") != std::string::npos ||
                                           l.find(" f30017") != std::string::npos;
                                }),
                  0)
            << "run " << run;
    }
}

TEST_F(HiddenAreaTest, PagesAreReadAndWrittenInWholeAccessUnits)
{
    Prepare();
    const Bytes all = Fill();
    struct Case {
        unsigned int count, first, reads;
    };
    for (const Case c : {Case{1, 9, 1}, Case{2, 15, 2}, Case{8, 8, 1}, Case{1, 63, 1}}) {
        Bytes got(c.count * kPage, 0xEE);
        IDWStatusPtr read = wrapper_->ReadHidden(got.data(), c.count, c.first);
        ASSERT_TRUE(read->IsOk()) << read->GetMessage();
        EXPECT_EQ(got, Bytes(all.begin() + c.first * kPage, all.begin() + (c.first + c.count) * kPage))
            << c.count << " at " << c.first;
        EXPECT_EQ(Commands({"12"}), c.reads) << c.count << " at " << c.first;
    }

    const Bytes page = Pattern(9, 1, 0x90);
    IDWStatusPtr written = wrapper_->WriteHidden(page.data(), 1, 9);
    ASSERT_TRUE(written->IsOk()) << written->GetMessage();
    Bytes want = all;
    std::copy(page.begin(), page.end(), want.begin() + 9 * kPage);
    EXPECT_EQ(Store(), want) << "page 9 replaced, its neighbours as they were";
}

TEST_F(HiddenAreaTest, CleaningResetsTheDomainToTheWrappersPasswords)
{
    Prepare();
    Fill();
    IDWStatusPtr cleaned = wrapper_->CleanHiddenPassword(1, 2, true);
    ASSERT_TRUE(cleaned->IsOk()) << cleaned->GetMessage();
    EXPECT_GE(Commands({"81"}), 1u) << "the domain's storage was reset";
    // The reset installed the wrapper's passwords: no preparation before the next read.
    Bytes page(kPage);
    IDWStatusPtr read = wrapper_->ReadHidden(page.data(), 1, 0);
    EXPECT_TRUE(read->IsOk()) << read->GetMessage();
    EXPECT_EQ(Commands({"1b", "17"}), 0u);
}

// A drive the SDK's full profile does not match (firmware type 0xFF0E): the clean's reset
// answers 80, which the slot reports as a warning and a success.
class UnmatchedDriveTest : public HiddenAreaTest {
protected:
    void Shape(nlohmann::json& drive) override { drive["model"]["firmwareType"] = 0xFF0E; }
};

TEST_F(UnmatchedDriveTest, CleaningReportsTheResetsMismatchAsAWarning)
{
    IDWStatusPtr cleaned = wrapper_->CleanHiddenPassword(0, 0, false);
    EXPECT_TRUE(cleaned->IsOk()) << cleaned->GetMessage();
    const std::string message = cleaned->GetMessage();
    EXPECT_NE(message.find("Warning: DeviceSDK:ResetPass: ErrCode=80"), std::string::npos) << message;
    EXPECT_EQ(message.find("Device reported an error."), std::string::npos) << message;
    EXPECT_EQ(Commands({"81"}), 0u) << "nothing reset";
}

TEST_F(HiddenAreaTest, RequestsTheUnitsCannotCoverAreRefusedBeforeATransfer)
{
    Prepare();
    emu_->CommandLog(true);
    Bytes buffer(16 * kPage);
    struct Case {
        const char* what;
        unsigned char* buffer;
        unsigned int count, first;
        int code;
    };
    const Case reads[] = {
        {"no buffer", nullptr, 1, 0, udw::kOperationFailed},
        {"no pages", buffer.data(), 0, 0, udw::kHiddenReadFailed},
        {"past 32 bits", buffer.data(), 16, 0xFFFFFFF8u, udw::kHiddenReadFailed},
    };
    for (const Case& c : reads) {
        IDWStatusPtr read = wrapper_->ReadHidden(c.buffer, c.count, c.first);
        EXPECT_EQ(read->GetCode(), c.code) << c.what;
        IDWStatusPtr written = wrapper_->WriteHidden(c.buffer, c.count, c.first);
        EXPECT_EQ(written->GetCode(), c.code == udw::kHiddenReadFailed ? udw::kHiddenWriteFailed : c.code) << c.what;
    }
    EXPECT_EQ(Commands({"12", "11"}), 0u);

    IDWStatusPtr beyond = wrapper_->ReadHidden(buffer.data(), 1, kDomainPages);
    EXPECT_EQ(beyond->GetCode(), udw::kHiddenReadFailed);
    EXPECT_NE(std::string(beyond->GetMessage()).find("DeviceSDK::ReadHidden: ErrCode=42"), std::string::npos)
        << beyond->GetMessage();
}

TEST_F(HiddenAreaTest, TheSdkChecksTheRangeAgainstTheDomainsUnitAndSize)
{
    // Domain 255 as delivered: the master's session under the factory digits.
    Handle handle{};
    ASSERT_NO_FATAL_FAILURE(OpenFactorySession(255, &handle));
    Bytes buffer(32 * kPage);
    struct Case {
        const char* what;
        unsigned int first, count;
        unsigned int want;
    };
    const Case cases[] = {
        {"first page off the unit", 4, 8, 40}, {"count off the unit", 8, 4, 41},
        {"first page past the domain", kDomainPages, 8, 42}, {"range past the domain", 56, 16, 44},
        {"whole units inside", 8, 16, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DOV_SS_ReadHiddenArea(kDisk, &handle, c.first, c.count, buffer.data(),
                                        static_cast<unsigned int>(buffer.size())),
                  c.want)
            << c.what;
        EXPECT_EQ(DOV_SS_WriteHiddenArea(kDisk, &handle, c.first, c.count, buffer.data(),
                                         static_cast<unsigned int>(buffer.size())),
                  c.want)
            << c.what;
    }
    EXPECT_EQ(DOV_SS_ReadHiddenArea(kDisk, &handle, 0, 8, buffer.data(), kPage), 45u) << "a buffer of one page";

    Handle disk{};
    EXPECT_EQ(DOV_SS_ReadHiddenArea(kDisk, &disk, 0, 8, buffer.data(), 8 * kPage), 10u) << "domain 0";
    EXPECT_EQ(DOV_SS_ReleaseSecureSession(kDisk, &handle, Handle::kSize), 0u);
}

// Domain 254 whose table reports more pages than the drive's store holds: the SDK's own
// checks pass, and the drive's refusal of the pages past the store comes back as 110.
class LargerHiddenTableTest : public HiddenAreaTest {
protected:
    void Shape(nlohmann::json& drive) override { drive["model"]["userHiddenDomainPages"] = 2 * kDomainPages; }
};

TEST_F(LargerHiddenTableTest, PagesPastTheDrivesStoreAreRefusedByTheDrive)
{
    Handle handle{};
    ASSERT_NO_FATAL_FAILURE(OpenFactorySession(254, &handle));
    Bytes buffer(16 * kPage);
    const auto size = static_cast<unsigned int>(buffer.size());
    struct Case {
        const char* what;
        unsigned int first, count;
        unsigned int want;
    };
    const Case cases[] = {
        {"inside the store", kDomainPages - 8, 8, 0},
        {"the first unit past the store", kDomainPages, 8, 110},
        {"the last unit of the table", 2 * kDomainPages - 8, 8, 110},
        {"a range that leaves the store", kDomainPages - 8, 16, 110},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DOV_SS_WriteHiddenArea(kDisk, &handle, c.first, c.count, buffer.data(), size), c.want) << c.what;
        EXPECT_EQ(DOV_SS_ReadHiddenArea(kDisk, &handle, c.first, c.count, buffer.data(), size), c.want) << c.what;
        EXPECT_EQ(DOV_SS_ClearHiddenArea_UniteSize(kDisk, &handle, c.first, c.count), c.want) << c.what;
    }
    EXPECT_EQ(DOV_SS_ReleaseSecureSession(kDisk, &handle, Handle::kSize), 0u);
}

// The settings library over the wrapper, as the program binds them.
class Settings {
public:
    explicit Settings(IDeviceWrapper* wrapper)
    {
        std::string error;
        library_ = platform::Library::Open(SETTINGS_LIBRARY_DIR, "libOrvHiddenApi.so", &error);
        EXPECT_TRUE(library_) << error;
        if (library_) reinterpret_cast<HiddenApiInitializeFn>(library_->Symbol("Initialize"))(wrapper);
    }
    ~Settings()
    {
        if (library_) reinterpret_cast<HiddenApiReleaseFn>(library_->Symbol("ReleaseHidenApi"))();
    }
    int Set(int property, const wchar_t* value)
    {
        return reinterpret_cast<HiddenApiSetStringFn>(library_->Symbol("SetStringProperty"))(property, value);
    }
    std::wstring Get(int property)
    {
        std::array<wchar_t, 64> value{};
        int size = sizeof value;
        const int got = reinterpret_cast<HiddenApiGetStringFn>(library_->Symbol("GetStringProperty"))(
            property, &size, value.data());
        value.back() = L'\0';
        return got == 0 ? std::wstring(value.data()) : L"absent";
    }

private:
    std::optional<platform::Library> library_;
};

TEST_F(HiddenAreaTest, ACorruptedReplyLeavesTheOldOrTheNewStore)
{
    int stored = 0;
    {
        Settings settings(wrapper_.get());
        ASSERT_EQ(settings.Set(PROP_OVMS_TAG, L"old"), 0);
        // Every reply the drive sends from now on, the first of which confirms the store's
        // write (a single bad reply is read again).
        ASSERT_TRUE(emu_->Arm({kSerial, "cmd:f30007", "corrupt-mac", 0})) << emu_->LastError();
        stored = settings.Set(PROP_OVMS_ENABLED, L"new");
        ASSERT_TRUE(emu_->ClearFaults(kSerial));
    }
    wrapper_.reset();
    auto fresh = NewWrapper();
    Settings settings(fresh.get());
    EXPECT_EQ(settings.Get(PROP_OVMS_TAG), L"old");
    // A success kept the change; a failure may have kept it too, since the write's reply
    // was lost, and says so only as a failure: one that also says the factory domain's
    // passwords, which this session set, may be in force.
    if (stored == 0) {
        EXPECT_EQ(settings.Get(PROP_OVMS_ENABLED), L"new");
    } else {
        EXPECT_EQ(stored, HIDDENAPI_E_PROTECTION_CHANGED);
    }
}

}  // namespace
}  // namespace f3111
