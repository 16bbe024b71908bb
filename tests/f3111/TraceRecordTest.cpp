// Whole trace records as the log receives them: the SDK's start with its second record,
// the stop without parameters, a logout with its handle dump, and a result of -1.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "families/f3111/api/Dov32Api.h"
#include "families/f3111/trace/Dw2Format.h"
#include "families/f3111/trace/Dw2Trace.h"
#include "frame/DWLogger.h"
#include "frame/TraceRecord.h"

namespace f3111 {
namespace {

const std::string kEnd = "-----------------------------------------------";

std::vector<std::string> g_records;

void Collect(const char* record, void*) { g_records.emplace_back(record); }

class TraceRecordTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        DOV_CloseAPI();
        g_records.clear();
        DWLogger::Instance()->SetCallback(&Collect);
    }
    void TearDown() override
    {
        DWLogger::Instance()->SetCallback(nullptr);
        DOV_CloseAPI();
    }
};

TEST_F(TraceRecordTest, StartingAndStoppingTheSdk)
{
    unsigned int version = 0;
    EXPECT_EQ(Dw2Trace_DOV_InitAPI(&version), 0);
    EXPECT_EQ(Dw2Trace_DOV_InitAPI(&version), 13);
    EXPECT_EQ(Dw2Trace_DOV_CloseAPI(), 0);
    const std::vector<std::string> expected = {
        "ret=0 DOV_InitAPI params:\n*dwSDK_Version=0x20191209 (538513929)\n" + kEnd,
        "ret=0 GetDllInfo params:\nsdkVer=2019.12.09\n" + kEnd,
        "ret=13 DOV_InitAPI params:\n*dwSDK_Version=0x20191209 (538513929)\n" + kEnd,
        "ret=0 GetDllInfo params:\nsdkVer=2019.12.09\n" + kEnd,
        "ret=0 DOV_CloseAPI()\n" + kEnd,
    };
    EXPECT_EQ(g_records, expected);
}

TEST_F(TraceRecordTest, ALogoutShowsTokenHandleAndForce)
{
    _TUDV32SSHandleInfo handle{};
    handle.byUserIndex = 1;
    handle.byDomainIndex = 0;
    for (unsigned char& b : handle.a_byHandleCipherText) b = 0x5C;
    EXPECT_EQ(Dw2Trace_DOV_SS_Logout('E', &handle, 0), 12);  // the SDK is not started
    const std::vector<std::string> expected = {
        "ret=12 DOV_SS_Logout params:\n"
        "tokenDriveIdentifier=0x45 (69) 'E'\n"
        "DW2\t DOV32SSHandleInfo={\n"
        "DW2\t \t->byUserIndex=0x01 (1)\n"
        "DW2\t \t->byDomainIndex=0x00 (0)\n"
        "DW2\t \t->byMaliciousTerminationSupported=0x00 (0)\n"
        "DW2\t \t->iIsNeedRelease=0x00 (0)\n"
        "DW2\t \t->a_byHandleCipherText=<128 bytes>\n"
        "DW2\t }\n"
        "\n"
        "byForce=0x00 (0)\n" +
            kEnd,
    };
    EXPECT_EQ(g_records, expected);
}

TEST_F(TraceRecordTest, MinusOneIsSignedInTheHeaderAndUnsignedAsAParameter)
{
    EXPECT_EQ(udw::TraceRecord("DOV_SS_Logout", -1).Line(Dw2FormatParamInt("q", 0xFFFFFFFFu)).ToString(),
              "ret=-1 DOV_SS_Logout params:\nq=0xffffffff (4294967295)\n" + kEnd);
}

}  // namespace
}  // namespace f3111
