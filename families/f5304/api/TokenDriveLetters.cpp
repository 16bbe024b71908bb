/*
 * Builds a storage query from a token entry's identity, has the letter map fill it in, and tells
 * real letters from placeholders in the result.
 */
#include "families/f5304/api/TokenDriveLetters.h"

#include <cctype>
#include <cstring>

#include "sdk/commands/DriveLetterMap.h"

namespace f5304 {

DriveQuery DriveQueryOf(const CDeviceToken& entry)
{
    DriveQuery query;
    query.vendorId = entry.vid;
    query.productId = entry.pid;
    // Copies at most one byte less than the query's serial field holds, so a serial without a
    // terminator cannot fill its last byte.
    std::memcpy(query.serial.data(), entry.serial, strnlen(entry.serial, query.serial.size() - 1));
    return query;
}

std::optional<DriveQuery> MapDriveLetters(const CDeviceToken& entry)
{
    DriveQuery query = DriveQueryOf(entry);
    if (MapDriveLettersToDevices(&query) != 0) return std::nullopt;
    return query;
}

char LetterOrNone(int c)
{
    return std::isalpha(static_cast<unsigned char>(c)) != 0 ? static_cast<char>(c) : 0;
}

bool AllLettersAlphabetic(const DriveQuery& query)
{
    // Empty slots are passed over without counting: with {'E', 0, '?'} and a count of 2, '?' is
    // the second counted letter and the answer is false.
    for (std::uint32_t i = 0, counted = 0; i < query.letters.size() && counted < query.count; ++i) {
        if (query.letters[i] == 0) continue;
        ++counted;
        if (LetterOrNone(query.letters[i]) == 0) return false;
    }
    return true;
}

}  // namespace f5304
