// A table of 32 device records: the devices of the last discovery. Each library holds two
// for its whole life (TokenTable). No lock: its users serialise their calls.
//
// Results: 0; 1 index out of range or a bad argument; 2 null output; 3 not found.
#pragma once

#include <cstdint>

#include "sdk/services/CDeviceToken.h"

class CDeviceTokenList {
public:
    static constexpr std::uint32_t kSlots = 32;

    CDeviceTokenList();
    ~CDeviceTokenList();
    CDeviceTokenList(const CDeviceTokenList&) = delete;
    CDeviceTokenList& operator=(const CDeviceTokenList&) = delete;

    // Count 0, capacity 32, every record cleared.
    void Reset();
    std::uint32_t GetCount(std::uint32_t* out) const;
    std::uint32_t GetCapacity(std::uint32_t* out) const;
    std::uint32_t SetCount(std::uint32_t n);
    // The address of slot i, valid or not.
    std::uint32_t GetRecord(std::uint32_t i, CDeviceToken** out);
    // The first valid record holding the letter (any case); 1 for a character that is no letter.
    std::uint32_t IndexOfLetter(char letter, std::uint32_t* out) const;
    std::uint32_t FindByLetter(char letter, CDeviceToken** record, std::uint32_t* index);
    std::uint32_t SetRecord(std::uint32_t i, const CDeviceToken& record);
    // Copies records 0 to n - 1 into slots 0 to n - 1 and makes count the table's count.
    // 1 for a null array, n = 0, or n or count above the capacity (nothing changes).
    std::uint32_t SetRecords(const CDeviceToken* records, std::uint32_t n, std::uint32_t count);
    // The same from record pointers; 2 at a null pointer (the records before it are copied).
    std::uint32_t SetRecordsFromPointers(const CDeviceToken* const* records, std::uint32_t n, std::uint32_t count);

private:
    CDeviceToken slots_[kSlots];
    std::uint32_t count_ = 0;
    std::uint32_t capacity_ = kSlots;
    CDeviceToken* slotArray_;
};

// The library's two tables: 0 the current device table, 1 the second one.
CDeviceTokenList& TokenTable(unsigned int which);
