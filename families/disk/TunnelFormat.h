// The HID tunnel's wire structures: 65-byte reports (report ID 0 and 64 payload bytes)
// carrying a mass-storage style command block, a data stage and a status block.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "platform/SecureBytes.h"

namespace disk {

inline constexpr std::size_t kReportSize = 65;
inline constexpr std::size_t kPayloadSize = 64;
using HidReport = std::array<std::uint8_t, kReportSize>;

// The (client, index, value) triple that names an adapter command.
struct VendorCommandCode {
    std::uint8_t client = 0;
    std::uint8_t index = 0;
    std::uint8_t value = 0;
};

// E5 00 client index value 00 00 length(BE16) 00; length is the data length + 16.
using VendorCdb = std::array<std::uint8_t, 10>;
VendorCdb MakeVendorCdb(VendorCommandCode code, std::uint16_t length);

// The first output report of an exchange: "USBC", tag, transfer length, flags, LUN 0,
// the CDB's length and the CDB.
HidReport MakeCommandBlock(const VendorCdb& cdb, bool dataIn, std::uint32_t transferLength);

// The data-out stage: "eSATA-AAUP", client, 0, index, value, length(BE16), the data,
// then 16 zero bytes. It goes out 64 bytes to a report.
platform::SecureBytes MakeDataOutStage(VendorCommandCode code, std::span<const std::uint8_t> data);

// A report whose payload starts with "USBS" and a zero byte.
bool IsStatusBlock(std::span<const std::uint8_t> report);

// The payload of the answer to a data-out exchange as it goes to standard output: four
// lines of 16 bytes, each as two upper-case hex digits and a blank, then "; " and the
// bytes as text ('.' for any byte not printable ASCII); then an empty line.
std::string StatusPrint(const HidReport& report);

}  // namespace disk
