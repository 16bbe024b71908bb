// Steps that the password, partition and CD-ROM functions share: the partition table and its
// entries, the refused command's status, the token's partitions and their drive letters,
// the held volume and the settling poll.
#pragma once

#include <cstdint>

#include "families/shared/PartitionSizes.h"
#include "sdk/commands/DeviceHandle.h"
#include "sdk/services/CUDVDevice.h"

namespace f5104 {

using PartitionTable = CSCSICommander_FF03::PartitionTable;

inline constexpr std::uint8_t kCdromType = 3;
inline constexpr std::uint8_t kDataType = 2;
inline constexpr std::uint16_t kLockedBit = 1 << 3;
inline constexpr std::uint8_t kHiddenPartition = 255;
inline constexpr std::uint32_t kMaxPassword = 16;

// Whether the device is reached over its HID channel.
inline bool OnHidPath(const CUDVDevice& device)
{
    return device.GetTargetKind() == kTargetHidPath;
}

// One partition-table entry: type, number, LE16 attributes, LE32 size in sectors.
struct TableEntry {
    std::uint8_t type = 0;
    std::uint8_t number = 0;
    std::uint16_t attributes = 0;
    std::uint32_t size = 0;
};
TableEntry EntryAt(const PartitionTable& table, unsigned i);
void PutEntry(PartitionTable& table, unsigned i, const TableEntry& entry);
// Whether entry i is among the table's entries.
bool HasEntry(const PartitionTable& table, unsigned i);
// The first entry of the type among the table's count, or -1.
int FindEntry(const PartitionTable& table, std::uint8_t type);

// The table, waiting while the device is busy: 0; 23 unreadable; 50 still busy.
std::uint32_t ReadTableWaiting(CUDVDevice& device, PartitionTable& table);

// The last command's status and sub-command (both 0 when they cannot be read).
struct CommandStatus {
    std::uint16_t status = 0;
    std::uint16_t sub = 0;
};
CommandStatus LastCommandStatus(const CUDVDevice& device);

// Binds the token's device (both pages, identity, U32 flag) and reads its layout from the
// "INFO" page: 0, the binding's code, or 34 for a layout code the table does not know.
std::uint32_t OpenWithLayout(char token, CUDVDevice& device, LunLayout* layout, std::uint32_t* layoutCode,
                             bool wake);

// The drive letter of the partition at `position` of the token's group: 0; 19 no device,
// 20 no group holds the letter, 34 the drive is not removable.
std::uint32_t PartitionLetter(char token, int position, char* letter);

// The LUN the token names: on a HID path its position among the record's letters (34 when
// absent), otherwise default-page byte 385 (21 when unreadable).
std::uint32_t TokenLun(char token, const CUDVDevice& device, std::uint8_t* lun);

// Whether the token is the letter of a CD-ROM drive.
bool OnCdromDrive(char token);

// The data partition a query about the token reads: the token's own, or for a CD-ROM drive's
// token on layout 21 or 28 the secure (else the public) partition; the device aims at its
// letter. 0; 34 no such partition; the letter search's and TokenLun's codes.
std::uint32_t DataPartitionOfToken(char token, CUDVDevice& device, const LunLayout& layout,
                                   std::uint32_t layoutCode, char* letter, std::uint8_t* lun);

// The token's own data LUN, for a change of its partition: the device bound and woken; 20 for
// a CD-ROM drive's token; OpenWithLayout's and TokenLun's codes.
std::uint32_t OpenOwnDataLun(char token, CUDVDevice& device, std::uint8_t* lun);
// The data LUN a query about the token reads (DataPartitionOfToken), the device bound and
// woken; OpenWithLayout's and DataPartitionOfToken's codes.
std::uint32_t OpenQueriedDataLun(char token, CUDVDevice& device, std::uint8_t* lun);

// 32-byte password status: P parameter set (LE32 at 24 equal to 1), password fixed (byte 31 bit 2).
bool PParameterSet(const std::uint8_t* extended);
bool PasswordFixed(const std::uint8_t* extended);

// A volume held and dismounted for a raw change; the device aims at its handle while held.
// Released and closed on destruction.
class HeldVolume {
public:
    HeldVolume() = default;
    ~HeldVolume();
    HeldVolume(const HeldVolume&) = delete;
    HeldVolume& operator=(const HeldVolume&) = delete;
    // 0, or 50 for the volume steps' 240-242.
    std::uint32_t Hold(char letter, CUDVDevice& device);
    void Release();
    bool held() const { return held_; }

private:
    DeviceHandle handle_ = kNoHandle;
    bool held_ = false;
};

// Volume results 240 to 242 are 50 (busy); others stand.
std::uint32_t VolumeResult(std::uint32_t result);

// Aims the device back at the letter (not on a HID path) and polls the unit: TEST UNIT
// READY, 10 retries 200 ms apart, sense data when never ready; untilSense stops early on
// sense key 2.
void Settle(CUDVDevice& device, char letter, bool untilSense = false);

}  // namespace f5104
