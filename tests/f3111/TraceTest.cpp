// The trace records of a whole run on the emulated 3111 drive, as a configuring program and
// an operator drive it: hidden-area pages written and read, the drive's passwords set, a
// user logged in and out. No password, no page and no handle byte may reach the log.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "frame/DWLogger.h"
#include "tests/f3111/LoadedWrapper.h"
#include "tests/f3111/SessionFixture.h"

namespace f3111 {
namespace {

std::mutex g_lock;
std::vector<std::string> g_records;

void Collect(const char* line, void*)
{
    std::lock_guard<std::mutex> lock(g_lock);
    g_records.emplace_back(line);
}

// The bytes as the trace's hex dump shows them ("3a,3b,"), and as text.
std::vector<std::string> Forms(const std::string& secret)
{
    std::string hex;
    for (std::size_t i = 0; i < 4 && i < secret.size(); ++i) {
        char two[4];
        std::snprintf(two, sizeof two, "%02x,", static_cast<unsigned char>(secret[i]));
        hex += two;
    }
    return {secret, hex};
}

class TraceTest : public SessionFixture {};

TEST_F(TraceTest, AWholeRunLogsNoPasswordPageOrHandleByte)
{
    g_records.clear();
    DWLogger::Instance()->SetCallback(&Collect);
    const std::string master = "master-pass-1", user = "user-pass-22";
    const std::vector<unsigned char> pages(16 * 512, 0xA7);
    std::vector<unsigned char> back(pages.size());
    const bool ok = wrapper_->SetHiddenPassword(0, 0, false)->IsOk() &&
                    wrapper_->WriteHidden(pages.data(), 16, 0)->IsOk() &&
                    wrapper_->ReadHidden(back.data(), 16, 0)->IsOk() &&
                    wrapper_->SetMasterPassword(master.c_str(), 13)->IsOk() &&
                    wrapper_->MPChangeUP(master.c_str(), 13, user.c_str(), 12)->IsOk() &&
                    wrapper_->Login(user.c_str(), 12)->IsOk() && wrapper_->Logout(true)->IsOk();
    wrapper_.reset();  // the sessions released
    DWLogger::Instance()->SetCallback(nullptr);
    ASSERT_TRUE(ok);
    ASSERT_FALSE(g_records.empty());

    std::string error;
    const auto settings = FamilySettings::FromEnvironment(&error);
    std::vector<std::string> secrets = {master, user};
    for (const platform::SecureBytes* s :
         {&settings->factoryDiskPassword, &settings->defaultMasterPersonalPassword,
          &settings->defaultUserPersonalPassword, &settings->hiddenDomainPassword}) {
        secrets.emplace_back(s->begin(), s->end());
    }
    for (const std::string& record : g_records) {
        for (const std::string& secret : secrets) {
            for (const std::string& form : Forms(secret)) {
                EXPECT_EQ(record.find(form), std::string::npos) << "\"" << form << "\" in\n" << record;
            }
        }
        EXPECT_EQ(record.find("a7,a7,"), std::string::npos) << "a page byte in\n" << record;
        for (const char* masked : {"a_byHandleCipherText=", "p_byBuf="}) {
            for (auto at = record.find(masked); at != std::string::npos; at = record.find(masked, at + 1)) {
                EXPECT_EQ(record.compare(at + std::string(masked).size(), 3, " **"), 0)
                    << masked << " with its bytes in\n" << record;
            }
        }
    }
}

// The decimal of the record's integer line "name=0x.. (decimal)".
std::size_t IntegerOf(const std::string& record, const std::string& name)
{
    const auto at = record.find("\n" + name + "=0x");
    if (at == std::string::npos) return 0;
    return std::stoul(record.substr(record.find('(', at) + 1));
}

// The library's own records, as a program's logger receives them: the session handle's
// cipher text and the hidden pages masked one star per byte, the listing's filter its pair
// count and no address of the process.
TEST_F(TraceTest, TheLibrarysRecordsMaskByteForByteAndShowNoAddress)
{
    wrapper_.reset();
    g_records.clear();
    constexpr std::size_t kBytes = 2 * 512;
    {
        LoadedWrapper library("libDWOv3111.so");
        ASSERT_TRUE(library.Loaded());
        library.SetLogger(&Collect);
        library.Select(kDisk);
        const std::vector<unsigned char> pages(kBytes, 0xA7);
        std::vector<unsigned char> back(pages.size());
        IDWStatusPtr prepared = library->SetHiddenPassword(0, 0, false);
        ASSERT_TRUE(prepared->IsOk()) << prepared->GetMessage();
        IDWStatusPtr written = library->WriteHidden(pages.data(), 2, 3);
        ASSERT_TRUE(written->IsOk()) << written->GetMessage();
        IDWStatusPtr read = library->ReadHidden(back.data(), 2, 3);
        ASSERT_TRUE(read->IsOk()) << read->GetMessage();
    }
    const std::string end = "\n-----------------------------------------------";
    const std::string filter = "&oTokenList_Filter= 02,00,00,00,00,00,00,00,00,00,00,00,    ............" + end;
    const std::string handle = "a_byHandleCipherText= " + std::string(128, '*') + "\n";
    std::size_t listings = 0, handles = 0, transfers = 0;
    for (const std::string& record : g_records) {
        if (record.rfind("ret=0 DOV_DD_ListTokens params:", 0) == 0) {
            ++listings;
            EXPECT_EQ(record.substr(record.size() - std::min(record.size(), filter.size())), filter) << record;
        }
        if (record.find("a_byHandleCipherText=") != std::string::npos) {
            ++handles;
            EXPECT_NE(record.find(handle), std::string::npos) << record;
        }
        if (record.rfind("ret=0 DOV_SS_ReadHiddenArea", 0) == 0 || record.rfind("ret=0 DOV_SS_WriteHiddenArea", 0) == 0) {
            ++transfers;
            const std::size_t length = IntegerOf(record, "dwLengthBuf");
            EXPECT_GE(length, kBytes) << record;
            EXPECT_NE(record.find("\np_byBuf= " + std::string(length, '*') + "\n"), std::string::npos) << record;
        }
    }
    EXPECT_GE(listings, 1u);
    EXPECT_GE(handles, 1u);
    EXPECT_GE(transfers, 2u);
}

}  // namespace
}  // namespace f3111
