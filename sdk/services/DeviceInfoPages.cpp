// What the information pages say: serial, identification texts, the U32 flag, the LUN
// layout, the "RD" count, the "PH" value and the parameter tables.
#include <cstdio>
#include <cstring>

#include "sdk/services/CUDVDevice_Base.h"

namespace {

// The cap keeps a serial within 51 bytes with its NUL, and the last byte read is 98 + 49 = 147,
// just before the firmware version at 148.
constexpr std::size_t kMaxSerial = 50;

std::uint16_t BE16(const std::uint8_t* page, std::size_t at)
{
    return static_cast<std::uint16_t>((page[at] << 8) | page[at + 1]);
}

// Characters of a string descriptor's length byte: (length - 2) / 2, at most max.
std::size_t DescriptorCharacters(std::uint8_t lengthByte, std::size_t max)
{
    // Without this test 1 - 2u would wrap to a huge number and the cap would return max characters
    // for an empty descriptor. A length byte of 26 gives (26 - 2) / 2 = 12.
    if (lengthByte < 2) return 0;
    const std::size_t n = (lengthByte - 2u) / 2u;
    return n < max ? n : max;
}

// n bytes of the page into a field of size n + 1 or more, NUL-terminated.
void CopyText(char* field, const std::uint8_t* page, std::size_t at, std::size_t n)
{
    std::memcpy(field, page + at, n);
    field[n] = 0;
}

// The index in each pair is the U32 flag. -1 means that no LUN has the role, and where known is
// false the other values of that column are placeholders that GetLunLayout skips.
struct Layout {
    std::uint32_t code;
    bool known[2];  // by U32 flag 0, 1
    std::int8_t luns[2], cdrom[2], secure[2], publicArea[2];
};

// code; {flag 0, flag 1}: LUNs; CD-ROM, secure, public.
constexpr Layout kLayouts[] = {
    {3, {true, true}, {1, 1}, {-1, -1}, {-1, -1}, {0, 0}},
    {255, {true, true}, {1, 1}, {-1, -1}, {-1, -1}, {0, 0}},
    {7, {true, true}, {2, 2}, {-1, -1}, {0, 0}, {1, 1}},
    {8, {true, true}, {1, 1}, {-1, -1}, {0, 0}, {0, 0}},
    {12, {true, false}, {2, 0}, {-1, -1}, {0, -1}, {1, -1}},
    {15, {true, false}, {1, 0}, {-1, -1}, {-1, -1}, {0, -1}},
    {21, {true, true}, {2, 2}, {0, 1}, {1, 0}, {-1, -1}},
    {22, {false, true}, {0, 2}, {-1, 0}, {-1, 1}, {-1, -1}},
    {24, {true, false}, {2, 0}, {0, -1}, {1, -1}, {-1, -1}},
    {25, {false, true}, {0, 2}, {-1, 0}, {-1, 1}, {-1, -1}},
    {26, {true, false}, {1, 0}, {-1, -1}, {0, -1}, {0, -1}},
    {27, {false, true}, {0, 3}, {-1, 0}, {-1, 1}, {-1, 2}},
    {28, {false, true}, {0, 2}, {-1, 0}, {-1, 1}, {-1, -1}},
    {30, {true, true}, {1, 1}, {0, 0}, {-1, -1}, {-1, -1}},
    {31, {true, true}, {3, 3}, {0, 0}, {1, 1}, {2, 2}},
    {33, {false, true}, {0, 2}, {-1, -1}, {-1, 1}, {-1, 0}},
};

}  // namespace

// out must hold 51 bytes, for up to 50 characters and the NUL.
void CUDVDevice_Base::DecodeSerial(const std::uint8_t* page, char* out)
{
    const std::size_t n = DescriptorCharacters(page[96], kMaxSerial);
    for (std::size_t i = 0; i < n; ++i) {
        // The first 24 characters are two interleaved runs of 12: i = 0 to 11 come from 98, 100
        // ... 120 and i = 12 to 23 from 99, 101 ... 121. From i = 24 on the text is contiguous,
        // starting at 122.
        const std::size_t at = i < 24 ? 98 + i / 12 + 2 * (i % 12) : 98 + i;
        out[i] = static_cast<char>(page[at]);
    }
    out[n] = 0;
}

void CUDVDevice_Base::ParseSerialNumber(const std::uint8_t* page, char* out)
{
    // With byte 16 zero, out is not written at all, not even a NUL, so callers must initialise it
    // beforehand.
    if (page[16] != 0) DecodeSerial(page, out);
}

// Returns 1 for a null out and 3 for a failed read. A page without a serial still gives 0 and
// leaves out as it was.
std::uint32_t CUDVDevice_Base::GetSerialNumber(char* out) const
{
    if (out == nullptr) return 1;
    std::uint8_t page[kPageSize];
    if (!ReadPage("INFO", page)) return 3;
    ParseSerialNumber(page, out);
    return 0;
}

// The value is big-endian after the "PH" mark: 00 00 01 02 gives 258. A page without the mark
// gives 0 with result 0, so the caller cannot tell that from a stored zero.
std::uint32_t CUDVDevice_Base::GetPhValue(std::uint32_t* out) const
{
    if (out == nullptr) return 1;
    std::uint8_t page[kPageSize];
    if (!ReadPage("INFO", page)) return 1;
    *out = page[502] == 'P' && page[503] == 'H'
               ? (std::uint32_t{page[504]} << 24) | (std::uint32_t{page[505]} << 16) | (std::uint32_t{page[506]} << 8) |
                     page[507]
               : 0;
    return 0;
}

std::uint32_t CUDVDevice_Base::GetLunIndex(std::uint8_t* out, const std::uint8_t* page) const
{
    if (out == nullptr) return 1;
    // A caller that already holds the default page passes it in and saves a device read.
    if (page != nullptr) {
        *out = page[385];
        return 0;
    }
    std::uint8_t read[kPageSize];
    std::uint32_t result = 0;
    if (!ReadPage(nullptr, read, &result)) return result;
    *out = read[385];
    return 0;
}

std::uint32_t CUDVDevice_Base::GetDriveLunIndex(char letter, std::uint8_t* out) const
{
    CUDVDevice_Base drive(letter, kNoHandle);
    // The temporary object knows just the letter, so for a HID path it also needs this object's
    // path and mode before it can read.
    if (GetKind() == kTargetHidPath) drive.SetDevicePathAndMode(GetPathField().data(), kPathSize, GetHidMode());
    return drive.GetLunIndex(out, nullptr);
}

std::uint32_t CUDVDevice_Base::ParseU32Flag(std::uint8_t* out, const std::uint8_t* page)
{
    if (out == nullptr || page == nullptr) return 1;
    *out = BE16(page, 382) == 0x2230 || page[397] == 11 ? 1 : 0;
    // The member is updated along with the output, so parsing a page changes the object's state.
    u32Flag = *out;
    return 0;
}

std::uint32_t CUDVDevice_Base::ReadU32Flag(std::uint8_t* out)
{
    if (out == nullptr) return 1;
    std::uint8_t page[kPageSize];
    std::uint32_t result = 0;
    if (!ReadPage(nullptr, page, &result)) {
        // After a failed read the value the caller put in *out becomes the member's flag, so *out
        // must be initialised before the call.
        u32Flag = *out;
        return result;
    }
    return ParseU32Flag(out, page);
}

int CUDVDevice_Base::ReadDeviceStrings()
{
    std::uint8_t page[kPageSize];
    if (!ReadPage(nullptr, page)) return -1;
    return static_cast<int>(ParseDeviceStrings(page));
}

std::uint32_t CUDVDevice_Base::ParseDeviceStrings(const std::uint8_t* page)
{
    if (page == nullptr) return 1;
    // Clearing first keeps text of an earlier device from surviving behind shorter new strings.
    strings.Clear();
    CopyText(strings.vendor, page, 176, 8);
    CopyText(strings.product, page, 156, 16);
    CopyText(strings.revision, page, 184, 4);
    // The cap of 24 characters ends this text at byte 69, right before the next descriptor's
    // length byte at 70. The product name likewise ends at 95, before the serial's length byte at
    // 96.
    CopyText(strings.manufacturer, page, 46, DescriptorCharacters(page[44], 24));
    CopyText(strings.productName, page, 72, DescriptorCharacters(page[70], 24));
    DecodeSerial(page, strings.serialNumber);
    std::snprintf(strings.firmwareVersion, sizeof strings.firmwareVersion, "%02X.%02X.%02X", page[148], page[149],
                  page[150]);
    // The two ids are stored low byte first, so the higher offset is printed first: bytes 34 12
    // become "1234". The controller id below is stored high byte first.
    std::snprintf(strings.vidText, sizeof strings.vidText, "%02X%02X", page[9], page[8]);
    std::snprintf(strings.pidText, sizeof strings.pidText, "%02X%02X", page[11], page[10]);
    strings.controllerId = BE16(page, 382);
    return 0;
}

// For code 21, flag 0 gives two LUNs with CD-ROM 0 and secure 1, and flag 1 swaps the two roles.
// An unknown pair returns 1 with the count 0 and the roles -1.
std::uint32_t CUDVDevice_Base::GetLunLayout(std::uint32_t code, std::uint8_t flag, std::uint32_t* count, int* cdrom,
                                            int* secure, int* publicArea)
{
    if (count == nullptr || cdrom == nullptr || secure == nullptr || publicArea == nullptr) return 1;
    *count = 0;
    *cdrom = *secure = *publicArea = -1;
    const int f = flag != 0 ? 1 : 0;
    for (const Layout& row : kLayouts) {
        if (row.code != code || !row.known[f]) continue;
        *count = static_cast<std::uint32_t>(row.luns[f]);
        *cdrom = row.cdrom[f];
        *secure = row.secure[f];
        *publicArea = row.publicArea[f];
        return 0;
    }
    return 1;
}

std::uint32_t CUDVDevice_Base::GetRdCount(std::uint32_t* out) const
{
    if (out == nullptr) return 1;
    std::uint8_t page[kPageSize];
    if (!ReadPage("RD", page)) return 1;
    *out = page[1];
    // With both marks present the count is a product: 4 in byte 1 and 2 in byte 35 give 8.
    if (page[13] == 0xAC && page[18] == 2) *out *= page[35];
    return 0;
}

std::uint32_t CUDVDevice_Base::CountTableWords(const std::uint8_t* table, std::uint32_t* out)
{
    if (table == nullptr || out == nullptr) return 1;
    std::uint32_t n = 0;
    // The end marks are not counted: 0001 0002 FFFF gives 2. Without a mark the scan stops at 1024
    // words, so the table must then have 2048 readable bytes.
    while (n < 1024) {
        const std::uint16_t word = BE16(table, 2 * n);
        if (word == 0xFFFF || word == 0xF0C0) break;
        ++n;
    }
    *out = n;
    return 0;
}
