// libDWOv5304.so through dlopen, as the program loads it, against the emulator's default
// bank, whose fingerprint drive is VDX5304A00000001 (CD-ROM K, secure L).
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>

#include "frame/IDeviceWrapper.h"
#include "platform/Library.h"
#include "tests/disk/Outcome.h"
#include "tests/support/emulator/EmulatorProcess.h"

namespace {

using disktest::Outcome;
using disktest::Take;

std::mutex g_linesMutex;
std::vector<std::string> g_lines;
void Collect(const char* text, void*)
{
    std::lock_guard lock(g_linesMutex);
    g_lines.emplace_back(text);
}

class LibraryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string error;
        emulator_ = emutest::EmulatorProcess::Start({}, &error);
        ASSERT_TRUE(emulator_) << error;
        emulator_->ExportEnvironment();
        library_ = platform::Library::Open(TEST_LIBRARY_DIR, "libDWOv5304.so", &error);
        ASSERT_TRUE(library_) << error;
        create_ = reinterpret_cast<CreateIDeviceWrapperFn>(library_->Symbol("CreateIDeviceWrapper"));
        destroy_ = reinterpret_cast<DestroyIDeviceWrapperFn>(library_->Symbol("DestroyIDeviceWrapper"));
        auto setLogger = reinterpret_cast<SetDWLoggerFn>(library_->Symbol("SetDWLogger"));
        ASSERT_TRUE(create_ && destroy_ && setLogger);
        g_lines.clear();
        setLogger(&Collect);
    }
    void TearDown() override
    {
        if (library_) reinterpret_cast<SetDWLoggerFn>(library_->Symbol("SetDWLogger"))(nullptr);
    }

    using WrapperPtr = std::unique_ptr<IDeviceWrapper, DestroyIDeviceWrapperFn>;
    // Created, started and made active on the drive's secure letter.
    WrapperPtr Open()
    {
        WrapperPtr wrapper(create_(), destroy_);
        EXPECT_NE(wrapper, nullptr);
        EXPECT_EQ(Take(wrapper->Initialize(nullptr)), (Outcome{0, ""}));
        EXPECT_EQ(Take(wrapper->SetActiveDevice('L')), (Outcome{0, ""}));
        return wrapper;
    }
    std::vector<std::string> Lines()
    {
        std::lock_guard lock(g_linesMutex);
        return std::exchange(g_lines, {});
    }

    std::unique_ptr<emutest::EmulatorProcess> emulator_;
    std::optional<platform::Library> library_;
    CreateIDeviceWrapperFn create_ = nullptr;
    DestroyIDeviceWrapperFn destroy_ = nullptr;
};

TEST_F(LibraryTest, ListsAndSelectsTheFingerprintDriveAndTracesTheStart)
{
    WrapperPtr wrapper(create_(), destroy_);
    ASSERT_NE(wrapper, nullptr);
    EXPECT_EQ(wrapper->GetControllerType(), 12);
    EXPECT_EQ(Take(wrapper->Initialize(nullptr)), (Outcome{0, ""}));
    IDeviceList* list = nullptr;
    EXPECT_EQ(Take(wrapper->GetDeviceList(&list)).code, 0);
    ASSERT_NE(list, nullptr);
    std::vector<std::string> drives;
    for (unsigned i = 0; i < list->GetCount(); ++i) {
        std::string letters;
        IUsbDev* dev = list->GetItem(i);
        for (unsigned k = 0; k < dev->GetLetterCount(); ++k) letters += dev->GetLetter(k);
        drives.push_back(letters);
    }
    list->Release();
    EXPECT_EQ(drives, (std::vector<std::string>{"KL"}));
    EXPECT_EQ(Take(wrapper->SetActiveDevice('L')), (Outcome{0, ""}));
    EXPECT_STREQ(wrapper->GetSerial(), "VDX5304A00000001");
    EXPECT_STREQ(wrapper->GetVendorName(), "Orvanta");
    EXPECT_EQ(wrapper->GetVendorId(), 0x5C2E);
    EXPECT_EQ(wrapper->GetProductId(), 0x5304);
    const std::vector<std::string> lines = Lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "ret=0 DOV_InitAPI params:\n*dwSDK_Vversion=0x20200526 (538969382)\n" + std::string(47, '-'));
    // Ids without a case leave no record.
    for (const std::string& line : lines) EXPECT_EQ(line.find("DOV_CloseAPI"), std::string::npos) << line;
}

TEST_F(LibraryTest, HiddenPagesRoundTripUnderTheWrappersPassword)
{
    WrapperPtr wrapper = Open();
    std::vector<unsigned char> pages(2 * 512);
    for (std::size_t i = 0; i < pages.size(); ++i) pages[i] = static_cast<unsigned char>(i * 13 + 5);
    EXPECT_EQ(Take(wrapper->WriteHidden(pages.data(), 2, 3)), (Outcome{0, ""}));
    std::vector<unsigned char> back(pages.size());
    EXPECT_EQ(Take(wrapper->ReadHidden(back.data(), 2, 3)), (Outcome{0, ""}));
    EXPECT_EQ(back, pages);
    // A second wrapper, as the next drive step makes one, reads them too.
    wrapper.reset();
    wrapper = Open();
    std::fill(back.begin(), back.end(), 0);
    EXPECT_EQ(Take(wrapper->ReadHidden(back.data(), 2, 3)), (Outcome{0, ""}));
    EXPECT_EQ(back, pages);
}

}  // namespace
