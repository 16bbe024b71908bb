/*
 * Exercises the table that links drive letters to token records, with no drive or emulator behind
 * it. A token holds up to eight letters and a count of those in use, and a list holds 32 tokens
 * and its own count; lookups see only what lies within both counts. In the list's results 0 is
 * success, 1 a value out of range, 2 a null pointer and 3 a letter that no valid record holds.
 * Most cases set records and count separately, since storing a record does not raise the count.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "sdk/services/CDeviceToken.h"
#include "sdk/services/CDeviceTokenList.h"

namespace {

// The count is given apart from the letters so that a test can make the two disagree. The letters
// are copied without a terminating zero and must fit the token's eight slots.
CDeviceToken WithLetters(const char* letters, std::uint32_t count)
{
    CDeviceToken token;
    std::memcpy(token.letters, letters, std::strlen(letters));
    token.letterCount = count;
    return token;
}

TEST(DeviceToken, TokenIdsCountFromPositionAndLun)
{
    struct Row {
        std::uint32_t position, lun;
        std::uint8_t id;
    };
    // The id is (position + 1) * 8 + lun, so position 6 with lun 7 gives 63. Position 30 with lun
    // 7 gives 255, the largest id a byte can hold.
    const Row rows[] = {{0, 0, 8}, {0, 2, 10}, {1, 0, 16}, {1, 1, 17}, {6, 7, 63}, {30, 0, 248}, {30, 7, 255}};
    for (const Row& r : rows) EXPECT_EQ(DeviceTokenId(r.position, r.lun), r.id) << r.position << "/" << r.lun;
}

TEST(DeviceToken, HasDriveLetterLooksOnlyAtTheLettersInUse)
{
    struct Row {
        const char* letters;
        std::uint32_t count;
        char asked;
        int found;
    };
    const Row rows[] = {
        {"EF", 2, 'f', 1},
        {"EF", 1, 'F', 0},        // slot 1 past the count
        {"EFGHIJKL", 200, 'L', 1},  // a count above 8 reads the 8 slots only
        {"", 0, 'E', 0},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(WithLetters(r.letters, r.count).HasDriveLetter(r.asked), r.found) << r.letters << " " << r.count;
    }
}

TEST(DeviceTokenList, CountAndRecordsStayWithinTheCapacity)
{
    CDeviceTokenList table;
    std::uint32_t value = 99;
    EXPECT_EQ(table.GetCapacity(&value), 0u);
    EXPECT_EQ(value, 32u);
    EXPECT_EQ(table.GetCapacity(nullptr), 2u);
    EXPECT_EQ(table.GetCount(nullptr), 2u);
    EXPECT_EQ(table.SetCount(32), 0u);
    // A refused count changes nothing: the 32 set just before is still read back below.
    EXPECT_EQ(table.SetCount(33), 1u);
    EXPECT_EQ(table.GetCount(&value), 0u);
    EXPECT_EQ(value, 32u);

    CDeviceToken* record = nullptr;
    ASSERT_EQ(table.GetRecord(31, &record), 0u);
    // A slot never written reads as an empty token, even when the count takes it in.
    EXPECT_EQ(record->letterCount, 0u);
    EXPECT_EQ(record->letters[0], 0);
    EXPECT_EQ(table.GetRecord(32, &record), 1u);
    EXPECT_EQ(table.GetRecord(0, nullptr), 2u);
    EXPECT_EQ(table.SetRecord(32, CDeviceToken()), 1u);
}

TEST(DeviceTokenList, LetterLookupsWalkTheValidRecordsInOrder)
{
    CDeviceTokenList table;
    table.SetRecord(0, WithLetters("EF", 2));
    table.SetRecord(1, WithLetters("FG", 2));
    table.SetRecord(2, WithLetters("H", 1));
    table.SetCount(2);
    struct Row {
        char letter;
        std::uint32_t result, index;
    };
    const Row rows[] = {
        {'e', 0, 0},
        {'F', 0, 0},  // two records hold F: the lower position
        {'G', 0, 1},
        {'H', 3, 0},  // slot 2 is past the count
        {9, 1, 0},
        {'?', 1, 0},
    };
    for (const Row& r : rows) {
        std::uint32_t index = 77;
        EXPECT_EQ(table.IndexOfLetter(r.letter, &index), r.result) << r.letter;
        // The index is checked only on success; after a failure its content is not part of this
        // test.
        if (r.result == 0) {
            EXPECT_EQ(index, r.index) << r.letter;
        }
    }
    EXPECT_EQ(table.IndexOfLetter('E', nullptr), 2u);
    CDeviceToken* record = nullptr;
    EXPECT_EQ(table.FindByLetter('E', &record, nullptr), 2u) << "a null index output, as IndexOfLetter";
    EXPECT_EQ(record, nullptr);
    std::uint32_t index = 0;
    ASSERT_EQ(table.FindByLetter('g', &record, &index), 0u);
    EXPECT_EQ(index, 1u);
    EXPECT_EQ(record->letters[1], 'G');

    table.Reset();
    std::uint32_t count = 9;
    table.GetCount(&count);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(table.IndexOfLetter('E', &index), 3u);
    // Raising the count brings slot 0 back into view, so a Reset that only zeroed the count would
    // find E again here.
    table.SetCount(1);
    EXPECT_EQ(table.IndexOfLetter('E', &index), 3u) << "every slot was cleared";
}

TEST(DeviceTokenList, SetRecordsRefusesArraysAndCountsPastTheCapacity)
{
    // One record more than the table holds, so the row with 33 passes an array that really has
    // that many.
    std::vector<CDeviceToken> records(33);
    records[0] = WithLetters("E", 1);
    records[1] = WithLetters("F", 1);
    struct Row {
        const char* what;
        const CDeviceToken* records;
        std::uint32_t n, count, result;
    };
    const Row rows[] = {
        {"null", nullptr, 1, 1, 1},
        {"none", records.data(), 0, 0, 1},
        {"33 records", records.data(), 33, 2, 1},
        {"count 33", records.data(), 2, 33, 1},
        {"two", records.data(), 2, 2, 0},
    };
    for (const Row& r : rows) {
        CDeviceTokenList table;
        // A count of 5 beforehand shows that a refused call leaves the table's count as it was.
        table.SetCount(5);
        EXPECT_EQ(table.SetRecords(r.records, r.n, r.count), r.result) << r.what;
        std::uint32_t count = 0;
        table.GetCount(&count);
        EXPECT_EQ(count, r.result == 0 ? r.count : 5u) << r.what;
    }

    CDeviceTokenList table;
    const CDeviceToken* pointers[] = {&records[0], nullptr, &records[1]};
    // The copy stops at the null pointer and returns 2, but it is not undone: E, before the null,
    // can be found, while F, after it, cannot.
    EXPECT_EQ(table.SetRecordsFromPointers(pointers, 3, 3), 2u);
    std::uint32_t index = 0;
    EXPECT_EQ(table.IndexOfLetter('E', &index), 0u);
    EXPECT_EQ(table.IndexOfLetter('F', &index), 3u);
    const CDeviceToken* tooMany[33] = {};
    EXPECT_EQ(table.SetRecordsFromPointers(tooMany, 33, 1), 1u);
}

TEST(DeviceTokenList, TheLibraryKeepsTwoTables)
{
    CDeviceTokenList& current = TokenTable(0);
    CDeviceTokenList& second = TokenTable(1);
    ASSERT_NE(&current, &second);
    // These tables are shared by the whole process, so both are emptied first, and the one filled
    // here is emptied again at the end for the sake of other tests.
    current.Reset();
    second.Reset();
    current.SetRecord(0, WithLetters("E", 1));
    current.SetCount(1);
    std::uint32_t index = 0;
    EXPECT_EQ(current.IndexOfLetter('E', &index), 0u);
    EXPECT_EQ(second.IndexOfLetter('E', &index), 3u);
    current.Reset();
}

}  // namespace
