/*
 * Checks the encoding byte by byte through a table of inputs and expected outputs.
 */
#include "app/UrlEncode.h"

#include <gtest/gtest.h>

namespace {

TEST(UrlEncode, KeepsOnlyLettersAndDigits)
{
    // The explicit length 3 keeps the zero byte inside the string.
    const struct {
        std::string in, out;
    } table[] = {
        {"Vardex2", "Vardex2"},
        {"", ""},
        {"a b", "a%20b"},
        {"-._~", "%2D%2E%5F%7E"},
        {"caf\xE9", "caf%E9"},
        {"../x", "%2E%2E%2Fx"},
        {"?#%&", "%3F%23%25%26"},
        {std::string("a\0b", 3), "a%00b"},
    };
    for (const auto& row : table) EXPECT_EQ(tolvane::UrlEncode(row.in), row.out) << row.in;
}

}  // namespace
