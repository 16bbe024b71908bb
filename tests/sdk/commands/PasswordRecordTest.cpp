// The 432-byte password records of the F3 group, against the CRC-32 values a reader can
// work out by hand and against zlib's CRC-32.
#include <gtest/gtest.h>
#include <zlib.h>

#include <array>
#include <cstdint>
#include <string>

#include "sdk/commands/CSCSICommander_U32.h"

namespace {

using Record = std::array<std::uint8_t, CSCSICommander_U32::kRecordSize>;

const std::uint8_t* Bytes(const std::string& s) { return reinterpret_cast<const std::uint8_t*>(s.data()); }

// The entries lie 144 bytes apart, each with its CRC little-endian at offset 4, so entry 1 is read
// from record bytes 148 to 151.
std::uint32_t EntryCrc(const Record& r, std::size_t entry)
{
    const std::uint8_t* p = r.data() + 144 * entry + 4;
    // The top byte is widened before its shift, because a promoted int would take a value such as
    // 0xCA into the sign bit.
    return p[0] | (p[1] << 8) | (p[2] << 16) | (std::uint32_t{p[3]} << 24);
}

// The record's CRC with initial value v is zlib's ~crc32(~v) (no inversion before or after).
std::uint32_t ZlibCrc(const std::string& s, std::uint32_t initial)
{
    // zlib inverts the start value on the way in and the result on the way out; the two inversions
    // here cancel both. The cast comes first, so that the outer one works on 32 bits even where
    // uLong is wider.
    return ~static_cast<std::uint32_t>(crc32(~initial, Bytes(s), static_cast<uInt>(s.size())));
}

TEST(PasswordRecord, SingleRecordOfThreeBytesByteForByte)
{
    Record record;
    // The filler makes an unwritten byte show up when all 432 bytes are compared below.
    record.fill(0xEE);
    ASSERT_EQ(CSCSICommander_U32::BuildPasswordRecord(record.data(), Bytes("abc"), 3), 0u);

    Record expected{};
    expected[0] = 3;
    // CRC-32 of "abc" from 3 << 24: 0xCA6598D3, stored little-endian.
    expected[4] = 0xD3;
    expected[5] = 0x98;
    expected[6] = 0x65;
    expected[7] = 0xCA;
    expected[8] = 'a';
    expected[9] = 'b';
    expected[10] = 'c';
    EXPECT_EQ(record, expected);
}

TEST(PasswordRecord, PairAndTripleFillTheirEntriesInOrder)
{
    // The lengths are 15, then 136, which fills an entry completely (144 less the 8 header bytes),
    // then 1.
    const std::string first = "master-password", second(136, 'x'), third = "p";
    Record record;
    ASSERT_EQ(CSCSICommander_U32::BuildPasswordTripleRecord(record.data(), Bytes(first), 15, Bytes(second), 136,
                                                            Bytes(third), 1),
              0u);
    const std::string* passwords[] = {&first, &second, &third};
    for (std::size_t e = 0; e < 3; ++e) {
        const std::string& pw = *passwords[e];
        const std::uint8_t* entry = record.data() + 144 * e;
        EXPECT_EQ(entry[0], pw.size()) << e;
        EXPECT_EQ(entry[1] | entry[2] | entry[3], 0) << e;
        EXPECT_EQ(EntryCrc(record, e), ZlibCrc(pw, static_cast<std::uint32_t>(pw.size()) << 24)) << e;
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(entry + 8), pw.size()), pw) << e;
        // The rest of the entry must be zero. For the 136-byte password the loop starts at 144 and
        // checks nothing; for "p" it runs from 9 to 143.
        for (std::size_t i = 8 + pw.size(); i < 144; ++i) ASSERT_EQ(entry[i], 0) << e << ":" << i;
    }

    // The record still holds the triple from above, so the zeros expected from byte 288 on show
    // that the pair builder clears an entry it does not use.
    ASSERT_EQ(CSCSICommander_U32::BuildPasswordPairRecord(record.data(), Bytes(first), 15, Bytes(third), 1), 0u);
    EXPECT_EQ(record[144], 1);
    for (std::size_t i = 288; i < record.size(); ++i) ASSERT_EQ(record[i], 0) << "entry 2 of a pair is empty";
}

TEST(PasswordRecord, PasswordsLongerThanTheEntryAreRefused)
{
    // One byte more than the 136 an entry can hold.
    const std::string longer(137, 'y');
    Record record;
    EXPECT_EQ(CSCSICommander_U32::BuildPasswordRecord(record.data(), Bytes(longer), 137), 1u);
    EXPECT_EQ(CSCSICommander_U32::BuildPasswordPairRecord(record.data(), Bytes("ok"), 2, Bytes(longer), 137), 1u);
    EXPECT_EQ(CSCSICommander_U32::BuildPasswordRecord(record.data(), nullptr, 4), 1u);
    for (const std::uint8_t b : record) ASSERT_EQ(b, 0) << "a refused record holds no password bytes";
}

}  // namespace
