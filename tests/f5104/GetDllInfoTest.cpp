// GetDllInfo: the information text only for the exact 12-byte selector, else the version.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "families/f5104/Dov5104Api.h"

namespace {

TEST(GetDllInfoTest, TheSelectorGetsTheTextAnythingElseTheVersion)
{
    EXPECT_EQ(GetDllInfo(nullptr), 20u);

    std::string buffer(1024, '\x7F');
    std::memcpy(buffer.data(), "k9r8m7t6w5z", 12);
    EXPECT_EQ(GetDllInfo(buffer.data()), 0u);
    const std::string text(buffer.c_str());
    EXPECT_EQ(text.size() + 1, 914u);
    EXPECT_EQ(text.substr(0, 18), "For : ZU2263_VUR\r\n");
    EXPECT_NE(text.find("Mode : 7,21,28,30,31\r\nAES : Enable\r\nFunction List:\r\n\tGetDllInfo\r\n"),
              std::string::npos);
    const std::string last = "\n\tDuv_Get_Current_Number_of_Attempts_ProtectHidden\r\n";
    EXPECT_EQ(text.substr(text.size() - last.size()), last);
    EXPECT_EQ(buffer[914], '\x7F');  // nothing past the text

    // Eleven matching characters but no zero after them: the version, little-endian.
    std::string other(16, '\x7F');
    std::memcpy(other.data(), "k9r8m7t6w5zX", 12);
    EXPECT_EQ(GetDllInfo(other.data()), 0u);
    EXPECT_EQ(other.substr(0, 4), std::string("\x12\x09\x19\x20", 4));
    EXPECT_EQ(other.substr(4, 8), "m7t6w5zX");
}

}  // namespace
