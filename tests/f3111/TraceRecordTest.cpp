// Whole trace records as the log receives them: the SDK's start with its second record,
// the stop without parameters, a logout with its handle dump, and a result of -1.
#include <gtest/gtest.h>

#include <cstdint>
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

// The logger's callback is a plain function, so the records gather in a global that each test's
// SetUp empties.
std::vector<std::string> g_records;

void Collect(const char* record, void*) { g_records.emplace_back(record); }

class TraceRecordTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A start left over from another test would turn the expected 12 into another answer. The
        // result is ignored, since 14 from an SDK already stopped is fine here.
        DOV_CloseAPI();
        g_records.clear();
        DWLogger::Instance()->SetCallback(&Collect);
    }
    void TearDown() override
    {
        // The callback goes first, so that nothing logged after the test body reaches the
        // collected records.
        DWLogger::Instance()->SetCallback(nullptr);
        DOV_CloseAPI();
    }
};

TEST_F(TraceRecordTest, StartingAndStoppingTheSdk)
{
    unsigned int version = 0;
    EXPECT_EQ(Dw2Trace_DOV_InitAPI(&version), 0);
    // A refused start still leaves both records. The version shown with ret=13 proves nothing
    // about what the refused call writes, as the variable still holds the first call's value.
    EXPECT_EQ(Dw2Trace_DOV_InitAPI(&version), 13);
    EXPECT_EQ(Dw2Trace_DOV_CloseAPI(), 0);
    // Each start gives two records, the call's own and one for GetDllInfo, where the hex digits
    // 20191209 read as 2019.12.09. The stop has no parameters, so its header ends in empty
    // parentheses instead of a params line.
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
    // A non-zero fill makes the mask meaningful: the whole record is compared, so a single cipher
    // byte shown in place of a star fails the test.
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
        "DW2\t \t->a_byHandleCipherText= " +
            std::string(128, '*') +
            "\n"
            "DW2\t }\n"
        "\n"
        "byForce=0x00 (0)\n" +
            kEnd,
    };
    EXPECT_EQ(g_records, expected);
}

TEST_F(TraceRecordTest, AnIdentityUpdateMasksTheVendorPassword)
{
    const std::vector<unsigned char> vendor(64, 0x7E);
    _TUDV32UpdatedDeviceInfo info{};
    info.dwDOV32UpdatedDeviceInfoStructSize = _TUDV32UpdatedDeviceInfo::kSize;
    EXPECT_EQ(Dw2Trace_DOV_DD_UpdateDeviceInfo('E', vendor.data(), 64, &info), 12);
    ASSERT_EQ(g_records.size(), 1u);
    const std::string& record = g_records[0];
    // The structure is zeroed apart from its size field, so the dump opens with that size, lowest
    // byte first: e0,00,00,00 is 224. The password before it shows only as 64 stars and its
    // length, 0x40.
    EXPECT_EQ(record.rfind("ret=12 DOV_DD_UpdateDeviceInfo params:\ntokenDriveIdentifier=0x45 (69) 'E'\n"
                           "p_byDev_PWS= " + std::string(64, '*') +
                               "\ndwLengthDev_PWS=0x40 (64)\npDOV32UpdatedDeviceInfo= \nDW2\t \te0,00,00,00,",
                           0),
              0u)
        << record;
    // Only the vendor password is filled with 0x7E, so this pair in the dump's own format could
    // come from nowhere else.
    EXPECT_EQ(record.find("7e,"), std::string::npos) << record;
    EXPECT_EQ(record.substr(record.size() - kEnd.size()), kEnd);
}

// A mask has one star per byte of its length: a 2048-bit key's three parts, 256 each.
TEST_F(TraceRecordTest, KeyPartsAreMaskedByteForByte)
{
    // 2048 bits are 256 bytes for each part. The buffers hold zeros and the call fails with 12,
    // yet the stars are all there: the mask follows the key length, not the content or the result.
    std::vector<unsigned char> modulus(256), exponent(256), privateExponent(256);
    EXPECT_EQ(Dw2Trace_DOV_DD_Make_CDKey(2048, modulus.data(), exponent.data(), privateExponent.data()), 12);
    const std::string stars(256, '*');
    const std::vector<std::string> expected = {
        "ret=12 DOV_DD_Make_CDKey params:\ndwLengthRSAKeyBit=0x800 (2048)\np_byRSA_Modulus= " + stars +
            "\np_byRSA_PublicKey= " + stars + "\np_byRSA_PrivateKey= " + stars + "\n" + kEnd,
    };
    EXPECT_EQ(g_records, expected);
}

// The listing's filter shows as the record's 12 bytes: the pair count, and zeros where the
// two array addresses would be.
TEST_F(TraceRecordTest, TheListingFilterIsItsTwelveBytesWithoutAddresses)
{
    // The two addresses are made up and must never be followed, which holds only while the SDK is
    // stopped. Being non-zero and different, either one would show up in the dump if it were
    // copied there.
    const _TUDV32TokenList_Filter filter{2, reinterpret_cast<std::uint32_t*>(std::uintptr_t{0x11223344}),
                                         reinterpret_cast<std::uint32_t*>(std::uintptr_t{0x55667788})};
    _TUDV32TokenListInfos infos{};
    infos.dwTokenListInfosStructSize = _TUDV32TokenListInfos::kSize;
    EXPECT_EQ(Dw2Trace_DOV_DD_ListTokens(&infos, filter), 12);  // the SDK is not started: nothing is read
    ASSERT_EQ(g_records.size(), 1u);
    // Four bytes of count, 02,00,00,00, then four zero bytes for each address, whatever the
    // pointer size of the build. The text column has one dot for each of the twelve unprintable
    // bytes.
    const std::string tail = "&oTokenList_Filter= 02,00,00,00,00,00,00,00,00,00,00,00,    ............\n" + kEnd;
    // Stops the test on a record shorter than the tail, where the subtraction below would wrap
    // around and make substr throw.
    ASSERT_GE(g_records[0].size(), tail.size());
    EXPECT_EQ(g_records[0].substr(g_records[0].size() - tail.size()), tail) << g_records[0];
}

TEST_F(TraceRecordTest, MinusOneIsSignedInTheHeaderAndUnsignedAsAParameter)
{
    // The record is built directly, without an SDK call or the logger. The same 32 bits appear
    // twice: the result reads as -1, the parameter as 0xffffffff, which is 4294967295.
    EXPECT_EQ(udw::TraceRecord("DOV_SS_Logout", -1).Line(Dw2FormatParamInt("q", 0xFFFFFFFFu)).ToString(),
              "ret=-1 DOV_SS_Logout params:\nq=0xffffffff (4294967295)\n" + kEnd);
}

}  // namespace
}  // namespace f3111
