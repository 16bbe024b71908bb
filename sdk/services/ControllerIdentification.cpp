// Which drives are controllers of this family (INQUIRY signatures) and which of them pass
// a caller's filter (information-page values).
#include <cstring>

#include "sdk/services/CUDVDevice_Base.h"

namespace {

constexpr std::size_t kProductSize = 16;

// Whether the INQUIRY product (bytes 16-31) begins with the prefix; an empty prefix always.
bool ProductHasPrefix(const std::uint8_t* inquiry, const char* prefix, std::uint32_t prefixLength)
{
    // A null prefix or a length of 0 sets no condition. A non-null prefix whose text is empty also
    // matches, since n is then 0 and a comparison of no characters succeeds.
    if (prefixLength == 0 || prefix == nullptr) return true;
    const std::size_t n = strnlen(prefix, prefixLength);
    // A longer prefix cannot fit the 16-byte product field. Refusing it here keeps the comparison
    // from running on into the bytes from 32, which belong to the next field.
    if (n > kProductSize) return false;
    return std::strncmp(reinterpret_cast<const char*>(inquiry + 16), prefix, n) == 0;
}

// The field needs no terminating zero, because the comparison ends after the length of text.
bool Begins(const std::uint8_t* field, const char* text)
{
    return std::strncmp(reinterpret_cast<const char*>(field), text, std::strlen(text)) == 0;
}

// The mask cuts only the list entries, so value must already fit in it: an entry 0x12275 under
// 0xFFFF matches 0x2275. An empty list holds nothing, which is why callers test the count first.
bool Holds(const std::uint32_t* list, std::uint32_t count, std::uint32_t value, std::uint32_t mask)
{
    for (std::uint32_t i = 0; i < count; ++i) {
        if ((list[i] & mask) == value) return true;
    }
    return false;
}

std::uint32_t BE16(const std::uint8_t* page, std::size_t at)
{
    return (std::uint32_t{page[at]} << 8) | page[at + 1];
}

// The reverse byte order of BE16: bytes 75 22 give 0x2275 here and 0x7522 there.
std::uint32_t LE16(const std::uint8_t* page, std::size_t at)
{
    return (std::uint32_t{page[at + 1]} << 8) | page[at];
}

// A null list gets count 0 and so sets no condition, whatever count came with it; pairs need both
// lists. The filter keeps the caller's pointers, so the arrays must outlive it.
DeviceFilter FilterOf(const std::uint32_t* controllerIds, std::uint32_t controllerIdCount,
                      const std::uint32_t* firmwareTypes, std::uint32_t firmwareTypeCount,
                      const std::uint32_t* layoutCodes, std::uint32_t layoutCodeCount, const std::uint32_t* vendorIds,
                      const std::uint32_t* productIds, std::uint32_t pairCount)
{
    DeviceFilter f;
    f.controllerIds = controllerIds;
    f.controllerIdCount = controllerIds != nullptr ? controllerIdCount : 0;
    f.firmwareTypes = firmwareTypes;
    f.firmwareTypeCount = firmwareTypes != nullptr ? firmwareTypeCount : 0;
    f.layoutCodes = layoutCodes;
    f.layoutCodeCount = layoutCodes != nullptr ? layoutCodeCount : 0;
    f.vendorIds = vendorIds;
    f.productIds = productIds;
    f.pairCount = vendorIds != nullptr && productIds != nullptr ? pairCount : 0;
    return f;
}

}  // namespace

// Returns 0 for a recognised drive, 3 for one whose INQUIRY answer carries none of the signatures
// or fails the prefix, else the failed INQUIRY's own result.
std::uint32_t CUDVDevice_Base::IdentifyController(char letter, const char* prefix, std::uint32_t prefixLength)
{
    const CSCSICommander drive(letter, kNoHandle);
    std::uint8_t inquiry[44] = {};
    const std::uint32_t result = drive.Inquiry(inquiry);
    if (result != 0) return result;
    // The eight-character signatures compared here end exactly at byte 43, the last of the buffer.
    const std::uint8_t* vendorSpecific = inquiry + 36;
    const bool prefixed = ProductHasPrefix(inquiry, prefix, prefixLength);
    if (vendorSpecific[0] != 0 && Begins(vendorSpecific, "PMAP1234") && prefixed) return 0;
    // This signature is accepted whatever the prefix; the other three need the product to match
    // it.
    if (Begins(vendorSpecific, "bNAND123")) return 0;
    if (vendorSpecific[0] != 0 && Begins(vendorSpecific, "FFAP1234")) {
        // Sent before the prefix is looked at, so a drive that is then refused receives it too.
        // Without the prefix the next test fails as well, and the result is 3.
        drive.SendAWCommand();
        if (prefixed) return 0;
    }
    if (inquiry[32] != 0 && Begins(inquiry + 32, "PMAP") && prefixed) return 0;
    return 3;
}

// Lists combine with "and", the entries within a list with "or"; a filter with no lists passes
// every drive. A page is looked at only for a list that is not empty, so a caller may leave an
// unneeded page zeroed.
bool CUDVDevice_Base::PassesFilter(const DeviceFilter& f, const std::uint8_t* infoPage, const std::uint8_t* defaultPage)
{
    if (f.controllerIdCount != 0 && !Holds(f.controllerIds, f.controllerIdCount, BE16(defaultPage, 382), 0xFFFF)) {
        return false;
    }
    if (f.firmwareTypeCount != 0 && !Holds(f.firmwareTypes, f.firmwareTypeCount, BE16(defaultPage, 154), 0xFFFF)) {
        return false;
    }
    if (f.layoutCodeCount != 0 && !Holds(f.layoutCodes, f.layoutCodeCount, infoPage[172], 0xFF)) return false;
    if (f.pairCount != 0) {
        // These two fields are little-endian, unlike the controller id and firmware type in the
        // same page.
        const std::uint32_t vid = LE16(defaultPage, 8), pid = LE16(defaultPage, 10);
        bool paired = false;
        // Both halves must match at one index: with vendors 1, 2 and products 7, 8, a drive of 1
        // and 8 is refused.
        for (std::uint32_t i = 0; i < f.pairCount && !paired; ++i) {
            paired = (f.vendorIds[i] & 0xFFFF) == vid && (f.productIds[i] & 0xFFFF) == pid;
        }
        if (!paired) return false;
    }
    return true;
}

// Judges pages the caller has already read and sends no command; the unnamed letter and prefix
// arguments play no part. The verdict goes to *match, and 0 means only that one was reached.
std::uint32_t CUDVDevice_Base::MatchDeviceFilterPages(
    char, std::uint8_t* match, const std::uint32_t* controllerIds, std::uint32_t controllerIdCount,
    const std::uint32_t* firmwareTypes, std::uint32_t firmwareTypeCount, const std::uint32_t* layoutCodes,
    std::uint32_t layoutCodeCount, const char*, std::uint32_t, const std::uint32_t* vendorIds,
    const std::uint32_t* productIds, std::uint32_t pairCount, const std::uint8_t* infoPage,
    const std::uint8_t* defaultPage)
{
    if (match == nullptr || infoPage == nullptr || defaultPage == nullptr) return 1;
    const DeviceFilter f = FilterOf(controllerIds, controllerIdCount, firmwareTypes, firmwareTypeCount, layoutCodes,
                                    layoutCodeCount, vendorIds, productIds, pairCount);
    *match = PassesFilter(f, infoPage, defaultPage) ? 1 : 0;
    return 0;
}

// Reads just the pages its lists need, so an empty filter matches without any page read. On 1
// *match is left as it was, so callers must check the result before using it.
std::uint32_t CUDVDevice_Base::MatchDeviceFilter(char letter, std::uint8_t* match, const std::uint32_t* controllerIds,
                                                 std::uint32_t controllerIdCount, const std::uint32_t* firmwareTypes,
                                                 std::uint32_t firmwareTypeCount, const std::uint32_t* layoutCodes,
                                                 std::uint32_t layoutCodeCount, const char*, std::uint32_t,
                                                 const std::uint32_t* vendorIds, const std::uint32_t* productIds,
                                                 std::uint32_t pairCount)
{
    if (match == nullptr) return 1;
    const DeviceFilter f = FilterOf(controllerIds, controllerIdCount, firmwareTypes, firmwareTypeCount, layoutCodes,
                                    layoutCodeCount, vendorIds, productIds, pairCount);
    const CUDVDevice_Base drive(letter, kNoHandle);
    std::uint8_t infoPage[kPageSize] = {}, defaultPage[kPageSize] = {};
    if ((f.controllerIdCount != 0 || f.firmwareTypeCount != 0 || f.pairCount != 0) && !drive.ReadPage(nullptr, defaultPage)) {
        return 1;
    }
    if (f.layoutCodeCount != 0 && !drive.ReadPage("INFO", infoPage)) return 1;
    *match = PassesFilter(f, infoPage, defaultPage) ? 1 : 0;
    return 0;
}
