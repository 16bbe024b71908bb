/*
 * Checks a list of named values that remembers the type each was added with. Get copies a value
 * out when name and type both fit, answers false for an unknown name and throws when the type
 * differs. Copies of a list are separate from the list they came from.
 */
#include "frame/ParamList.h"

#include <gtest/gtest.h>

namespace {

using util_params::MakeParamList;
using util_params::ParamList;

struct Filter {
    unsigned int a, b, c;
};

TEST(ParamList, GetFindsTheFirstOfAName)
{
    ParamList list = MakeParamList("tokenDriveIdentifier", 'E');
    // Add returns the list, so calls chain, and a repeated name does not replace the earlier
    // entry: Get stops at the first "offset" and yields 5, not 9.
    list.Add("offset", 5u).Add("offset", 9u);
    unsigned int offset = 0;
    ASSERT_TRUE(list.Get("offset", offset));
    EXPECT_EQ(offset, 5u);
    char drive = 0;
    ASSERT_TRUE(list.Get("tokenDriveIdentifier", drive));
    EXPECT_EQ(drive, 'E');
}

TEST(ParamList, MissingNameLeavesOutUntouched)
{
    ParamList list;
    int out = 42;
    EXPECT_FALSE(list.Get("pbuf", out));
    EXPECT_EQ(out, 42);
}

TEST(ParamList, RecordsAreCopiedWhole)
{
    ParamList list;
    list.Add("oTokenList_Filter", Filter{1, 2, 3});
    Filter out{};
    ASSERT_TRUE(list.Get("oTokenList_Filter", out));
    EXPECT_EQ(out.a + out.b + out.c, 6u);
}

// Each row adds a value under one type and reads it under another.
template <class Added, class Read>
void ExpectMismatch(Added value)
{
    ParamList list;
    list.Add("x", value);
    Read out{};
    try {
        list.Get("x", out);
        // FAIL returns from the function it stands in, which is why this helper has to return
        // void.
        FAIL() << "no exception";
    } catch (const util_params::Exception& e) {
        EXPECT_STREQ(e.what(), "parameter type mismatch");
    }
}

TEST(ParamList, TypeMismatchThrows)
{
    // The types must be identical: signedness, the const of a pointed-to type, and char against
    // unsigned char each count as a mismatch, even where the size is the same.
    static unsigned char byte = 0;
    ExpectMismatch<int, unsigned int>(1);
    ExpectMismatch<unsigned int, int>(1u);
    ExpectMismatch<unsigned char*, const unsigned char*>(&byte);
    ExpectMismatch<const unsigned char*, unsigned char*>(&byte);
    ExpectMismatch<char, unsigned char>('E');
    ExpectMismatch<int*, unsigned int*>(nullptr);
}

TEST(ParamList, CopiesAreIndependent)
{
    ParamList original = MakeParamList<int*>("p_iCheckedResult", nullptr);
    original.Add("boolEnable", 1);
    {
        // The copy dies at the end of this block, so the reads below would expose storage shared
        // between the two lists.
        ParamList copy = original;
        copy.Add("extra", 2);
        int value = 0;
        EXPECT_TRUE(copy.Get("boolEnable", value));
    }
    int value = 0;
    EXPECT_TRUE(original.Get("boolEnable", value));
    EXPECT_EQ(value, 1);
    EXPECT_FALSE(original.Get("extra", value));
}

}  // namespace
