// The trace records of a whole run on the emulated 3111 drive, as a configuring program and
// an operator drive it: hidden-area pages written and read, the drive's passwords set, a
// user logged in and out. No password, no page and no handle byte may reach the log.
#include <gtest/gtest.h>

#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "frame/DWLogger.h"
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
        for (const char* lengthOnly : {"a_byHandleCipherText=", "p_byBuf="}) {
            for (auto at = record.find(lengthOnly); at != std::string::npos; at = record.find(lengthOnly, at + 1)) {
                EXPECT_EQ(record.compare(at + std::string(lengthOnly).size(), 1, "<"), 0)
                    << lengthOnly << " with its bytes in\n" << record;
            }
        }
    }
}

}  // namespace
}  // namespace f3111
