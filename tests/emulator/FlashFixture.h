// Tests of the flash firmware core: command blocks typed as hex, sent by SCSI through the
// emulated backend, with the command log of each.
#pragma once

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "tests/emulator/EmulatorFixture.h"

namespace emutest {

using Bytes = std::vector<std::uint8_t>;

// "ff 21 00 00 02": bytes in hex, blanks between them; a CDB is padded to 12 bytes.
inline Bytes HexBytes(const std::string& text, std::size_t padTo = 0)
{
    Bytes out;
    std::istringstream in(text);
    std::string byte;
    while (in >> byte) out.push_back(static_cast<std::uint8_t>(std::stoul(byte, nullptr, 16)));
    if (out.size() < padTo) out.resize(padTo, 0);
    return out;
}
inline Bytes Cdb(const std::string& text)
{
    return HexBytes(text, 12);
}

inline std::string Lower(const Bytes& bytes)
{
    static const char* digits = "0123456789abcdef";
    std::string s;
    for (const std::uint8_t b : bytes) {
        s += digits[b >> 4];
        s += digits[b & 15];
    }
    return s;
}

class FlashFixture : public EmulatorFixture {
protected:
    // One command to a LUN of the drive (0 disk, 5 CD-ROM); the buffer holds data out, or
    // is the room for data in.
    platform::ScsiResult Send(const std::string& serial, int lunType, const Bytes& cdb, platform::DataDirection d,
                              Bytes& buffer)
    {
        return EmulatorFixture::Send(Target(serial, lunType), cdb, d, buffer);
    }
    platform::ScsiResult None(const std::string& serial, const Bytes& cdb)
    {
        Bytes none;
        return Send(serial, 0, cdb, platform::DataDirection::kNone, none);
    }
    // The command log's entries since the last call.
    std::vector<std::string> TakeLog() { return emu_->CommandLog(true); }
};

}  // namespace emutest
