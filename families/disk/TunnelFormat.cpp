/*
 * Turns an adapter command into the bytes sent through the HID tunnel, and recognises and prints
 * what comes back. The command code goes into a CDB, which the command block report then wraps;
 * outgoing data gets a stage of its own that repeats the code. The functions share no state, and
 * each buffer starts zeroed, so bytes not set here go out as 0.
 */
#include "families/disk/TunnelFormat.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace disk {
namespace {

constexpr std::uint32_t kTagDataIn = 0x1B1B1B1B;
constexpr std::uint32_t kTagDataOut = 0x939E1010;
constexpr std::uint8_t kVendorOpcode = 0xE5;
constexpr std::size_t kDataHeaderSize = 16;
constexpr std::size_t kDataTrailerSize = 16;

void PutLe32(std::uint8_t* at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

}  // namespace

VendorCdb MakeVendorCdb(VendorCommandCode code, std::uint16_t length)
{
    VendorCdb cdb{};
    cdb[0] = kVendorOpcode;
    cdb[2] = code.client;
    cdb[3] = code.index;
    cdb[4] = code.value;
    cdb[7] = static_cast<std::uint8_t>(length >> 8);
    cdb[8] = static_cast<std::uint8_t>(length);
    return cdb;
}

HidReport MakeCommandBlock(const VendorCdb& cdb, bool dataIn, std::uint32_t transferLength)
{
    HidReport report{};
    // Byte 0 is the report ID and stays 0, so payload offsets count from byte 1.
    std::uint8_t* p = report.data() + 1;
    std::memcpy(p, "USBC", 4);
    PutLe32(p + 4, dataIn ? kTagDataIn : kTagDataOut);
    PutLe32(p + 8, transferLength);
    p[12] = dataIn ? 0x80 : 0x00;
    p[13] = 0;  // LUN
    p[14] = static_cast<std::uint8_t>(cdb.size());
    std::copy(cdb.begin(), cdb.end(), p + 15);
    return report;
}

platform::SecureBytes MakeDataOutStage(VendorCommandCode code, std::span<const std::uint8_t> data)
{
    platform::SecureBytes stage(kDataHeaderSize + data.size() + kDataTrailerSize, 0);
    // Counts the header but not the trailer: 32 data bytes give 48, in a stage of 64 bytes. It
    // must fit 16 bits, so data may be at most 65519 bytes.
    const std::uint16_t length = static_cast<std::uint16_t>(data.size() + kDataHeaderSize);
    std::memcpy(stage.data(), "eSATA-AAUP", 10);
    stage[10] = code.client;
    stage[12] = code.index;
    stage[13] = code.value;
    stage[14] = static_cast<std::uint8_t>(length >> 8);
    stage[15] = static_cast<std::uint8_t>(length);
    std::copy(data.begin(), data.end(), stage.begin() + kDataHeaderSize);
    return stage;
}

bool IsStatusBlock(std::span<const std::uint8_t> report)
{
    static constexpr std::uint8_t kStatus[] = {'U', 'S', 'B', 'S', 0};
    // The size is tested first, so a short report is refused without a read past its end.
    return report.size() >= 1 + sizeof kStatus &&
           std::equal(std::begin(kStatus), std::end(kStatus), report.begin() + 1);
}

std::string StatusPrint(const HidReport& report)
{
    constexpr std::size_t kLine = 16;
    std::string out;
    for (std::size_t line = 0; line < kPayloadSize; line += kLine) {
        std::string text;
        for (std::size_t i = 1 + line; i < 1 + line + kLine; ++i) {
            // Exactly two digits, the blank and the terminating zero.
            char hex[4];
            std::snprintf(hex, sizeof hex, "%02X ", report[i]);
            out += hex;
            text += report[i] >= 0x20 && report[i] < 0x7F ? static_cast<char>(report[i]) : '.';
        }
        out += "; " + text + "\n";
    }
    return out + "\n";
}

}  // namespace disk
