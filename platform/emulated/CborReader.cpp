/*
 * Builds a JSON message from one CBOR item that must fill the given bytes exactly. ReadCbor starts
 * Reader::Value at depth 0; Value reads a head and branches on its major type, and arrays and maps
 * call it again one level deeper. The cursor is shared by all levels, so each item starts where
 * the last one ended. A failure at any level ends the whole read with nothing.
 */
#include "platform/emulated/CborReader.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "platform/emulated/CborCursor.h"

namespace platform::emulated {
namespace {

using nlohmann::json;

class Reader {
public:
    explicit Reader(std::span<const std::uint8_t> bytes) : cursor_(bytes) {}

    bool Value(json& out, int depth);
    bool AtEnd() const { return cursor_.AtEnd(); }

private:
    bool Array(std::uint64_t n, json& out, int depth);
    bool Map(std::uint64_t n, json& out, int depth);

    CborCursor cursor_;
};

// IEEE 754 half precision, as RFC 8949 Appendix D decodes it.
double HalfFloat(std::uint16_t half)
{
    const int exponent = (half >> 10) & 0x1F;
    const int mantissa = half & 0x3FF;
    // Exponent 0 has no implicit leading bit; otherwise 1024 supplies it, and 25 is the bias 15
    // plus the 10 mantissa bits. 0xC000 has exponent 16 and mantissa 0: 1024 * 2^-9 = 2, and the
    // sign bit makes it -2.
    double value = exponent == 0    ? std::ldexp(mantissa, -24)
                   : exponent != 31 ? std::ldexp(mantissa + 1024, exponent - 25)
                   : mantissa == 0  ? std::numeric_limits<double>::infinity()
                                    : std::numeric_limits<double>::quiet_NaN();
    return (half & 0x8000) != 0 ? -value : value;
}

// False, true, null or a float, from the head's information and bits.
json Simple(std::uint8_t info, std::uint64_t bits)
{
    switch (info) {
    case 20: return false;
    case 21: return true;
    case 22: return nullptr;
    case 25: return HalfFloat(static_cast<std::uint16_t>(bits));
    case 26: {
        const auto single = static_cast<std::uint32_t>(bits);
        float f = 0;
        // Copies the bits, as a numeric conversion would change the value.
        std::memcpy(&f, &single, sizeof f);
        return static_cast<double>(f);
    }
    // Only info 27, the 64-bit float, gets here: Head lets through no other form of major type 7.
    default: {
        double d = 0;
        std::memcpy(&d, &bits, sizeof d);
        return d;
    }
    }
}

bool Reader::Array(std::uint64_t n, json& out, int depth)
{
    // A short frame that claims a huge count is refused here, before any element is built.
    if (n > cursor_.Left()) return false;  // every element takes a byte at least
    out = json::array();
    for (std::uint64_t i = 0; i < n; ++i) {
        json element;
        if (!Value(element, depth + 1)) return false;
        out.push_back(std::move(element));
    }
    return true;
}

bool Reader::Map(std::uint64_t n, json& out, int depth)
{
    if (n > cursor_.Left() / 2) return false;  // every key and value takes a byte at least
    out = json::object();
    for (std::uint64_t i = 0; i < n; ++i) {
        json key, value;
        if (!Value(key, depth + 1) || !key.is_string() || !Value(value, depth + 1)) return false;
        // Assigning through the key lets a repeated key end with its last value, as CborFields
        // reads it.
        out[key.get_ref<const std::string&>()] = std::move(value);
    }
    return true;
}

bool Reader::Value(json& out, int depth)
{
    std::uint8_t major = 0, info = 0;
    std::uint64_t n = 0;
    // The depth test stops deeply nested input from exhausting the stack.
    if (depth > kCborMaxDepth || !cursor_.Head(major, info, n)) return false;
    std::span<const std::uint8_t> run;
    switch (major) {
    case kCborUnsigned: out = n; return true;
    case kCborNegative:
        if (n > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return false;
        // n = 0 gives -1, and the largest n let through gives the lowest 64-bit integer; the test
        // above keeps the cast in range.
        out = -1 - static_cast<std::int64_t>(n);
        return true;
    case kCborByteString:
        if (!cursor_.Take(n, run)) return false;
        out = json::binary(std::vector<std::uint8_t>(run.begin(), run.end()));
        return true;
    case kCborTextString:
        if (!cursor_.Take(n, run)) return false;
        out = std::string(reinterpret_cast<const char*>(run.data()), run.size());
        return true;
    case kCborArray: return Array(n, out, depth);
    case kCborMap: return Map(n, out, depth);
    case kCborSimple: out = Simple(info, n); return true;
    default: return false;  // tags
    }
}

}  // namespace

std::optional<json> ReadCbor(std::span<const std::uint8_t> bytes)
{
    Reader reader(bytes);
    json value;
    // Bytes left over after a complete item make the frame invalid.
    if (!reader.Value(value, 0) || !reader.AtEnd()) return std::nullopt;
    return value;
}

}  // namespace platform::emulated
