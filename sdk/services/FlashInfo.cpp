// Production data of a drive: its flash memory, the tool that prepared it, its unit
// serial number, and the production line's two parameter rewrites.
#include <cstdio>
#include <cstring>

#include "sdk/services/CUDVDevice_Base.h"

namespace {

// Code 0x98 covers two names: RD byte 13 of 0xAD or 0xDD gives "HV", any other value "Toshiba". A
// code outside the list is returned as its hex text, so 0x01 gives "0x01" and the caller never
// gets an empty name.
std::string MakerName(std::uint8_t code, std::uint8_t rdByte13)
{
    switch (code) {
    case 0x07: return "Renesas";
    case 0x20: return "ST";
    case 0x2C: return "Micron/Intel";
    case 0x45: return "SanDisk";
    case 0x5B: return "Spectek";
    case 0x89: return "Intel";
    case 0x98: return rdByte13 == 0xAD || rdByte13 == 0xDD ? "HV" : "Toshiba";
    case 0xAD: return "Hynix";
    case 0xEC: return "Samsung";
    default: {
        char text[8];
        std::snprintf(text, sizeof text, "0x%02X", code);
        return text;
    }
    }
}

// Codes 1-14 index the table shifted by one, so 13 gives kNames[12], "MPALL". Code 173 has a name
// of its own, and every other code, 0 included, falls back to "MP".
const char* ToolName(std::uint8_t code)
{
    static const char* const kNames[] = {"USB 2k", "PDMP",   "U3_MP",  "MP2231", "MP2232", "MP2233", "MP2263",
                                         "MP2237", "MP2239", "MP2250", "MP2265", "MP2238", "MPALL",  "MP Lib"};
    if (code >= 1 && code <= 14) return kNames[code - 1];
    return code == 173 ? "MP RMA" : "MP";
}

// Bytes 0x22 0x31 give 0x2231. The caller must keep at + 1 inside the page.
std::uint16_t BE16(const std::uint8_t* page, std::size_t at)
{
    return static_cast<std::uint16_t>(page[at] << 8 | page[at + 1]);
}

}  // namespace

// Returns 0, 1 for a null output or an RD page that cannot be read, or 2 when the flash ID cannot
// be read. A caller that already holds the RD page passes it to save the read; it must reach at
// least byte 210.
std::uint32_t CUDVDevice_Base::GetFlashInfo(std::string* maker, std::string* idText, std::string* cellType,
                                            std::string* interfaceName, std::uint32_t* generation,
                                            const std::uint8_t* rdPage) const
{
    if (maker == nullptr || idText == nullptr || cellType == nullptr || interfaceName == nullptr ||
        generation == nullptr) {
        return 1;
    }
    // The texts are emptied before the device is asked, so a failed read leaves none from an
    // earlier call. The generation is written only on success.
    maker->clear();
    idText->clear();
    cellType->clear();
    interfaceName->clear();
    // Declared outside the if because rdPage may point into it until the method ends.
    std::uint8_t page[kPageSize];
    if (rdPage == nullptr) {
        if (!ReadPage("RD", page)) return 1;
        rdPage = page;
    }
    std::uint8_t id[512] = {};
    if (ReadFlashInfo(0, id) != 0) return 2;

    const bool hv = rdPage[13] == 0xAD || rdPage[13] == 0xDD;
    *maker = MakerName(id[0], rdPage[13]);
    char text[32];
    std::snprintf(text, sizeof text, "%02x %02x %02x %02x %02x %02x %02x %02x", id[0], id[1], id[2], id[3], id[4],
                  id[5], id[6], id[7]);
    *idText = text;
    // Bits 2-3 of the third ID byte choose the cell type: 0x94 & 0x0C is 0x04, so MLC. The value
    // 0x0C has no name and leaves the text empty.
    switch (id[2] & 0x0C) {
    case 0x00: *cellType = "SLC"; break;
    case 0x04: *cellType = "MLC"; break;
    case 0x08: *cellType = "TLC"; break;
    default: break;
    }
    if (id[0] == 0x2C && rdPage[210] == 1) *interfaceName = "ONFI";
    // Bit 7 of the sixth ID byte decides here. Makers matched by neither test keep an empty
    // interface name.
    if (id[0] == 0xEC || (id[0] == 0x98 && !hv)) *interfaceName = (id[5] & 0x80) != 0 ? "Toggle" : "Legacy";
    *generation = id[16] == 0x22 ? 2 : id[16] == 0x33 ? 3 : 0;
    return 0;
}

// The version is three bytes stored backwards, its highest byte at a position that depends on the
// page; the tool code also has two possible places. Returns 1 for a null output or an unreadable
// INFO page.
std::uint32_t CUDVDevice_Base::GetMpToolInfo(std::string* version, std::string* tool,
                                             const std::uint8_t* infoPage) const
{
    if (version == nullptr || tool == nullptr) return 1;
    version->clear();
    tool->clear();
    std::uint8_t page[kPageSize];
    if (infoPage == nullptr) {
        if (!ReadPage("INFO", page)) return 1;
        infoPage = page;
    }
    std::size_t at = 0;  // the highest byte of the version
    // The order matters: the first position that qualifies wins. None of them is 0, so at == 0 can
    // stand for "no version found" and selects the fixed text below.
    if (infoPage[222] == 3) {
        at = 222;
    } else if (infoPage[206] == 3) {
        at = 206;
    } else if (infoPage[143] != '0') {
        at = 143;
    }
    *tool = ToolName(infoPage[at == 222 ? 219 : 140]);
    if (at == 0) {
        *version = " v3.11.00";
        return 0;
    }
    char text[32];
    // Bytes 3, 0x12 and 0x05 at 222, 221 and 220 give " v3.12.05": the first part prints in
    // decimal, the other two in hex.
    std::snprintf(text, sizeof text, " v%d.%02X.%02X", infoPage[at], infoPage[at - 1], infoPage[at - 2]);
    *version = text;
    return 0;
}

// Returns 1 for a null buffer or a length that does not fit, and 3 when the inquiry fails.
std::uint32_t CUDVDevice_Base::GetUnitSerialNumber(char* out, std::uint32_t length) const
{
    if (out == nullptr) return 1;
    std::uint8_t answer[255] = {};
    if (InquirySerialNumber(answer, sizeof answer) != 0) return 3;
    const std::uint32_t n = answer[3];
    // Byte 3 counts the serial's bytes after the 4-byte header, so at most 251 can be in the
    // answer. The check must come before the copy, as the device supplies the count.
    if (n > sizeof answer - 4 || length < n) return 1;
    std::memcpy(out, answer + 4, n);
    // The end mark is added only when there is room: a 16-byte serial in a 16-byte buffer has
    // none.
    if (length > n) out[n] = 0;
    return 0;
}

// Edits the INFO page according to the controller number, writes it back, then sets the
// manufacture parameters from the RD page. The steps are not undone: a failure after WriteInfoPage
// leaves the new INFO page on the device.
std::uint32_t CUDVDevice_Base::RewriteInfoPage(std::uint8_t p, std::uint16_t a, std::uint8_t markAD) const
{
    std::uint8_t info[kPageSize], page[kPageSize], rd[kPageSize];
    std::uint32_t result = 0;
    if (!ReadPage("INFO", info, &result) || !ReadPage(nullptr, page, &result)) return result;
    // The addition wraps within a byte, so 0xFF plus 1 becomes 0.
    const auto bump = [&](std::uint8_t by) {
        for (const std::size_t at : {261, 262, 268, 269}) info[at] = static_cast<std::uint8_t>(info[at] + by);
    };
    // A number without a case changes nothing in info, yet the page is still written back.
    switch (BE16(page, 382)) {
    case 0x2231:
        info[245] = 0;
        for (const std::size_t at : {261, 262, 268, 269}) info[at] = 3;
        break;
    case 0x2233:
        info[244] = info[245] = info[267] = 0;
        break;
    case 0x2250:
        info[244] = info[245] = 0;
        bump(1);
        info[267] = 1;
        info[188] = info[192] = info[270] = 0;
        break;
    case 0x2238:
        info[244] = info[245] = 0;
        info[260] = 1;
        bump(2);
        info[267] = 1;
        info[188] = info[192] = info[270] = 0;
        break;
    default: break;
    }
    if ((result = WriteInfoPage(info)) != 0) return result;
    if (!ReadPage("RD", rd, &result)) return result;
    std::uint16_t b = static_cast<std::uint16_t>(rd[31] | rd[32] << 8);
    // With this first byte the value b comes from another place in the page, and the caller's p is
    // replaced by 0x3B.
    if (rd[0] == 0xB5) {
        b = static_cast<std::uint16_t>(rd[276] | rd[277] << 8);
        p = 0x3B;
    }
    const std::uint8_t useTsb = page[398] == 'T' ? 1 : 0;
    if ((result = SetManufactureParameters(p, a, markAD, b, 0, useTsb)) != 0) return result;
    if (rd[0] != 0xB5) return 0;
    // The date becomes one decimal number so that a plain comparison orders it: bytes 11, 1, 9
    // give 20110109, which is below the limit and leads to the reset.
    const int date = (2000 + page[151]) * 10000 + page[152] * 100 + page[153];
    return date < 20110110 ? ResetController(0x99) : 0;
}

// Both pages are read before the write, so a failed read returns with nothing changed on the
// device.
std::uint32_t CUDVDevice_Base::WriteRdParameters(std::uint8_t p) const
{
    std::uint8_t page[kPageSize], rd[kPageSize];
    std::uint32_t result = 0;
    if (!ReadPage(nullptr, page, &result) || !ReadPage("RD", rd, &result)) return result;
    return WriteFirmwareParameters(rd, p, page[398] == 'T' ? 1 : 0);
}
