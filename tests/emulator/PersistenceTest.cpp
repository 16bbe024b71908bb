// State kept in the state folder between emulator runs, and how a run ends.
#include <fstream>

#include "platform/WinError.h"
#include "platform/emulated/WireFrames.h"
#include "tests/emulator/EmulatorFixture.h"

namespace emutest {
namespace {

// On the bare flash core, whose drives take sectors without a login.
class Persistence : public EmulatorFixture {
protected:
    // The bank has to be in the options before StartOn, which starts the emulator with them.
    void SetUp() override
    {
        EmulatorProcess::Options options;
        options.bank = FlashCoreBank();
        StartOn(options);
    }
};

TEST_F(Persistence, ASecondRunSeesWhatTheFirstWrote)
{
    const std::string disk = Target(k5304, 0);
    std::vector<std::uint8_t> written(4 * 512);
    // The values run 5, 18, 31 and so on, wrapping at 256, so a read buffer left at its initial
    // zeros cannot pass for them.
    for (std::size_t i = 0; i < written.size(); ++i) written[i] = static_cast<std::uint8_t>(i * 13 + 5);
    // Opcode 0x2A is WRITE(10) and 0x28 further down is READ(10). Both cover four sectors from
    // 4096 on, which is the 2048 bytes of the buffer.
    ASSERT_EQ(Out(disk, Rw10(0x2A, 4096, 4), written).Code(), 0);
    // The connections to the first run are given up before the restart; a new backend is opened
    // once the second run is up.
    devices_.reset();

    std::string error;
    ASSERT_TRUE(emu_->Restart(&error)) << error;
    devices_ = emu_->OpenDevices(&error);
    ASSERT_TRUE(devices_) << error;
    std::vector<std::uint8_t> back(written.size());
    // The target is looked up again in the second run instead of reusing the name found in the
    // first.
    ASSERT_EQ(In(Target(k5304, 0), Rw10(0x28, 4096, 4), back).Code(), 0);
    EXPECT_EQ(back, written);
    std::vector<std::uint8_t> ini;
    EXPECT_EQ(devices_->Files().ReadRootFile('K', "version.ini", 4096, ini), 0) << "the CD image is still there";
}

TEST_F(Persistence, TheEmulatorEndsWhenItsParentsEndOfTheReadyDescriptorCloses)
{
    // Our own connections go first, so the emulator is stopped with no client of this fixture
    // left.
    devices_.reset();
    EXPECT_TRUE(emu_->Stop()) << "exit status 0";
    std::string error;
    // Once the emulator has ended nothing answers at its socket, so a new connection must fail.
    EXPECT_FALSE(platform::emulated::ConnectEmulator(emu_->Socket(), "devices", &error));
}

TEST(EmulatorStart, ABankItCannotPlayIsRefusedWithTheReason)
{
    // One drive, listed twice in the first case, so that its serial is what repeats.
    const nlohmann::json drive = {{"serial", "TWICE"}, {"productId", "0x3111"},
                                  {"luns", {{{"type", "disk"}, {"sectors", 8}}}}};
    // The reason is a part of the message, not all of it, so the wording around it may change.
    // Each bank has its own reason, which shows that the refusal names the fault actually present.
    const struct {
        nlohmann::json bank;
        const char* reason;
    } cases[] = {
        {{{"drives", {drive, drive}}}, "serial twice"},
        {{{"drives", {{{"serial", "X"}, {"luns", {{{"type", "cdrom"}, {"image", "cd/none.iso"}}}}}}}}, "no image file"},
        {{{"drives", {{{"serial", "X"}, {"luns", {{{"type", "tape"}}}}}}}}, "lun type"},
        {{{"drives", {{{"serial", "X"}, {"family", "nonesuch"}, {"luns", {{{"sectors", 8}}}}}}}}, "no firmware model"},
        {{{"drives",
           {{{"serial", "X"}, {"family", "echo"}, {"model", {{"knockProductId", "many"}}}, {"luns", {{{"sectors", 8}}}}}}}},
         "firmware model \"echo\""},
    };
    for (const auto& c : cases) {
        std::string error;
        // Start must return nothing and fill in error; the message is printed if the expected part
        // is not found.
        EXPECT_FALSE(EmulatorProcess::Start(EmulatorProcess::Options::WithBank(c.bank), &error));
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    }
}

}  // namespace
}  // namespace emutest
