// CD-ROM area writes in aligned units over a drive's HID channel: which commands go out
// and where the sectors land.
#include <gtest/gtest.h>

#include <string>

#include "sdk/services/CUDVDevice.h"
#include "tests/sdk/commands/EmulatorContext.h"
#include "tests/sdk/services/FlashBank.h"
#include "tests/sdk/services/ServicesTestSupport.h"

namespace {

constexpr const char* kDrive = "VDXALIGN50000001";
constexpr std::uint8_t kArea = 1;  // the disk LUN

struct Sent {
    std::uint8_t area;
    std::uint32_t first, count;  // count 0: one sector
    bool operator==(const Sent&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Sent& s)
{
    return out << "area " << int(s.area) << " at " << s.first << " x" << s.count;
}

Bytes Fill(std::size_t n)
{
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(i / 512 * 13 + i);
    return b;
}

class AlignedWriteTest : public commandstest::EmulatorContextTest {
protected:
    void SetUp() override
    {
        nlohmann::json drive = servicestest::FlashDrive(kDrive, "0x5104", "ff03", {{"cdrom", "G"}, {"disk", "H", 64}},
                                                        servicestest::kFf03Signature);
        drive["model"]["mode"] = "hid";
        StartOn(servicestest::Bank({drive}));
        const platform::Topology topology = Snapshot();
        ASSERT_EQ(topology.hids.size(), 1u);
        node_ = topology.hids[0].node;
        emu_->CommandLog(true);
    }

    // The sector writes the HID headers carried (FF 05 01), in order.
    std::vector<Sent> Writes()
    {
        std::vector<Sent> writes;
        for (const std::string& line : emu_->CommandLog(true)) {
            const auto at = line.find(" hid.write TORM ff0501");
            if (at == std::string::npos) continue;
            const Bytes cdb = FromHex(line.substr(at + 16, 24));
            const auto le32 = [&](std::size_t i) {
                return std::uint32_t{cdb[i]} | std::uint32_t{cdb[i + 1]} << 8 | std::uint32_t{cdb[i + 2]} << 16 |
                       std::uint32_t{cdb[i + 3]} << 24;
            };
            writes.push_back({cdb[3], le32(4), le32(8)});
        }
        return writes;
    }

    Bytes Dump(const char* what)
    {
        const auto file = emu_->Folder() / (std::string(what) + ".dump");
        EXPECT_TRUE(emu_->Dump(kDrive, what, file));
        return servicestest::ReadFile(file);
    }

    std::string node_;
    servicestest::ScopedConf conf_;
};

TEST_F(AlignedWriteTest, HeadAndTailBySectorWholeUnitsAsStreams)
{
    struct Row {
        std::uint32_t first, count, unit;
        std::vector<Sent> writes;
    };
    const Row rows[] = {
        {5, 20, 8, {{kArea, 5, 0}, {kArea, 6, 0}, {kArea, 7, 0}, {kArea, 8, 8}, {kArea, 16, 8}, {kArea, 24, 0}}},
        {8, 16, 8, {{kArea, 8, 8}, {kArea, 16, 8}}},
        {40, 3, 8, {{kArea, 40, 0}, {kArea, 41, 0}, {kArea, 42, 0}}},
    };
    Bytes expected = Dump("lun1");
    ASSERT_EQ(expected.size(), 64u * 512);
    for (const Row& r : rows) {
        CUDVDevice device(node_.c_str(), static_cast<std::uint32_t>(node_.size()));
        device.SetChannelMode(1);
        const Bytes data = Fill(512 * r.count);
        ASSERT_EQ(device.WriteBlocksAligned(kArea, r.first, r.count, data.data(), r.unit), 0u) << r.first;
        EXPECT_EQ(Writes(), r.writes) << r.first << "+" << r.count;
        std::copy(data.begin(), data.end(), expected.begin() + 512 * r.first);
        EXPECT_EQ(Dump("lun1"), expected) << r.first << "+" << r.count;
    }
}

TEST_F(AlignedWriteTest, TheOtherFormWritesHeadAndTailWithTheSixByteVendorWrite)
{
    CUDVDevice device(node_.c_str(), static_cast<std::uint32_t>(node_.size()));
    device.SetChannelMode(1);
    const Bytes data = Fill(512 * 20);
    ASSERT_EQ(device.WriteBlocksAlignedAlt(kArea, 5, 20, data.data(), 8), 0u);
    EXPECT_EQ(Writes(), (std::vector<Sent>{{0xFF, 5, 0}, {0xFF, 6, 0}, {0xFF, 7, 0}, {kArea, 8, 8}, {kArea, 16, 8},
                                           {0xFF, 24, 0}}));
    const Bytes lun = Dump("lun1");
    EXPECT_EQ(Bytes(lun.begin() + 8 * 512, lun.begin() + 24 * 512), Bytes(data.begin() + 3 * 512, data.begin() + 19 * 512));
    const Bytes hidden = Dump("hidden");
    ASSERT_GE(hidden.size(), 25u * 512);
    EXPECT_EQ(Bytes(hidden.begin() + 5 * 512, hidden.begin() + 8 * 512), Bytes(data.begin(), data.begin() + 3 * 512));
}

TEST_F(AlignedWriteTest, RefusedBeforeAnyCommand)
{
    const Bytes data = Fill(512 * 4);
    CUDVDevice hid(node_.c_str(), static_cast<std::uint32_t>(node_.size()));
    hid.SetChannelMode(1);
    EXPECT_EQ(hid.WriteBlocksAligned(kArea, 5, 4, data.data(), 0), 1u) << "unit 0";
    EXPECT_EQ(hid.WriteBlocksAlignedAlt(kArea, 5, 4, data.data(), 0), 1u);
    EXPECT_EQ(hid.WriteBlocksAligned(kArea, 5, 4, nullptr, 8), 1u);
    CUDVDevice byLetter('H', kNoHandle);
    EXPECT_EQ(byLetter.WriteBlocksAligned(kArea, 5, 4, data.data(), 8), 1u) << "pass-through would send 2048-byte blocks";
    EXPECT_EQ(byLetter.WriteBlocksAlignedAlt(kArea, 5, 4, data.data(), 8), 1u);
    EXPECT_TRUE(emu_->CommandLog().empty());
}

}  // namespace
