// The calls that format the secure partition, swept over pass-through with a lost answer at
// each command, their runs of sector writes folded to their ends, on the smallest secure
// partition the exFAT writer takes: the 5104 SetPassword, factory reset and layout-31
// resize, and the fingerprint drive's factory reset. (The wrapper cannot resize a layout-8
// drive: its SetPassword refuses a single LUN and its resize passes the SDK no password.) A success must leave the new
// password opening the drive and a clean volume; a failure no more open than it began.
// Thousands of runs in all: the longest are shared out over several tests each.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/support/volume/LunVolume.h"
#include "tests/support/TempFolder.h"
#include "tests/support/volume/VolumeOracle.h"
#include "tests/sweep/F5104SweepRig.h"
#include "tests/sweep/F5304SweepRig.h"

namespace {

constexpr unsigned kStretch = 16;  // like commands in a row that the sweep folds to their ends

// The smallest volume the exFAT writer makes, behind its offset: the fewest sector writes.
constexpr unsigned kSmallest5104 = 10240;   // 512-byte sectors
constexpr unsigned kSmallest5304 = 10240;

sweep::Tally SweepFolded(emutest::EmulatorProcess& emulator, const std::string& serial,
                         const sweep::Sequence& sequence, const std::vector<sweep::StartState>& starts,
                         sweep::Shard share = {})
{
    sweep::FaultSweep sweeper(emulator, serial, "pass-through");
    sweeper.Share(share);
    // The prepared starts (a password set, which formats on the 5104 drive) change the
    // drive alone: each is made once and restored for every later run.
    sweeper.KeepPreparedStarts();
    sweeper.FoldStretches(kStretch);
    const sweep::Tally tally = sweeper.Sweep(sequence, starts);
    EXPECT_GT(tally.commands, 0u);
    EXPECT_GT(tally.folded, 0u) << "no run of sector writes: nothing formatted";
    return tally;
}

// A fixture whose sweep is run a share of its commands per test.
template <class Fixture>
class Shared : public Fixture, public ::testing::WithParamInterface<sweep::Shard> {};

std::string ShareOf(const ::testing::TestParamInfo<sweep::Shard>& p) { return sweep::ShareName(p.param); }

// ---- the 5104 family ----

class FormatSweep5104 : public f5104sweep::F5104Sweep {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(F5104Sweep::SetUp());
        ASSERT_TRUE(emulator_->SetVendorAccess(true)) << emulator_->LastError();
    }
    nlohmann::json Bank() const override
    {
        nlohmann::json bank = f5104test::Bank5104();
        bank["drives"][0]["luns"][1]["sectors"] = kSmallest5104;
        return bank;
    }

    // After a success: one of the passwords opens the drive and each volume is clean.
    sweep::Sequence Formatting(std::string name, std::function<sweep::Outcome()> call,
                               std::vector<std::string> volumes)
    {
        sweep::Sequence s;
        s.name = std::move(name);
        s.run = [call](sweep::Run&) { return call(); };
        s.nextSession = [this](sweep::Run& run) { return PasswordSession(run); };
        s.admitsPartialChange = f5104sweep::SaysTheNewPasswordMayBeInForce;
        s.verify = [this, volumes](sweep::Run& run, const sweep::RunResult& result) -> std::string {
            if (!result.outcome.ok) return "";
            for (const std::string& lun : volumes) {
                const volumetest::LunVolume v = volumetest::VolumeOnLun(run.emulator, run.serial, lun);
                if (!v.exfatClean) return "reported success but " + lun + " holds no clean volume: " + v.label;
            }
            return "";
        };
        return s;
    }
    sweep::StartState Start(std::size_t which) { return PasswordStarts().at(which); }
};

enum Start5104 : std::size_t { kFactory, kPreparedLocked, kPreparedUnlocked };

TEST_F(FormatSweep5104, SetPasswordFromTheFactoryDrive)
{
    const sweep::Sequence set =
        Formatting("SetPassword", [this] { return Set(f5104sweep::kNewPassword); }, {"lun1"});
    SweepFolded(*emulator_, f5104test::kSerial, set, {Start(kFactory)});
}

using ResetSweep5104 = Shared<FormatSweep5104>;

TEST_P(ResetSweep5104, ResetToFactoryDefault)
{
    const sweep::Sequence reset = Formatting(
        "ResetToFactoryDefault",
        [this] { return OnNewWrapper([](IDeviceWrapper& w) { return f5104sweep::Reported(w.ResetToFactoryDefault()); }); },
        {"lun1"});
    SweepFolded(*emulator_, f5104test::kSerial, reset, {Start(kPreparedLocked), Start(kPreparedUnlocked)}, GetParam());
}
INSTANTIATE_TEST_SUITE_P(Shares, ResetSweep5104, ::testing::ValuesIn(sweep::Shares(3)), ShareOf);

// Layout 31: secure J and public K, both formatted afresh by the resize; the secure one
// shrinks by a little, so both stay at the smallest size.
class Layout31FormatSweep5104 : public FormatSweep5104 {
protected:
    nlohmann::json Bank() const override
    {
        nlohmann::json bank = f5104test::Bank5104();
        bank["drives"][0]["luns"][1]["sectors"] = kSmallest5104 + kShrink;
        return f5104test::Layout31(bank, kSmallest5104);
    }
    static constexpr unsigned kShrink = 512;
};

// The wrapper's size is secure + CD-ROM - the new secure size (GetSecurePartitionSize
// answers the CD-ROM's).
sweep::Outcome ResizeTo(IDeviceWrapper& w, unsigned secure, unsigned newSecure)
{
    unsigned cdrom = 0;
    const sweep::Outcome sized = f5104sweep::Reported(w.GetSecurePartitionSize(&cdrom));
    if (!sized.ok) return sized;
    return f5104sweep::Reported(w.ResizeSecurePartition(secure + cdrom - newSecure));
}

using ResizeSweep5104 = Shared<Layout31FormatSweep5104>;

TEST_P(ResizeSweep5104, ResizeSecurePartition)
{
    sweep::Sequence resize = Formatting(
        "ResizeSecurePartition",
        [this] {
            return OnNewWrapper([](IDeviceWrapper& w) { return ResizeTo(w, kSmallest5104 + kShrink, kSmallest5104); });
        },
        {"lun1", "lun2"});
    // With a password set the resize is refused before anything changes (49); on the
    // factory drive it formats.
    resize.refusedFrom = [name = Start(kPreparedLocked).name](const std::string& start) { return start == name; };
    SweepFolded(*emulator_, f5104test::kSerial, resize, {Start(kFactory), Start(kPreparedLocked)}, GetParam());
}
INSTANTIATE_TEST_SUITE_P(Shares, ResizeSweep5104, ::testing::ValuesIn(sweep::Shares(4)), ShareOf);

// ---- the fingerprint family ----

// Whether the secure LUN's file system, on the LUN itself or in its first partition, is a
// clean exFAT volume.
std::string SecureVolumeProblem(emutest::EmulatorProcess& emulator, const std::string& serial)
{
    testsupport::TempFolder folder;
    const std::filesystem::path image = folder.Path() / "lun1.img";
    if (!emulator.Dump(serial, "lun1", image)) return "no dump: " + emulator.LastError();
    std::filesystem::path volume = image;
    if (volumetest::Blkid(image)["TYPE"] != "exfat") {
        const auto table = volumetest::Sfdisk(image);
        if (!table || table->partitions.empty()) return "neither a volume nor a partition table";
        volume = folder.Path() / "volume.img";
        const volumetest::MbrPartition& first = table->partitions.front();
        if (!volumetest::ExtractRange(image, first.start * 512, first.size * 512, volume)) return "no volume read";
    }
    const volumetest::FsckReport fsck = volumetest::FsckExfat(volume);
    return fsck.Clean() ? "" : "not a clean exFAT volume: " + fsck.output;
}

class FormatSweep5304 : public f5304test::F5304SweepBase {
protected:
    bool Hid() const override { return false; }
    emutest::EmulatorProcess::Options Bank() const override
    {
        return emutest::EmulatorProcess::Options::WithBank(f5304test::DriveBank(kSmallest5304));
    }
};

using ResetSweep5304 = Shared<FormatSweep5304>;

TEST_P(ResetSweep5304, ResetFpDevice)
{
    sweep::Sequence reset;
    reset.name = "ResetToFactoryDefault";
    reset.run = [this](sweep::Run&) {
        WrapperPtr w = Selected();
        if (!w) return sweep::Outcome{false, -1, "no wrapper"};
        return f5304test::Reported(w->ResetToFactoryDefault());
    };
    reset.nextSession = [this](sweep::Run&) { return NextSession({Factory(), f5304test::kOwnPassword}); };
    reset.admitsPartialChange = [](const sweep::Outcome& o) {
        return o.message.find("the factory password may be in force") != std::string::npos;
    };
    reset.verify = [](sweep::Run& run, const sweep::RunResult& result) -> std::string {
        if (!result.outcome.ok) return "";
        const std::string problem = SecureVolumeProblem(run.emulator, run.serial);
        return problem.empty() ? "" : "reported success but the secure LUN holds " + problem;
    };
    const std::vector<sweep::StartState> starts = Starts();
    SweepFolded(*emulator_, f5304test::kDrive, reset, {starts.at(2), starts.at(3)}, GetParam());
}
INSTANTIATE_TEST_SUITE_P(Shares, ResetSweep5304, ::testing::ValuesIn(sweep::Shares(2)), ShareOf);

}  // namespace
