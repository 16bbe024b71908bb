/*
 * Holds device records in fixed slots beside a count of the valid ones. Letter searches scan the
 * slots below the count, while access by index reaches up to the capacity, so a slot can be filled
 * before the count covers it. Pointers handed out lead into the table itself: a later Reset or Set
 * call changes the record they show.
 */
#include "sdk/services/CDeviceTokenList.h"

#include <cctype>

CDeviceTokenList::CDeviceTokenList() : slotArray_(slots_)
{
    Reset();
}

CDeviceTokenList::~CDeviceTokenList()
{
    Reset();
}

void CDeviceTokenList::Reset()
{
    count_ = 0;
    capacity_ = kSlots;
    for (CDeviceToken& slot : slots_) slot.Clear();
}

std::uint32_t CDeviceTokenList::GetCount(std::uint32_t* out) const
{
    if (out == nullptr) return 2;
    *out = count_;
    return 0;
}

std::uint32_t CDeviceTokenList::GetCapacity(std::uint32_t* out) const
{
    if (out == nullptr) return 2;
    *out = capacity_;
    return 0;
}

std::uint32_t CDeviceTokenList::SetCount(std::uint32_t n)
{
    if (n > capacity_) return 1;
    count_ = n;
    return 0;
}

std::uint32_t CDeviceTokenList::GetRecord(std::uint32_t i, CDeviceToken** out)
{
    if (i >= capacity_) return 1;
    if (out == nullptr) return 2;
    *out = &slotArray_[i];
    return 0;
}

std::uint32_t CDeviceTokenList::IndexOfLetter(char letter, std::uint32_t* out) const
{
    if (std::isalpha(static_cast<unsigned char>(letter)) == 0) return 1;
    if (out == nullptr) return 2;
    for (std::uint32_t i = 0; i < count_; ++i) {
        if (slotArray_[i].HasDriveLetter(letter) != 0) {
            *out = i;
            return 0;
        }
    }
    return 3;
}

// A null index gives 2 from the search. With a null record the result is also 2, but the index has
// already been written.
std::uint32_t CDeviceTokenList::FindByLetter(char letter, CDeviceToken** record, std::uint32_t* index)
{
    const std::uint32_t result = IndexOfLetter(letter, index);
    if (result != 0) return result;
    return GetRecord(*index, record);
}

std::uint32_t CDeviceTokenList::SetRecord(std::uint32_t i, const CDeviceToken& record)
{
    if (i >= capacity_) return 1;
    slotArray_[i] = record;
    return 0;
}

std::uint32_t CDeviceTokenList::SetRecords(const CDeviceToken* records, std::uint32_t n, std::uint32_t count)
{
    if (records == nullptr || n == 0 || n > capacity_ || count > capacity_) return 1;
    // count may exceed n: with n = 2 and count = 5, slots 2 to 4 become valid with what they held
    // before.
    count_ = count;
    for (std::uint32_t i = 0; i < n; ++i) slotArray_[i] = records[i];
    return 0;
}

std::uint32_t CDeviceTokenList::SetRecordsFromPointers(const CDeviceToken* const* records, std::uint32_t n,
                                                       std::uint32_t count)
{
    if (records == nullptr || n == 0 || n > capacity_ || count > capacity_) return 1;
    // Set before the copy loop, so the new count stands even when a null pointer ends the loop
    // with 2.
    count_ = count;
    for (std::uint32_t i = 0; i < n; ++i) {
        if (records[i] == nullptr) return 2;
        slotArray_[i] = *records[i];
    }
    return 0;
}

namespace {

// Made when the library is loaded, gone when it unloads.
CDeviceTokenList tables[2];

}  // namespace

CDeviceTokenList& TokenTable(unsigned int which)
{
    // Any value other than 0 selects the second table, so the index stays in bounds.
    return tables[which == 0 ? 0 : 1];
}
