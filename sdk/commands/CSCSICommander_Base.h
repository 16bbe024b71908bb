// The root of the command classes: which device a command goes to (a drive letter, an open
// volume handle, a HID device path with its report header mode, or a device index) and
// the standard SCSI, vendor sector, information-page and 06-group commands. A commander
// holds no open device: every command binds a fresh transport to the target, sends one
// 12-byte command block (or one per sector) and lets the transport go.
//
// Results: 0 success; 1 a refused argument or a target kind the command does not take;
// 2 where a command says so; otherwise the transport's result, unchanged.
#pragma once

#include <cstddef>
#include <cstdint>

#include "sdk/commands/CDeviceIO.h"
#include "sdk/commands/CommandBlock.h"
#include "sdk/commands/TargetRecord.h"

class CSCSICommander_Base : public TargetRecord {
public:
    // The target's constructors: none; (letter, handle); (HID path, length); (index).
    using TargetRecord::TargetRecord;
    virtual ~CSCSICommander_Base() = default;

    // Copies the target into a transport when its kind is in mask (bit 0 letter, 1 handle,
    // 2 HID path, 3 index): 0; 1 for another kind; 2 for no transport.
    std::uint32_t BindTarget(CDeviceIO* transport, std::uint8_t mask) const;

    // Volume services on a handle (no command block).
    static DeviceHandle OpenVolume(char letter);
    static void CloseVolume(DeviceHandle handle);
    // Non-zero when done, as the transport answers.
    static int LockVolume(DeviceHandle handle);
    static int UnlockVolume(DeviceHandle handle);
    static int DismountVolume(DeviceHandle handle);
    // The same on the commander's own handle; 0 without doing anything when it has none.
    int LockOwnVolume() const;
    int UnlockOwnVolume() const;
    int DismountOwnVolume() const;

    // FF 07 01 in the FF group; not supported here (255).
    virtual std::uint32_t SectorRangeCommand(std::uint32_t first, std::uint32_t second, std::uint8_t mode,
                                             std::uint32_t unused) const;

    // A caller-built 12-byte block to any kind of target.
    std::uint32_t SendRawCdb(const std::uint8_t* cdb, std::uint8_t direction, std::uint8_t* buffer, std::uint32_t length,
                             std::uint32_t timeoutSeconds) const;

    // Standard SCSI commands.
    std::uint32_t TestUnitReady(std::uint8_t* sense) const;  // sense: 18 bytes, or null
    std::uint32_t RequestSense(std::uint8_t* buffer, std::uint32_t length, std::uint8_t p) const;
    std::uint32_t Inquiry(std::uint8_t* out) const;  // 44 bytes
    std::uint32_t InquirySerialNumber(std::uint8_t* out, std::uint32_t length) const;
    std::uint32_t ReadCapacity(std::uint8_t* out) const;  // 8 bytes
    // READ(10)/WRITE(10) marked 'P' and 'H'; counts above 16 bits are refused.
    std::uint32_t ReadSectors(std::uint32_t lba, std::uint32_t count, std::uint8_t* buffer) const;
    std::uint32_t WriteSectors(std::uint32_t lba, std::uint32_t count, const std::uint8_t* buffer, std::uint8_t area,
                               std::uint8_t unitFactor) const;
    std::uint32_t ReadSectors10(std::uint32_t lba, std::uint32_t count, std::uint8_t* buffer) const;
    std::uint32_t WriteSectors10(std::uint32_t lba, std::uint32_t count, const std::uint8_t* buffer) const;

    // Vendor sector commands, one FF 06 01 / FF 05 01 per 512-byte sector.
    std::uint32_t ReadSectorsVendor(std::uint32_t lba, std::uint32_t count, std::uint8_t* buffer,
                                    std::uint8_t area) const;
    std::uint32_t WriteSectorsVendor(std::uint32_t lba, std::uint32_t count, const std::uint8_t* buffer,
                                     std::uint8_t area, std::uint8_t unitFactor) const;
    // 2048-byte blocks: a marked READ(10) over SCSI, four vendor sector reads each over HID.
    std::uint32_t ReadAreaSectors(std::uint8_t area, std::uint32_t lba, std::uint32_t count,
                                  std::uint8_t* buffer) const;
    std::uint32_t ReadSectorsVendorSlow(std::uint8_t area, std::uint32_t lba, std::uint32_t count,
                                        std::uint8_t* buffer) const;

    // Information pages: 528 bytes over SCSI, 512 over HID. tag: 4 bytes, or null.
    // The HID form is F3 00 82 <tag>; a library whose controllers take FF 04 01 <tag>
    // instead switches the form once at start.
    enum class HidInfoPageForm : std::uint8_t { kF3_00_82, kFF_04_01 };
    static void SetHidInfoPageForm(HidInfoPageForm form);
    static HidInfoPageForm GetHidInfoPageForm();
    std::uint32_t ReadInfoPage(const char* tag, std::uint8_t* out) const;
    std::uint32_t WriteInfoPage(const std::uint8_t* buffer) const;  // 512 bytes

    // Further 06-group commands.
    std::uint32_t SendAWCommand() const;
    std::uint32_t ReadFlashInfo(std::uint8_t flag, std::uint8_t* out) const;  // 512 bytes
    std::uint32_t ReadVendorInfo00(std::uint8_t* out, std::uint32_t length) const;
    std::uint32_t ReadVendorInfoA0(std::uint8_t* out, std::uint32_t length) const;
    std::uint32_t ReadPageWE(std::uint8_t p, std::uint8_t* out, std::uint32_t length) const;
    std::uint32_t ReadBlock55(std::uint8_t* buffer, std::uint8_t flag, std::uint8_t p, std::uint16_t value) const;
    std::uint32_t ReadPage03(std::uint8_t p, std::uint16_t a, std::uint16_t b, std::uint8_t* buffer,
                             std::uint8_t bigEndianB) const;
    std::uint32_t SetManufactureParameters(std::uint8_t p, std::uint16_t a, std::uint8_t markAD, std::uint16_t b,
                                           std::uint16_t c, std::uint8_t useTSB) const;
    // record: a 528-byte "RD" page, from which the 512-byte parameter table is built.
    std::uint32_t WriteFirmwareParameters(const std::uint8_t* record, std::uint8_t p, std::uint8_t useTSB) const;
    std::uint32_t ResetController(std::uint8_t p) const;
    std::uint32_t VendorCmdB7(std::uint8_t p) const;
    // MODE SENSE(10) is not part of this command set: checks, binds and answers 1.
    std::uint32_t ModeSense10(std::uint8_t* buffer, std::uint32_t length) const;

protected:
    // One command on a fresh transport bound with mask; 1 when the target does not bind.
    std::uint32_t Issue(std::uint8_t mask, const sdkcmd::CommandBlock& cdb, std::uint8_t direction,
                        std::uint8_t* data, std::uint32_t length, std::uint32_t timeoutSeconds) const;
    // One command per 512-byte sector: build(cdb, i) fills sector i's block. Stops at the
    // first failure; 0 for no sectors.
    template <class Build>
    std::uint32_t PerSector(std::uint8_t mask, std::uint32_t count, std::uint8_t direction, std::uint8_t* data,
                            std::uint32_t timeoutSeconds, Build build) const;
    // The build step of PerSector for FF <sub> 01 <area> <lba + i, LE32 in 4-7>.
    static auto VendorSectorStep(std::uint8_t sub, std::uint8_t area, std::uint32_t lba)
    {
        return [=](sdkcmd::CommandBlock& cdb, std::uint32_t i) {
            cdb[0] = 0xFF;
            cdb[1] = sub;
            cdb[2] = 0x01;
            cdb[3] = area;
            cdb.PutLE32(4, lba + i);
        };
    }
    bool IsHidPath() const { return GetKind() == kTargetHidPath; }
};

template <class Build>
std::uint32_t CSCSICommander_Base::PerSector(std::uint8_t mask, std::uint32_t count, std::uint8_t direction,
                                             std::uint8_t* data, std::uint32_t timeoutSeconds, Build build) const
{
    CDeviceIO io;
    if (BindTarget(&io, mask) != 0) return 1;
    for (std::uint32_t i = 0; i < count; ++i) {
        sdkcmd::CommandBlock cdb;
        build(cdb, i);
        const std::uint32_t result = io.Send(cdb.data(), direction, data + std::size_t{512} * i, 512, timeoutSeconds);
        if (result != 0) return result;
    }
    return 0;
}
