// The store on the hidden area: torn and failed writes at every unit, writes that do
// not read back, damaged, corrupt and blank copies, refusing devices and the factory
// lock of the 3111/3100 hidden domain and the protection of a drive as delivered.
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <functional>

#include "tests/hiddenapi/HiddenApiFixture.h"

namespace hiddenapitest {
namespace {

constexpr int kDeviceIo = HIDDENAPI_E_DEVICE_IO;
constexpr int kProtectionChanged = HIDDENAPI_E_PROTECTION_CHANGED;

std::size_t AreaSize(int controllerType)
{
    return controllerType == kDisk ? 48 * 256 : 32 * 512;
}

class Store : public HiddenApiFixture, public ::testing::WithParamInterface<int> {
protected:
    int Type() const { return GetParam(); }
    // What a failure of the device answers in a session that has not read a written first
    // page: the flash family's reads protect the pages of a drive as delivered.
    int FailureWhileUnprotectedMayBe() const { return Type() == kFlash ? kProtectionChanged : kDeviceIo; }
    // The unit each WriteHidden since the last ClearCalls started at.
    std::vector<std::string> WriteStarts() const
    {
        std::vector<std::string> starts;
        for (const std::string& line : Calls("WriteHidden")) {
            EXPECT_EQ(line.rfind("WriteHidden(ptr," + std::to_string(UnitsPerCopy(Type())) + ",", 0), 0u) << line;
            const std::size_t comma = line.rfind(',');
            starts.push_back(line.substr(comma + 1, line.size() - comma - 2));
        }
        return starts;
    }
    int SetBinary(int property, const std::vector<unsigned char>& value) const
    {
        return api_.SetBinaryProperty(property, static_cast<unsigned int>(value.size()), value.data());
    }
    // The binary property, empty when absent.
    std::vector<unsigned char> GetBinary(int property) const
    {
        std::vector<unsigned char> buffer(kCopyBytes);
        unsigned int length = static_cast<unsigned int>(buffer.size());
        const int result = api_.GetBinaryProperty(property, &length, buffer.data());
        EXPECT_TRUE(result == 0 || result == E_HIDDENAPI_PROPERTY_ABSENT) << result;
        buffer.resize(result == 0 ? length : 0);
        return buffer;
    }
};

TEST_P(Store, AWriteTornOrFailedAtAnyUnitLeavesTheOldValue)
{
    // Values that fill every unit of a copy, so that a tear anywhere damages it.
    const auto value = [](unsigned char fill) { return std::vector<unsigned char>(4000, fill); };
    for (const char* fault : {"tear", "fail"}) {
        for (int earlier = 0; earlier <= 2; ++earlier) {  // the first write, then either copy as target
            for (unsigned int k = 1; k <= UnitsPerCopy(Type()); ++k) {
                SCOPED_TRACE(std::string(fault) + " at unit " + std::to_string(k) + " after " +
                             std::to_string(earlier) + " writes");
                std::filesystem::remove(areaFile_);
                ASSERT_EQ(Open(Type()), 0);
                std::vector<unsigned char> old;
                for (int i = 0; i < earlier; ++i) {
                    old = value(static_cast<unsigned char>('a' + i));
                    ASSERT_EQ(SetBinary(1, old), 0);
                }
                ASSERT_EQ(Open(Type(), {{"hiddenArea", {{"faultAt", k}, {"fault", fault}}}}), 0);
                ClearCalls();
                EXPECT_EQ(SetBinary(1, value('n')), earlier == 0 ? FailureWhileUnprotectedMayBe() : kDeviceIo);
                EXPECT_EQ(WriteStarts().size(), 1u) << "a set writes one copy";
                EXPECT_EQ(GetBinary(1), old) << "a failed set keeps the old value";

                ASSERT_EQ(Open(Type()), 0) << "the store is still readable";
                EXPECT_EQ(GetBinary(1), old);
                ClearCalls();
                ASSERT_EQ(SetBinary(1, value('z')), 0) << "the store is still usable";
                EXPECT_EQ(WriteStarts().size(), 1u);
                ASSERT_EQ(Open(Type()), 0);
                EXPECT_EQ(GetBinary(1), value('z'));
            }
        }
    }
}

// A short store ends in the first units of its copy: a write cut after them has landed
// the change. Whatever landed, a write the device failed answers failure, and the session
// reads what a fresh Initialize reads afterwards.
TEST_P(Store, AFailedWriteAnswersFailureAndTheSessionReadsWhatTheDriveHolds)
{
    enum class Kept { kOld, kNew, kEither };
    struct Row {
        const char* fault;
        std::size_t size;  // of the new value
        Kept kept;
    };
    const Row rows[] = {
        {"tear", 16, Kept::kNew},  // header and record sit in the half of unit 1 that a tear writes
        {"fail", 16, Kept::kOld},
        {"tear", 600, Kept::kEither},  // new once the cut falls past its record
        {"fail", 600, Kept::kOld},
    };
    for (const Row& row : rows) {
        for (int earlier = 1; earlier <= 2; ++earlier) {  // either copy as target
            for (unsigned int k = 1; k <= UnitsPerCopy(Type()); ++k) {
                SCOPED_TRACE(std::string(row.fault) + " size " + std::to_string(row.size) + " at unit " +
                             std::to_string(k) + " after " + std::to_string(earlier) + " writes");
                std::filesystem::remove(areaFile_);
                ASSERT_EQ(Open(Type()), 0);
                std::vector<unsigned char> old;
                for (int i = 0; i < earlier; ++i) {
                    old.assign(row.size, static_cast<unsigned char>('a' + i));
                    ASSERT_EQ(SetBinary(1, old), 0);
                }
                const std::vector<unsigned char> next(row.size, 'n');
                ASSERT_EQ(Open(Type(), {{"hiddenArea", {{"faultAt", k}, {"fault", row.fault}}}}), 0);
                EXPECT_EQ(SetBinary(1, next), kDeviceIo);
                const std::vector<unsigned char> session = GetBinary(1);
                ASSERT_EQ(Open(Type()), 0);
                const std::vector<unsigned char> drive = GetBinary(1);
                EXPECT_EQ(session, drive) << "the session reads what the drive holds";
                if (row.kept == Kept::kEither) {
                    EXPECT_TRUE(drive == old || drive == next);
                } else {
                    EXPECT_EQ(drive, row.kept == Kept::kOld ? old : next);
                }
            }
        }
    }
}

// Both copies hold a 3000-byte value; the wipe's two copy writes are torn at every unit in
// turn. The wipe answers failure, and the next one in the session overwrites both copies
// again, so that none of the value's bytes is left anywhere.
TEST_P(Store, ATornWipeAnswersFailureAndTheNextWipeLeavesNoneOfTheOldBytes)
{
    const std::vector<unsigned char> secret(3000, 'q');
    const std::vector<unsigned char> run(16, 'q');
    const auto holdsSecret = [&](const std::vector<unsigned char>& area) {
        return std::search(area.begin(), area.end(), run.begin(), run.end()) != area.end();
    };
    for (unsigned int k = 1; k <= 2 * UnitsPerCopy(Type()); ++k) {
        SCOPED_TRACE("tear at unit " + std::to_string(k));
        std::filesystem::remove(areaFile_);
        ASSERT_EQ(Open(Type()), 0);
        ASSERT_EQ(SetBinary(1, secret), 0);
        ASSERT_EQ(SetBinary(2, {1, 2, 3}), 0);
        ASSERT_EQ(Open(Type(), {{"hiddenArea", {{"faultAt", k}, {"fault", "tear"}}}}), 0);
        EXPECT_EQ(api_.WipeProperty(1), kDeviceIo);
        const std::vector<unsigned char> torn = AreaBytes();
        EXPECT_EQ(api_.WipeProperty(1), 0) << "the overwrite still owed";
        EXPECT_FALSE(holdsSecret(AreaBytes()));
        ASSERT_EQ(Open(Type()), 0);
        EXPECT_TRUE(GetBinary(1).empty());
        EXPECT_EQ(GetBinary(2), (std::vector<unsigned char>{1, 2, 3}));

        // The drive as the failed wipe left it, met by a later session.
        Close();
        WriteAreaBytes(torn);
        ASSERT_EQ(Open(Type()), 0);
        EXPECT_EQ(api_.WipeProperty(1), 0);
        EXPECT_FALSE(holdsSecret(AreaBytes())) << "a later session's wipe leaves the old bytes";
        EXPECT_EQ(GetBinary(2), (std::vector<unsigned char>{1, 2, 3}));
    }
}

TEST_P(Store, AWriteThatDoesNotReadBackIsAFailure)
{
    ASSERT_EQ(Open(Type()), 0);
    ASSERT_EQ(api_.SetStringProperty(1, L"old"), 0);
    ASSERT_EQ(Open(Type(), {{"hiddenArea", {{"faultAt", 1}, {"fault", "drop"}}}}), 0);
    EXPECT_EQ(api_.SetStringProperty(1, L"new"), kDeviceIo);
    EXPECT_EQ(GetString(1), L"old");
    ASSERT_EQ(Open(Type()), 0);
    EXPECT_EQ(GetString(1), L"old");
}

// Writes the CRC-32 that a copy's header and records call for.
void Reseal(unsigned char* copy)
{
    const std::uint32_t length = copy[16] | copy[17] << 8 | copy[18] << 16 | std::uint32_t{copy[19]} << 24;
    uLong crc = crc32_z(0, copy, 20);
    crc = crc32_z(crc, copy + 24, length);
    for (int i = 0; i < 4; ++i) copy[20 + i] = static_cast<unsigned char>(crc >> (8 * i));
}

void SetGeneration(unsigned char* copy, std::uint64_t generation)
{
    for (int i = 0; i < 8; ++i) copy[8 + i] = static_cast<unsigned char>(generation >> (8 * i));
    Reseal(copy);
}

TEST_P(Store, ADamagedNewerCopyGivesWayToTheOlderOne)
{
    // copy 0 holds "A" (generation 1), copy 1 "B" (generation 2); its first record,
    // property 1, starts at byte 24: id, type, size, then the value.
    struct Damage {
        const char* name;
        std::function<void(unsigned char* copy0, unsigned char* copy1)> apply;
        const wchar_t* expected;
    };
    const std::vector<Damage> rows = {
        {"intact", [](auto*, auto*) {}, L"B"},
        {"magic", [](auto*, auto* c) { c[0] ^= 1; }, L"A"},
        {"version", [](auto*, auto* c) { c[4] = 2; Reseal(c); }, L"A"},
        {"reserved", [](auto*, auto* c) { c[6] = 1; Reseal(c); }, L"A"},
        {"generation without its CRC", [](auto*, auto* c) { c[8] ^= 1; }, L"A"},
        {"CRC", [](auto*, auto* c) { c[23] ^= 0x80; }, L"A"},
        {"value byte", [](auto*, auto* c) { c[31] ^= 1; }, L"A"},
        {"length past the copy", [](auto*, auto* c) { c[17] = 0x10; Reseal(c); }, L"A"},
        {"record size past the length", [](auto*, auto* c) { c[29] = 0x7F; Reseal(c); }, L"A"},
        {"record header cut by the length", [](auto*, auto* c) { c[16] = 5; Reseal(c); }, L"A"},
        {"unknown type", [](auto*, auto* c) { c[28] = 9; Reseal(c); }, L"A"},
        {"bool of 2", [](auto*, auto* c) { c[28] = 1; c[29] = 1; c[16] = 8; c[31] = 2; Reseal(c); }, L"A"},
        {"text of a partial unit", [](auto*, auto* c) { c[29] = 3; c[16] = 10; Reseal(c); }, L"A"},
        {"older generation", [](auto*, auto* c) { SetGeneration(c, 0); }, L"A"},
        {"generations past the largest value",
         [](auto* a, auto* b) { SetGeneration(a, UINT64_MAX); SetGeneration(b, 0); }, L"B"},
    };
    for (const Damage& row : rows) {
        SCOPED_TRACE(row.name);
        std::filesystem::remove(areaFile_);
        ASSERT_EQ(Open(Type()), 0);
        ASSERT_EQ(api_.SetStringProperty(1, L"A"), 0);
        ASSERT_EQ(api_.SetStringProperty(1, L"B"), 0);
        Close();
        std::vector<unsigned char> area = AreaBytes();
        row.apply(area.data(), area.data() + kCopyBytes);
        WriteAreaBytes(area);
        ASSERT_EQ(Open(Type()), 0);
        EXPECT_EQ(GetString(1), row.expected);
    }
}

TEST_P(Store, TwoDamagedCopiesAreCorruptUntilInitHiddenArea)
{
    WriteAreaBytes(std::vector<unsigned char>(AreaSize(Type()), 0x5A));
    EXPECT_EQ(Open(Type()), HIDDENAPI_E_STORE_CORRUPT);
    int result = 0;
    GetString(1, &result);
    EXPECT_EQ(result, HIDDENAPI_E_STORE_CORRUPT);
    EXPECT_EQ(api_.SetStringProperty(1, L"x"), HIDDENAPI_E_STORE_CORRUPT);
    EXPECT_EQ(api_.WipeProperty(1), HIDDENAPI_E_STORE_CORRUPT);
    ClearCalls();
    ASSERT_EQ(api_.InitHiddenArea(), 0);
    EXPECT_EQ(WriteStarts(), (std::vector<std::string>{"0", std::to_string(UnitsPerCopy(Type()))}));
    EXPECT_EQ(api_.SetStringProperty(1, L"x"), 0);
    ASSERT_EQ(Open(Type()), 0);
    EXPECT_EQ(GetString(1), L"x");

    ASSERT_EQ(api_.InitHiddenArea(), 0) << "on a sound store it drops every property";
    GetString(1, &result);
    EXPECT_EQ(result, E_HIDDENAPI_PROPERTY_ABSENT);
    ASSERT_EQ(Open(Type()), 0);
    GetString(1, &result);
    EXPECT_EQ(result, E_HIDDENAPI_PROPERTY_ABSENT);
}

TEST_P(Store, AnErasedOrZeroedAreaIsAnEmptyStore)
{
    for (const unsigned char fill : {0x00, 0xFF}) {
        SCOPED_TRACE(static_cast<int>(fill));
        WriteAreaBytes(std::vector<unsigned char>(AreaSize(Type()), fill));
        ASSERT_EQ(Open(Type()), 0);
        int result = 0;
        GetString(1, &result);
        EXPECT_EQ(result, E_HIDDENAPI_PROPERTY_ABSENT);
        EXPECT_EQ(api_.SetStringProperty(1, L"first"), 0);
        ASSERT_EQ(Open(Type()), 0);
        EXPECT_EQ(GetString(1), L"first");
    }
}

TEST_P(Store, ARefusingDeviceIsDeviceIoAndChangesNothing)
{
    ASSERT_EQ(Open(Type()), 0);
    ASSERT_EQ(api_.SetStringProperty(1, L"old"), 0);

    ASSERT_EQ(Open(Type(), {{"fail", {{"WriteHidden", 15}}}}), 0);
    EXPECT_EQ(api_.SetStringProperty(1, L"new"), kDeviceIo);
    EXPECT_EQ(api_.WipeProperty(1), kDeviceIo);
    EXPECT_EQ(GetString(1), L"old");

    // The flash family's refused first page may have been protected before it was refused.
    ClearCalls();
    ASSERT_EQ(Open(Type(), {{"fail", {{"ReadHidden", 16}}}}), FailureWhileUnprotectedMayBe());
    int result = 0;
    GetString(1, &result);
    EXPECT_EQ(result, kDeviceIo);
    EXPECT_EQ(api_.SetStringProperty(1, L"new"), FailureWhileUnprotectedMayBe());
    EXPECT_TRUE(Calls("SetHiddenPassword").empty()) << "only the 3111/3100 domain is unlocked";

    ASSERT_EQ(Open(Type()), 0);
    EXPECT_EQ(GetString(1), L"old");
}

std::string FamilyName(const ::testing::TestParamInfo<int>& info)
{
    return info.param == kDisk ? "disk" : "flash";
}

INSTANTIATE_TEST_SUITE_P(EachGeometry, Store, ::testing::Values(kDisk, kFlash), FamilyName);

struct FactoryCase {
    const char* name;
    int controllerType;
    nlohmann::json scenario;
    bool written;  // the area holds a store already
    int initialize;
    std::vector<std::string> hiddenCalls;
    int set;  // what a set answers afterwards, when Initialize answered 0
};

class FactoryLock : public HiddenApiFixture {
protected:
    std::vector<std::string> HiddenCalls() const
    {
        std::vector<std::string> calls;
        for (const std::string& line : Calls()) {
            if (line.find("Hidden") != std::string::npos) calls.push_back(line);
        }
        return calls;
    }
};

// A drive as delivered: the 3111/3100 hidden domain opens only once its passwords are set,
// and the 5104 and fingerprint pages are protected as they are first read, the first page
// alone, then the others in one call. A failure of the drive after either says that the
// protection may be in force.
TEST_F(FactoryLock, AFactoryDriveIsProtectedOnceAndAFailureAfterwardsSaysSo)
{
    const std::string read = "ReadHidden(ptr,16,0)";
    const std::string unlock = "SetHiddenPassword(0,16,false)";
    const std::vector<std::string> protectedOnce = {"ReadHidden(ptr,1,0)", "SetHiddenPassword(1,15,true)",
                                                    "ReadHidden(ptr,15,1)"};
    const nlohmann::json locked = {{"hiddenArea", {{"factoryLocked", true}}}};
    nlohmann::json refused = locked;
    refused["fail"] = {{"SetHiddenPassword", 1}};
    nlohmann::json lockedNoWrites = locked;
    lockedNoWrites["fail"] = {{"WriteHidden", 15}};
    const nlohmann::json noWrites = {{"fail", {{"WriteHidden", 15}}}};
    const std::vector<FactoryCase> rows = {
        {"3111", k3111, locked, false, 0, {read, unlock, read}, 0},
        {"3100", 10, locked, false, 0, {read, unlock, read}, 0},
        {"3111, its write refused", k3111, lockedNoWrites, false, 0, {read, unlock, read}, kProtectionChanged},
        {"unlock refused", k3111, refused, false, kProtectionChanged, {read, unlock}, 0},
        {"still unreadable", k3111, {{"fail", {{"ReadHidden", 16}}}}, false, kProtectionChanged, {read, unlock, read}, 0},
        {"3111 unlocked, its write refused", k3111, noWrites, false, 0, {read}, kDeviceIo},
        {"5104", kFlash, nlohmann::json::object(), false, 0, protectedOnce, 0},
        {"fingerprint", 12, nlohmann::json::object(), false, 0, protectedOnce, 0},
        {"5104, its write refused", kFlash, noWrites, false, 0, protectedOnce, kProtectionChanged},
        {"5104, its first page refused", kFlash, locked, false, kProtectionChanged, {"ReadHidden(ptr,1,0)"}, 0},
        {"5104 with a store, its write refused", kFlash, noWrites, true, 0,
         {"ReadHidden(ptr,1,0)", "ReadHidden(ptr,15,1)"}, kDeviceIo},
    };
    for (const FactoryCase& row : rows) {
        SCOPED_TRACE(row.name);
        Close();
        std::filesystem::remove(areaFile_);
        if (row.written) {
            ASSERT_EQ(Open(row.controllerType), 0);
            ASSERT_EQ(api_.SetStringProperty(2, L"kept"), 0);
            Close();
        }
        ClearCalls();
        EXPECT_EQ(Open(row.controllerType, row.scenario), row.initialize);
        EXPECT_EQ(HiddenCalls(), row.hiddenCalls);
        if (row.initialize == 0) {
            EXPECT_EQ(api_.SetStringProperty(1, L"set"), row.set);
        }
    }
}

}  // namespace
}  // namespace hiddenapitest
