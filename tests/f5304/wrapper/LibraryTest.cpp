// libDWOv5304.so through dlopen, as the program loads it, against the emulator's default
// bank, whose fingerprint drive is VDX5304A00000001 (CD-ROM K, secure L).
#include <algorithm>

#include "tests/f5304/wrapper/LibraryFixture.h"

namespace f5304test {
namespace {

using LibraryTest = LibraryFixture;

TEST_F(LibraryTest, ListsAndSelectsTheFingerprintDriveAndTracesTheStart)
{
    WrapperPtr wrapper = Create();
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
    const std::vector<std::string> lines = LibraryLog::Take();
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
}  // namespace f5304test
