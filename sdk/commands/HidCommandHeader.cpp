/*
 * Lays out the report that announces a command: length, report count, tag, direction and CDB at
 * fixed offsets, in one of two modes.
 */
#include "sdk/commands/HidCommandHeader.h"

#include <algorithm>
#include <cstring>

#include "sdk/commands/TransportConstants.h"

namespace {

void PutLE32(std::uint8_t* at, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

}  // namespace

platform::SecureBytes BuildHidCommandHeader(std::uint8_t mode, const std::uint8_t* cdb, std::uint32_t length,
                                            std::uint32_t reportCount, std::uint8_t directionByte,
                                            std::uint32_t reportLength)
{
    // The buffer is made large enough for the mode's whole header (17 + 9 = 26 or 17 + 12 = 29
    // bytes), so the writes below stay inside it even when reportLength is smaller; the final
    // resize cuts it to size.
    platform::SecureBytes header(std::max(reportLength, mode == kHidModeTorm ? kTormHeaderLength : kPmapHeaderLength),
                                 0);
    PutLE32(&header[kHeaderLengthAt], length);
    PutLE32(&header[kHeaderCountAt], reportCount);
    std::memcpy(&header[kHeaderTagAt], mode == kHidModeTorm ? "TORM" : "PMAP", 4);
    header[kHeaderDirectionAt] = directionByte;
    if (mode == kHidModeTorm) {
        header[1] = cdb[1];
        header[2] = cdb[2];
        std::copy_n(cdb + 3, 9, &header[kHeaderCdbAt]);
    } else {
        std::copy_n(cdb, kCdbLength, &header[kHeaderCdbAt]);
    }
    header.resize(reportLength);
    return header;
}
