// The marshaller: arguments reach the SDK as the call table lays them out, one trace record
// per call, nothing for ids without a case, the raw-status checks answered in the case and a
// throwing call answered as not final.
#include "families/f5304/Ov5304.h"

#include <gtest/gtest.h>

#include "tests/disk/LogCapture.h"
#include "tests/f5304/wrapper/FakeSdk.h"

namespace {

using f5304::CallId;
using f5304test::FakeSdk;

// Ends each record expected below. Records are compared as whole strings, so a rule of another
// length than 47 fails the trace checks.
const std::string kDashes(47, '-');

class MarshallerTest : public ::testing::Test {
protected:
    int Call(CallId id, std::initializer_list<othreads::CallWord> words) { return marshaller_.Post(id, words); }
    template <class T>
    static std::uintptr_t P(T* p)
    {
        return reinterpret_cast<std::uintptr_t>(p);
    }

    // Members are destroyed in reverse order: the marshaller goes first, while the fake SDK and
    // the log capture still exist. Keep it declared last.
    disktest::LogCapture log_;
    FakeSdk sdk_;
    f5304::Ov5304 marshaller_{f5304test::FakeSdkTable()};
};

TEST_F(MarshallerTest, InitApiIsTracedWithTheVersionOtherCallsByNameAndResult)
{
    // The start is explicit here, but Post does not depend on it: the argument test below posts
    // without one and its calls still reach the SDK.
    marshaller_.StartWorker();
    DWORD version = 0;
    EXPECT_EQ(Call(CallId::InitAPI, {P(&version)}), 0);
    EXPECT_EQ(version, 0x20200526u);
    _TUDVDeviceInfo info{};
    info.dwDeviceInfoStructSize = 299;
    EXPECT_EQ(Call(CallId::GetDeviceInfo, {'J', P(&info)}), 0);
    // One scripted answer, 51, must come back unchanged twice: as the result of the call and as
    // "ret=51" in its record.
    sdk_.Script(CallId::FPD_Logout, {51});
    EXPECT_EQ(Call(CallId::FPD_Logout, {'J', 0, 1}), 51);
    const std::vector<std::string> expected = {
        "ret=0 DOV_InitAPI params:\n*dwSDK_Vversion=0x20200526 (538969382)\n" + kDashes,
        "ret=0 DOV_GetDeviceInfo()\n" + kDashes,
        "ret=51 DOV_FPD_Logout()\n" + kDashes,
    };
    EXPECT_EQ(log_.Take(), expected);
}

TEST_F(MarshallerTest, IdsWithoutACaseAnswerZeroCallNothingAndLeaveNoRecord)
{
    // 99 is cast from a plain number to stand for an id with no name; it must be answered just
    // like the named ids without a case.
    for (CallId id : {CallId::InvalidFunction, CallId::CloseAPI, CallId::LockCDROM, CallId::UnlockCDROM,
                      CallId::MacOpenDevice, CallId::MacCloseDevice, CallId::MacInitCD, CallId::MacDoneCD,
                      CallId::MaxOrvIndex, static_cast<CallId>(99)}) {
        EXPECT_EQ(Call(id, {'J'}), 0) << static_cast<int>(id);
    }
    // An answer of 0 also means success, so only the empty call list and the empty log show that
    // nothing ran.
    EXPECT_TRUE(sdk_.calls.empty());
    EXPECT_TRUE(log_.Take().empty());
}

TEST_F(MarshallerTest, ArgumentWordsReachTheFunctionInTheTablesOrder)
{
    // Words wider than their parameter are cut to the low byte: 0x100 | 'J' is 0x14A and arrives
    // as 0x4A, 'J', and the last word 0x103 arrives as 3.
    const char password[] = "hidpass";
    // The letter is the low byte of word 0; pointers keep their full width.
    Call(CallId::SetPWS_ProtectHidden, {0x100 | 'J', 4, 2, P(password), 7, 0x103});
    std::uint8_t session[128] = {};
    const char name[] = "thumb";
    Call(CallId::FPD_ChangeFpName, {'J', P(session), P(name), 5, 0x1FE, 3});
    const f5304::FpResetOptions options{1, 1, 0};
    // The reformat word is 2 on purpose. It must arrive as 1, followed by the three option fields
    // 1, 1, 0, which gives the four numbers checked below.
    Call(CallId::FPD_ResetFpDevice, {'J', P(session), 2, P(&options), P("RozazuRAZ")});
    Call(CallId::CloseLockedCDROM, {'J', 0});
    const auto& calls = sdk_.calls;
    // An assertion, not an expectation, because the lines below index the list up to calls[3].
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[0].letter, 'J');
    EXPECT_EQ(calls[0].numbers, (std::vector<std::uint64_t>{4, 2, 7, 3}));
    EXPECT_EQ(calls[0].bytes, "hidpass");
    EXPECT_EQ(calls[1].numbers, (std::vector<std::uint64_t>{5, 0xFE, 3}));
    EXPECT_EQ(calls[1].bytes, "thumb");
    // Reformat is any non-zero word; the options record is passed by value.
    EXPECT_EQ(calls[2].numbers, (std::vector<std::uint64_t>{1, 1, 1, 0}));
    EXPECT_EQ(calls[2].bytes, "RozazuRAZ");
    EXPECT_EQ(calls[3].numbers, (std::vector<std::uint64_t>{0}));
}

TEST_F(MarshallerTest, RawStatusChecksAreAnsweredInTheCase)
{
    // Byte 16 decides the slot checks by its low six bits: 0x40 & 0x3F is 0, so no finger is
    // available, and 0x1F has five of six bits set, so the drive is not full. The admin check goes
    // by byte 12 alone: with byte 12 at 0, even 0x3F in byte 16 answers 0.
    struct Row {
        CallId id;
        std::uint8_t byte12;
        std::uint8_t byte16;
        std::uint8_t answer;
    };
    const Row rows[] = {
        {CallId::FPD_CheckInitialStateFromHandle, 0, 0x00, 1},
        {CallId::FPD_CheckInitialStateFromHandle, 0, 0x3F, 0},
        {CallId::FPD_CheckFpAvailableFromHandle, 0, 0x40, 0},  // bits above the six slots do not count
        {CallId::FPD_CheckFpAvailableFromHandle, 0, 0x3F, 1},
        {CallId::FPD_CheckFpFullFromHandle, 0, 0x3F, 1},
        {CallId::FPD_CheckFpFullFromHandle, 0, 0x1F, 0},
        {CallId::FPD_CheckFpAdminAuthFromHandle, 1, 0x00, 1},
        {CallId::FPD_CheckFpAdminAuthFromHandle, 0, 0x3F, 0},
    };
    std::uint8_t session[128] = {};
    for (const Row& row : rows) {
        std::vector<std::uint8_t> raw(32, 0);
        raw[12] = row.byte12;
        raw[16] = row.byte16;
        sdk_.rawStatus = raw;
        // 0xAA is neither 0 nor 1, so a case that returns without writing its answer fails the
        // comparison.
        std::uint8_t answer = 0xAA;
        EXPECT_EQ(Call(row.id, {P(session), P(&answer)}), 0);
        EXPECT_EQ(answer, row.answer) << static_cast<int>(row.id) << " " << int{row.byte16};
    }
    // Drops the records of the rows above, so the last comparison sees the unreadable call alone.
    log_.Take();
    // Unreadable: 1025, the answer left as it was, and traced so.
    sdk_.rawStatus.reset();
    std::uint8_t answer = 0xAA;
    EXPECT_EQ(Call(CallId::FPD_CheckFpFullFromHandle, {P(session), P(&answer)}), 1025);
    EXPECT_EQ(answer, 0xAA);
    EXPECT_EQ(log_.Take(), (std::vector<std::string>{"ret=1025 DOV_FPD_CheckFpFullFromHandle()\n" + kDashes}));
}

TEST_F(MarshallerTest, ACallThatThrowsAnswersMinus1234AndTheNextCallRuns)
{
    sdk_.throwOn = CallId::FPD_DeleteFpRecord;
    EXPECT_EQ(Call(CallId::FPD_DeleteFpRecord, {'J', 0, 2}), f5304::Ov5304::kCallThrew);
    // The same call is repeated with the throw switched off, which shows that the exception did
    // not end the worker.
    sdk_.throwOn.reset();
    EXPECT_EQ(Call(CallId::FPD_DeleteFpRecord, {'J', 0, 2}), 0);
    EXPECT_EQ(log_.Take().front(), "ret=-1234 DOV_FPD_DeleteFpRecord()\n" + kDashes);
}

TEST_F(MarshallerTest, AStoppedMarshallerRunsNothing)
{
    marshaller_.StartWorker();
    marshaller_.StopWorker();
    // A second stop must be harmless. After a stop, Post does not bring the worker back, unlike on
    // a marshaller that was never started: it answers kNoWorker and the SDK sees nothing.
    marshaller_.StopWorker();
    EXPECT_EQ(Call(CallId::SetDevice_MediaChanged, {'J'}), f5304::Ov5304::kNoWorker);
    EXPECT_TRUE(sdk_.calls.empty());
}

}  // namespace
