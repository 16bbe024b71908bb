// The virtual-CD burn through the wrapper: the switch and write sequence, the padded last
// block, the volume slot given back, a refused write and a cancelled one.
#include <gtest/gtest.h>

#include "tests/disk/LogCapture.h"
#include "tests/disk/WrapperRig.h"

namespace {

using disktest::Outcome;
using disktest::Take;
using disktest::WrapperRig;

struct Progress {
    std::vector<std::pair<unsigned, unsigned>> calls;
    bool answer = true;
};

bool OnProgress(unsigned done, unsigned total, void* context)
{
    auto* p = static_cast<Progress*>(context);
    p->calls.emplace_back(done, total);
    return p->answer;
}

// The CD's requests as texts: inquiry, on, off, write FIRST+COUNT.
std::vector<std::string> Requests(const disktest::FakeCd& cd)
{
    std::vector<std::string> out;
    for (const auto& c : cd.cdbs) {
        if (c[0] == 0xE5) out.push_back("inquiry");
        if (c[0] == 0xE8) out.push_back(c[1] == 0 ? "on" : "off");
        if (c[0] == 0xDD) out.push_back("write " + std::to_string(c[5]) + "+" + std::to_string(c[8]));
    }
    return out;
}

class BurnTest : public ::testing::Test {
protected:
    BurnTest()
    {
        IDeviceList* list = nullptr;
        Take(rig_.wrapper->GetDeviceList(&list));  // learns the CD's letter
        list->Release();
    }
    disktest::FakeCd& cd() { return *rig_.ctx.devices->cds["sg:1-1:1"]; }
    Outcome Burn(const std::vector<unsigned char>& image)
    {
        return Take(rig_.wrapper->BurnCdImage(image.data(), static_cast<unsigned>(image.size()), nullptr, 0,
                                              &OnProgress, &progress_));
    }

    WrapperRig rig_;
    Progress progress_;
};

TEST_F(BurnTest, WritesTheImageWithItsLastBlockPadded)
{
    std::vector<unsigned char> image(10000);
    for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<unsigned char>(i % 251 + 1);
    cd().bytes.assign(cd().bytes.size(), 0xEE);
    EXPECT_EQ(Burn(image), (Outcome{0, ""}));
    EXPECT_EQ(Requests(cd()), (std::vector<std::string>{"inquiry", "on", "on", "write 0+3", "off", "off"}));
    EXPECT_TRUE(std::equal(image.begin(), image.end(), cd().bytes.begin()));
    EXPECT_TRUE(std::all_of(cd().bytes.begin() + 10000, cd().bytes.begin() + 3 * 4096, [](auto b) { return b == 0; }));
    EXPECT_EQ(cd().bytes[3 * 4096], 0xEE);
    EXPECT_EQ(progress_.calls, (std::vector<std::pair<unsigned, unsigned>>{{10000, 10000}}));
    cd().cdbs.clear();
    EXPECT_EQ(Burn({}), (Outcome{0, ""}));  // an empty image: switched on and off, nothing written
    EXPECT_EQ(Requests(cd()), (std::vector<std::string>{"inquiry", "on", "off"}));
}

TEST_F(BurnTest, EveryBurnGivesItsVolumeBack)
{
    const std::vector<unsigned char> image(4096, 7);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(Burn(image).code, 0) << i;
}

// The fake CD's LUN says no size: the burn goes out, and the CD refuses the request that
// reaches past its end after the requests before it were written.
TEST_F(BurnTest, ARefusedWriteIsReportedAndWritingSwitchedOff)
{
    disktest::LogCapture log;
    const std::vector<unsigned char> image(65 * 4096, 1);  // one block more than the CD holds
    EXPECT_EQ(Burn(image), (Outcome{2, "DWOvHdd: BurnCdImage: the CD image may be left partly written\n"
                                       "DWOvHdd: WriteBlockToCDROM: WriteVcdBlock failed"}));
    EXPECT_EQ(Requests(cd()),
              (std::vector<std::string>{"inquiry", "on", "on", "write 0+12", "write 12+12", "write 24+12",
                                        "write 36+12", "write 48+12", "write 60+5", "off", "off"}));
    EXPECT_EQ(log.With("ret=1 Orv_writeVcdBlock params:").size(), 1u);
    EXPECT_FALSE(cd().model.WriteEnabled());
    EXPECT_TRUE(progress_.calls.empty());
}

TEST_F(BurnTest, ACancelledBurnKeepsWhatWasWritten)
{
    progress_.answer = false;
    const std::vector<unsigned char> image(4096, 9);
    EXPECT_EQ(Burn(image), (Outcome{27, "DWOvHdd: BurnCdImage: Operation canceled."}));
    EXPECT_EQ(cd().bytes[4095], 9);
}

TEST(Burn, WithoutTheCdLetterNoVolumeIsOpened)
{
    WrapperRig rig;  // no listing yet: the public letter is not known
    const unsigned char image[1] = {1};
    EXPECT_EQ(Take(rig.wrapper->BurnCdImage(image, 1, nullptr, 0, nullptr, nullptr)),
              (Outcome{2, "DWOvHdd_old: Orv_openSession failed!"}));
    EXPECT_TRUE(rig.ctx.devices->cds["sg:1-1:1"]->cdbs.empty());
}

}  // namespace
