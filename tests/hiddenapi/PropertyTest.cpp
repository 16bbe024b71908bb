// The property calls: every value type through the store of each family, absent and
// wiped properties, callers' buffers, refused arguments, a full store, deferred writes.
#include <algorithm>
#include <climits>
#include <cstring>
#include <functional>

#include "tests/hiddenapi/HiddenApiFixture.h"

namespace hiddenapitest {
namespace {

using Call = std::function<int(const HiddenApiTable&)>;
using Check = std::function<void(const HiddenApiTable&)>;

// The cast keeps the low eight bits, and a step of 7 runs through all 256 values before repeating,
// so shifted or swapped bytes show up. Pattern(140, 3) starts 3, 10, 17, reaches 255 at index 36
// and goes on with 6.
std::vector<unsigned char> Pattern(std::size_t size, unsigned char seed)
{
    std::vector<unsigned char> bytes(size);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<unsigned char>(seed + i * 7);
    return bytes;
}

// The text the getter gives into the program's 1024-byte buffer, with the size it reports.
std::wstring WideString(HiddenApiGetStringFn get, int property)
{
    wchar_t buffer[512] = {};
    int size = sizeof buffer;
    EXPECT_EQ(get(property, &size, buffer), 0);
    // The reported size is in bytes and counts the terminator: a text of one character gives 2 *
    // sizeof(wchar_t).
    EXPECT_EQ(static_cast<std::size_t>(size), (std::wcslen(buffer) + 1) * sizeof(wchar_t));
    return buffer;
}

// Setting and checking are kept apart so that a test can set every row first and run the checks
// more than once. Rows share one store, so each needs a property id of its own.
struct RoundTrip {
    const char* name;
    Call set;
    Check expect;
};

// The returned check captures its arguments by value, because it runs long after this call has
// returned.
Check ExpectBool(int property, bool want)
{
    return [=](const HiddenApiTable& api) {
        // Starts as the opposite of what is wanted, so a getter that answers 0 without writing its
        // output is caught.
        bool value = !want;
        EXPECT_EQ(api.GetBoolProperty(property, &value), 0);
        EXPECT_EQ(value, want);
    };
}

Check ExpectInt(int property, int want)
{
    return [=](const HiddenApiTable& api) {
        int value = 0;
        EXPECT_EQ(api.GetIntProperty(property, &value), 0);
        EXPECT_EQ(value, want);
    };
}

// Reads one stored number through both getters, so a value set as text also proves that it was
// parsed, and one set as a number that it was formatted.
Check ExpectBig(int property, long long want, const std::wstring& text)
{
    return [=](const HiddenApiTable& api) {
        long long value = 0;
        EXPECT_EQ(api.GetBigProperty(property, &value), 0);
        EXPECT_EQ(value, want);
        EXPECT_EQ(WideString(api.GetBigPropertyAsString, property), text);
    };
}

Check ExpectString(int property, const std::wstring& want)
{
    return [=](const HiddenApiTable& api) { EXPECT_EQ(WideString(api.GetStringProperty, property), want); };
}

Check ExpectBinary(int property, const std::vector<unsigned char>& want)
{
    return [=](const HiddenApiTable& api) {
        // Eight bytes larger than the value, so the length matches only if the getter wrote it
        // back; for an empty value it has to go from 8 to 0.
        std::vector<unsigned char> buffer(want.size() + 8, 0xEE);
        unsigned int length = static_cast<unsigned int>(buffer.size());
        EXPECT_EQ(api.GetBinaryProperty(property, &length, buffer.data()), 0);
        ASSERT_EQ(length, want.size());
        EXPECT_TRUE(std::equal(want.begin(), want.end(), buffer.begin()));
    };
}

// Has to stay above kRoundTrips: objects of one file are initialized in order, and the session row
// copies these bytes into its check while that table is being built.
const std::vector<unsigned char> kSession = Pattern(140, 3);  // the shape of the shared-session record

// The rows aim at the edges of each type: both limits of the integers, a negative zero that comes
// back as plain 0, empty text, a null pointer that is allowed because the length is 0, a character
// above U+FFFF, and a negative id.
const std::vector<RoundTrip> kRoundTrips = {
    {"bool true", [](auto& a) { return a.SetBoolProperty(1, true); }, ExpectBool(1, true)},
    {"bool false", [](auto& a) { return a.SetBoolProperty(13, false); }, ExpectBool(13, false)},
    {"int 0", [](auto& a) { return a.SetIntProperty(3, 0); }, ExpectInt(3, 0)},
    {"int min", [](auto& a) { return a.SetIntProperty(4, INT_MIN); }, ExpectInt(4, INT_MIN)},
    {"int max", [](auto& a) { return a.SetIntProperty(5, INT_MAX); }, ExpectInt(5, INT_MAX)},
    {"big min", [](auto& a) { return a.SetBigProperty(6, LLONG_MIN); },
     ExpectBig(6, LLONG_MIN, L"-9223372036854775808")},
    {"big max as text", [](auto& a) { return a.SetBigPropertyAsString(7, L"9223372036854775807"); },
     ExpectBig(7, LLONG_MAX, L"9223372036854775807")},
    {"big -0 as text", [](auto& a) { return a.SetBigPropertyAsString(8, L"-0"); }, ExpectBig(8, 0, L"0")},
    {"password mode", [](auto& a) { return a.SetStringProperty(PROP_PASSWORD_MODE, L"MASTER_AND_USER"); },
     ExpectString(PROP_PASSWORD_MODE, L"MASTER_AND_USER")},
    {"empty string", [](auto& a) { return a.SetStringProperty(9, L""); }, ExpectString(9, L"")},
    {"text beyond ASCII", [](auto& a) { return a.SetStringProperty(10, L"Gr\u00fc\u00dfe \u2713 \U0001F512"); },
     ExpectString(10, L"Gr\u00fc\u00dfe \u2713 \U0001F512")},
    {"negative id", [](auto& a) { return a.SetStringProperty(-5, L"minus"); }, ExpectString(-5, L"minus")},
    {"session record",
     [](auto& a) { return a.SetBinaryProperty(PROP_SHARED_SESSION, 140, kSession.data()); },
     ExpectBinary(PROP_SHARED_SESSION, kSession)},
    {"empty binary", [](auto& a) { return a.SetBinaryProperty(11, 0, nullptr); }, ExpectBinary(11, {})},
    {"type changed by a later set",
     [](auto& a) {
         // The later set has to replace the type along with the value, otherwise the integer
         // getter would refuse the property as a string.
         a.SetStringProperty(12, L"text");
         return a.SetIntProperty(12, 77);
     },
     ExpectInt(12, 77)},
};

// The parameter is the controller type handed to Open, so every test below runs once per family on
// a fresh area file.
class Properties : public HiddenApiFixture, public ::testing::WithParamInterface<int> {};

TEST_P(Properties, EveryTypeRoundTripsThroughTheStore)
{
    ASSERT_EQ(Open(GetParam()), 0);
    // All rows are set before the first check, so a set that damaged a neighbour's record would
    // show.
    for (const RoundTrip& row : kRoundTrips) ASSERT_EQ(row.set(api_), 0) << row.name;
    // The first pass reads from the session that made the changes. The Open at the end of the loop
    // replaces it, so the second pass sees only what was loaded from the area file.
    for (int pass = 0; pass < 2; ++pass) {
        for (const RoundTrip& row : kRoundTrips) {
            SCOPED_TRACE(std::string(row.name) + (pass ? ", read by a new wrapper" : ", from the cache"));
            row.expect(api_);
        }
        ASSERT_EQ(Open(GetParam()), 0);
    }
}

// Success of a getter is kept apart from absence, while wiping something absent counts as success.
TEST_P(Properties, AbsentPropertiesAnswerAbsentAndCallsThatChangeNothingWriteNothing)
{
    ASSERT_EQ(Open(GetParam()), 0);
    // Gives the store one property, which is set to the same value again further down.
    ASSERT_EQ(api_.SetStringProperty(PROP_OVMS_ENABLED, L"true"), 0);
    ClearCalls();
    // Recognizable starting values, none of them what a cleared output would hold, so a getter
    // that resets its output on failure is noticed.
    bool b = true;
    int i = 42;
    long long big = 42;
    wchar_t text[4] = {L'x', L'y', 0, 0};
    int size = sizeof text;
    unsigned char bytes[4] = {9, 9, 9, 9};
    unsigned int length = sizeof bytes;
    const std::vector<std::pair<const char*, Call>> getters = {
        {"bool", [&](auto& a) { return a.GetBoolProperty(77, &b); }},
        {"int", [&](auto& a) { return a.GetIntProperty(77, &i); }},
        {"big", [&](auto& a) { return a.GetBigProperty(77, &big); }},
        {"string", [&](auto& a) { return a.GetStringProperty(77, &size, text); }},
        {"big as string", [&](auto& a) { return a.GetBigPropertyAsString(77, &size, text); }},
        {"binary", [&](auto& a) { return a.GetBinaryProperty(77, &length, bytes); }},
    };
    for (const auto& [name, get] : getters) EXPECT_EQ(get(api_), E_HIDDENAPI_PROPERTY_ABSENT) << name;
    EXPECT_TRUE(b && i == 42 && big == 42 && text[0] == L'x' && bytes[0] == 9) << "outputs left alone";
    // Neither id was ever set, so these wipes have nothing to remove and must not cost a write.
    EXPECT_EQ(api_.WipeProperty(77), 0);
    EXPECT_EQ(api_.WipeProperty(PROP_CLOSE_WIPE), 0);
    EXPECT_EQ(api_.SetStringProperty(PROP_OVMS_ENABLED, L"true"), 0) << "the same value again";
    EXPECT_TRUE(Calls("WriteHidden").empty());
}

TEST_P(Properties, WipingRemovesThePropertyAndEveryTraceOfItsBytes)
{
    const std::string marker = "wiped-session-key-0123456789abcdef";
    const std::vector<unsigned char> secret(marker.begin(), marker.end());
    // Searches the raw area file, not the library's answers, so remains in a copy that is no
    // longer current are counted too.
    const auto traces = [&] {
        const std::vector<unsigned char> area = AreaBytes();
        int found = 0;
        for (auto at = area.begin(); (at = std::search(at, area.end(), secret.begin(), secret.end())) != area.end();
             ++at) {
            ++found;
        }
        return found;
    };
    ASSERT_EQ(Open(GetParam()), 0);
    ASSERT_EQ(api_.SetBinaryProperty(PROP_CLOSE_WIPE, static_cast<unsigned int>(secret.size()), secret.data()), 0);
    // This second set is what spreads the secret to both copies: a set writes one whole copy, the
    // next set writes the other, and each holds all current properties.
    ASSERT_EQ(api_.SetStringProperty(PROP_OVMS_TAG, L"VNA"), 0);
    ASSERT_EQ(traces(), 2) << "both copies hold the value before the wipe";
    ClearCalls();
    EXPECT_EQ(api_.WipeProperty(PROP_CLOSE_WIPE), 0);
    // The recorded arguments after the pointer are the unit count and the first unit. A disk shows
    // 16,0 and then 16,16; a paged family shows 8,0 and then 8,8. One write would leave the old
    // value in the other copy.
    const std::string units = std::to_string(UnitsPerCopy(GetParam()));
    EXPECT_EQ(Calls("WriteHidden"), (std::vector<std::string>{"WriteHidden(ptr," + units + ",0)",
                                                              "WriteHidden(ptr," + units + "," + units + ")"}));
    EXPECT_EQ(traces(), 0);
    unsigned char buffer[64];
    unsigned int length = sizeof buffer;
    EXPECT_EQ(api_.GetBinaryProperty(PROP_CLOSE_WIPE, &length, buffer), E_HIDDENAPI_PROPERTY_ABSENT);
    // Reads again in a new session, where the answer depends on the area file and not on what the
    // wiping session remembers.
    ASSERT_EQ(Open(GetParam()), 0);
    EXPECT_EQ(api_.GetBinaryProperty(PROP_CLOSE_WIPE, &length, buffer), E_HIDDENAPI_PROPERTY_ABSENT);
    EXPECT_EQ(GetString(PROP_OVMS_TAG), L"VNA");
}

// A getter given `capacity` bytes between guard bytes.
struct SmallBuffer {
    const char* name;
    Call set;
    // One byte-based signature for the string and binary getters, so that a single loop can test
    // them all.
    std::function<int(const HiddenApiTable&, unsigned char* buffer, unsigned int* size)> get;
    std::vector<unsigned char> value;  // what a buffer that fits receives
};

// The terminator is included because the string getters count and write it. L"-1234567" is eight
// characters, so it takes nine units of sizeof(wchar_t).
std::vector<unsigned char> WideBytes(const std::wstring& text)
{
    const auto* p = reinterpret_cast<const unsigned char*>(text.c_str());
    return {p, p + (text.size() + 1) * sizeof(wchar_t)};
}

// Converts between the signed size of the string getters and the unsigned one of the table. The
// size is copied back on failure as well, because a refused call reports through it what it needs.
int GetWide(HiddenApiGetStringFn get, int property, unsigned char* buffer, unsigned int* size)
{
    int bytes = static_cast<int>(*size);
    const int result = get(property, &bytes, reinterpret_cast<wchar_t*>(buffer));
    *size = static_cast<unsigned int>(bytes);
    return result;
}

TEST_P(Properties, GettersNeverWritePastTheCallersBuffer)
{
    const std::vector<SmallBuffer> rows = {
        {"string", [](auto& a) { return a.SetStringProperty(1, L"USER_PASS"); },
         [](auto& a, unsigned char* b, unsigned int* s) { return GetWide(a.GetStringProperty, 1, b, s); },
         WideBytes(L"USER_PASS")},
        {"big as string", [](auto& a) { return a.SetBigProperty(2, -1234567); },
         [](auto& a, unsigned char* b, unsigned int* s) { return GetWide(a.GetBigPropertyAsString, 2, b, s); },
         WideBytes(L"-1234567")},
        {"binary", [](auto& a) { return a.SetBinaryProperty(3, 140, kSession.data()); },
         [](auto& a, unsigned char* b, unsigned int* s) { return a.GetBinaryProperty(3, s, b); }, kSession},
    };
    // Also keeps the tested buffer aligned for wchar_t, since the string getters write through a
    // wchar_t pointer that starts this far into the arena.
    constexpr std::size_t kGuard = 16;
    constexpr unsigned char kFill = 0xA5;
    ASSERT_EQ(Open(GetParam()), 0);
    for (const SmallBuffer& row : rows) {
        ASSERT_EQ(row.set(api_), 0) << row.name;
        const std::size_t needed = row.value.size();
        // Empty, a single byte, one byte short, an exact fit and some to spare. With a four-byte
        // wchar_t, L"USER_PASS" needs 40 bytes, so the capacities are 0, 1, 39, 40 and 43.
        for (const std::size_t capacity : {std::size_t{0}, std::size_t{1}, needed - 1, needed, needed + 3}) {
            SCOPED_TRACE(std::string(row.name) + " into " + std::to_string(capacity) + " bytes");
            std::vector<unsigned char> arena(kGuard + capacity + kGuard, kFill);
            unsigned int size = static_cast<unsigned int>(capacity);
            const int result = row.get(api_, arena.data() + kGuard, &size);
            // The needed size is reported whether or not the value fitted, so a caller can
            // allocate and ask again.
            EXPECT_EQ(size, needed);
            const bool fits = capacity >= needed;
            EXPECT_EQ(result, fits ? 0 : HIDDENAPI_E_BUFFER_TOO_SMALL);
            const auto content = arena.begin() + kGuard;
            // A buffer that is too small receives nothing at all, not a cut-off value, so the fill
            // has to be intact from its first byte.
            const auto written = fits ? needed : 0;
            if (fits) {
                EXPECT_TRUE(std::equal(row.value.begin(), row.value.end(), content));
            }
            EXPECT_TRUE(std::all_of(arena.begin(), content, [](unsigned char c) { return c == kFill; }));
            // Starts right behind the value, not behind the capacity, so the three spare bytes of
            // the largest buffer have to be untouched as well.
            EXPECT_TRUE(std::all_of(content + static_cast<std::ptrdiff_t>(written), arena.end(),
                                    [](unsigned char c) { return c == kFill; }));
        }
        // The size is ample on purpose: the refusal can then come only from the null buffer.
        unsigned int size = 1024;
        EXPECT_EQ(row.get(api_, nullptr, &size), HIDDENAPI_E_BUFFER_TOO_SMALL) << row.name << ": a size query";
        EXPECT_EQ(size, needed);
    }
}

// Property 5 holds a string for the rows that read it as another type; property 6 is the target of
// the refused sets and has to stay absent.
TEST_P(Properties, RefusedArgumentsChangeNothing)
{
    ASSERT_EQ(Open(GetParam()), 0);
    ASSERT_EQ(api_.SetStringProperty(5, L"text"), 0);
    ClearCalls();
    wchar_t text[16];
    unsigned char bytes[16];
    unsigned int length = sizeof bytes;
    int size = sizeof text;
    // Shared by two rows, which works as long as a refused getter leaves a negative size as it
    // found it.
    int negative = -4;
    bool b;
    int i;
    long long big;
    // Text for a big number may hold one leading minus and ASCII digits, nothing else. The limit
    // is exact: 9223372036854775807 is accepted in the round-trip table, and one more is refused
    // here. Reading a property as another type counts as a bad argument, not as absent.
    const std::vector<std::pair<const char*, Call>> rows = {
        {"no wrapper", [](auto& a) { return a.Initialize(nullptr); }},
        {"bool out", [](auto& a) { return a.GetBoolProperty(5, nullptr); }},
        {"int out", [](auto& a) { return a.GetIntProperty(5, nullptr); }},
        {"big out", [](auto& a) { return a.GetBigProperty(5, nullptr); }},
        {"flush out", [](auto& a) { return a.GetFlush(nullptr); }},
        {"string size", [&](auto& a) { return a.GetStringProperty(5, nullptr, text); }},
        {"negative string size", [&](auto& a) { return a.GetStringProperty(5, &negative, text); }},
        {"big text size", [&](auto& a) { return a.GetBigPropertyAsString(5, nullptr, text); }},
        {"negative big text size", [&](auto& a) { return a.GetBigPropertyAsString(5, &negative, text); }},
        {"binary length", [&](auto& a) { return a.GetBinaryProperty(5, nullptr, bytes); }},
        {"no text", [](auto& a) { return a.SetStringProperty(6, nullptr); }},
        {"no bytes", [](auto& a) { return a.SetBinaryProperty(6, 3, nullptr); }},
        {"no big text", [](auto& a) { return a.SetBigPropertyAsString(6, nullptr); }},
        {"empty big text", [](auto& a) { return a.SetBigPropertyAsString(6, L""); }},
        {"sign only", [](auto& a) { return a.SetBigPropertyAsString(6, L"-"); }},
        {"plus sign", [](auto& a) { return a.SetBigPropertyAsString(6, L"+1"); }},
        {"blank", [](auto& a) { return a.SetBigPropertyAsString(6, L" 1"); }},
        {"trailing letter", [](auto& a) { return a.SetBigPropertyAsString(6, L"12a"); }},
        {"sign inside", [](auto& a) { return a.SetBigPropertyAsString(6, L"1-2"); }},
        {"past the largest", [](auto& a) { return a.SetBigPropertyAsString(6, L"9223372036854775808"); }},
        {"a digit of another script", [](auto& a) { return a.SetBigPropertyAsString(6, L"\u0661"); }},
        {"string read as bool", [&](auto& a) { return a.GetBoolProperty(5, &b); }},
        {"string read as int", [&](auto& a) { return a.GetIntProperty(5, &i); }},
        {"string read as big", [&](auto& a) { return a.GetBigProperty(5, &big); }},
        {"string read as big text", [&](auto& a) { return a.GetBigPropertyAsString(5, &size, text); }},
        {"string read as binary", [&](auto& a) { return a.GetBinaryProperty(5, &length, bytes); }},
    };
    for (const auto& [name, call] : rows) EXPECT_EQ(call(api_), HIDDENAPI_E_BAD_ARGUMENT) << name;
    EXPECT_TRUE(Calls("WriteHidden").empty());
    EXPECT_EQ(GetString(5), L"text") << "the session is still the one opened";
    int absent = 0;
    GetString(6, &absent);
    EXPECT_EQ(absent, E_HIDDENAPI_PROPERTY_ABSENT);
}

TEST_P(Properties, AFullStoreRefusesAndKeepsWhatItHolds)
{
    // A copy holds a 24-byte header and records of 7 bytes plus the value.
    constexpr unsigned int kLargest = kCopyBytes - 24 - 7;
    // One byte more than fits: kLargest is 4096 - 24 - 7 = 4065, so this holds 4066 bytes and
    // serves both the refused set and, one byte shorter, the accepted one.
    const std::vector<unsigned char> large = Pattern(kLargest + 1, 1);
    ASSERT_EQ(Open(GetParam()), 0);
    EXPECT_EQ(api_.SetBinaryProperty(1, kLargest + 1, large.data()), HIDDENAPI_E_STORE_FULL);
    // Fills the copy to its last byte, so even the smallest further record has no room.
    ASSERT_EQ(api_.SetBinaryProperty(1, kLargest, large.data()), 0);
    ClearCalls();
    EXPECT_EQ(api_.SetBoolProperty(2, true), HIDDENAPI_E_STORE_FULL);
    EXPECT_EQ(api_.SetStringProperty(3, std::wstring(70000, L'x').c_str()), HIDDENAPI_E_STORE_FULL);
    // The size is checked before anything goes to the device, so the copy already stored is not at
    // risk.
    EXPECT_TRUE(Calls("WriteHidden").empty());
    ASSERT_EQ(Open(GetParam()), 0);
    // Drops the extra byte, which leaves the 4065 bytes that were stored.
    ExpectBinary(1, std::vector<unsigned char>(large.begin(), large.end() - 1))(api_);
    // Replacing counts the new size, not old and new together: 24 + 7 + 4 = 35 bytes are then in
    // use, and the bool that was refused before fits.
    EXPECT_EQ(api_.SetBinaryProperty(1, 4, large.data()), 0) << "a smaller value makes room";
    EXPECT_EQ(api_.SetBoolProperty(2, true), 0);
}

TEST_P(Properties, WithFlushOffChangesWaitForSetFlushOrRelease)
{
    ASSERT_EQ(Open(GetParam()), 0);
    bool flush = false;
    ASSERT_EQ(api_.GetFlush(&flush), 0);
    EXPECT_TRUE(flush);
    ASSERT_EQ(api_.SetFlush(false), 0);
    ASSERT_EQ(api_.GetFlush(&flush), 0);
    EXPECT_FALSE(flush);
    ClearCalls();
    // Set and wiped while flush is off, so this value never reaches the drive.
    ASSERT_EQ(api_.SetStringProperty(1, L"dropped again"), 0);
    ASSERT_EQ(api_.SetIntProperty(2, 7), 0);
    ASSERT_EQ(api_.WipeProperty(1), 0);
    EXPECT_TRUE(Calls("WriteHidden").empty());
    // Getters see changes that are still waiting.
    ExpectInt(2, 7)(api_);
    ASSERT_EQ(api_.SetFlush(true), 0);
    // Turning flush on writes what waits at once. A wipe of a stored property needs both copies
    // rewritten, but property 1 was never stored, so a single copy is enough.
    EXPECT_EQ(Calls("WriteHidden").size(), 1u) << "one write for all of them";

    ASSERT_EQ(api_.SetFlush(false), 0);
    ASSERT_EQ(api_.SetBoolProperty(3, true), 0);
    // Clears the write made by SetFlush(true) above, so that the count below belongs to the
    // release.
    ClearCalls();
    // Closes explicitly, because the Close inside Open would be followed by the calls of the next
    // session before the record could be read.
    Close();
    EXPECT_EQ(Calls("WriteHidden").size(), 1u) << "release writes what waits";
    ASSERT_EQ(Open(GetParam()), 0);
    ExpectInt(2, 7)(api_);
    ExpectBool(3, true)(api_);
    int absent = 0;
    GetString(1, &absent);
    EXPECT_EQ(absent, E_HIDDENAPI_PROPERTY_ABSENT);
    // The session before this one ended with flush off, so a true here cannot be a leftover.
    ASSERT_EQ(api_.GetFlush(&flush), 0);
    EXPECT_TRUE(flush) << "each Initialize starts with flush on";
}

// gtest allows only letters, digits and underscores in these names, so a negative type would not
// do. kDisk gives "type3".
std::string FamilyName(const ::testing::TestParamInfo<int>& info)
{
    return "type" + std::to_string(info.param);
}

// Types 10 and 12 have no constant of their own; UnitsPerCopy gives them 8 units, as it does for
// kFlash. A type added here has to fit one of its two geometries, or the expected wipe calls will
// be wrong.
INSTANTIATE_TEST_SUITE_P(EachFamily, Properties, ::testing::Values(kDisk, kFlash, 10, k3111, 12), FamilyName);

}  // namespace
}  // namespace hiddenapitest
