// The 5104 family's wrapper through dlopen, swept with a lost answer at each command, in
// pass-through and over the drive's HID reports: a hidden page written, the secure
// partition's password changed and used from a factory drive, a locked and an unlocked one,
// and (over pass-through) an image burnt into the locked CD-ROM partition.
// The calls that format the secure partition (SetPassword, the factory reset, the resize)
// send a command per sector written: FormatSweepTest.cpp sweeps them with their runs of
// sector writes folded.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/TempFolder.h"
#include "tests/sweep/F5104SweepRig.h"

namespace f5104sweep {
namespace {

// A hidden page written under the built-in page password, from the factory drive. A failed
// write whose page protection the drive may have taken says so. Afterwards the page reads
// back whole: the new bytes after a success, the old or the new ones after a failure.
TEST_F(F5104Sweep, HiddenPageWrite)
{
    const std::vector<unsigned char> written(512, 0x5A);
    std::vector<unsigned char> pristine;
    ASSERT_TRUE(emulator_->ResetDrive(kSerial)) << emulator_->LastError();
    ASSERT_TRUE(ReadPage(pristine).ok);
    sweep::Sequence write;
    write.name = "WriteHidden";
    write.run = [&](sweep::Run&) {
        return OnNewWrapper([&](IDeviceWrapper& w) { return Reported(w.WriteHidden(written.data(), 1, 0)); });
    };
    write.admitsPartialChange = [](const sweep::Outcome& o) { return Says(o, "protection may be in force"); };
    write.verify = [&](sweep::Run&, const sweep::RunResult& result) -> std::string {
        std::vector<unsigned char> page;
        const sweep::Outcome o = ReadPage(page);
        if (!o.ok) return "the next session does not read the page: code " + std::to_string(o.code) + " " + o.message;
        if (page == written || (!result.outcome.ok && page == pristine)) return "";
        return std::string("the page reads back neither ") + (result.outcome.ok ? "new" : "old nor new");
    };
    SweepModes(write, {{"factory drive", nullptr}});
}

TEST_F(F5104Sweep, ChangePassword)
{
    sweep::Sequence change;
    change.name = "ChangePassword";
    change.run = [this](sweep::Run&) {
        return OnNewWrapper([](IDeviceWrapper& w) {
            return Reported(w.ChangePassword(kOwnPassword, Length(kOwnPassword), kNewPassword, Length(kNewPassword)));
        });
    };
    change.nextSession = [this](sweep::Run& run) { return PasswordSession(run); };
    change.admitsPartialChange = SaysTheNewPasswordMayBeInForce;
    change.refusedFrom = HasNoPassword;
    SweepModes(change, PasswordStarts());
}

TEST_F(F5104Sweep, Login)
{
    sweep::Sequence login;
    login.name = "Login";
    login.run = [this](sweep::Run&) { return Login(kOwnPassword); };
    login.nextSession = [this](sweep::Run& run) { return PasswordSession(run); };
    login.refusedFrom = HasNoPassword;
    SweepModes(login, PasswordStarts());
}

// SetPassword from the factory drive over pass-through, one answer lost once (a sweep of the
// whole call would send a command per sector; the format sweeps fold it): every answer from
// the start to the format, answer 45 among them (the first lock-state read before the
// password command, after whose loss the clean-up's proof opened domain 0 unseen), and over
// the clean-up after it. A
// success leaves domain 0 locked and the password set; a failure leaves the drive no more
// open than it began, and a changed password said.
TEST_F(F5104Sweep, SetPasswordWithAnAnswerLost)
{
    ASSERT_TRUE(emulator_->SetVendorAccess(true)) << emulator_->LastError();
    ASSERT_TRUE(emulator_->ResetDrive(kSerial)) << emulator_->LastError();
    const unsigned first = emulator_->State(kSerial)["commands"].get<unsigned>();
    ASSERT_TRUE(Set(kNewPassword).ok);
    const unsigned total = emulator_->State(kSerial)["commands"].get<unsigned>() - first;
    std::vector<unsigned> commands;
    for (unsigned n = 20; n <= 130; ++n) commands.push_back(n);
    for (unsigned n = total - 40; n <= total; ++n) commands.push_back(n);
    for (const unsigned command : commands) {
        SCOPED_TRACE("answer " + std::to_string(command) + " lost once");
        ASSERT_TRUE(emulator_->ResetDrive(kSerial)) << emulator_->LastError();
        const nlohmann::json before = emulator_->State(kSerial);
        ASSERT_TRUE(emulator_->Arm(emutest::Fault(kSerial, "cmd", "lose-answer", 1).After(command - 1)))
            << emulator_->LastError();
        const sweep::Outcome set = Set(kNewPassword);
        ASSERT_TRUE(emulator_->ClearFaults(kSerial)) << emulator_->LastError();
        const nlohmann::json after = emulator_->State(kSerial);
        if (set.ok) {
            EXPECT_FALSE(after["areas"]["domain 0"].value("open", true));
            EXPECT_FALSE(after["passwords"][kSecurePartition].is_null());
            continue;
        }
        for (const auto& [name, area] : after["areas"].items()) {
            const bool was = before["areas"].contains(name) && before["areas"][name].value("open", false);
            EXPECT_TRUE(!area.value("open", false) || was) << name << " left open, code " << set.code;
        }
        EXPECT_TRUE(after["passwords"] == before["passwords"] || SaysTheNewPasswordMayBeInForce(set)) << set.message;
    }
}

constexpr const char* kMayBeUnlocked = "the CD-ROM partition may be left unlocked";
constexpr const char* kPartlyWritten = "the CD-ROM image may be left partly written";
constexpr const char* kProof = "ff8f0002";         // the lock-state proof, the unlock's first
constexpr const char* kUnlock = "ff4100";          // the CD-ROM unlock
constexpr const char* kDomainRelock = "ff8f0003";  // domain 0 locked again after it

// The digest of the CD-ROM's image in a drive's state; empty when it has none.
std::string CdDigest(const nlohmann::json& state)
{
    for (const nlohmann::json& lun : state["luns"]) {
        if (lun.value("type", "") == "cdrom") return lun.value("digest", "");
    }
    return "";
}

// Burns of a small image into the locked CD-ROM partition, over pass-through.
class F5104BurnSweep : public F5104Sweep {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(F5104Sweep::SetUp());
        ASSERT_TRUE(emulator_->SetVendorAccess(true)) << emulator_->LastError();
    }

    sweep::Outcome Burn()
    {
        return OnNewWrapper([this](IDeviceWrapper& w) {
            return Reported(w.BurnCdImage(image_.data(), static_cast<unsigned>(image_.size()), nullptr, 0, nullptr,
                                          nullptr));
        });
    }

    // The digest the CD-ROM's LUN has once the image is burnt into the bank state's; empty
    // when the LUN cannot be dumped.
    std::string BurntDigest()
    {
        const std::filesystem::path file = folder_.Path() / "cdrom.img";
        if (!emulator_->ResetDrive(kSerial) || !emulator_->Dump(kSerial, "lun0", file)) return "";
        std::ifstream in(file, std::ios::binary);
        std::string cd{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        if (cd.size() < image_.size()) return "";
        std::copy(image_.begin(), image_.end(), cd.begin());
        return f5104test::Sha256Hex(cd);
    }

    // In a fault-free burn from the bank state, the number (as a "cmd" fault counts) of the
    // first command whose CDB begins with `kind` after the first that begins with `after`;
    // 0 when there is none.
    unsigned CommandOfBurn(const std::string& after, const std::string& kind)
    {
        if (!emulator_->ResetDrive(kSerial)) return 0;
        emulator_->CommandLog(true);
        Burn();
        unsigned n = 0;
        bool seen = false;
        for (const std::string& line : emulator_->CommandLog(true)) {
            std::istringstream in(line);
            std::string serial, transport, lun, cdb;
            if (!(in >> serial >> transport >> lun >> cdb) || serial != kSerial || transport != "scsi" ||
                line.find(" -> 1167") != std::string::npos) {
                continue;
            }
            ++n;
            if (seen && cdb.rfind(kind, 0) == 0) return n;
            seen = seen || cdb.rfind(after, 0) == 0;
        }
        return 0;
    }

    // The burn as the sweeps run it. A success leaves the CD-ROM partition locked and holding
    // the new image; a failure leaves it no more open than it began, even with every answer
    // lost (the drive carries out the close sent blind), and the old image whole unless it
    // says a block write may have reached the drive.
    sweep::Sequence BurnSequence(const std::string& burnt)
    {
        sweep::Sequence burn;
        burn.name = "BurnCdImage";
        burn.run = [this](sweep::Run&) { return Burn(); };
        burn.nextSession = [this](sweep::Run&) { return NextSession(); };
        burn.verify = [burnt](sweep::Run&, const sweep::RunResult& r) -> std::string {
            if (!r.outcome.ok) {
                if (CdDigest(r.after) == CdDigest(r.before) || Says(r.outcome, kPartlyWritten)) return "";
                return "reported failure without saying the CD-ROM image may be partly written, and it changed";
            }
            if (r.after["areas"]["cdrom"].value("open", true)) return "reported success but left the CD-ROM unlocked";
            if (CdDigest(r.after) != burnt) return "reported success but the CD-ROM does not hold the new image";
            return "";
        };
        return burn;
    }

    const std::vector<unsigned char> image_ = std::vector<unsigned char>(4096, 0x5A);
    testsupport::TempFolder folder_;
};

// A failure once the CD-ROM unlock may have gone out, whose close got no answer, says the
// partition may stay unlocked, beside the failed step's code and line: a drive that carries
// out what it is sent is locked again by the close sent blind, one whose commands time out
// undone is not. A failure before the unlock went out (its proof unanswered), the unlock
// refused, or a later step refused while the drive still answers says nothing and leaves
// the drive locked.
TEST_F(F5104BurnSweep, AFailureAfterTheUnlockSaysThePartitionMayBeLeftUnlocked)
{
    const unsigned proof = CommandOfBurn("", kProof);
    const unsigned unlock = CommandOfBurn("", kUnlock);
    const unsigned relock = CommandOfBurn(kUnlock, kDomainRelock);
    ASSERT_GT(proof, 0u);
    ASSERT_GT(unlock, proof);
    ASSERT_GT(relock, unlock);
    const auto lostFrom = [](unsigned n) { return emutest::Fault(kSerial, "cmd", "lose-answer", 0).After(n - 1); };
    struct Case {
        const char* name;
        emutest::Fault fault;
        bool says;
        bool leftUnlocked;  // the CD-ROM and domain 0
    };
    const Case cases[] = {
        {"every answer lost from the unlock's proof on", lostFrom(proof), false, false},
        {"every answer lost from the unlock on", lostFrom(unlock), true, false},
        {"every answer lost from the relock after the answered unlock on", lostFrom(relock), true, false},
        {"every command from that relock on timing out undone",
         emutest::Fault(kSerial, "cmd", "timeout", 0).After(relock - 1), true, true},
        {"the unlock refused with status 1 at each of the three tries",
         emutest::Fault(kSerial, "cmd:ff4100", "status 1", 3), false, false},
        {"the block write refused with status 1 at each of the three tries",
         emutest::Fault(kSerial, "cmd:ff4200", "status 1", 3), false, false},
        {"every answer lost from the first command on", lostFrom(1), false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(emulator_->ResetDrive(kSerial)) << emulator_->LastError();
        ASSERT_TRUE(emulator_->Arm(c.fault)) << emulator_->LastError();
        const sweep::Outcome o = Burn();
        ASSERT_TRUE(emulator_->ClearFaults(kSerial)) << emulator_->LastError();
        EXPECT_FALSE(o.ok);
        EXPECT_EQ(Says(o, kMayBeUnlocked), c.says) << o.message;
        if (c.says) {
            EXPECT_EQ(o.code, 1);
            EXPECT_TRUE(Says(o, "VE5104: Device reported an error.")) << o.message;
        }
        const nlohmann::json areas = emulator_->State(kSerial)["areas"];
        EXPECT_EQ(areas["cdrom"].value("open", true), c.leftUnlocked);
        EXPECT_EQ(areas["domain 0"].value("open", true), c.leftUnlocked);
    }
}

TEST_F(F5104BurnSweep, Burn)
{
    const std::string burnt = BurntDigest();
    ASSERT_FALSE(burnt.empty()) << emulator_->LastError();
    sweep::FaultSweep sweeper(*emulator_, kSerial, "pass-through");
    const sweep::Tally tally = sweeper.Sweep(BurnSequence(burnt), {{"factory drive", nullptr}});
    EXPECT_GT(tally.commands, 0u);
}

// A drive whose CD-ROM partition is not locked: the burn skips the unlock and the keyless
// open is refused (20) before the drive hears of it, so every run fails, the image whole.
class F5104UnlockedBurnSweep : public F5104BurnSweep {
protected:
    nlohmann::json Bank() const override
    {
        nlohmann::json bank = F5104BurnSweep::Bank();
        bank["drives"][0]["model"]["cdLocked"] = false;
        return bank;
    }
};

TEST_F(F5104UnlockedBurnSweep, Burn)
{
    const std::string burnt = BurntDigest();
    ASSERT_FALSE(burnt.empty()) << emulator_->LastError();
    sweep::Sequence burn = BurnSequence(burnt);
    burn.refusedFrom = [](const std::string& start) { return start == "CD-ROM unlocked"; };
    sweep::FaultSweep sweeper(*emulator_, kSerial, "pass-through");
    const sweep::Tally tally = sweeper.Sweep(burn, {{"CD-ROM unlocked", nullptr}});
    EXPECT_GT(tally.commands, 0u);
}

}  // namespace
}  // namespace f5104sweep
