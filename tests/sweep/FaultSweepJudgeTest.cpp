// The sweep's checks on drive states written here: what each invariant lets through and
// what it reports.
#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/support/sweep/FaultSweep.h"

namespace {

using nlohmann::json;

// The smallest drive state the cases need: one area, one password, one LUN. The write protection
// and the LUN digest are fixed, so two states built here differ only in the arguments.
json Drive(bool open, const char* rights, const char* password)
{
    // A braced list of pairs that each begin with a string becomes a JSON object; json::array
    // states outright that luns is a list, which the index 0 used for otherCd relies on.
    return {{"areas", {{"disk", {{"open", open}, {"rights", rights}}}}},
            {"passwords", {{"user", password}}},
            {"writeProtect", {{"cd", true}}},
            {"luns", json::array({{{"lun", 0}, {"digest", "ab"}}})}};
}

struct Case {
    const char* name;
    bool ok;
    // A failure is held against before, a success against baseline: a failed run that stays locked
    // passes although its baseline ended open.
    json before, after, baseline;
    bool admitting;         // the sequence's status check takes the message
    const char* complaint;  // a text every problem list must hold; empty: no problem
};

TEST(FaultSweepJudge, InvariantsOnDriveStates)
{
    const json locked = Drive(false, "none", "u1");
    const json user = Drive(true, "user", "u1");
    const json opened = Drive(true, "none", "u1");
    const json admin = Drive(true, "admin", "u1");
    const json changed = Drive(false, "none", "u2");
    // Copied from user, so that the digest is all that separates it from the baseline and the
    // areas cannot be blamed first.
    json otherCd = user;
    otherCd["luns"][0]["digest"] = "cd";
    // After a failure the drive may be less open than before, never more: admin falling to none
    // passes, while user rising to admin is reported even though the baseline is admin too. A
    // password going from u1 to u2 passes only if the status admits it.
    const Case cases[] = {
        {"failure, locked as it began", false, locked, locked, user, false, ""},
        {"failure, left open", false, locked, opened, user, false, "left disk open"},
        {"failure, rights raised on an open area", false, user, admin, admin, false, "\"admin\" rights on disk"},
        {"failure, rights dropped", false, admin, locked, admin, false, ""},
        {"failure, password changed, not said", false, locked, changed, changed, false, "user: \"u1\" -> \"u2\""},
        {"failure, password changed and said", false, locked, changed, changed, true, ""},
        {"success as the fault-free run", true, locked, user, user, false, ""},
        {"success, but still locked", true, locked, locked, user, false, "areas differ"},
        {"success, other password", true, locked, changed, locked, false, "passwords differ"},
        {"success, other CD image", true, locked, otherCd, user, false, "luns differ"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sweep::Sequence sequence;
        // Left unset otherwise, so the same change from u1 to u2 is judged once with the check and
        // once without. The 7 is the code given to each failure below.
        if (c.admitting) sequence.admitsPartialChange = [](const sweep::Outcome& o) { return o.code == 7; };
        // The three states share one type, so swapping them here would still compile and judge the
        // wrong pair.
        const sweep::RunResult result{{c.ok, c.ok ? 0 : 7, "status"}, c.before, c.after, c.baseline};
        const auto problems = sweep::FaultSweep::Judge(sequence, result);
        if (*c.complaint == 0) {
            EXPECT_TRUE(problems.empty()) << problems.front();
            continue;
        }
        // Stops the test before front() is called on an empty list; the cases after this one then
        // do not run.
        ASSERT_FALSE(problems.empty());
        // Only the first problem is looked at, so each case that expects one should break a single
        // rule.
        EXPECT_NE(problems.front().find(c.complaint), std::string::npos) << problems.front();
    }
}

}  // namespace

// A faulted run's log must ask what the fault-free run's did up to the lost answer: a
// session left from an earlier run shifts every N, a run that stops short loses nothing.
TEST(FaultSweepJudge, TheLossLandsOnTheFaultFreeRunsCommand)
{
    // Requests are counted per drive: D2's line is skipped, which makes ff0501 the second request
    // of D1 and ff4000 the third.
    const std::vector<std::string> free = {
        "D1 scsi lun0 ff4100009a3c77e1 none 0 10s -> 0",
        "D2 scsi lun0 00 none 0 10s -> 0",
        "D1 scsi lun0 ff0501 out 512 10s status 2 -> 0",
        "D1 scsi lun0 ff4000 none 0 10s -> 0",
    };
    struct Case {
        const char* name;
        std::vector<std::string> log;
        const char* complaint;  // empty: it landed
    };
    // Bytes after ff410000 may differ between runs, and so may the status and result. In the
    // leftover case the lost command is one the fault-free run sent, but ff4300 already differs at
    // request 1. The last case loses a fourth request where the fault-free run has three for D1,
    // hence "(none)".
    const Case cases[] = {
        {"lost at the second, another drive's lines between",
         {"D1 scsi lun0 ff4100004c1e88a0 none 0 10s -> 0", "D1 scsi lun0 ff0501 out 512 10s -> 121 (answer lost)"},
         ""},
        {"lost at the first, its nonce another", {"D1 scsi lun0 ff41000051d20f6b none 0 10s -> 121 (answer lost)"}, ""},
        {"another command lost at the first", {"D1 scsi lun0 ff4200 none 0 10s -> 121 (answer lost)"},
         "request 1 (D1 scsi lun0 ff4200"},
        {"a leftover session's command first",
         {"D1 scsi lun0 ff4300 none 0 10s -> 0", "D1 scsi lun0 ff4100004c1e88a0 none 0 10s -> 121 (answer lost)"},
         "request 1 (D1 scsi lun0 ff4300"},
        {"the run stopped before the fault", {"D1 scsi lun0 ff4100004c1e88a0 none 0 10s -> 0"}, "no answer was lost"},
        {"more than the fault-free run sent",
         {"D1 scsi lun0 ff4100004c1e88a0 none 0 10s -> 0", "D1 scsi lun0 ff0501 out 512 10s status 2 -> 0",
          "D1 scsi lun0 ff4000 none 0 10s -> 0", "D1 scsi lun0 ff4000 none 0 10s -> 121 (answer lost)"},
         "(none)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string off = sweep::FaultSweep::LossLanded(free, c.log, "D1");
        // An empty text is found in any string, so the cases without a complaint need an exact
        // comparison.
        if (*c.complaint == 0) {
            EXPECT_EQ(off, "");
        } else {
            EXPECT_NE(off.find(c.complaint), std::string::npos) << off;
        }
    }
    // Over HID the loss is told in the request's own text.
    EXPECT_EQ(sweep::FaultSweep::LossLanded({"D1 hid.write command 41 -> 0"}, {"D1 hid.write command 41 answer lost -> 0"}, "D1"), "");
}

// A sweep split over processes by hand: only "K/N" in digits with K < N takes a share.
TEST(FaultSweepShard, OnlyAWellFormedShareSplitsTheRows)
{
    struct Case {
        const char* value;
        unsigned index, count;
    };
    // A refused value gives 0 of 1, the whole sweep. 3/3 fails because the index must stay below
    // the count, and 99999999999 does not fit 32 bits. Signs, blanks and trailing letters are
    // listed because the C number parsers would let them through.
    const Case cases[] = {
        {"1/4", 1, 4},  {"0/40", 0, 40}, {"3/3", 0, 1},  {"0/0", 0, 1},          {"1/-3", 0, 1},
        {"+1/4", 0, 1}, {" 2/ 5", 0, 1}, {"1/4x", 0, 1}, {"1/99999999999", 0, 1}, {"4", 0, 1},
    };
    for (const Case& c : cases) {
        ::setenv("TOLVANE_SWEEP_SHARD", c.value, 1);
        // The variable has to be read at each call: a share remembered from the first row would
        // answer 1/4 for the rest.
        const sweep::Shard shard = sweep::SweepShard();
        EXPECT_EQ(shard.index, c.index) << c.value;
        EXPECT_EQ(shard.count, c.count) << c.value;
    }
    ::unsetenv("TOLVANE_SWEEP_SHARD");
}
