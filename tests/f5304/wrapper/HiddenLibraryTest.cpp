// The hidden pages through the library on the drive: protected on the fly with the wrapper's
// password, taken back from another password, and the settings library kept in them.
#include <cstdint>
#include <cstdlib>

#include "hiddenapi/OrvHiddenApi.h"
#include "tests/f5304/wrapper/LibraryFixture.h"
#include "tests/support/SettingsFile.h"
#include "tests/support/TempFolder.h"

namespace f5304test {
namespace {

// The settings library, resolved by name as the program does.
struct HiddenApi {
    explicit HiddenApi(const platform::Library& library)
        : initialize(reinterpret_cast<HiddenApiInitializeFn>(library.Symbol("Initialize"))),
          release(reinterpret_cast<HiddenApiReleaseFn>(library.Symbol("ReleaseHidenApi"))),
          setBool(reinterpret_cast<HiddenApiSetBoolFn>(library.Symbol("SetBoolProperty"))),
          getBool(reinterpret_cast<HiddenApiGetBoolFn>(library.Symbol("GetBoolProperty"))),
          setInt(reinterpret_cast<HiddenApiSetIntFn>(library.Symbol("SetIntProperty"))),
          getInt(reinterpret_cast<HiddenApiGetIntFn>(library.Symbol("GetIntProperty"))),
          setString(reinterpret_cast<HiddenApiSetStringFn>(library.Symbol("SetStringProperty"))),
          getString(reinterpret_cast<HiddenApiGetStringFn>(library.Symbol("GetStringProperty"))),
          setBinary(reinterpret_cast<HiddenApiSetBinaryFn>(library.Symbol("SetBinaryProperty"))),
          getBinary(reinterpret_cast<HiddenApiGetBinaryFn>(library.Symbol("GetBinaryProperty"))),
          setBig(reinterpret_cast<HiddenApiSetBigFn>(library.Symbol("SetBigProperty"))),
          getBig(reinterpret_cast<HiddenApiGetBigFn>(library.Symbol("GetBigProperty"))),
          setBigText(reinterpret_cast<HiddenApiSetBigAsStringFn>(library.Symbol("SetBigPropertyAsString"))),
          getBigText(reinterpret_cast<HiddenApiGetBigAsStringFn>(library.Symbol("GetBigPropertyAsString")))
    {
    }
    std::wstring String(int property)
    {
        wchar_t text[64] = {};
        int size = sizeof text;
        EXPECT_EQ(getString(property, &size, text), 0) << property;
        return text;
    }
    std::wstring BigText(int property)
    {
        wchar_t text[32] = {};
        int size = sizeof text;
        EXPECT_EQ(getBigText(property, &size, text), 0) << property;
        return text;
    }

    HiddenApiInitializeFn initialize;
    HiddenApiReleaseFn release;
    HiddenApiSetBoolFn setBool;
    HiddenApiGetBoolFn getBool;
    HiddenApiSetIntFn setInt;
    HiddenApiGetIntFn getInt;
    HiddenApiSetStringFn setString;
    HiddenApiGetStringFn getString;
    HiddenApiSetBinaryFn setBinary;
    HiddenApiGetBinaryFn getBinary;
    HiddenApiSetBigFn setBig;
    HiddenApiGetBigFn getBig;
    HiddenApiSetBigAsStringFn setBigText;
    HiddenApiGetBigAsStringFn getBigText;
};

class HiddenLibraryTest : public LibraryFixture {
protected:
    void SetUp() override
    {
        LibraryFixture::SetUp();
        std::string error;
        hiddenLibrary_ = platform::Library::Open(TEST_LIBRARY_DIR, "libOrvHiddenApi.so", &error);
        ASSERT_TRUE(hiddenLibrary_) << error;
        api_.emplace(*hiddenLibrary_);
    }
    // The settings library on a wrapper until the end of the scope (declared after the
    // wrapper, so that it lets go first).
    struct Borrowed {
        Borrowed(HiddenApi& api, IDeviceWrapper& wrapper) : api(api) { EXPECT_EQ(api.initialize(&wrapper), 0); }
        ~Borrowed() { api.release(); }
        HiddenApi& api;
    };
    // A wrapper made while the settings name another hidden-area password.
    WrapperPtr OpenWithHiddenPassword(const std::string& password)
    {
        const std::filesystem::path conf = std::getenv(platform::Settings::kPathVariable);
        std::ifstream in(conf);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const std::string key = "hidden_area_password = ";
        const std::size_t at = text.find(key, text.find("[f5304]"));
        EXPECT_NE(at, std::string::npos);
        text.replace(at + key.size(), text.find('\n', at) - at - key.size(), password);
        const auto other = folder_.Path() / "tolvane.conf";
        testsupport::WriteSettingsFile(other, text);
        EXPECT_EQ(::setenv(platform::Settings::kPathVariable, other.c_str(), 1), 0);
        WrapperPtr w = Open();
        EXPECT_EQ(::setenv(platform::Settings::kPathVariable, conf.c_str(), 1), 0);
        return w;
    }
    // Device page n's write and read password digests in the drive's dump.
    std::pair<std::string, std::string> PagePasswords(const nlohmann::json& dump, int page)
    {
        const nlohmann::json& p = dump.at("pages").at(std::to_string(page));
        return {p.at("write").is_null() ? "" : p.at("write").get<std::string>(),
                p.at("read").is_null() ? "" : p.at("read").get<std::string>()};
    }

    testsupport::TempFolder folder_;
    std::optional<platform::Library> hiddenLibrary_;
    std::optional<HiddenApi> api_;
};

// A page under another password is cleared and protected again with the wrapper's, both for
// a write and for a read (which then finds the page empty).
TEST_F(HiddenLibraryTest, APageUnderAnotherPasswordIsTakenOver)
{
    const std::string foreign = "foreign";
    ASSERT_NE(foreign, Setting("hidden_area_password"));
    std::vector<unsigned char> theirs(2 * 512, 0x5A);
    {
        WrapperPtr other = OpenWithHiddenPassword(foreign);
        ASSERT_EQ(Take(other->WriteHidden(theirs.data(), 2, 4)), (Outcome{0, ""}));
    }
    nlohmann::json dump = DumpJson("hidden");
    for (int page : {5, 6}) EXPECT_EQ(PagePasswords(dump, page), std::make_pair(Sha256Hex(foreign), Sha256Hex(foreign)));

    WrapperPtr w = Open();
    std::vector<unsigned char> ours(512);
    for (std::size_t i = 0; i < ours.size(); ++i) ours[i] = static_cast<unsigned char>(i * 7 + 1);
    EXPECT_EQ(Take(w->WriteHidden(ours.data(), 1, 4)), (Outcome{0, ""}));
    std::vector<unsigned char> read(512, 0xEE);
    EXPECT_EQ(Take(w->ReadHidden(read.data(), 1, 5)), (Outcome{0, ""}));
    EXPECT_EQ(read, std::vector<unsigned char>(512, 0)) << "cleared before it was taken over";
    EXPECT_EQ(Take(w->ReadHidden(read.data(), 1, 4)), (Outcome{0, ""}));
    EXPECT_EQ(read, ours);

    dump = DumpJson("hidden");
    const std::string mine = Sha256Hex(Setting("hidden_area_password"));
    for (int page : {5, 6}) EXPECT_EQ(PagePasswords(dump, page), std::make_pair(mine, mine)) << page;
}

// A page not yet ours is taken as slot 3 takes it: continuous access closed (relock), the
// page protected and opened after an exchange of its own and relocked (a page under another
// password cleared first, as slot 4 does), then written in a session opened by a new exchange.
TEST_F(HiddenLibraryTest, APageIsProtectedOnTheRelockedDrive)
{
    const struct {
        const char* what;
        bool foreign;
        std::vector<std::string> steps;
    } rows[] = {
        {"not protected", false,
         {"exchange", "write", "relock", "exchange", "protect", "open", "relock", "exchange", "write"}},
        {"under another password", true,
         {"exchange", "write", "relock", "exchange", "protect", "relock", "exchange", "clear", "relock", "exchange",
          "protect", "open", "relock", "exchange", "write"}},
    };
    const std::pair<const char*, const char*> steps[] = {{"ff8f0003", "relock"}, {"ff800001", "exchange"},
                                                         {"ff65", "protect"},    {"ff64", "open"},
                                                         {"ff69", "clear"},      {"ff62", "write"}};
    const unsigned pageNumber = 9;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        std::vector<unsigned char> page(512, 0x3C);
        if (row.foreign) {
            WrapperPtr other = OpenWithHiddenPassword("foreign");
            ASSERT_EQ(Take(other->WriteHidden(page.data(), 1, pageNumber)), (Outcome{0, ""}));
        }
        WrapperPtr w = Open();
        emulator_->CommandLog(true);
        std::fill(page.begin(), page.end(), static_cast<unsigned char>(row.foreign ? 0xC3 : 0x3C));
        EXPECT_EQ(Take(w->WriteHidden(page.data(), 1, pageNumber)), (Outcome{0, ""}));
        std::vector<std::string> seen;
        for (const std::string& line : emulator_->CommandLog(true)) {
            for (const auto& [cdb, step] : steps) {
                if (line.find(std::string(" ") + cdb) != std::string::npos) seen.push_back(step);
            }
        }
        EXPECT_EQ(seen, row.steps);
        std::vector<unsigned char> read(512);
        EXPECT_EQ(Take(w->ReadHidden(read.data(), 1, pageNumber)), (Outcome{0, ""}));
        EXPECT_EQ(read, page);
    }
}

// Every type of property goes into pages the wrapper protects on the fly and comes back
// through a fresh wrapper; the password never reaches the library's log.
TEST_F(HiddenLibraryTest, TheSettingsLibraryRoundTripsEveryTypeInProtectedPages)
{
    const unsigned char blob[] = {0, 1, 2, 0xFE, 0xFF, 0x80, 7};
    {
        WrapperPtr w = Open();
        Borrowed borrowed(*api_, *w);
        EXPECT_EQ(api_->setBool(PROP_OVMS_ENABLED, true), 0);
        EXPECT_EQ(api_->setInt(PROP_AV, -98), 0);
        EXPECT_EQ(api_->setString(PROP_OVMS_TAG, L"Tolvane \u00e9t\u00e9"), 0);
        EXPECT_EQ(api_->setBinary(PROP_SHARED_SESSION, sizeof blob, blob), 0);
        EXPECT_EQ(api_->setBig(PROP_CLOSE_WIPE, -1234567890123LL), 0);
        EXPECT_EQ(api_->setBigText(PROP_FP_AUTOSCAN, L"9007199254740993"), 0);
    }
    const nlohmann::json dump = DumpJson("hidden");
    const std::string mine = Sha256Hex(Setting("hidden_area_password"));
    for (int page = 1; page <= 16; ++page) EXPECT_EQ(PagePasswords(dump, page), std::make_pair(mine, mine)) << page;

    WrapperPtr w = Open();
    Borrowed borrowed(*api_, *w);
    bool flag = false;
    EXPECT_EQ(api_->getBool(PROP_OVMS_ENABLED, &flag), 0);
    EXPECT_TRUE(flag);
    int number = 0;
    EXPECT_EQ(api_->getInt(PROP_AV, &number), 0);
    EXPECT_EQ(number, -98);
    EXPECT_EQ(api_->String(PROP_OVMS_TAG), L"Tolvane \u00e9t\u00e9");
    unsigned char back[16] = {};
    unsigned int length = sizeof back;
    EXPECT_EQ(api_->getBinary(PROP_SHARED_SESSION, &length, back), 0);
    EXPECT_EQ(std::vector<unsigned char>(back, back + length), std::vector<unsigned char>(blob, blob + sizeof blob));
    long long big = 0;
    EXPECT_EQ(api_->getBig(PROP_CLOSE_WIPE, &big), 0);
    EXPECT_EQ(big, -1234567890123LL);
    EXPECT_EQ(api_->BigText(PROP_FP_AUTOSCAN), L"9007199254740993");
    EXPECT_EQ(api_->getBig(PROP_FP_AUTOSCAN, &big), 0);
    EXPECT_EQ(big, 9007199254740993LL);
    for (const std::string& line : LibraryLog::Take()) {
        EXPECT_EQ(line.find(Setting("hidden_area_password")), std::string::npos) << line;
    }
}

// A value the same for a seed; 4000 bytes fill every page of a copy of the store (of its
// 4096 bytes), 100 sit in its first page.
std::vector<unsigned char> SeededValue(unsigned seed, std::size_t size)
{
    std::vector<unsigned char> v(size);
    std::uint32_t x = seed;
    for (unsigned char& b : v) {
        x = x * 1103515245u + 12345u;
        b = static_cast<unsigned char>(x >> 16);
    }
    return v;
}

// A page write the drive refuses part-way through a change: refused once, the wrapper's
// next try lands it; refused for good before the store's records are all written, the
// change fails and the store keeps the value before it, readable and changeable once the
// drive writes again; refused for good after them, the change fails though the drive kept
// it, and the session reads what the drive holds.
TEST_F(HiddenLibraryTest, TheSettingsLibrarySurvivesARefusedPageWrite)
{
    struct Row {
        unsigned after;  // page writes that pass before the refusals
        unsigned count;  // refusals, 0: until cleared
        std::size_t size;  // of the values
        int result;      // of the change
        unsigned kept;   // the seed of the value read afterwards
    };
    const Row rows[] = {
        {0, 1, 4000, 0, 2},
        {5, 1, 4000, 0, 2},
        {0, 0, 4000, HIDDENAPI_E_DEVICE_IO, 1},
        {3, 0, 4000, HIDDENAPI_E_DEVICE_IO, 1},
        {7, 0, 4000, HIDDENAPI_E_DEVICE_IO, 1},
        {0, 0, 100, HIDDENAPI_E_DEVICE_IO, 1},
        {3, 0, 100, HIDDENAPI_E_DEVICE_IO, 2},
    };
    auto set = [&](unsigned seed, std::size_t size) {
        const std::vector<unsigned char> v = SeededValue(seed, size);
        return api_->setBinary(PROP_SHARED_SESSION, static_cast<unsigned>(v.size()), v.data());
    };
    for (const Row& row : rows) {
        SCOPED_TRACE("after " + std::to_string(row.after) + " count " + std::to_string(row.count) + " size " +
                     std::to_string(row.size));
        {
            WrapperPtr w = Open();
            Borrowed borrowed(*api_, *w);
            ASSERT_EQ(set(1, row.size), 0);
            ASSERT_TRUE(emulator_->Arm(emutest::Fault(kDrive, "cmd:ff62", "status 1", row.count).After(row.after)));
            EXPECT_EQ(set(2, row.size), row.result);
            std::vector<unsigned char> value(4096);
            unsigned int length = static_cast<unsigned>(value.size());
            EXPECT_EQ(api_->getBinary(PROP_SHARED_SESSION, &length, value.data()), 0);
            value.resize(length);
            EXPECT_EQ(value, SeededValue(row.kept, row.size)) << "the session reads what the drive holds";
        }
        ASSERT_TRUE(emulator_->ClearFaults(kDrive));

        WrapperPtr fresh = Open();
        Borrowed borrowed(*api_, *fresh);
        std::vector<unsigned char> value(4096);
        unsigned int length = static_cast<unsigned>(value.size());
        EXPECT_EQ(api_->getBinary(PROP_SHARED_SESSION, &length, value.data()), 0);
        value.resize(length);
        EXPECT_EQ(value, SeededValue(row.kept, row.size));
        EXPECT_EQ(set(3, row.size), 0);
    }
}

}  // namespace
}  // namespace f5304test
