// The drive letter of one partition of a device, found among the device's letter group.
#include <cctype>
#include <vector>

#include "sdk/services/CUDVDevice_Base.h"

namespace {

// Room for the groups of 32 devices of up to four letters each, separators and the end.
constexpr std::uint32_t kGroupListSize = 32 * 5 + 1;

// The casts matter because toupper is undefined for negative char values.
bool SameLetter(char a, char b)
{
    return std::toupper(static_cast<unsigned char>(a)) == std::toupper(static_cast<unsigned char>(b));
}

// The group of the device holding the letter: 0 with its letters; 1 no device, 2 none holds it.
std::uint32_t GroupOf(char letter, const DeviceFilter& filter, std::vector<char>& group)
{
    char list[kGroupListSize] = {};
    if (CUDVDevice_Base::ListDriveLetterGroups(list, sizeof list, nullptr, nullptr, filter) <= 0) return 1;
    // Each group ends with a zero and an empty group ends the list, as in C D 0 E 0 0. The inner
    // loop stops on a group's zero, the outer step passes it, and a second zero ends the search.
    for (std::uint32_t i = 0; list[i] != 0; ++i) {
        group.clear();
        bool holds = false;
        for (; list[i] != 0; ++i) {
            group.push_back(list[i]);
            holds = holds || SameLetter(list[i], letter);
        }
        if (holds) return 0;
    }
    return 2;
}

}  // namespace

// Position counts from 0 within the group. One past its end still returns 0, with letter and type
// 0; on a failure the outputs stay untouched.
std::uint32_t CUDVDevice_Base::FindPartitionLetter(char letter, std::uint32_t position, char* outLetter,
                                                   std::uint32_t* outType, const DeviceFilter& filter)
{
    if (outLetter == nullptr || outType == nullptr) return 1;
    std::vector<char> group;
    const std::uint32_t found = GroupOf(letter, filter, group);
    if (found != 0) return found;
    std::vector<std::uint32_t> types(group.size());
    GetDriveTypes(group.data(), static_cast<std::uint32_t>(group.size()), types.data());
    *outLetter = position < group.size() ? group[position] : 0;
    *outType = position < group.size() ? types[position] : 0;
    return 0;
}

// The reverse search: from a drive type to a letter and its position. When no partition has the
// type both outputs are 0, so the caller must test the letter, since position 0 is also a valid
// answer.
std::uint32_t CUDVDevice_Base::FindPartitionLetter32(char letter, std::uint32_t type, char* outLetter,
                                                     std::uint32_t* outPosition, const DeviceFilter& filter)
{
    if (outLetter == nullptr || outPosition == nullptr) return 1;
    std::vector<char> group;
    const std::uint32_t found = GroupOf(letter, filter, group);
    if (found != 0) return found;
    std::vector<std::uint32_t> types(group.size());
    GetDriveTypes(group.data(), static_cast<std::uint32_t>(group.size()), types.data());
    // The group's size stands for "nothing chosen", as no index can reach it.
    std::size_t chosen = group.size(), ofType = 0;
    for (std::size_t i = 0; i < group.size(); ++i) {
        if (types[i] != type) continue;
        if (ofType++ == 0) chosen = i;
    }
    // Among several partitions of the type, the caller's own letter wins if it is one of them,
    // otherwise the first stays. With E, F, G of types 2, 5, 2 and type 2 wanted, letter G gives G
    // at 2, but letter F gives E at 0.
    if (ofType > 1) {
        for (std::size_t i = 0; i < group.size(); ++i) {
            if (types[i] == type && SameLetter(group[i], letter)) chosen = i;
        }
    }
    *outLetter = chosen < group.size() ? group[chosen] : 0;
    *outPosition = chosen < group.size() ? static_cast<std::uint32_t>(chosen) : 0;
    return 0;
}
