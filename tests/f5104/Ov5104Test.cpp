// The worker: arguments reach the API as the op table lays them out, one trace record per
// call, nothing for ops without a function, a throwing call answered as not final.
#include "families/f5104/Ov5104.h"

#include <gtest/gtest.h>

#include "tests/disk/LogCapture.h"
#include "tests/f5104/FakeSdk.h"

namespace {

using f5104::Op;
using f5104test::FakeSdk;

const std::string kDashes(47, '-');

class WorkerTest : public ::testing::Test {
protected:
    int Call(Op op, std::initializer_list<std::uintptr_t> words)
    {
        worker_.m_args.fill(0);
        std::size_t i = 0;
        for (std::uintptr_t w : words) worker_.m_args[i++] = w;
        return worker_.CallLoop(op);
    }

    disktest::LogCapture log_;
    FakeSdk sdk_;
    f5104::Ov5104 worker_{f5104test::FakeSdkTable()};
};

TEST_F(WorkerTest, InitApiIsTracedWithTheVersionOtherCallsByNameAndResult)
{
    DWORD version = 0;
    EXPECT_EQ(Call(Op::InitAPI, {reinterpret_cast<std::uintptr_t>(&version)}), 0);
    EXPECT_EQ(version, 0x20190912u);
    sdk_.Script(Op::DisablePassword, {56});
    EXPECT_EQ(Call(Op::DisablePassword, {'J', 1, 0, 0}), 56);
    const std::vector<std::string> expected = {
        "ret=0 DOV_InitAPI params:\n*dwSDK_Vversion=0x20190912 (538511634)\n" + kDashes,
        "ret=56 DOV_DisablePassword()\n" + kDashes,
    };
    EXPECT_EQ(log_.Take(), expected);
}

TEST_F(WorkerTest, OpsWithoutAFunctionAnswerZeroAndLeaveNoRecord)
{
    // The media-changed notice, the readiness query and the HID channel's force among them:
    // the wrapper posts those three, and none may reach the SDK.
    for (Op op : {Op::InvalidFunction, Op::FormatPartition, Op::ReAssignThe2ndPassword, Op::SetDevice_MediaChanged,
                  Op::isHID, Op::isReady_HIDmode, Op::MacOpenDevice, Op::MacDoneCD, Op::Force_to_Enable_HID_Channel,
                  Op::SetSerialNumber, Op::MaxOrvIndex}) {
        EXPECT_EQ(Call(op, {'J'}), 0) << static_cast<int>(op);
    }
    EXPECT_TRUE(sdk_.calls.empty());
    EXPECT_TRUE(log_.Take().empty());
}

TEST_F(WorkerTest, ArgumentWordsReachTheFunctionInTheTablesOrder)
{
    const unsigned char password[] = "secret16bytes...";
    // Login gets the letter's low byte, w1 to w3 and a last 1.
    Call(Op::Login, {0x100 | 'J', 1, reinterpret_cast<std::uintptr_t>(password), 16});
    // Logout passes w2 as a byte: any non-zero word is 1.
    Call(Op::Logout, {'J', 1, 0x200});
    // Resize: letter, w1, w2, three zero words, then w3.
    Call(Op::ResizePartition, {'J', 5500, reinterpret_cast<std::uintptr_t>("RozazuRAZ"), 1});

    const auto login = sdk_.Of(Op::Login).at(0);
    EXPECT_EQ(login.letter, 'J');
    EXPECT_EQ(login.numbers, (std::vector<std::uint64_t>{1, 16, 1}));
    EXPECT_EQ(login.bytes, "secret16bytes...");
    EXPECT_EQ(sdk_.Of(Op::Logout).at(0).numbers, (std::vector<std::uint64_t>{1, 1}));
    const auto resize = sdk_.Of(Op::ResizePartition).at(0);
    EXPECT_EQ(resize.numbers, (std::vector<std::uint64_t>{5500, 0, 1, 1, 1}));
    EXPECT_EQ(resize.bytes, "RozazuRAZ");
    // No record carries a password.
    for (const std::string& line : log_.Take()) EXPECT_EQ(line.find("secret"), std::string::npos) << line;
}

TEST_F(WorkerTest, ACallThatThrowsAnswersMinus1234)
{
    sdk_.throwOn = Op::GetDeviceInfo;
    _TUDVDeviceInfo info{};
    EXPECT_EQ(Call(Op::GetDeviceInfo, {'J', reinterpret_cast<std::uintptr_t>(&info)}), f5104::Ov5104::kCallCrashed);
    EXPECT_EQ(log_.Take(), (std::vector<std::string>{"ret=-1234 DOV_GetDeviceInfo()\n" + kDashes}));
    // The worker goes on serving calls.
    sdk_.throwOn.reset();
    EXPECT_EQ(Call(Op::GetDeviceInfo, {'J', reinterpret_cast<std::uintptr_t>(&info)}), 0);
}

TEST(OpNameTest, NamesFollowTheTableAndCodesOutsideItAreInvalid)
{
    EXPECT_STREQ(f5104::OpName(2), "DOV_InitAPI");
    EXPECT_STREQ(f5104::OpName(16), "DOV_DisablePassword");
    EXPECT_STREQ(f5104::OpName(39), "DOV_Force_to_Enable_HID_Channel");
    EXPECT_STREQ(f5104::OpName(41), "maxOrvIndex");
    EXPECT_STREQ(f5104::OpName(42), "Invalid function");
    EXPECT_STREQ(f5104::OpName(-1), "Invalid function");
}

}  // namespace
