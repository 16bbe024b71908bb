/*
 * Pins down how a status keeps its code and its message lines, and how both travel. The code is
 * set by SetError and Merge and alone decides IsOk, while lines pile up with the newest in front
 * until Clear. Further tests hand a status out of its guard to a new owner and compare the table
 * of texts by code.
 */
#include "frame/DWStatus.h"

#include <gtest/gtest.h>

#include <cstring>

#include "frame/StatusCodes.h"

namespace {

using udw::DWStatus;

TEST(DWStatus, NewStatusIsOkAndEmpty)
{
    DWStatus s;
    EXPECT_TRUE(s.IsOk());
    EXPECT_EQ(s.GetCode(), 0);
    EXPECT_STREQ(s.GetMessage(), "");
}

TEST(DWStatus, MessagesReadNewestFirst)
{
    DWStatus s;
    s.AddMessage("A");
    s.AddMessage(nullptr);
    s.AddMessage("");
    s.AddMessage("B");
    s.AddError("DeviceSDK::OpenSession", -3);
    // The null and the empty message add no line, not even a blank one. AddError builds its line
    // from the given name and number and puts it in front like the others.
    EXPECT_STREQ(s.GetMessage(), "DeviceSDK::OpenSession: ErrCode=-3\nB\nA");
    EXPECT_EQ(s.GetCode(), 0) << "AddError leaves the code";
}

TEST(DWStatus, SetErrorAddsTextAndReturnsCode)
{
    DWStatus s;
    EXPECT_EQ(s.SetError(11, "VE3111: Login failed."), 11);
    // A null text still replaces the code, 11 by 20, but leaves the earlier line as the whole
    // message.
    EXPECT_EQ(s.SetError(20, nullptr), 20);
    EXPECT_FALSE(s.IsOk());
    EXPECT_EQ(s.GetCode(), 20);
    EXPECT_STREQ(s.GetMessage(), "VE3111: Login failed.");
}

TEST(DWStatus, OkWhateverTheMessage)
{
    DWStatus s;
    s.AddMessage("note");
    EXPECT_TRUE(s.IsOk());
}

struct MergeCase {
    const char* name;
    int intoCode;
    const char* intoLine;  // null: none
    int otherCode;
    const char* otherLine;
    int wantCode;
    const char* wantMessage;
    // Lets gtest print a failing case by its name instead of dumping the bytes of the struct.
    friend std::ostream& operator<<(std::ostream& out, const MergeCase& c) { return out << c.name; }
};

class DWStatusMerge : public ::testing::TestWithParam<MergeCase> {};

TEST_P(DWStatusMerge, TakesCodeAndLines)
{
    const MergeCase& c = GetParam();
    DWStatus into;
    into.SetError(c.intoCode, c.intoLine);
    DWStatus other;
    other.SetError(c.otherCode, c.otherLine);
    // The other status's code wins even when it is 0, and its lines go in front of those already
    // there. Codes 2 and 0 therefore merge to 0, with "step one failed" still readable in a status
    // that is now ok.
    into.Merge(&other);
    EXPECT_EQ(into.GetCode(), c.wantCode);
    EXPECT_STREQ(into.GetMessage(), c.wantMessage);
}

// The lambda names each instance after its row, so a new row needs a unique name made of letters
// and digits, as gtest requires.
INSTANTIATE_TEST_SUITE_P(
    Cases, DWStatusMerge,
    ::testing::Values(
        MergeCase{"SuccessResetsCodeKeepsLine", 2, "step one failed", 0, nullptr, 0, "step one failed"},
        MergeCase{"FailureOverSuccess", 0, nullptr, 9, "X: Failed to change user password.", 9,
                  "X: Failed to change user password."},
        MergeCase{"LinesStackNewestFirst", 2, "first", 15, "second", 15, "second\nfirst"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DWStatus, MergeWithNullChangesNothing)
{
    DWStatus s;
    s.SetError(2, "kept");
    s.Merge(nullptr);
    EXPECT_EQ(s.GetCode(), 2);
    EXPECT_STREQ(s.GetMessage(), "kept");
}

TEST(DWStatus, ClearEmptiesBoth)
{
    DWStatus s;
    s.SetError(3, "x");
    s.Clear();
    EXPECT_TRUE(s.IsOk());
    EXPECT_STREQ(s.GetMessage(), "");
}

TEST(DWStatusGuard, HandoutMovesOwnershipToTheReceiver)
{
    // The guard goes out of scope before the status is read, which shows that Handout took the
    // status away from it.
    IDWStatusPtr out;
    {
        udw::DWStatusGuard guard;
        guard->SetError(7, "Device enumeration failed.");
        out = guard.Handout();
    }
    ASSERT_TRUE(out);
    EXPECT_EQ(out->GetCode(), 7);
    // Moving the pointer on must leave the source null, or two owners would release the same
    // status.
    IDWStatusPtr moved = std::move(out);
    EXPECT_FALSE(out);
    EXPECT_STREQ(moved->GetMessage(), "Device enumeration failed.");
}

struct CodeText {
    int code;
    const char* text;
};

TEST(StatusCodes, TextsOfTheSharedTable)
{
    // The texts are compared character by character, including whether they end in a full stop.
    const CodeText table[] = {
        {1, "Device reported an error."},
        {2, "Operation failed."},
        {3, "Failed to initialize DeviceSDK."},
        {5, "Timeout while waiting for the device."},
        {13, "Failed to change user password"},
        {15, "Failed to write into hidden area"},
        {16, "Failed to read from hidden area"},
        {20, "Wrong Password"},
        {24, "Device is in use by another application."},
        {26, "Function not implemented."},
        {27, "Operation canceled."},
        {31, "Wait event failed."},
        {33, "Resize secure partition failed."},
        {40, "Failed to indentify fp."},
    };
    for (const auto& row : table) EXPECT_STREQ(udw::StatusText(row.code), row.text) << row.code;
    // Codes with no text answer null, not an empty string, so a caller has to test the result
    // before using it. That covers 0, gaps such as 17 and 28 to 30, and values outside the range.
    for (int unused : {0, 17, 28, 29, 30, 34, 41, -1}) EXPECT_EQ(udw::StatusText(unused), nullptr) << unused;
}

}  // namespace
