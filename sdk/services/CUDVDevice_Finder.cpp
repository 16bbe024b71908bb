/*
 * Finds devices and their drive letters over HID, and hands listing requests to the letter-based
 * methods when pass-through is allowed. The HID way scans USB, aims this object at a found
 * device's path and channel mode, then looks up its letters by IDs and serial; some methods also
 * read from the device to see that it answers. Aiming is a lasting side effect: the object stays
 * on the device handled last. The ID filter is kept outside the object, so a method that installs
 * none scans with the one already in place. The last two methods write blocks to a HID target.
 */
#include "sdk/services/CUDVDevice_Finder.h"

#include <atomic>
#include <cctype>
#include <cstring>
#include <string>

#include "frame/DWLogger.h"
#include "sdk/commands/CUsbDeviceFinder.h"
#include "sdk/commands/DriveLetterMap.h"
#include "sdk/commands/VidPidFilter.h"
#include "sdk/services/AlignedBlockWrite.h"

namespace {

// One setting shared by all objects in the process; it is atomic, so it can be changed while
// another thread is probing.
std::atomic<CUDVDevice_Finder::HidReadinessProbe> readinessProbe{CUDVDevice_Finder::HidReadinessProbe::kInfoPage};

bool IsLetter(char c)
{
    return std::isalpha(static_cast<unsigned char>(c)) != 0;
}

// The device's IDs: the pair it reports now, or, where a value is 0, its other mode's.
UsbIdPair IdsOf(const DiscoveredDevices& found, std::size_t i)
{
    UsbIdPair ids = found.deviceIds[i];
    // Each ID falls back on its own, so the resulting pair can combine values from both modes.
    if (ids.productId == 0) ids.productId = found.otherModeIds[i].productId;
    if (ids.vendorId == 0) ids.vendorId = found.otherModeIds[i].vendorId;
    return ids;
}

DriveQuery QueryFor(std::uint16_t vendorId, std::uint16_t productId, const char* serial)
{
    DriveQuery query;
    query.vendorId = vendorId;
    query.productId = productId;
    // Copies up to the NUL or the size of the field, whichever comes first, so a longer serial is
    // cut rather than overrunning the query.
    std::memcpy(query.serial.data(), serial, strnlen(serial, query.serial.size()));
    return query;
}

// One USB scan with the installed filter: false when it fails or finds nothing.
bool Scan(DiscoveredDevices& found)
{
    CUsbDeviceFinder finder;
    // An empty result counts as failure, which lets callers use entry 0 without checking the count
    // again.
    return finder.Scan(&found) == 0 && found.count > 0;
}

void LogLeftOut(std::uint32_t devices)
{
    DWLog("HID discovery lists " + std::to_string(CUDVDevice_Finder::kHidPositions) + " of " +
          std::to_string(devices) + " devices: a token id from position " +
          std::to_string(CUDVDevice_Finder::kHidPositions) + " on could be a drive letter");
}

}  // namespace

void CUDVDevice_Finder::SetHidReadinessProbe(HidReadinessProbe probe) { readinessProbe = probe; }

CUDVDevice_Finder::HidReadinessProbe CUDVDevice_Finder::GetHidReadinessProbe() { return readinessProbe; }

// Sends one read to whatever device the object is aimed at, so callers must set the path and mode
// first. The data is dropped; only the success of the read matters.
bool CUDVDevice_Finder::AnswersReadinessProbe() const
{
    if (GetHidReadinessProbe() == HidReadinessProbe::kPartitionTable) {
        std::uint8_t table[65];
        return CSCSICommander_FF03::ReadPartitionTable(table) == 0;
    }
    std::uint8_t page[kPageSize];
    return ReadPage("INFO", page);
}

std::uint32_t CUDVDevice_Finder::DiscoverDevices(CDeviceToken* const* tokens, const DeviceFilter& filter)
{
    // Starts at 0, so the HID way is taken unless the check explicitly allows pass-through.
    std::uint8_t allowed = 0;
    CheckAccessRights(&allowed);
    if (allowed != 0) return ListDevicesByLetter(tokens, filter);
    return EnumerateHidDevices(tokens, filter.vendorIds, filter.productIds, filter.pairCount);
}

std::uint32_t CUDVDevice_Finder::EnumerateHidDevices(CDeviceToken* const* tokens, const std::uint32_t* vendorIds,
                                                     const std::uint32_t* productIds, std::uint32_t pairCount)
{
    // Null ID arrays are accepted only together with a pair count of 0.
    if (tokens == nullptr || (pairCount != 0 && (vendorIds == nullptr || productIds == nullptr))) return 0;
    // Must come before the scan, which applies the installed filter.
    if (SetVidPidFilter(vendorIds, productIds, pairCount) != 0) return 0;
    DiscoveredDevices found;
    if (!Scan(found)) return 0;
    if (found.count > kHidPositions) LogLeftOut(found.count);
    const std::uint32_t listed = found.count < kHidPositions ? found.count : kHidPositions;
    for (std::uint32_t i = 0; i < listed; ++i) {
        // A null entry ends the call with 0, although the tokens before it have already been
        // filled in. A result of 0 therefore does not mean that the tokens are untouched.
        if (tokens[i] == nullptr) return 0;
        CDeviceToken& token = *tokens[i];
        token.Clear();
        token.pid = found.deviceIds[i].productId;
        token.vid = found.deviceIds[i].vendorId;
        std::memcpy(token.serial, found.serials[i].data(), sizeof token.serial);
        std::memcpy(token.hidPath, found.hidPaths[i].data(), DiscoveredDevices::kPathSize);
        SetDevicePathAndMode(found.hidPaths[i].data(), DiscoveredDevices::kPathSize, found.family[i]);
        token.channelMode = found.family[i];
        std::memcpy(token.usbLocation, found.marks[i].data(), found.marks[i].size());
        DriveQuery query = QueryFor(token.vid, token.pid, token.serial);
        // One device whose letters cannot be looked up makes the whole call return 0;
        // EnumerateHidRecords instead moves on to the next device.
        if (MapDriveLettersToDevices(&query) != 0) return 0;
        std::memcpy(token.letters, query.letters.data(), sizeof token.letters);
        token.letterCount = query.count;
    }
    return listed;
}

// Returns 1 or 0 for success, with the number of devices in *count. That number is stored before
// the loop, so a return of 0 from inside the loop can leave it nonzero. Unlike
// EnumerateHidDevices, it installs no filter and does not clear the tokens, so fields it does not
// set keep the caller's values.
std::uint32_t CUDVDevice_Finder::EnumerateHidRecords(CDeviceToken* const* tokens, std::uint32_t* count)
{
    if (tokens == nullptr || count == nullptr) return 0;
    // Called for its side effect: it switches the target kind to the HID path when pass-through is
    // not allowed, and the test below relies on that.
    CheckAccessRights(nullptr);
    *count = 0;
    if (GetKind() != kTargetHidPath) return 0;
    DiscoveredDevices found;
    if (!Scan(found)) return 0;
    SetDevicePath(found.hidPaths[0].data(), DiscoveredDevices::kPathSize);
    const std::uint32_t listed = found.count < kHidPositions ? found.count : kHidPositions;
    *count = listed;
    for (std::uint32_t i = 0; i < listed; ++i) {
        if (tokens[i] == nullptr) return 0;
        CDeviceToken& token = *tokens[i];
        const UsbIdPair ids = IdsOf(found, i);
        token.pid = ids.productId;
        token.vid = ids.vendorId;
        std::memcpy(token.serial, found.serials[i].data(), sizeof token.serial);
        std::memcpy(token.hidPath, found.hidPaths[i].data(), DiscoveredDevices::kPathSize);
        token.channelMode = found.family[i];
        SetDevicePathAndMode(found.hidPaths[i].data(), DiscoveredDevices::kPathSize, found.family[i]);
        DriveQuery query = QueryFor(ids.vendorId, ids.productId, token.serial);
        // The token keeps the letters and count it came with, and this device is not probed.
        if (MapDriveLettersToDevices(&query) != 0) continue;
        bool anyLetter = false, allLetters = true;
        // Looks at the first four entries whatever the count is, while the next loop looks at
        // exactly as many as were counted. E, F, 0, 0 with count 2 passes both tests; with count 3
        // the zero entry fails the second. With count 0 the second test passes trivially, so only
        // this one can refuse a device without letters.
        for (std::uint32_t j = 0; j < 4; ++j) anyLetter = anyLetter || IsLetter(static_cast<char>(query.letters[j]));
        for (std::uint32_t j = 0; j < query.count; ++j) allLetters = allLetters && IsLetter(static_cast<char>(query.letters[j]));
        if (!anyLetter || !allLetters) return 0;
        std::memcpy(token.letters, query.letters.data(), sizeof token.letters);
        token.letterCount = query.count;
        // Goes to the path set earlier in this pass; one device that does not answer fails the
        // whole call.
        if (!AnswersReadinessProbe()) return 0;
    }
    return 1;
}

bool CUDVDevice_Finder::CheckHidDeviceReady(CDeviceToken* token, std::uint32_t position)
{
    if (token == nullptr) return false;
    DriveQuery query = QueryFor(token->vid, token->pid, token->serial);
    SetDevicePathAndMode(token->hidPath, CDeviceToken::kPathSize, token->channelMode);
    if (MapDriveLettersToDevices(&query) != 0) return true;
    std::uint32_t letters = 0;
    for (std::uint32_t j = 0; j < query.count; ++j) letters += IsLetter(static_cast<char>(query.letters[j])) ? 1 : 0;
    // If an entry is not a letter, all of them are replaced by token ids: E, 0 with count 2 has
    // one letter, so both entries change. The result is ignored because on failure the token
    // simply keeps its letters, and the probe decides.
    if (letters != query.count) AssignTokenIds(token, position);
    return AnswersReadinessProbe();
}

std::uint32_t CUDVDevice_Finder::AssignTokenIds(CDeviceToken* token, std::uint32_t position)
{
    // Positions 0 to 30 are accepted; the position goes into each id, so it must be the device's
    // own place in the list.
    if (token == nullptr || position >= 31) return 1;
    DriveQuery query = QueryFor(token->vid, token->pid, token->serial);
    // No LUN counted is a failed count too: the record keeps the letters it has rather than
    // losing them all.
    if (CollectDeviceLuns(&query) != 0 || query.count == 0) return 1;
    // Cleared only once the LUN count is known, so that no failure path loses the old letters.
    std::memset(token->letters, 0, sizeof token->letters);
    for (std::uint32_t j = 0; j < query.count && j < CDeviceToken::kMaxLetters; ++j) {
        token->letters[j] = static_cast<char>(DeviceTokenId(position, j));
    }
    token->letterCount = query.count;
    return 0;
}

std::uint32_t CUDVDevice_Finder::FindLetterIndex(char letter, std::uint32_t* index, const char* letters,
                                                 std::uint32_t n)
{
    if (index == nullptr || (letters == nullptr && n != 0)) return 1;
    const int wanted = std::toupper(static_cast<unsigned char>(letter));
    for (std::uint32_t i = 0; i < n; ++i) {
        // Ignores case, so f is found at index 1 of E, F, and the first match wins. The casts
        // matter because toupper is undefined for negative char values. Without a match the index
        // is left unwritten and the result is 3.
        if (std::toupper(static_cast<unsigned char>(letters[i])) == wanted) {
            *index = i;
            return 0;
        }
    }
    return 3;
}

// Judges only the first device of the scan, even when there are more. It returns 1 if pass-through
// is not allowed, one of the first four entries is a letter and the probe is answered, otherwise
// 0.
std::uint32_t CUDVDevice_Finder::CheckSingleHidDeviceReady()
{
    CheckAccessRights(nullptr);
    if (GetKind() != kTargetHidPath) return 0;
    DiscoveredDevices found;
    if (!Scan(found)) return 0;
    const UsbIdPair ids = IdsOf(found, 0);
    DriveQuery query = QueryFor(ids.vendorId, ids.productId, found.serials[0].data());
    if (MapDriveLettersToDevices(&query) != 0) return 0;
    bool anyLetter = false;
    for (std::uint32_t j = 0; j < 4; ++j) anyLetter = anyLetter || IsLetter(static_cast<char>(query.letters[j]));
    if (!anyLetter) return 0;
    // The probe reads through this object, so the path and mode have to be in place before it.
    SetDevicePathAndMode(found.hidPaths[0].data(), DiscoveredDevices::kPathSize, found.family[0]);
    return AnswersReadinessProbe() ? 1 : 0;
}

std::uint32_t CUDVDevice_Finder::FindLetterOnHidDevice(char letter, std::uint32_t* index)
{
    if (index == nullptr) return 1;
    DiscoveredDevices found;
    CUsbDeviceFinder finder;
    if (finder.Scan(&found) != 0) return 0;
    // No device and several devices both give 3, the same code FindLetterIndex uses for a letter
    // that is not there.
    if (found.count != 1) return 3;
    SetDevicePathAndMode(found.hidPaths[0].data(), DiscoveredDevices::kPathSize, found.family[0]);
    DriveQuery query = QueryFor(found.deviceIds[0].vendorId, found.deviceIds[0].productId, found.serials[0].data());
    if (MapDriveLettersToDevices(&query) != 0) return 3;
    // A count beyond the alphabet is refused before it serves as the length of the search.
    if (query.count > 26) return 1;
    return FindLetterIndex(letter, index, reinterpret_cast<const char*>(query.letters.data()), query.count);
}

std::uint32_t CUDVDevice_Finder::EnumerateHidLetterGroups(char* letters, std::uint32_t size, std::uint32_t* count,
                                                          const std::uint32_t* vendorIds,
                                                          const std::uint32_t* productIds, std::uint32_t pairCount)
{
    if (letters == nullptr || count == nullptr || SetVidPidFilter(vendorIds, productIds, pairCount) != 0) return 0;
    DiscoveredDevices found;
    CUsbDeviceFinder finder;
    if (finder.Scan(&found) != 0) return 0;
    // Runs before the count is checked, so the channel mode can change even when the call goes on
    // to return 0.
    SetHidMode(found.family[0]);
    if (found.count != 1) return 0;
    SetDevicePath(found.hidPaths[0].data(), DiscoveredDevices::kPathSize);
    DriveQuery query = QueryFor(found.deviceIds[0].vendorId, found.deviceIds[0].productId, found.serials[0].data());
    if (MapDriveLettersToDevices(&query) != 0) return 0;
    // With too small a buffer the call still returns 1 but leaves letters and *count as they were.
    // Callers should zero both beforehand, as the two methods below do.
    if (size >= query.count) {
        std::memcpy(letters, query.letters.data(), query.count);
        *count = query.count;
    }
    return 1;
}

std::uint32_t CUDVDevice_Finder::ListDeviceRecordsAuto(std::uint8_t* block, const DeviceFilter& filter)
{
    if (block == nullptr) return 0;
    std::uint8_t allowed = 0;
    CheckAccessRights(&allowed);
    if (allowed != 0) return ListDeviceRecords(block, filter);
    char letters[CDeviceToken::kMaxLetters] = {};
    std::uint32_t count = 0;
    if (EnumerateHidLetterGroups(letters, sizeof letters, &count, filter.vendorIds, filter.productIds,
                                 filter.pairCount) == 0) {
        return 0;
    }
    // The HID way yields a single record with only its letters set and the rest zero. Just that
    // one record is copied, so the remainder of the caller's block is left as it was.
    DOV32ScanRecord first{};
    std::memcpy(first.letters, letters, sizeof first.letters);
    std::memcpy(block, &first, sizeof first);
    return 1;
}

int CUDVDevice_Finder::ListDriveLetterGroupsAuto(char* letters, std::uint32_t size, std::uint32_t* layoutCodes,
                                                 std::uint8_t* flags, const DeviceFilter& filter)
{
    std::uint8_t allowed = 0;
    CheckAccessRights(&allowed);
    // Only this branch passes on layoutCodes and flags; the HID way below never writes them.
    if (allowed != 0) return ListDriveLetterGroups(letters, size, layoutCodes, flags, filter);
    char found[CDeviceToken::kMaxLetters] = {};
    std::uint32_t count = 0;
    if (EnumerateHidLetterGroups(found, sizeof found, &count, filter.vendorIds, filter.productIds,
                                 filter.pairCount) == 0) {
        return 0;
    }
    std::string group;
    for (std::uint32_t i = 0; i < count; ++i) {
        if (IsLetter(found[i])) group.push_back(found[i]);
    }
    // One zero ends the group and the second ends the list. E and F make four bytes, so a size of
    // 3 returns -32768 and nothing is written.
    group.push_back(0);
    group.push_back(0);
    if (letters == nullptr || group.size() > size) return -32768;
    std::memcpy(letters, group.data(), group.size());
    return 1;
}

std::uint32_t CUDVDevice_Finder::WriteBlocksAligned(std::uint8_t area, std::uint32_t lba, std::uint32_t count,
                                                    const std::uint8_t* buffer, std::uint32_t unit) const
{
    if (GetKind() != kTargetHidPath) return 1;
    // The two writers capture area by reference, so they are valid only while this call runs.
    return services::WriteAlignedBlocks(
        lba, count, buffer, unit,
        [&](std::uint32_t at, std::uint32_t n, const std::uint8_t* data) { return WriteCDROMImageBlocks(area, at, n, data); },
        [&](std::uint32_t at, std::uint32_t n, const std::uint8_t* data) { return WriteBlocksHID(area, at, n, data); });
}

// Differs from WriteBlocksAligned only in the first writer, which takes the data first and no
// area. Here area matters only for the blocks that go through WriteBlocksHID.
std::uint32_t CUDVDevice_Finder::WriteBlocksAlignedAlt(std::uint8_t area, std::uint32_t lba, std::uint32_t count,
                                                       const std::uint8_t* buffer, std::uint32_t unit) const
{
    if (GetKind() != kTargetHidPath) return 1;
    return services::WriteAlignedBlocks(
        lba, count, buffer, unit,
        [&](std::uint32_t at, std::uint32_t n, const std::uint8_t* data) {
            return CSCSICommander_FF03::WriteCDROMBlocks(data, at, n);
        },
        [&](std::uint32_t at, std::uint32_t n, const std::uint8_t* data) { return WriteBlocksHID(area, at, n, data); });
}
