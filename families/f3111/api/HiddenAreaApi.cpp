// The hidden domains' pages (domains 254 and 255), and the two small session notices.
#include <cstdint>

#include "families/f3111/api/Dov32Api.h"
#include "families/f3111/api/Dov32Codes.h"
#include "families/f3111/api/SessionCall.h"

namespace f3111 {
namespace {

// Bytes per page. The 64-bit type keeps byte offsets exact, since a 32-bit page count times 512
// can pass 4 GiB.
constexpr std::uint64_t kPage = 512;
// Device results that the transfers and the clear report as 110, apart from the general failure
// codes 45 to 47. Each command has its own value.
constexpr std::uint32_t kOutOfReachRead = 0x1204;
constexpr std::uint32_t kOutOfReachWrite = 0x1104;
constexpr std::uint32_t kOutOfReachClear = 0x1304;
constexpr std::uint8_t kMediumChangedMode = 2;

// Reads the handle without a null check, so callers run SessionCall::Check first.
bool HiddenDomain(const Handle* handle)
{
    return handle->byDomainIndex == 254 || handle->byDomainIndex == 255;
}

// The range checks against the domain's size, in 64 bits so that no sum wraps.
std::uint32_t CheckRange(const DomainTable& table, std::uint32_t index, std::uint32_t count)
{
    const std::uint32_t size = table.DomainSize();
    // Tested before the index, since with size 0 every index would otherwise be reported as 42.
    if (size == 0) return kDovEmptyHiddenDomain;
    if (index >= size) return kDovIndexOutOfDomain;
    // With size 1000, index 992 and count 8 end exactly at 1000 and pass, while index 996 gives
    // 1004 and is refused. In 32 bits, index 8 plus count 0xFFFFFFF8 would wrap to 0 and pass.
    if (std::uint64_t{index} + count > size) return kDovRangeOutOfDomain;
    return kDovOk;
}

// Reads or writes whole access units, one command per unit.
template <class Transfer>
unsigned int PagedTransfer(char token, Handle* handle, std::uint32_t index, std::uint32_t count, const void* buffer,
                           std::uint32_t length, std::uint32_t outOfReach, std::uint32_t failed, Transfer transfer)
{
    const std::uint32_t checked = SessionCall::Check(token, handle);
    if (checked != kDovOk) return checked;
    // Refused before the session call is built, so a bad argument or a domain that is not hidden
    // sends nothing.
    if (buffer == nullptr || count == 0 || length == 0 || !HiddenDomain(handle)) return kDovBadArgument;
    SessionCall call(handle);
    const std::uint32_t prepared = call.Prepare(token, Profile::kPlain);
    if (prepared != kDovOk) return prepared;
    return call.Run(Refresh::kAlways, [&]() -> std::uint32_t {
        DomainTable table;
        std::uint32_t unit = 0;
        // Must come first: it supplies the table for the range check and the unit for the loop.
        // The loop divides by the unit and would drop a remainder, so it depends on a nonzero unit
        // that divides the count.
        const std::uint32_t aligned = call.ReadAlignedUnit(&table, index, count, &unit);
        if (aligned != kDovOk) return aligned;
        const std::uint32_t range = CheckRange(table, index, count);
        if (range != kDovOk) return range;
        // Index 16, count 24 and unit 8 give three commands, at pages 16, 24 and 32 with buffer
        // offsets 0, 4096 and 8192.
        for (std::uint32_t i = 0; i < count / unit; ++i) {
            const std::uint64_t offset = std::uint64_t{i} * unit * kPage;
            // A buffer shorter than its pages leaves a remaining length the command refuses.
            const auto remaining = static_cast<std::uint32_t>(length > offset ? length - offset : 0);
            // With 4096-byte units and a length of 6000, the first command sees 6000 bytes
            // remaining and the second 1904, so the shortage shows only after the first unit has
            // been transferred.
            const std::uint32_t sent = transfer(call, index + i * unit, unit, offset, remaining);
            // The first failure ends the loop. Units already transferred stay as they are, and the
            // caller is not told how many there were.
            if (sent == outOfReach) return kDovOutOfReach;
            if (sent != 0) return failed;
        }
        return kDovOk;
    });
}

}  // namespace

// The buffer is advanced only inside the lambda, after PagedTransfer has refused a null one. The
// unit is passed twice because each command moves exactly one unit: once as the page count, once
// as the unit size.
unsigned int DOV_SS_ReadHiddenArea(char tokenDriveIdentifier, Handle* handle, unsigned int dwPageIndex,
                                   unsigned int dwPageCount, unsigned char* p_byBuf, unsigned int dwLengthBuf)
{
    return PagedTransfer(tokenDriveIdentifier, handle, dwPageIndex, dwPageCount, p_byBuf, dwLengthBuf,
                         kOutOfReachRead, kDovHiddenReadFailed,
                         [&](SessionCall& call, std::uint32_t page, std::uint32_t unit, std::uint64_t offset,
                             std::uint32_t remaining) {
                             return call.Device().ReadHiddenArea(call.Block(), page, unit, p_byBuf + offset, remaining,
                                                                 unit);
                         });
}

// Nothing is rolled back on failure, so a caller that gets 46 or 110 must treat the range as
// partly written.
unsigned int DOV_SS_WriteHiddenArea(char tokenDriveIdentifier, Handle* handle, unsigned int dwPageIndex,
                                    unsigned int dwPageCount, const unsigned char* p_byBuf, unsigned int dwLengthBuf)
{
    return PagedTransfer(tokenDriveIdentifier, handle, dwPageIndex, dwPageCount, p_byBuf, dwLengthBuf,
                         kOutOfReachWrite, kDovHiddenWriteFailed,
                         [&](SessionCall& call, std::uint32_t page, std::uint32_t unit, std::uint64_t offset,
                             std::uint32_t remaining) {
                             return call.Device().WriteHiddenArea(call.Block(), page, unit, p_byBuf + offset, remaining,
                                                                  unit);
                         });
}

unsigned int DOV_SS_ClearHiddenArea_UniteSize(char tokenDriveIdentifier, Handle* handle, unsigned int dwPageIndex,
                                              unsigned int dwPageCount)
{
    const std::uint32_t checked = SessionCall::Check(tokenDriveIdentifier, handle);
    if (checked != kDovOk) return checked;
    // There is no buffer here, so only the count and the domain are checked before the device is
    // opened.
    if (dwPageCount == 0 || !HiddenDomain(handle)) return kDovBadArgument;
    SessionCall call(handle);
    const std::uint32_t prepared = call.Prepare(tokenDriveIdentifier, Profile::kFull);
    if (prepared != kDovOk) return prepared;
    return call.Run(Refresh::kAlways, [&]() -> std::uint32_t {
        DomainTable table;
        if (call.ReadTable(&table) != kDovOk) return kDovPageUnreadable;
        const std::uint32_t unit = table.UnitSize();
        // A zero unit would make the remainders on the next line divide by zero.
        if (unit == 0) return kDovPageUnreadable;
        // With unit 8, index 16 is aligned but count 12 leaves 4, and the answer is 40 even though
        // the count is at fault.
        if (dwPageIndex % unit != 0 || dwPageCount % unit != 0) return kDovUnalignedIndex;
        const std::uint32_t range = CheckRange(table, dwPageIndex, dwPageCount);
        if (range != kDovOk) return range;
        // The whole range goes in one command, unlike the reads and writes, so there is no loop
        // and no buffer offset.
        const std::uint32_t sent = call.Device().ClearHiddenArea(call.Block(), dwPageIndex, dwPageCount, unit);
        if (sent == kOutOfReachClear) return kDovOutOfReach;
        return sent == 0 ? kDovOk : kDovHiddenClearFailed;
    });
}

unsigned int DOV_DD__Set_Medium_Changed(char tokenDriveIdentifier, Handle* handle)
{
    const std::uint32_t checked = SessionCall::Check(tokenDriveIdentifier, handle);
    if (checked != kDovOk) return checked;
    SessionCall call(handle);
    const std::uint32_t prepared = call.Prepare(tokenDriveIdentifier, Profile::kPlain);
    if (prepared != kDovOk) return prepared;
    return call.Run(Refresh::kAlways, [&]() -> std::uint32_t {
        // Every nonzero device result becomes 114, so the caller cannot tell the causes apart.
        return call.Device().SetMediumChanged(call.Block(), kMediumChangedMode) == 0 ? kDovOk : kDovNoticeFailed;
    });
}

unsigned int DOV_DD_SetDomainFlag(char tokenDriveIdentifier, Handle* handle, unsigned char flag)
{
    const std::uint32_t checked = SessionCall::Check(tokenDriveIdentifier, handle);
    if (checked != kDovOk) return checked;
    // Comes after the handle check, so a bad handle is reported ahead of a bad flag.
    if (flag > 1) return kDovBadArgument;
    SessionCall call(handle);
    const std::uint32_t prepared = call.Prepare(tokenDriveIdentifier, Profile::kPlain);
    if (prepared != kDovOk) return prepared;
    return call.Run(Refresh::kAlways, [&]() -> std::uint32_t {
        return call.Device().SetDomainFlag(call.Block(), flag) == 0 ? kDovOk : kDovNoticeFailed;
    });
}

}  // namespace f3111
