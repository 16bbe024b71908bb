// What a command sent, as the platform saw it: the 12-byte block, the direction, the data
// length and the time-out. Over a letter target these are the pass-through request's; over
// a HID path they are read back from the header report (the FF byte of a "TORM" header is
// implied; no time-out travels). Tables compare these with the rows typed in the tests.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace cmdtest {

using Bytes = std::vector<std::uint8_t>;

enum class Dir { kOut = 0, kIn = 1, kNone = 2 };

struct Sent {
    Bytes cdb;  // 12 bytes
    Dir direction = Dir::kNone;
    std::uint32_t length = 0;
    std::uint32_t timeoutSeconds = 0;  // 0 over HID

    bool operator==(const Sent&) const = default;
};

// "28 00 01" -> those bytes, zero-padded to a 12-byte block.
Bytes Cdb(const std::string& hex);
// Any hex text -> bytes.
Bytes Hex(const std::string& hex);
std::string ToHex(const Bytes& bytes);

inline std::ostream& operator<<(std::ostream& os, const Sent& s)
{
    static const char* dirs[] = {"out", "in", "none"};
    return os << "{" << ToHex(s.cdb) << " " << dirs[static_cast<int>(s.direction)] << " " << s.length << " "
              << s.timeoutSeconds << "s}";
}

}  // namespace cmdtest
