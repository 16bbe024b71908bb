/*
 * Checks that a device list returns its items in the order they were added, and that reading past
 * the end gives null for an item and NUL for a letter.
 */
#include "frame/DeviceList.h"

#include <gtest/gtest.h>

namespace {

TEST(DeviceList, EmptyListHasNoItems)
{
    DeviceList* list = DeviceList::Create();
    EXPECT_EQ(list->GetCount(), 0u);
    EXPECT_EQ(list->GetItem(0), nullptr);
    list->Release();
}

TEST(DeviceList, ItemsInOrderAndNullPastTheEnd)
{
    DeviceList* list = DeviceList::Create();
    list->Add("EF");
    list->Add("G");
    ASSERT_EQ(list->GetCount(), 2u);
    IUsbDev* first = list->GetItem(0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->GetLetterCount(), 2u);
    EXPECT_EQ(first->GetLetter(0), 'E');
    EXPECT_EQ(first->GetLetter(1), 'F');
    EXPECT_EQ(list->GetItem(1)->GetLetter(0), 'G');
    EXPECT_EQ(list->GetItem(2), nullptr);
    // Clear only empties the list; the object itself still has to be given back with Release.
    list->Clear();
    EXPECT_EQ(list->GetCount(), 0u);
    list->Release();
}

TEST(UsbDev, LetterPastTheEndReadsAsNul)
{
    UsbDev dev("E");
    EXPECT_EQ(dev.GetLetter(1), '\0');
    // The largest index would wrap to 0 in a bounds check that adds one to it.
    EXPECT_EQ(dev.GetLetter(~0u), '\0');
    UsbDev empty;
    EXPECT_EQ(empty.GetLetterCount(), 0u);
    EXPECT_EQ(empty.GetLetter(0), '\0');
}

}  // namespace
