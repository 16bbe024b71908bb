// The SDK's device object: a commander aimed at one device, with the device's
// identification texts, its access flags, a copy of its device record and a wait timer.
// An SDK operation builds one on its stack for one call. This level reads and interprets
// the information pages, identifies controllers, decides between pass-through and HID,
// finds a device's drives among the machine's letters, waits for units and holds volumes
// for raw writes.
//
// Results: 0 success; 1 a refused argument; other small codes as each member says;
// 240-243 the volume steps; transport results pass through unchanged.
#pragma once

#include <cstdint>
#include <string>

#include "sdk/commands/CDevString.h"
#include "sdk/commands/CSCSICommander.h"
#include "sdk/commands/DOV_CTimer.h"
#include "sdk/services/CDeviceToken.h"
#include "sdk/services/DeviceFilter.h"
#include "sdk/services/DOV32ScanRecord.h"

class CUDVDevice_Base : public CSCSICommander {
public:
    static constexpr std::uint32_t kPageSize = 528;  // an information page over pass-through
    static constexpr std::uint32_t kScanBlockSize = 32 * sizeof(DOV32ScanRecord);
    // The volume steps' results.
    static constexpr std::uint32_t kNoVolume = 240, kVolumeHeldElsewhere = 241, kVolumeStillMounted = 242,
                                   kVolumeNotReleased = 243;

    CUDVDevice_Base() = default;
    CUDVDevice_Base(char letter, DeviceHandle handle) : CSCSICommander(letter, handle) {}
    CUDVDevice_Base(const char* path, std::uint32_t length) : CSCSICommander(path, length) {}
    explicit CUDVDevice_Base(std::int32_t index) : CSCSICommander(index) {}
    ~CUDVDevice_Base() override;

    // The target, as the commander sets it.
    std::uint32_t SetTargetKind(std::uint8_t kind) { return SetKind(kind); }
    std::uint8_t GetTargetKind() const { return GetKind(); }
    std::uint32_t SetTarget(char letter, DeviceHandle handle) { return SetDriveOrHandle(letter, handle); }
    std::uint32_t SetTargetPath(const char* path, std::uint32_t length) { return SetDevicePath(path, length); }
    std::uint32_t SetTargetPathMode(const char* path, std::uint32_t length, std::uint8_t mode)
    {
        return SetDevicePathAndMode(path, length, mode);
    }
    void SetChannelMode(std::uint8_t mode) { SetHidMode(mode); }
    std::uint8_t GetChannelMode() const { return GetHidMode(); }
    std::uint32_t SetTargetIndex(std::int32_t index) { return SetIndex(index); }

    // Copies the record in, takes its U32 flag, aims at its last drive letter (kind 1, also
    // when it has none) and keeps its HID path and header mode in the target.
    void LoadDeviceRecord(CDeviceToken record);
    // 1 unless length is 2048 and every output is given; else the path, its length, the mode.
    std::uint32_t GetTargetPath(char* out, std::uint32_t length, std::uint32_t* stringLength,
                                std::uint8_t* mode) const;
    static void ClearBuffer(void* buffer, std::uint32_t length);

    // Information pages and what they say (pages are kPageSize buffers).
    // The serial of the "INFO" page into out (51 bytes or more); 3 when the page cannot be read.
    std::uint32_t GetSerialNumber(char* out) const;
    // Writes nothing when page byte 16 is zero (the page carries no serial).
    static void ParseSerialNumber(const std::uint8_t* page, char* out);
    // The serial characters of a page, NUL-terminated (at most 50), whatever byte 16 says.
    static void DecodeSerial(const std::uint8_t* page, char* out);
    std::uint32_t GetPhValue(std::uint32_t* out) const;
    // Default-page byte 385: of the page given, or of one read through the object.
    std::uint32_t GetLunIndex(std::uint8_t* out, const std::uint8_t* page) const;
    std::uint32_t GetDriveLunIndex(char letter, std::uint8_t* out) const;
    std::uint32_t ReadU32Flag(std::uint8_t* out);
    std::uint32_t ParseU32Flag(std::uint8_t* out, const std::uint8_t* page);
    // -1 when the default page cannot be read.
    int ReadDeviceStrings();
    std::uint32_t ParseDeviceStrings(const std::uint8_t* page);
    // LUN count and the LUN index of the CD-ROM, secure and public areas (-1 absent);
    // 1 for a code the table does not know for that flag (count 0, all -1).
    static std::uint32_t GetLunLayout(std::uint32_t code, std::uint8_t u32Flag, std::uint32_t* count, int* cdrom,
                                      int* secure, int* publicArea);
    std::uint32_t GetRdCount(std::uint32_t* out) const;
    // Big-endian 16-bit entries before the first 0xFFFF or 0xF0C0, at most 1024.
    static std::uint32_t CountTableWords(const std::uint8_t* table, std::uint32_t* out);

    // Identification on a commander aimed at the letter: 0 a controller of this family,
    // 3 not, else the INQUIRY's result.
    static std::uint32_t IdentifyController(char letter, const char* prefix, std::uint32_t prefixLength);
    // *match = 1 when the drive passes every non-empty list, 0 when it fails one; 1 when a
    // page it needs cannot be read. The prefix plays no part.
    static std::uint32_t MatchDeviceFilter(char letter, std::uint8_t* match, const std::uint32_t* controllerIds,
                                           std::uint32_t controllerIdCount, const std::uint32_t* firmwareTypes,
                                           std::uint32_t firmwareTypeCount, const std::uint32_t* layoutCodes,
                                           std::uint32_t layoutCodeCount, const char* prefix,
                                           std::uint32_t prefixLength, const std::uint32_t* vendorIds,
                                           const std::uint32_t* productIds, std::uint32_t pairCount);
    static std::uint32_t MatchDeviceFilterPages(char letter, std::uint8_t* match, const std::uint32_t* controllerIds,
                                                std::uint32_t controllerIdCount, const std::uint32_t* firmwareTypes,
                                                std::uint32_t firmwareTypeCount, const std::uint32_t* layoutCodes,
                                                std::uint32_t layoutCodeCount, const char* prefix,
                                                std::uint32_t prefixLength, const std::uint32_t* vendorIds,
                                                const std::uint32_t* productIds, std::uint32_t pairCount,
                                                const std::uint8_t* infoPage, const std::uint8_t* defaultPage);
    static bool PassesFilter(const DeviceFilter& filter, const std::uint8_t* infoPage,
                             const std::uint8_t* defaultPage);

    // Pass-through for administrators only; forceHid forbids it. Not allowed: the target
    // kind becomes 3 (HID path). 0.
    std::uint32_t CheckAccessRights(std::uint8_t* allowed);
    // Root, or a member of the group [sdk] admin_group names (unset: root only). Fails
    // closed: *isAdmin is 0 on every failure. 0; 1 null output; 2 no device platform;
    // 3 the settings cannot be read; 4 the group lookup failed.
    static std::uint32_t IsUserAdmin(std::uint8_t* isAdmin);
    // No Windows version here: 1, the class left as it was.
    static std::uint32_t GetOsVersionClass(std::uint32_t* out);

    // Drive types from the letter table: 2 removable, 3 fixed, 5 CD-ROM, 1 no such drive.
    // 2 for a character that is no letter.
    static std::uint32_t GetDriveTypeOfLetter(char letter, std::uint32_t* type);
    // The same per letter (0 for one that is no letter). 0.
    static std::uint32_t GetDriveTypes(const char* letters, std::uint32_t n, std::uint32_t* types);

    // The machine's removable and CD-ROM drives that identify as this family and pass the
    // filter, merged into devices by serial: the number of devices.
    static std::uint32_t ScanDriveLetters(DOV32ScanRecord* records, const DeviceFilter& filter);
    static std::uint32_t ScanDriveLettersToRecords(CDeviceToken* const* records, const DeviceFilter& filter);
    static std::uint32_t ListDeviceRecords(std::uint8_t* block, const DeviceFilter& filter);
    static std::uint32_t ListDevicesByLetter(CDeviceToken* const* records, const DeviceFilter& filter);
    static std::uint32_t ListDevicesByLetterFwd(CDeviceToken* const* records, const DeviceFilter& filter);
    // Each device's letters in LUN order and a zero byte, then one more zero byte; layout
    // codes and flags by device. The number of devices, -32768 when it does not fit (nothing
    // written then, nor when no device is found).
    static int ListDriveLetterGroups(char* letters, std::uint32_t size, std::uint32_t* layoutCodes,
                                     std::uint8_t* flags, const DeviceFilter& filter);
    // The letter at `position` of the group holding `letter`, and its drive type (0 and 0
    // when the group is shorter). 1 no device (or a null output), 2 no group holds the letter.
    static std::uint32_t FindPartitionLetter(char letter, std::uint32_t position, char* outLetter,
                                             std::uint32_t* outType, const DeviceFilter& filter);
    // The group's letter of drive type `type` (the given letter when several are) and its position.
    static std::uint32_t FindPartitionLetter32(char letter, std::uint32_t type, char* outLetter,
                                               std::uint32_t* outPosition, const DeviceFilter& filter);

    // TEST UNIT READY up to retries + 1 times, waiting waitMs on the timer after each
    // failing one; REQUEST SENSE into sense when never ready and asked. 0; 2 a HID target;
    // 1 sense asked for without a buffer.
    std::uint32_t WaitUnitReady(std::uint8_t wantSense, std::uint8_t* sense, std::uint32_t senseLength,
                                std::uint32_t retries, std::uint32_t waitMs);
    // Also stops, without waiting, when byte 2 of the sense data equals stop.
    std::uint32_t WaitUnitReadyUntilSense(std::uint8_t wantSense, std::uint8_t* sense, std::uint32_t senseLength,
                                          std::uint32_t retries, std::uint32_t waitMs, std::uint8_t stop);
    // Sectors (last LBA + 1; 0 for last LBA 0) and the block length; 4 when the block
    // length is 0, above 16 bits or no multiple of 512 (outputs unchanged).
    std::uint32_t ReadCapacity(std::uint64_t* sectors, std::uint32_t* sectorSize) const;
    static std::uint32_t ReadDriveCapacity(char letter, std::uint64_t* sectors, std::uint32_t* sectorSize);
    std::uint32_t RequestSense(std::uint8_t* out, std::uint32_t length) const;
    // Sector 0 by the marked READ(10), else by the vendor read of the area: 1 both fail,
    // 2 no 55 AA, 3 the first partition has no sectors, 0.
    std::uint32_t CheckMbr(std::uint8_t area) const;

    // The letter's volume, held and dismounted, as a handle (a target of kind 2): 240 no
    // volume; 241 still held by another after 6 tries, 242 dismount refused 4 times (the
    // handle closed), 1000 ms apart.
    static std::uint32_t OpenLockedVolume(char letter, DeviceHandle* out);
    // Releases the hold (6 tries) and closes the handle in any case (-1 after); 243 when
    // the release failed.
    static std::uint32_t UnlockAndCloseVolume(DeviceHandle* handle);
    static std::uint32_t UnlockVolumeRetry(DeviceHandle handle);

    // 1 null, 2 zero length, 3 no copy could be made; CheckHexString 4 for a byte other
    // than 0-9, a-f, A-F.
    static std::uint32_t CheckBuffer(const void* buffer, std::uint32_t length);
    static std::uint32_t CheckHexString(const void* buffer, std::uint32_t length);

    // Production information.
    // 1 the "RD" page cannot be read, 2 the flash identification block cannot be read.
    std::uint32_t GetFlashInfo(std::string* maker, std::string* idText, std::string* cellType,
                               std::string* interfaceName, std::uint32_t* generation, const std::uint8_t* rdPage) const;
    // 1 the "INFO" page cannot be read.
    std::uint32_t GetMpToolInfo(std::string* version, std::string* tool, const std::uint8_t* infoPage) const;
    // 1 null output, a count above 251 or length below it; 3 the INQUIRY failed.
    std::uint32_t GetUnitSerialNumber(char* out, std::uint32_t length) const;
    std::uint32_t RewriteInfoPage(std::uint8_t p, std::uint16_t a, std::uint8_t markAD) const;
    std::uint32_t WriteRdParameters(std::uint8_t p) const;

    CDevString strings;
    std::uint8_t passThroughAllowed = 0;
    std::uint8_t forceHid = 0;
    std::uint8_t u32Flag = 0;
    CDeviceToken record;
    DOV_CTimer timer;

    // The formatter's plain entry points (defined with the formatter, which callers link): an
    // exFAT or FAT volume from sector 0 of the target, by vendor sector writes to area. 0; 1
    // refused (a target kind outside 1-4, a total that cannot hold the volume); else the first
    // failing command's code.
    std::uint32_t FormatExFat(std::uint32_t totalSectors, std::uint32_t area, const char* label) const;
    std::uint32_t FormatFat(std::uint32_t totalSectors, std::uint32_t area, const char* label) const;

protected:
    // A page read through this object; false when the read failed (*result says why).
    bool ReadPage(const char* tag, std::uint8_t* page, std::uint32_t* result = nullptr) const;
};
