// The vendor command group whose blocks begin with 0xFF (and a few more of the 06 group):
// sector streams, memory and status reads, plain blocks, area sectors, the CD-ROM area,
// the partition table, the protected hidden area, partition passwords, the key-exchange
// handshake, session blocks and the class-4 blocks. Each member checks its arguments
// (1, or 2 where noted, before anything is bound or sent), builds one block and sends it
// once (or once per 512-byte sector). Members that stage their data move it through a
// 512-byte block of their own, zeroed before and after.
#pragma once

#include <array>
#include <cstdint>

#include "sdk/commands/CSCSICommander_Base.h"
#include "sdk/crypto/CSCipher.h"

// Adds the 0xFF command group to the base class, from which it takes the constructors, the target
// and Issue. Data moves by one of two routes: the caller's buffer goes straight to Issue, or
// Staged wraps the send with a fill step before it and a copy-out step after it. Commands that
// differ only in a number or a size share a private helper that gets the subcommand as an
// argument. The class declares no data members of its own and its commands are const, so it does
// not track a sequence such as the handshake: the caller keeps the order and checks each result
// before going on.
class CSCSICommander_FF03 : public CSCSICommander_Base {
public:
    using CSCSICommander_Base::CSCSICommander_Base;

    // Partition table: count, then 8 entries {type, index, attributes LE16, size LE32}.
    static constexpr std::size_t kPartitionTableSize = 65;
    // The table size follows from the layout: 1 count byte plus 8 entries of 1 + 1 + 2 + 4 = 8
    // bytes makes 65. Entry n, counted from 0, begins at 1 + 8n, so entry 2 begins at byte 17,
    // with its attributes at 19 and its size at 21. A change here needs a matching change to
    // kPartitionTableSize.
    static constexpr unsigned kMaxPartitions = 8;
    using PartitionTable = std::array<std::uint8_t, kPartitionTableSize>;

    // FF 07 01 <mode> <first LE32> <second LE32>, no data, 50 s.
    std::uint32_t SectorRangeCommand(std::uint32_t first, std::uint32_t second, std::uint8_t mode,
                                     std::uint32_t unused) const override;

    // Memory and status reads, partition refresh.
    std::uint32_t ReadStatusWord(std::uint32_t* out) const;
    // length may be 1 to 65536. A refused argument leaves the buffer alone, but once the arguments
    // pass it is cleared, so its old contents are lost even if the target does not bind or the
    // send fails.
    std::uint32_t ReadMemory(std::uint16_t address, std::uint8_t* buffer, std::uint32_t length) const;
    std::uint32_t RefreshPartition(std::uint8_t partition, std::uint8_t flag) const;
    std::uint32_t RefreshPartition7FF8() const;
    // The three words travel as 12 bytes of data, since the command block has only nine bytes left
    // after FF 01 01.
    std::uint32_t WriteWords01(std::uint32_t a, std::uint32_t b, std::uint32_t c) const;
    // Both pointers are required, even if only one value is wanted. Test the returned result
    // first: it tells whether this read worked, and the two outputs are written only when it is 0.
    std::uint32_t GetLastCommandStatus(std::uint16_t* status, std::uint16_t* subCommand) const;
    // length is the room in the buffer, not the amount to read: at least 24 is demanded and 24
    // bytes are requested, however large it is. WriteBlock0E and ReadBlock0F (512) and ReadBlockE2
    // (64) treat their length the same way.
    std::uint32_t ReadBlock03(std::uint8_t* buffer, std::uint16_t length) const;

    // Sector streams (HID device paths only).
    std::uint32_t WriteBlocksHID(std::uint8_t area, std::uint32_t lba, std::uint32_t count,
                                 const std::uint8_t* buffer) const;
    // The whole range goes out as one command under one 20-second limit, where ReadSectorsVendor
    // of the base class sends a command per sector. A target that is not a HID path is answered
    // with 1, just like a null buffer, so the result alone does not tell the two apart.
    std::uint32_t ReadBlocksHID(std::uint8_t area, std::uint32_t lba, std::uint32_t count,
                                std::uint8_t* buffer) const;

    // Plain blocks.
    std::uint32_t ReadBlock08(const std::uint8_t* parameters, std::uint8_t* buffer) const;  // 9 bytes, 512
    std::uint32_t ReadScrambledSector(std::uint8_t* buffer) const;                            // 512
    // Takes 0 to 512 bytes and sends 512 either way: 100 bytes are followed by 412 zeros. Neither
    // this method nor ReadScrambledSector transforms the data, so the caller supplies and receives
    // the bytes exactly as they travel.
    std::uint32_t WriteScrambledSector(const std::uint8_t* buffer, std::uint32_t length) const;
    std::uint32_t WriteBlock0D(const std::uint8_t* buffer) const;  // 512
    std::uint32_t WriteBlock0E(std::uint8_t p, const std::uint8_t* buffer, std::uint32_t length) const;
    std::uint32_t ReadBlock0F(std::uint8_t* buffer, std::uint32_t length) const;
    // All three pointers are required. *a and *b come back as 0 to 3, being two bits each of the
    // first byte, while *c is the whole second byte.
    std::uint32_t ReadFields10(std::uint8_t* a, std::uint8_t* b, std::uint8_t* c) const;
    std::uint32_t WriteFields11(std::uint8_t a, std::uint8_t b, std::uint8_t c) const;
    std::uint32_t ReadBlockE2(std::uint8_t* buffer, std::uint16_t length) const;

    // Area sectors: 06 0A/0B ("VR"/"VW") over SCSI, FF 06 01 FF / FF 05 01 FF per sector over HID.
    std::uint32_t ReadCDROMBlocks(std::uint8_t* buffer, std::uint32_t lba, std::uint32_t count) const;
    std::uint32_t WriteCDROMBlocks(const std::uint8_t* buffer, std::uint32_t lba, std::uint32_t count) const;
    std::uint32_t WriteInfoPage1024(const std::uint8_t* buffer) const;  // 2 on a HID target

    // Partition table.
    std::uint32_t QueryPartitionSize(std::uint8_t type, std::uint32_t value, std::uint8_t mode,
                                     std::uint32_t* out) const;
    std::uint32_t ReadPartitionTable(std::uint8_t* out) const;  // 65 bytes
    // The table is taken by value, so the method has a copy of its own and the array type fixes
    // the 65 bytes at compile time. ReadPartitionTable takes a bare pointer, and there the caller
    // must provide the room.
    std::uint32_t WritePartitionTable(PartitionTable table) const;
    // The table in a 512-byte block encoded by the sector scrambler, seed from rand().
    std::uint32_t WritePartitionTableScrambled(const CSCipher& cipher, PartitionTable table, std::uint32_t value,
                                               std::uint8_t flagD7, std::uint8_t flag9E) const;
    std::uint32_t WritePartitionData23(std::array<std::uint8_t, 8> record) const;
    std::uint32_t WritePartitionData24(const std::uint8_t* buffer, std::uint8_t length) const;
    std::uint32_t WritePartitionData25(std::uint8_t a, std::uint8_t b, std::uint16_t c) const;
    std::uint32_t SetPartitionAttributes(std::uint8_t partition, std::uint16_t attributes, std::uint8_t mode) const;
    std::uint32_t SetPartitionParam(std::uint8_t a, std::uint8_t b) const;

    // CD-ROM area.
    std::uint32_t LockCDROM(std::uint8_t p, const std::uint8_t* data, std::uint16_t length) const;
    std::uint32_t UnlockCDROM(std::uint8_t p) const;
    std::uint32_t WriteCDROMImageBlocks(std::uint8_t area, std::uint32_t lba, std::uint32_t count,
                                        const std::uint8_t* buffer) const;

    // Protected hidden area; password: 7 bytes that travel in CDB bytes 5-11.
    std::uint32_t WriteProtectHiddenPage(std::uint16_t page, const std::uint8_t* buffer) const;
    std::uint32_t ReadProtectHiddenPage(std::uint16_t page, std::uint32_t value, std::uint8_t* buffer) const;
    // The password has no length argument: seven bytes must be readable behind the pointer.
    // Starting at byte 5 they run exactly to the end of the 12-byte block, which leaves no room
    // for a terminator or a longer password.
    std::uint32_t WriteProtectHiddenPageWithPassword(const std::uint8_t* password, std::uint16_t page,
                                                     const std::uint8_t* buffer) const;
    std::uint32_t ReadProtectHiddenPageWithPassword(const std::uint8_t* password, std::uint16_t page,
                                                    std::uint8_t* buffer) const;
    std::uint32_t SetPWSProtectHidden64(std::uint16_t page, const std::uint8_t* password) const;
    std::uint32_t SetPWSProtectHidden65(std::uint16_t page, const std::uint8_t* password) const;
    std::uint32_t DisablePWSProtectHidden66(std::uint16_t page, const std::uint8_t* password) const;
    std::uint32_t DisablePWSProtectHidden67(std::uint16_t page, const std::uint8_t* password) const;
    std::uint32_t GetAttemptsProtectHidden(std::uint16_t page, std::uint8_t* first, std::uint8_t* second) const;
    std::uint32_t ClearPWSProtectHidden(std::uint16_t page) const;
    std::uint32_t WriteProtectHiddenPage6A(std::uint16_t page, const std::uint8_t* buffer) const;
    std::uint32_t ReadProtectHiddenPage6B(std::uint16_t page, std::uint8_t* buffer) const;
    std::uint32_t SetProtectHiddenBlock6C(std::uint16_t page, const std::uint8_t* data) const;  // 16 bytes
    std::uint32_t SetProtectHiddenBlock6D(std::uint16_t page, const std::uint8_t* data) const;
    std::uint32_t SetProtectHiddenBlock6E(std::uint16_t page, const std::uint8_t* data) const;

    // Partition passwords; payloads travel from the caller's buffer, only their fixed size.
    std::uint32_t GetPasswordStatus(std::uint8_t partition, std::uint8_t* out) const;  // 16 bytes
    std::uint32_t GetPasswordStatusEx(std::uint8_t partition, std::uint8_t p, std::uint8_t* out,
                                      std::uint32_t length) const;
    std::uint32_t GetPasswordWordA1(std::uint8_t partition, std::uint32_t* out) const;
    std::uint32_t SetPassword(std::uint8_t partition, const std::uint8_t* payload, std::uint16_t length,
                              std::uint8_t flag, std::uint32_t form) const;
    std::uint32_t SetPassword20(std::uint8_t partition, const std::uint8_t* payload, std::uint16_t length,
                                std::uint8_t flag) const;
    std::uint32_t QueryPasswordA3(std::uint8_t partition, std::uint32_t value, std::uint8_t mode,
                                  std::uint32_t* out) const;
    // The last six arguments share one type, so the compiler does not notice when two of them are
    // swapped. Check their order against this declaration at each call.
    std::uint32_t Login(std::uint8_t partition, const std::uint8_t* payload, std::uint16_t length, std::uint8_t b4,
                        std::uint8_t extended, std::uint8_t altForm, std::uint8_t hasValue, std::uint8_t value,
                        std::uint8_t highBit) const;
    std::uint32_t LoginSimple(std::uint8_t partition, const std::uint8_t* payload, std::uint16_t length) const;
    std::uint32_t Logout(std::uint8_t partition) const;
    std::uint32_t ChangePassword(std::uint8_t partition, const std::uint8_t* payload, std::uint16_t length,
                                 std::uint8_t p) const;
    std::uint32_t ChangePasswordSimple(std::uint8_t partition, const std::uint8_t* payload,
                                       std::uint16_t length) const;
    std::uint32_t DisablePassword(std::uint8_t partition, const std::uint8_t* payload, std::uint16_t length) const;
    std::uint32_t ReassignPassword(std::uint8_t partition, const std::uint8_t* payload, std::uint16_t length,
                                   std::uint8_t p) const;
    std::uint32_t PasswordCommandAA(std::uint8_t partition) const;

    // Key-exchange handshake and session blocks; buffers must hold the fixed size.
    std::uint32_t HandshakeBegin() const;
    std::uint32_t HandshakeRead81(std::uint8_t* buffer, std::uint16_t length) const;         // 128
    std::uint32_t HandshakeWrite82(const std::uint8_t* buffer, std::uint16_t length) const;  // 128
    std::uint32_t HandshakeWrite83(const std::uint8_t* buffer, std::uint16_t length) const;  // 64
    std::uint32_t HandshakeRead84(std::uint8_t* buffer, std::uint16_t length) const;
    std::uint32_t HandshakeRead85(std::uint8_t* buffer, std::uint16_t length) const;
    std::uint32_t HandshakeWrite86(const std::uint8_t* buffer, std::uint16_t length) const;
    std::uint32_t HandshakeWrite87(const std::uint8_t* buffer, std::uint16_t length) const;
    std::uint32_t HandshakeRead88(std::uint8_t* buffer, std::uint16_t length) const;
    std::uint32_t HandshakeSet8B(std::uint8_t first, std::uint8_t second) const;
    std::uint32_t HandshakeRead8A(std::uint8_t* buffer, std::uint16_t length) const;  // 8
    std::uint32_t HandshakeEnd() const;
    std::uint32_t SessionWrite8F128(std::uint8_t p, const std::uint8_t* buffer, std::uint32_t length) const;
    std::uint32_t SessionWrite8F64(std::uint8_t p, const std::uint8_t* buffer, std::uint32_t length) const;
    std::uint32_t SessionControl8F(std::uint8_t p) const;
    std::uint32_t SessionWrite8F00(std::uint8_t p, const std::uint8_t* buffer, std::uint32_t length) const;

    // Class-4 blocks (FF xx 04), 512 bytes staged in every transfer.
    std::uint32_t Class4Read00(std::uint8_t* out, std::uint32_t length) const;
    // The pointers carry no sizes: field1 to field9 are 32 bytes each and field10 is 64. As all
    // ten have the same type, swapped arguments still compile and would send the data in the wrong
    // places.
    std::uint32_t Class4Write01(const std::uint8_t* field1, const std::uint8_t* field2, const std::uint8_t* field3,
                                const std::uint8_t* field4, const std::uint8_t* field5, const std::uint8_t* field6,
                                const std::uint8_t* field7, const std::uint8_t* field8, const std::uint8_t* field9,
                                const std::uint8_t* field10) const;
    std::uint32_t Class4Write02(const std::uint8_t* data) const;  // 32 bytes
    // Here and in Class4Read00 a null out is answered with 2, the same as a short length.
    // Class4Read08 and Class4Read09 answer 1 for null and keep 2 for a short length.
    std::uint32_t Class4Read03(std::uint8_t* out, std::uint32_t length) const;
    std::uint32_t Class4Write04(const std::uint8_t* data) const;  // 16 bytes
    std::uint32_t Class4Write05(const std::uint8_t* data) const;
    std::uint32_t Class4Write06(const std::uint8_t* data) const;
    std::uint32_t Class4Command07() const;
    std::uint32_t Class4Read08(std::uint8_t p, const std::uint8_t* parameter, std::uint8_t* out,
                               std::uint32_t length) const;
    std::uint32_t Class4Write08(const std::uint8_t* data, std::uint32_t length) const;
    std::uint32_t Class4Read09(std::uint8_t* out, std::uint32_t length) const;

    // Further 06-group commands.
    std::uint32_t VendorCommand13(std::uint8_t p) const;
    // Bound with kScsiTargets, as is VendorCommandB3, so a HID path is answered with 1.
    // VendorCommand13 accepts any kind of target.
    std::uint32_t VendorCommandBF() const;
    std::uint32_t VendorCommandB3(std::uint8_t p) const;
    std::uint32_t ReadVendorB0(std::uint8_t* out, std::uint32_t length) const;
    std::uint32_t WriteVendorB1(std::uint8_t a, std::uint8_t b, std::uint16_t c, const std::uint8_t* buffer,
                                std::uint16_t count) const;
    // count is in units of 512 bytes, so a count of 3 needs a buffer of 1536. With a count of 0
    // the command is sent without data, and only then may the buffer be null.
    std::uint32_t ReadVendorB2(std::uint8_t a, std::uint16_t c, std::uint8_t* buffer, std::uint16_t count) const;
    std::uint32_t WriteVendor1F(const std::uint8_t* buffer, std::uint32_t length) const;

protected:
    // A staged exchange of `length` bytes: fill(stage) before a data-out send; on a
    // successful data-in send, done(stage). Both optional.
    template <class Fill, class Done>
    std::uint32_t Staged(std::uint8_t mask, const sdkcmd::CommandBlock& cdb, std::uint8_t direction,
                         std::uint32_t length, std::uint32_t timeoutSeconds, Fill fill, Done done) const
    {
        // Local to the call, so data staged for one command cannot turn up in the next.
        sdkcmd::StagingBlock stage;
        // Runs before Issue tries to bind the target, so a fill step also runs for a command that
        // is then never sent. Both steps are called whatever the direction; a caller passes
        // kNoStaging for the one it does not want.
        fill(stage);
        // length counts from the start of the stage and must stay within its 512 bytes; keeping to
        // that is up to the calling method.
        const std::uint32_t result = Issue(mask, cdb, direction, stage.data(), length, timeoutSeconds);
        // Caller's outputs are thus written only from a completed transfer. After a failure they
        // keep their old values, and the result goes back unchanged.
        if (result == 0) done(stage);
        return result;
    }

private:
    std::uint32_t HiddenPassword(std::uint8_t sub, std::uint16_t page, const std::uint8_t* password) const;
    // FF <sub> 00 <page LE16>, 512 bytes; value LE32 or the 7-byte password at 5-11.
    std::uint32_t HiddenPage(std::uint8_t sub, std::uint16_t page, std::uint8_t direction, std::uint8_t* buffer,
                             std::uint32_t value = 0, const std::uint8_t* password = nullptr) const;
    std::uint32_t HiddenBlock16(std::uint8_t sub, std::uint16_t page, const std::uint8_t* data) const;
    std::uint32_t PasswordPayload(std::uint8_t sub, std::uint8_t partition, const std::uint8_t* payload,
                                  std::uint16_t length, std::uint16_t size, std::uint8_t byte4) const;
    std::uint32_t HandshakeBlock(std::uint8_t sub, std::uint8_t direction, std::uint8_t* buffer,
                                 std::uint32_t length, std::uint32_t size) const;
    std::uint32_t SessionBlock(std::uint8_t form, std::uint8_t p, const std::uint8_t* buffer, std::uint32_t length,
                               std::uint32_t size) const;
    // Answers 1 for null data. size is how much of the 512-byte block comes from data, so it may
    // not exceed 512.
    std::uint32_t Class4Out(std::uint8_t sub, const std::uint8_t* data, std::size_t size) const;
    // Expects a checked out pointer with room for size bytes: the public readers test both before
    // they call, since after a successful send the copy is made without a further test.
    std::uint32_t Class4In(const sdkcmd::CommandBlock& cdb, std::uint8_t* out, std::size_t size) const;
};
