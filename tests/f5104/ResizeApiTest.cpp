// The secure partition's new size through the SDK against emulated layout-31 drives
// (CD-ROM, secure, public): the new table, the cleared start of the CD-ROM partition and the
// refusals.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/f5104/ApiFixture.h"

namespace {

using namespace f5104test;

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

// C = 1000, E = 5000, P = 10000 sectors; the CD-ROM partition unlocked, domain 0 open.
json Drive31(const std::string& serial, const std::string& letters)
{
    json d = Drive5104(serial, {{"cdrom", letters.substr(0, 1)}, {"disk", letters.substr(1, 1), 5000},
                                {"disk", letters.substr(2, 1), 10000}},
                       31, 0);
    d["luns"][0]["sectors"] = 250;  // 2048-byte sectors
    d["model"]["cdLocked"] = false;
    return d;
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
        const auto log = emu_->CommandLog();
        const auto sent = [&](const std::string& length) {
            return std::count_if(log.begin(), log.end(), [&](const std::string& line) {
                return line.find(" ff42") != std::string::npos && line.find(" out " + length + " ") != std::string::npos;
            });
        };
        EXPECT_EQ(SizesOf(secure), c.after) << c.serial;
        EXPECT_EQ(static_cast<std::size_t>(sent("32768")), c.fullClears) << c.serial;
        EXPECT_EQ(static_cast<std::size_t>(sent("18432")), c.partClears) << c.serial;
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
    for (const std::string& line : emu_->CommandLog()) {
        EXPECT_EQ(line.find(" ff22"), std::string::npos) << "no table written: " << line;
    }
    EXPECT_EQ(SizesOf('E'), (Sizes{1000, 5000, 10000}));
}

}  // namespace
