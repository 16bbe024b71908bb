/*
 * Turns each operation into a command block and sends it to the one target this object describes.
 * Nearly all of them end in Issue, which makes a transport for that single command, binds it
 * through BindTarget and returns the transport's result; sector runs in the vendor form go through
 * PerSector instead. A mask passed along with the block says which target kinds may receive it.
 * Several reads collect the answer in a local block and copy it out only on result 0, so a failure
 * leaves the caller's buffer untouched; others read straight into that buffer. The form of the HID
 * info page command is shared by all objects.
 */
#include "sdk/commands/CSCSICommander_Base.h"

#include <atomic>
#include <cstring>

#include "sdk/commands/FirmwareParameterTable.h"

using sdkcmd::CommandBlock;
using sdkcmd::kAnyTarget;
using sdkcmd::kScsiTargets;

namespace {

constexpr std::uint32_t kTimeout10 = 10;
constexpr std::uint32_t kTimeout20 = 20;
constexpr std::uint32_t kTimeout60 = 60;
// Timeouts are in seconds, so this one is 20 minutes.
constexpr std::uint32_t kTimeoutFirmware = 1200;
constexpr std::size_t kSector = 512;
// The size of an info page depends on the target: the caller's buffer must hold 528 bytes for a
// SCSI target and 512 for a HID one.
constexpr std::size_t kScsiInfoPage = 528;
constexpr std::size_t kHidInfoPage = 512;

// One value for the whole process: a change reaches the next info page read of every object with a
// HID target. It is atomic because threads may set and read it at the same time.
std::atomic<CSCSICommander_Base::HidInfoPageForm> hidInfoPageForm{CSCSICommander_Base::HidInfoPageForm::kF3_00_82};

// A page tag is up to 4 bytes; a shorter text ("RD") ends at its NUL and is zero-padded.
std::size_t TagLength(const char* tag) { return tag == nullptr ? 0 : strnlen(tag, 4); }

// The signature of the 06 35 and 06 09 blocks.
const char* Signature(std::uint8_t useTSB) { return useTSB != 0 ? "TSB" : "KeStRa"; }

// A marked READ(10) or WRITE(10): LBA BE in 2-5, 'P' in 6, count BE in 7-8, 'H' in 9.
void MarkedReadWrite(CommandBlock& cdb, std::uint8_t opcode, std::uint32_t lba, std::uint16_t count, bool marks)
{
    // LBA 0x00012345 with count 8 and marks gives 28 00 00 01 23 45 50 00 08 48. Without marks,
    // bytes 6 and 9 are left as they were in the new block.
    cdb[0] = opcode;
    cdb.PutBE32(2, lba);
    cdb.PutBE16(7, count);
    if (marks) {
        cdb[6] = 0x50;
        cdb[9] = 0x48;
    }
}

// The block count and byte length of a READ(10)/WRITE(10) form: false when the count
// needs more than the 16-bit field or the length more than 32 bits.
bool Read10Length(std::uint32_t count, std::uint64_t bytesPerBlock, std::uint32_t& length)
{
    return count <= 0xFFFF && sdkcmd::TransferLength(count, bytesPerBlock, length);
}

}  // namespace

// Gives the transport this object's target. 2 means no transport; 1 means a kind outside the mask
// or a target the transport refused, and the two cannot be told apart.
std::uint32_t CSCSICommander_Base::BindTarget(CDeviceIO* transport, std::uint8_t mask) const
{
    if (transport == nullptr) return 2;
    const std::uint8_t kind = GetKind();
    // Kind n is bit n - 1 of the mask, so 0x03 admits letters and handles only. The range test has
    // to come first, because kind 0 would shift by -1, which is undefined.
    if (kind < kTargetLetter || kind > kTargetIndex || (mask & (1u << (kind - 1))) == 0) return 1;
    transport->SetNamedMutex(UsesNamedMutex());
    std::uint32_t result = 0;
    switch (kind) {
    // Letter and handle share one setter, and the unused one is passed as its empty value:
    // kNoHandle here, letter 0 below.
    case kTargetLetter: result = transport->SetDriveOrHandle(GetLetter(), kNoHandle); break;
    case kTargetHandle: result = transport->SetDriveOrHandle(0, GetHandle()); break;
    case kTargetHidPath:
        result = transport->SetDevicePathAndMode(GetPathField().data(), kPathSize, GetHidMode());
        break;
    default: result = transport->SetIndex(GetIndex()); break;
    }
    return result == 0 ? 0 : 1;
}

DeviceHandle CSCSICommander_Base::OpenVolume(char letter) { return CDeviceIO::OpenVolume(letter); }
void CSCSICommander_Base::CloseVolume(DeviceHandle handle) { CDeviceIO::CloseVolume(handle); }
int CSCSICommander_Base::LockVolume(DeviceHandle handle) { return CDeviceIO::LockVolume(handle); }
int CSCSICommander_Base::UnlockVolume(DeviceHandle handle) { return CDeviceIO::UnlockVolume(handle); }
int CSCSICommander_Base::DismountVolume(DeviceHandle handle) { return CDeviceIO::DismountVolume(handle); }

// The three own-volume calls act only on a target given as a handle. For other kinds they return 0
// without doing anything, so 0 does not prove that a volume was locked, unlocked or dismounted.
int CSCSICommander_Base::LockOwnVolume() const { return GetKind() == kTargetHandle ? LockVolume(GetHandle()) : 0; }
int CSCSICommander_Base::UnlockOwnVolume() const
{
    return GetKind() == kTargetHandle ? UnlockVolume(GetHandle()) : 0;
}
int CSCSICommander_Base::DismountOwnVolume() const
{
    return GetKind() == kTargetHandle ? DismountVolume(GetHandle()) : 0;
}

// Sends nothing and answers 255 whatever the arguments are.
std::uint32_t CSCSICommander_Base::SectorRangeCommand(std::uint32_t, std::uint32_t, std::uint8_t, std::uint32_t) const
{
    return 255;
}

void CSCSICommander_Base::SetHidInfoPageForm(HidInfoPageForm form) { hidInfoPageForm = form; }
CSCSICommander_Base::HidInfoPageForm CSCSICommander_Base::GetHidInfoPageForm() { return hidInfoPageForm; }

// The transport lives for this one command, so no binding is carried over to the next. If binding
// fails, the result is 1 and nothing has been sent.
std::uint32_t CSCSICommander_Base::Issue(std::uint8_t mask, const CommandBlock& cdb, std::uint8_t direction,
                                         std::uint8_t* data, std::uint32_t length, std::uint32_t timeoutSeconds) const
{
    CDeviceIO io;
    if (BindTarget(&io, mask) != 0) return 1;
    return io.Send(cdb.data(), direction, data, length, timeoutSeconds);
}

std::uint32_t CSCSICommander_Base::SendRawCdb(const std::uint8_t* cdb, std::uint8_t direction, std::uint8_t* buffer,
                                              std::uint32_t length, std::uint32_t timeoutSeconds) const
{
    if (cdb == nullptr) return 1;
    CommandBlock block;
    // Copies the full block size, so cdb must have that many readable bytes even when the command
    // itself is shorter.
    block.Copy(0, cdb, CommandBlock::kSize);
    return Issue(kAnyTarget, block, direction, buffer, length, timeoutSeconds);
}

// The opcode of TEST UNIT READY is 0, so the block needs no filling. The length passed is 0
// although sense may be written: when it is not null it must hold 18 bytes.
std::uint32_t CSCSICommander_Base::TestUnitReady(std::uint8_t* sense) const
{
    const CommandBlock cdb;
    // No data; the transport leaves the command's sense bytes in `sense`.
    return Issue(kScsiTargets, cdb, kNoData, sense, 0, kTimeout10);
}

std::uint32_t CSCSICommander_Base::RequestSense(std::uint8_t* buffer, std::uint32_t length, std::uint8_t p) const
{
    if (buffer == nullptr || length < 18) return 1;
    CommandBlock cdb{0x03};
    cdb[2] = p;
    // 0x12 is 18, the allocation length, and must agree with the transfer length below. A larger
    // buffer still receives only 18 bytes.
    cdb[4] = 0x12;
    return Issue(kAnyTarget, cdb, kDataIn, buffer, 18, kTimeout10);
}

std::uint32_t CSCSICommander_Base::Inquiry(std::uint8_t* out) const
{
    if (out == nullptr) return 1;
    CommandBlock cdb{0x12};
    // 0x2C is 44 bytes; out has no length argument, so the caller must provide room for all of
    // them.
    cdb[4] = 0x2C;
    sdkcmd::WipedBlock<0x2C> answer;
    const std::uint32_t result = Issue(kScsiTargets, cdb, kDataIn, answer.data(), 0x2C, kTimeout10);
    if (result == 0) std::memcpy(out, answer.data(), 0x2C);
    return result;
}

std::uint32_t CSCSICommander_Base::InquirySerialNumber(std::uint8_t* out, std::uint32_t length) const
{
    if (out == nullptr || length < 255) return 1;
    // Byte 1 asks for a vital product data page and byte 2 names page 0x80, the unit serial
    // number. The 255 bytes requested are the most that the length in byte 4 can express.
    CommandBlock cdb{0x12, 0x01, 0x80};
    cdb[4] = 0xFF;
    sdkcmd::WipedBlock<255> answer;
    const std::uint32_t result = Issue(kScsiTargets, cdb, kDataIn, answer.data(), 255, kTimeout10);
    if (result == 0) std::memcpy(out, answer.data(), 255);
    return result;
}

// The answer holds two big-endian words, the last block address and the block size. 00 00 03 FF 00
// 00 02 00 means 1,024 blocks of 512 bytes, so add one to the address to get the count.
std::uint32_t CSCSICommander_Base::ReadCapacity(std::uint8_t* out) const
{
    if (out == nullptr) return 1;
    const CommandBlock cdb{0x25};
    return Issue(kScsiTargets, cdb, kDataIn, out, 8, kTimeout20);
}

std::uint32_t CSCSICommander_Base::ReadSectors(std::uint32_t lba, std::uint32_t count, std::uint8_t* buffer) const
{
    std::uint32_t length = 0;
    // HID targets are refused for this marked form; ReadSectors10 and WriteSectors10 leave that
    // decision to the transport.
    if (buffer == nullptr || IsHidPath() || !Read10Length(count, kSector, length)) return 1;
    CommandBlock cdb;
    MarkedReadWrite(cdb, 0x28, lba, static_cast<std::uint16_t>(count), true);
    return Issue(kAnyTarget, cdb, kDataIn, buffer, length, kTimeout10);
}

// count is in units of 512 × unitFactor bytes. Two units at factor 4 move 4,096 bytes, while the
// block still carries a count of 2. The unnamed parameter has no effect.
std::uint32_t CSCSICommander_Base::WriteSectors(std::uint32_t lba, std::uint32_t count, const std::uint8_t* buffer,
                                                std::uint8_t, std::uint8_t unitFactor) const
{
    std::uint32_t length = 0;
    // The 32-bit length can run out before the 16-bit count does: 65,535 units fit at factor 128
    // (4,294,901,760 bytes) but not at 129.
    if (buffer == nullptr || IsHidPath() || !Read10Length(count, kSector * unitFactor, length)) return 1;
    CommandBlock cdb;
    MarkedReadWrite(cdb, 0x2A, lba, static_cast<std::uint16_t>(count), true);
    // The transport takes one non-const pointer for both directions; with kDataOut the buffer is
    // the source.
    return Issue(kAnyTarget, cdb, kDataOut, const_cast<std::uint8_t*>(buffer), length, kTimeout10);
}

std::uint32_t CSCSICommander_Base::ReadSectors10(std::uint32_t lba, std::uint32_t count, std::uint8_t* buffer) const
{
    std::uint32_t length = 0;
    if (buffer == nullptr || !Read10Length(count, kSector, length)) return 1;
    CommandBlock cdb;
    MarkedReadWrite(cdb, 0x28, lba, static_cast<std::uint16_t>(count), false);
    return Issue(kAnyTarget, cdb, kDataIn, buffer, length, kTimeout10);
}

std::uint32_t CSCSICommander_Base::WriteSectors10(std::uint32_t lba, std::uint32_t count,
                                                  const std::uint8_t* buffer) const
{
    std::uint32_t length = 0;
    if (buffer == nullptr || !Read10Length(count, kSector, length)) return 1;
    CommandBlock cdb;
    MarkedReadWrite(cdb, 0x2A, lba, static_cast<std::uint16_t>(count), false);
    return Issue(kAnyTarget, cdb, kDataOut, const_cast<std::uint8_t*>(buffer), length, kTimeout10);
}

// The count goes to PerSector as it is, so the 16-bit limit of the READ(10) forms is not applied
// here.
std::uint32_t CSCSICommander_Base::ReadSectorsVendor(std::uint32_t lba, std::uint32_t count, std::uint8_t* buffer,
                                                     std::uint8_t area) const
{
    if (buffer == nullptr) return 1;
    return PerSector(kAnyTarget, count, kDataIn, buffer, kTimeout10, VendorSectorStep(0x06, area, lba));
}

std::uint32_t CSCSICommander_Base::WriteSectorsVendor(std::uint32_t lba, std::uint32_t count,
                                                      const std::uint8_t* buffer, std::uint8_t area,
                                                      std::uint8_t unitFactor) const
{
    std::uint32_t sectors = 0;
    // PerSector counts sectors, not units: 3 units at factor 4 become 12. A product over 32 bits
    // is refused before anything is written.
    if (buffer == nullptr || !sdkcmd::TransferLength(count, unitFactor, sectors)) return 1;
    return PerSector(kAnyTarget, sectors, kDataOut, const_cast<std::uint8_t*>(buffer), kTimeout10,
                     VendorSectorStep(0x05, area, lba));
}

// Reads blocks of 2,048 bytes. A HID target takes the vendor form, which carries the area; the
// other kinds get a marked READ(10), where area has no effect.
std::uint32_t CSCSICommander_Base::ReadAreaSectors(std::uint8_t area, std::uint32_t lba, std::uint32_t count,
                                                   std::uint8_t* buffer) const
{
    // Comes before the null test because the vendor form makes its own argument checks.
    if (IsHidPath()) return ReadSectorsVendorSlow(area, lba, count, buffer);
    std::uint32_t length = 0;
    if (buffer == nullptr || !Read10Length(count, 2048, length)) return 1;
    CommandBlock cdb;
    MarkedReadWrite(cdb, 0x28, lba, static_cast<std::uint16_t>(count), true);
    return Issue(kAnyTarget, cdb, kDataIn, buffer, length, kTimeout20);
}

std::uint32_t CSCSICommander_Base::ReadSectorsVendorSlow(std::uint8_t area, std::uint32_t lba, std::uint32_t count,
                                                         std::uint8_t* buffer) const
{
    std::uint32_t sectors = 0;
    // Each 2,048-byte block is four sectors, so count 3 asks for 12. lba is passed on without such
    // scaling.
    if (buffer == nullptr || !sdkcmd::TransferLength(count, 4, sectors)) return 1;
    return PerSector(kAnyTarget, sectors, kDataIn, buffer, kTimeout20, VendorSectorStep(0x06, area, lba));
}

// Reads the page named by tag. The command and the place of the tag depend on the target: for "RD"
// the SCSI block begins 06 05 52 44, the default HID block F3 00 82 52 44. A null tag copies
// nothing and leaves those bytes as they are.
std::uint32_t CSCSICommander_Base::ReadInfoPage(const char* tag, std::uint8_t* out) const
{
    if (out == nullptr) return 1;
    CommandBlock cdb;
    std::size_t length = kScsiInfoPage;
    if (IsHidPath()) {
        const bool ff = GetHidInfoPageForm() == HidInfoPageForm::kFF_04_01;
        cdb[0] = ff ? 0xFF : 0xF3;
        cdb[1] = ff ? 0x04 : 0x00;
        cdb[2] = ff ? 0x01 : 0x82;
        cdb.Copy(3, tag, TagLength(tag));
        length = kHidInfoPage;
    } else {
        cdb[0] = 0x06;
        cdb[1] = 0x05;
        cdb.Copy(2, tag, TagLength(tag));
    }
    // Sized for the larger SCSI page; a HID read uses the first 512 bytes, and only length bytes
    // are copied out.
    sdkcmd::WipedBlock<kScsiInfoPage> page;
    const std::uint32_t result =
        Issue(kAnyTarget, cdb, kDataIn, page.data(), static_cast<std::uint32_t>(length), kTimeout10);
    if (result == 0) std::memcpy(out, page.data(), length);
    return result;
}

// Sends 512 bytes on either path, even to a SCSI target, whose info page is read as 528.
std::uint32_t CSCSICommander_Base::WriteInfoPage(const std::uint8_t* buffer) const
{
    if (buffer == nullptr) return 1;
    const CommandBlock cdb = IsHidPath() ? CommandBlock{0xFF, 0x09, 0x01} : CommandBlock{0x06, 0x06, 0x01};
    return Issue(kAnyTarget, cdb, kDataOut, const_cast<std::uint8_t*>(buffer), kSector, kTimeout10);
}

std::uint32_t CSCSICommander_Base::SendAWCommand() const
{
    // Bytes 4 and 5 are the ASCII letters A and W.
    const CommandBlock cdb{0x06, 0x1D, 0x00, 0x00, 0x41, 0x57};
    return Issue(kScsiTargets, cdb, kNoData, nullptr, 0, kTimeout10);
}

std::uint32_t CSCSICommander_Base::ReadFlashInfo(std::uint8_t flag, std::uint8_t* out) const
{
    if (out == nullptr) return 1;
    CommandBlock cdb{0x06, 0x56};
    // Any non-zero flag gives the same mark; its value is not sent.
    if (flag != 0) cdb[4] = 0x5A;
    sdkcmd::StagingBlock answer;
    const std::uint32_t result = Issue(kScsiTargets, cdb, kDataIn, answer.data(), kSector, kTimeout10);
    if (result == 0) std::memcpy(out, answer.data(), kSector);
    return result;
}

namespace {

// An 8-byte vendor-information read: null out 1, short out 2, copied on success.
template <class IssueFn>
std::uint32_t ReadEight(std::uint8_t* out, std::uint32_t length, IssueFn issue)
{
    if (out == nullptr) return 1;
    if (length < 8) return 2;
    sdkcmd::WipedBlock<8> answer;
    // The callback gets an 8-byte block, so its command must not ask for more.
    const std::uint32_t result = issue(answer.data());
    if (result == 0) std::memcpy(out, answer.data(), 8);
    return result;
}

}  // namespace

std::uint32_t CSCSICommander_Base::ReadVendorInfo00(std::uint8_t* out, std::uint32_t length) const
{
    return ReadEight(out, length, [this](std::uint8_t* answer) {
        const CommandBlock cdb{0x06, 0x00};
        return Issue(kScsiTargets, cdb, kDataIn, answer, 8, kTimeout10);
    });
}

std::uint32_t CSCSICommander_Base::ReadVendorInfoA0(std::uint8_t* out, std::uint32_t length) const
{
    return ReadEight(out, length, [this](std::uint8_t* answer) {
        const CommandBlock cdb{0x06, 0xA0, 0x00, 0x00, 0x00, 0x01};
        return Issue(kScsiTargets, cdb, kDataIn, answer, 8, kTimeout10);
    });
}

std::uint32_t CSCSICommander_Base::ReadPageWE(std::uint8_t p, std::uint8_t* out, std::uint32_t length) const
{
    constexpr std::uint32_t kPage = 8192;
    if (out == nullptr) return 1;
    if (length < kPage) return 2;
    // The same 06 05 command as the SCSI info page, with the letters W and E as the tag; p takes
    // the byte after them.
    CommandBlock cdb{0x06, 0x05, 0x57, 0x45};
    cdb[4] = p;
    sdkcmd::WipedBlock<kPage> answer;
    const std::uint32_t result = Issue(kScsiTargets, cdb, kDataIn, answer.data(), kPage, kTimeout10);
    if (result == 0) std::memcpy(out, answer.data(), kPage);
    return result;
}

// Always asks for 2,048 bytes and reads them straight into buffer, which therefore must hold that
// many. value goes high byte first, so 0x1234 is sent as 12 34.
std::uint32_t CSCSICommander_Base::ReadBlock55(std::uint8_t* buffer, std::uint8_t flag, std::uint8_t p,
                                               std::uint16_t value) const
{
    if (buffer == nullptr) return 1;
    CommandBlock cdb{0x06, 0x55};
    cdb[2] = p;
    cdb.PutBE16(3, value);
    if (flag != 0) cdb[5] = 0xA3;
    return Issue(kAnyTarget, cdb, kDataIn, buffer, 2048, kTimeout10);
}

std::uint32_t CSCSICommander_Base::ReadPage03(std::uint8_t p, std::uint16_t a, std::uint16_t b,
                                              std::uint8_t* buffer, std::uint8_t bigEndianB) const
{
    if (buffer == nullptr) return 1;
    CommandBlock cdb{0x06, 0x03};
    cdb[4] = p;
    cdb.PutBE16(5, a);
    // Only b has a selectable order: 0x0102 is sent as 01 02 when bigEndianB is set and as 02 01
    // otherwise. a is big-endian in both cases.
    if (bigEndianB != 0) {
        cdb.PutBE16(7, b);
    } else {
        cdb.PutLE16(7, b);
    }
    cdb[9] = 0x81;
    return Issue(kAnyTarget, cdb, kDataIn, buffer, kScsiInfoPage, kTimeout10);
}

std::uint32_t CSCSICommander_Base::SetManufactureParameters(std::uint8_t p, std::uint16_t a, std::uint8_t markAD,
                                                            std::uint16_t b, std::uint16_t c,
                                                            std::uint8_t useTSB) const
{
    CommandBlock cdb{0x06, 0x35};
    cdb[2] = p;
    const char* signature = Signature(useTSB);
    // Must precede the groups below. "TSB" fills bytes 3-5, but "KeStRa" reaches byte 8, and a
    // group then replaces its last three letters.
    cdb.Copy(3, signature, std::strlen(signature));
    // Both a and b use bytes 6-8, and b is written second. With a = 0x0123 and b = 0x0456 the
    // block carries C6 04 56; a value of 0 writes no group.
    const auto group = [&cdb](std::uint16_t v) {
        cdb[6] = 0xC6;
        cdb.PutBE16(7, v);
    };
    if (a != 0) group(a);
    if (b != 0) group(b);
    if (markAD != 0) {
        cdb[9] = 0xC6;
        cdb[10] = 0xAD;
    }
    // Only the mark of the third parameter fits the block.
    if (c != 0) cdb[11] = 0xC6;
    return Issue(kScsiTargets, cdb, kNoData, nullptr, 0, kTimeout60);
}

std::uint32_t CSCSICommander_Base::WriteFirmwareParameters(const std::uint8_t* record, std::uint8_t p,
                                                           std::uint8_t useTSB) const
{
    if (record == nullptr) return 1;
    sdkcmd::StagingBlock table;
    // The table is built before the command, so a record that cannot be converted gives 1 with
    // nothing sent.
    if (sdkcmd::BuildFirmwareParameterTable(record, table.data()) != 0) return 1;
    CommandBlock cdb{0x06, 0x09};
    cdb[2] = p;
    // Only three letters are used here, TSB or KeS, which leaves bytes 6 and 7 for the ASCII
    // letters H and V.
    cdb.Copy(3, Signature(useTSB), 3);
    cdb[6] = 0x48;
    cdb[7] = 0x56;
    return Issue(kAnyTarget, cdb, kDataOut, table.data(), kSector, kTimeoutFirmware);
}

std::uint32_t CSCSICommander_Base::ResetController(std::uint8_t p) const
{
    CommandBlock cdb{0x06, 0xB3};
    cdb[2] = p;
    cdb[3] = 0xFF;
    return Issue(kScsiTargets, cdb, kNoData, nullptr, 0, kTimeout10);
}

std::uint32_t CSCSICommander_Base::VendorCmdB7(std::uint8_t p) const
{
    CommandBlock cdb{0x06, 0xB7};
    // 1 becomes 0x11 and 2 becomes 0x13; any other p is not refused but sent as 0.
    cdb[9] = p == 1 ? 0x11 : p == 2 ? 0x13 : 0x00;
    return Issue(kScsiTargets, cdb, kNoData, nullptr, 0, kTimeout60);
}

std::uint32_t CSCSICommander_Base::ModeSense10(std::uint8_t* buffer, std::uint32_t length) const
{
    if (buffer == nullptr || length < 8) return 1;
    CDeviceIO io;
    BindTarget(&io, kAnyTarget);
    return 1;
}
