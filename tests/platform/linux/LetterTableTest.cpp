#include "platform/linux/LetterTable.h"

#include <gtest/gtest.h>

namespace {

using platform::LetterTable;
using platform::VolumeKey;
using Keys = std::vector<VolumeKey>;
using Letters = std::vector<char>;

const VolumeKey kStickCd{10, 0};
const VolumeKey kStickDisk{10, 1};
const VolumeKey kOther{11, 1};

TEST(LetterTable, VolumesKeepTheirLettersAcrossRescansAndArrivals)
{
    LetterTable table;
    EXPECT_EQ(table.Reconcile({kStickCd, kStickDisk}), (Letters{'D', 'E'}));
    EXPECT_EQ(table.Reconcile({kStickCd, kStickDisk}), (Letters{'D', 'E'}));
    // A drive that arrives first in walk order does not take the others' letters.
    EXPECT_EQ(table.Reconcile({kOther, kStickCd, kStickDisk}), (Letters{'F', 'D', 'E'}));
}

TEST(LetterTable, FreedLettersAreReusedLastAndOldestFirst)
{
    LetterTable table;
    table.Reconcile({kStickCd, kStickDisk});  // D, E
    table.Reconcile({kStickDisk});            // D freed
    EXPECT_EQ(table.Reconcile({kStickDisk, kOther}), (Letters{'E', 'F'})) << "not the D just given up";

    // The stick comes back under a new diskseq: a letter again, never one in use.
    const VolumeKey replugged{12, 0};
    EXPECT_EQ(table.Reconcile({kStickDisk, kOther, replugged}), (Letters{'E', 'F', 'G'}));
}

TEST(LetterTable, OnceEveryLetterWasUsedTheLongestFreeComesFirst)
{
    LetterTable table;
    Keys present;
    for (std::uint64_t seq = 0; seq < 23; ++seq) present.push_back({seq, 0});  // key n holds 'D' + n
    table.Reconcile(present);
    std::erase(present, VolumeKey{2, 0});  // F
    table.Reconcile(present);
    std::erase(present, VolumeKey{0, 0});  // D
    table.Reconcile(present);
    present.push_back({100, 0});
    EXPECT_EQ(table.Reconcile(present).back(), 'F');
    present.push_back({101, 0});
    EXPECT_EQ(table.Reconcile(present).back(), 'D');
}

TEST(LetterTable, AWholeDiskVolumeKeepsItsLetterWhenItMovesToPartitionOne)
{
    // The stick's disk (seq 20) held E as a whole-disk volume; after the rescan it shows these.
    struct Case {
        const char* what;
        Keys after;
        Letters letters;
    };
    const Case cases[] = {
        {"its one volume is now partition 1", {{20, 1}, kOther}, {'E', 'D'}},
        {"two partitions: a new layout, new letters", {{20, 1}, {20, 2}, kOther}, {'F', 'G', 'D'}},
        {"its one volume is partition 2", {{20, 2}, kOther}, {'F', 'D'}},
        {"another disk's partition 1", {{21, 1}, kOther}, {'F', 'D'}},
    };
    for (const Case& c : cases) {
        LetterTable table;
        ASSERT_EQ(table.Reconcile({kOther, {20, 0}}), (Letters{'D', 'E'}));
        EXPECT_EQ(table.Reconcile(c.after), c.letters) << c.what;
        EXPECT_EQ(table.Reconcile(c.after), c.letters) << c.what << ", rescanned";
    }
}

TEST(LetterTable, NoTwoVolumesShareALetterAndTheTwentyFourthGetsNone)
{
    LetterTable table;
    Keys keys;
    for (std::uint64_t seq = 1; seq <= 24; ++seq) keys.push_back({seq, 0});
    const Letters letters = table.Reconcile(keys);
    for (std::size_t i = 0; i < 23; ++i) EXPECT_EQ(letters[i], static_cast<char>('D' + i));
    EXPECT_EQ(letters[23], '\0');
}

TEST(LetterTable, SurvivesItsFileAndDropsWhatIsNotItsForm)
{
    LetterTable table;
    table.Reconcile({kStickCd, kStickDisk, kOther});
    table.Reconcile({kStickDisk, kOther});  // D freed
    LetterTable read = LetterTable::Parse(table.Serialize());
    EXPECT_EQ(read.Serialize(), table.Serialize());
    EXPECT_EQ(read.Reconcile({kStickDisk, kOther, {20, 0}}), (Letters{'E', 'F', 'G'}));

    const LetterTable odd = LetterTable::Parse(
        "E 10 1\n"
        "E 11 1\n"        // a letter held twice: the second is dropped
        "F 10 1\n"        // a key twice
        "C 12 0\n"        // not a table letter
        "G 13\n"          // cut short
        "H 14 0 extra\n"  // too long
        "garbage\n"
        "freed EJJK#\n");  // a held letter and doubles among the freed
    EXPECT_EQ(odd.Serialize(), "E 10 1\nfreed JK\n");
}

}  // namespace
