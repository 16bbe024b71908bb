// The protected hidden area (FF 60-6E) and the partition passwords (FF A0-AA).
#include <gtest/gtest.h>

#include <cstring>

#include "tests/sdk/commands/CommandFixture.h"

namespace cmdtest {
namespace {

// Checks the exact command bytes, data direction and data length that the commander sends for the
// FF 60-6E and FF A0-AA calls, and what those calls return and write back. The two letter tests
// and the HID one are tables: each row pairs a call with the commands it must produce, and rows
// with an empty list and a 1 expect a refusal before anything is sent. The last two tests drive
// the commander directly, scripting failures and answers through the fixture, to check output
// buffers and payload bytes that the tables do not spell out.
class HiddenAndPasswordCommands : public CommandFixture {};

// As ASCII these are the bytes 31 to 37, so they can be picked out in the expected command blocks
// right after the two-byte page number.
const std::uint8_t kPassword[7] = {'1', '2', '3', '4', '5', '6', '7'};
// Payload for the 6C to 6E calls. The rows give only its length, 16, so the content plays no part
// in them.
const std::uint8_t kSixteen[16] = {};

// Page numbers and the 32-bit argument go out low byte first: 0x0102 becomes 02 01 and 0xA1B2C3D4
// becomes D4 C3 B2 A1. The asymmetric values are deliberate test data in effect, since a swapped
// byte order would change the block.
TEST_F(HiddenAndPasswordCommands, HiddenAreaBlocksOnALetter)
{
    // The password forms (62 to 67) carry the seven bytes inside the command block itself. That is
    // why 64 to 67 have no data phase, while 62 and 63 still move a 512-byte page.
    const Row rows[] = {
        {"WriteProtectHiddenPage", [](auto& c, auto* b) { return c.WriteProtectHiddenPage(0x0102, b); },
         {{Cdb("FF 60 00 02 01"), Dir::kOut, 512, 10}}},
        {"ReadProtectHiddenPage", [](auto& c, auto* b) { return c.ReadProtectHiddenPage(0x0102, 0xA1B2C3D4, b); },
         {{Cdb("FF 61 00 02 01 D4 C3 B2 A1"), Dir::kIn, 512, 10}}},
        {"WriteProtectHiddenPageWithPassword",
         [](auto& c, auto* b) { return c.WriteProtectHiddenPageWithPassword(kPassword, 3, b); },
         {{Cdb("FF 62 00 03 00 31 32 33 34 35 36 37"), Dir::kOut, 512, 10}}},
        {"ReadProtectHiddenPageWithPassword",
         [](auto& c, auto* b) { return c.ReadProtectHiddenPageWithPassword(kPassword, 0x0300, b); },
         {{Cdb("FF 63 00 00 03 31 32 33 34 35 36 37"), Dir::kIn, 512, 10}}},
        {"SetPWSProtectHidden64", [](auto& c, auto*) { return c.SetPWSProtectHidden64(3, kPassword); },
         {{Cdb("FF 64 00 03 00 31 32 33 34 35 36 37"), Dir::kNone, 0, 10}}},
        {"SetPWSProtectHidden65", [](auto& c, auto*) { return c.SetPWSProtectHidden65(3, kPassword); },
         {{Cdb("FF 65 00 03 00 31 32 33 34 35 36 37"), Dir::kNone, 0, 10}}},
        {"DisablePWSProtectHidden66", [](auto& c, auto*) { return c.DisablePWSProtectHidden66(3, kPassword); },
         {{Cdb("FF 66 00 03 00 31 32 33 34 35 36 37"), Dir::kNone, 0, 10}}},
        {"DisablePWSProtectHidden67", [](auto& c, auto*) { return c.DisablePWSProtectHidden67(3, kPassword); },
         {{Cdb("FF 67 00 03 00 31 32 33 34 35 36 37"), Dir::kNone, 0, 10}}},
        {"GetAttemptsProtectHidden", [](auto& c, auto*) {
             // Left unset because this row compares only the command; the values written back are
             // checked in ClearedOutputsReadZeroAfterAFailure.
             std::uint8_t a, b;
             return c.GetAttemptsProtectHidden(3, &a, &b);
         },
         {{Cdb("FF 68 00 03 00"), Dir::kIn, 2, 10}}},
        {"ClearPWSProtectHidden", [](auto& c, auto*) { return c.ClearPWSProtectHidden(3); },
         {{Cdb("FF 69 00 03 00"), Dir::kNone, 0, 10}}},
        {"WriteProtectHiddenPage6A", [](auto& c, auto* b) { return c.WriteProtectHiddenPage6A(4, b); },
         {{Cdb("FF 6A 00 04"), Dir::kOut, 512, 10}}},
        {"ReadProtectHiddenPage6B", [](auto& c, auto* b) { return c.ReadProtectHiddenPage6B(4, b); },
         {{Cdb("FF 6B 00 04"), Dir::kIn, 512, 10}}},
        {"SetProtectHiddenBlock6C", [](auto& c, auto*) { return c.SetProtectHiddenBlock6C(4, kSixteen); },
         {{Cdb("FF 6C 00 04"), Dir::kOut, 16, 10}}},
        {"SetProtectHiddenBlock6D", [](auto& c, auto*) { return c.SetProtectHiddenBlock6D(4, kSixteen); },
         {{Cdb("FF 6D 00 04"), Dir::kOut, 16, 10}}},
        {"SetProtectHiddenBlock6E", [](auto& c, auto*) { return c.SetProtectHiddenBlock6E(4, kSixteen); },
         {{Cdb("FF 6E 00 04"), Dir::kOut, 16, 10}}},
        {"WriteProtectHiddenPage null", [](auto& c, auto*) { return c.WriteProtectHiddenPage(0, nullptr); }, {}, 1},
        {"WithPassword no password", [](auto& c, auto* b) { return c.WriteProtectHiddenPageWithPassword(nullptr, 0, b); },
         {}, 1},
        {"SetPWSProtectHidden64 no password", [](auto& c, auto*) { return c.SetPWSProtectHidden64(0, nullptr); }, {}, 1},
        {"GetAttemptsProtectHidden null", [](auto& c, auto*) {
             // The first pointer is valid here, so the refusal must come from the second one alone
             // being null.
             std::uint8_t a;
             return c.GetAttemptsProtectHidden(0, &a, nullptr);
         },
         {}, 1},
        {"SetProtectHiddenBlock6C null", [](auto& c, auto*) { return c.SetProtectHiddenBlock6C(0, nullptr); }, {}, 1},
    };
    // The target is handed over as a callable rather than a ready commander, which lets the same
    // row format serve both the letter and the HID tests.
    CheckRows([this] { return AtLetter(); }, rows);
}

// Covers the lengths each call accepts as well as its bytes. SetPassword ties the length to the
// form: 20 goes with form 1 and 36 with form 2, so form 2 with 20 is refused, and so is form 3
// even with 36. Login and ChangePassword instead take a longer buffer and send a fixed part of it:
// 64 bytes given to Login still go out as 16.
TEST_F(HiddenAndPasswordCommands, PasswordBlocksOnALetter)
{
    // In the Login rows the sixth block byte takes its low seven bits from the 0x85 argument and
    // its top bit from the last argument: 0x85 with 0 gives 05, with 1 gives 85. The flags count
    // only when they equal 1. The fifth argument at 1 gives 04 in the seventh byte, and the sixth
    // at 1 as well gives 06 and leaves the value out. With the fifth at 2, both bytes stay 00
    // although the next two flags are 1.
    const Row rows[] = {
        {"GetPasswordStatus", [](auto& c, auto* b) { return c.GetPasswordStatus(2, b); },
         {{Cdb("FF A0 00 02"), Dir::kIn, 16, 10}}},
        {"GetPasswordStatusEx 32", [](auto& c, auto* b) { return c.GetPasswordStatusEx(2, 1, b, 32); },
         {{Cdb("FF A0 00 02 01"), Dir::kIn, 32, 10}}},
        {"GetPasswordWordA1", [](auto& c, auto*) {
             std::uint32_t w;
             return c.GetPasswordWordA1(2, &w);
         },
         {{Cdb("FF A1 00 02"), Dir::kIn, 4, 10}}},
        {"SetPassword form 2", [](auto& c, auto* b) { return c.SetPassword(1, b, 36, 1, 2); },
         {{Cdb("FF A2 00 01 00 00 41 A2"), Dir::kOut, 36, 40}}},
        {"SetPassword form 1", [](auto& c, auto* b) { return c.SetPassword(1, b, 20, 0, 1); },
         {{Cdb("FF A2 00 01 00 00 00 A2"), Dir::kOut, 20, 40}}},
        {"SetPassword20", [](auto& c, auto* b) { return c.SetPassword20(1, b, 20, 1); },
         {{Cdb("FF A2 00 01 00 00 41 A2"), Dir::kOut, 20, 40}}},
        {"QueryPasswordA3", [](auto& c, auto*) {
             std::uint32_t w;
             return c.QueryPasswordA3(1, 0x11223344, 2, &w);
         },
         {{Cdb("FF A3 00 01 44 33 22 11 02"), Dir::kIn, 4, 10}}},
        {"Login value", [](auto& c, auto* b) { return c.Login(1, b, 64, 9, 1, 0, 1, 0x85, 0); },
         {{Cdb("FF A4 00 01 09 05 04"), Dir::kOut, 16, 10}}},
        {"Login value high bit", [](auto& c, auto* b) { return c.Login(1, b, 16, 9, 1, 0, 1, 0x85, 1); },
         {{Cdb("FF A4 00 01 09 85 04"), Dir::kOut, 16, 10}}},
        {"Login alternative form", [](auto& c, auto* b) { return c.Login(1, b, 16, 9, 1, 1, 0, 0x85, 1); },
         {{Cdb("FF A4 00 01 09 00 06"), Dir::kOut, 16, 10}}},
        {"Login flags of 2 are not set", [](auto& c, auto* b) { return c.Login(1, b, 16, 9, 2, 1, 1, 0x85, 1); },
         {{Cdb("FF A4 00 01 09 00 00"), Dir::kOut, 16, 10}}},
        {"Login extended, value flag 2", [](auto& c, auto* b) { return c.Login(1, b, 16, 0, 1, 2, 2, 0x85, 1); },
         {{Cdb("FF A4 00 01 00 00 04"), Dir::kOut, 16, 10}}},
        {"LoginSimple", [](auto& c, auto* b) { return c.LoginSimple(1, b, 16); }, {{Cdb("FF A4 00 01"), Dir::kOut, 16, 10}}},
        {"Logout", [](auto& c, auto*) { return c.Logout(std::uint8_t{1}); }, {{Cdb("FF A5 00 01"), Dir::kNone, 0, 10}}},
        {"ChangePassword", [](auto& c, auto* b) { return c.ChangePassword(1, b, 32, 7); },
         {{Cdb("FF A6 00 01 07"), Dir::kOut, 32, 10}}},
        {"ChangePasswordSimple", [](auto& c, auto* b) { return c.ChangePasswordSimple(1, b, 40); },
         {{Cdb("FF A6 00 01"), Dir::kOut, 32, 10}}},
        {"DisablePassword", [](auto& c, auto* b) { return c.DisablePassword(1, b, 16); },
         {{Cdb("FF A7 00 01"), Dir::kOut, 16, 10}}},
        {"ReassignPassword", [](auto& c, auto* b) { return c.ReassignPassword(1, b, 32, 7); },
         {{Cdb("FF A8 00 01 07"), Dir::kOut, 32, 10}}},
        {"PasswordCommandAA", [](auto& c, auto*) { return c.PasswordCommandAA(1); },
         {{Cdb("FF AA 00 01"), Dir::kNone, 0, 10}}},
        {"SetPassword form 2 length 20", [](auto& c, auto* b) { return c.SetPassword(1, b, 20, 0, 2); }, {}, 1},
        {"SetPassword form 3", [](auto& c, auto* b) { return c.SetPassword(1, b, 36, 0, 3); }, {}, 1},
        {"SetPassword20 length 21", [](auto& c, auto* b) { return c.SetPassword20(1, b, 21, 0); }, {}, 1},
        {"SetPassword null", [](auto& c, auto*) { return c.SetPassword(1, nullptr, 20, 0, 1); }, {}, 1},
        {"GetPasswordStatusEx 24", [](auto& c, auto* b) { return c.GetPasswordStatusEx(2, 0, b, 24); }, {}, 1},
        {"GetPasswordStatus null", [](auto& c, auto*) { return c.GetPasswordStatus(2, nullptr); }, {}, 1},
        {"QueryPasswordA3 mode 3", [](auto& c, auto*) {
             // Starts nonzero so that the row can tell whether the refused call cleared it.
             std::uint32_t w = 5;
             const auto r = c.QueryPasswordA3(1, 0, 3, &w);
             // Folds two checks into one result: 99 differs from the expected 1, so an output left
             // at 5 fails the row even if the call itself returned 1.
             return w == 0 ? r : 99;
         },
         {}, 1},
        {"Login 15", [](auto& c, auto* b) { return c.Login(1, b, 15, 0, 0, 0, 0, 0, 0); }, {}, 1},
        {"LoginSimple 15", [](auto& c, auto* b) { return c.LoginSimple(1, b, 15); }, {}, 1},
        {"ChangePassword 31", [](auto& c, auto* b) { return c.ChangePassword(1, b, 31, 0); }, {}, 1},
        {"DisablePassword null", [](auto& c, auto*) { return c.DisablePassword(1, nullptr, 16); }, {}, 1},
        {"ReassignPassword 31", [](auto& c, auto* b) { return c.ReassignPassword(1, b, 31, 0); }, {}, 1},
    };
    CheckRows([this] { return AtLetter(); }, rows);
}

// Repeats a header-only command and a data command on the HID target. The command bytes keep the
// letter layout, and the last number of each expected command is 0 instead of 10.
TEST_F(HiddenAndPasswordCommands, TormHeaderCarriesThePasswordBytes)
{
    // Login is given 0x05 with the last argument at 1 and must send 85, which shows the top bit
    // being added; the letter row with 0x85 and 0 shows it being removed.
    const Row rows[] = {
        {"SetPWSProtectHidden64", [](auto& c, auto*) { return c.SetPWSProtectHidden64(0x0203, kPassword); },
         {{Cdb("FF 64 00 03 02 31 32 33 34 35 36 37"), Dir::kNone, 0, 0}}},
        {"Login", [](auto& c, auto* b) { return c.Login(0xFF, b, 16, 0, 1, 0, 1, 0x05, 1); },
         {{Cdb("FF A4 00 FF 00 85 04"), Dir::kOut, 16, 0}}},
    };
    CheckRows([this] { return AtHid(kTorm); }, rows);
}

// Outputs are prefilled with nonzero bytes, so a zero afterwards proves that the call wrote it
// even though the device reported a failure.
TEST_F(HiddenAndPasswordCommands, ClearedOutputsReadZeroAfterAFailure)
{
    const CSCSICommander c = AtLetter();
    ClearSent();
    // Failures are numbered by command order, so both can be set up in advance: 0 hits
    // GetAttemptsProtectHidden and 1 hits GetPasswordStatusEx. An extra command between them would
    // shift the second failure.
    FailCommand(0, kDeviceFailure);
    FailCommand(1, kDeviceFailure);
    std::uint8_t first = 9, second = 9;
    EXPECT_EQ(c.GetAttemptsProtectHidden(1, &first, &second), kDeviceFailure);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 0);
    Bytes status(32, 0xEE);
    EXPECT_EQ(c.GetPasswordStatusEx(0xFF, 0, status.data(), 32), kDeviceFailure);
    EXPECT_EQ(status, Bytes(32, 0));

    Bytes answer(32);
    // A rising pattern from 0x40 to 0x5F, with no zero in it, so copied bytes cannot be confused
    // with cleared ones.
    for (std::size_t i = 0; i < answer.size(); ++i) answer[i] = static_cast<std::uint8_t>(0x40 + i);
    AnswerIn(answer);
    ASSERT_EQ(c.GetPasswordStatus(0xFF, status.data()), 0u);
    EXPECT_EQ(Bytes(status.begin(), status.begin() + 16), Bytes(answer.begin(), answer.begin() + 16));
    // These zeros are left over from the failed GetPasswordStatusEx call above, so this check
    // depends on the order of the steps. A 32-byte copy would put 0x50 to 0x5F here.
    EXPECT_EQ(Bytes(status.begin() + 16, status.end()), Bytes(16, 0)) << "16 bytes copied";

    AnswerIn(Hex("03 0A"));
    ASSERT_EQ(c.GetAttemptsProtectHidden(1, &first, &second), 0u);
    EXPECT_EQ(first, 3);
    EXPECT_EQ(second, 10);
}

// The table rows compare lengths; this one compares content, to show that the bytes sent are the
// start of the caller's buffer.
TEST_F(HiddenAndPasswordCommands, OnlyTheFixedPayloadTravels)
{
    const CSCSICommander c = AtLetter();
    Bytes payload(64);
    for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<std::uint8_t>(i);
    // Empties the record first, so that index 0 below is the Login payload and index 1 the
    // ChangePassword payload.
    ClearSent();
    ASSERT_EQ(c.Login(1, payload.data(), 64, 0, 0, 0, 0, 0, 0), 0u);
    ASSERT_EQ(c.ChangePassword(1, payload.data(), 64, 0), 0u);
    const auto written = DataWritten();
    // Must stop the test on a mismatch, because the next lines index into the list.
    ASSERT_EQ(written.size(), 2u);
    EXPECT_EQ(written[0], Bytes(payload.begin(), payload.begin() + 16));
    EXPECT_EQ(written[1], Bytes(payload.begin(), payload.begin() + 32));
}

}  // namespace
}  // namespace cmdtest
