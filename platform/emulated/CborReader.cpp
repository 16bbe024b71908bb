#include "platform/emulated/CborReader.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace platform::emulated {
namespace {

using nlohmann::json;

constexpr int kMaxDepth = 64;

class Reader {
public:
    explicit Reader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    bool Value(json& out, int depth);
    bool AtEnd() const { return at_ == bytes_.size(); }

private:
    std::size_t Left() const { return bytes_.size() - at_; }
    // The number an item's first byte announces; false for indefinite lengths and the
    // reserved forms.
    bool Argument(std::uint8_t info, std::uint64_t& n);
    bool Take(std::uint64_t n, std::span<const std::uint8_t>& out);
    bool Simple(std::uint8_t info, json& out);
    bool Array(std::uint64_t n, json& out, int depth);
    bool Map(std::uint64_t n, json& out, int depth);

    std::span<const std::uint8_t> bytes_;
    std::size_t at_ = 0;
};

bool Reader::Argument(std::uint8_t info, std::uint64_t& n)
{
    if (info < 24) {
        n = info;
        return true;
    }
    const std::size_t width = info == 24 ? 1 : info == 25 ? 2 : info == 26 ? 4 : info == 27 ? 8 : 0;
    if (width == 0 || Left() < width) return false;
    n = 0;
    for (std::size_t i = 0; i < width; ++i) n = n << 8 | bytes_[at_++];
    return true;
}

bool Reader::Take(std::uint64_t n, std::span<const std::uint8_t>& out)
{
    if (n > Left()) return false;
    out = bytes_.subspan(at_, static_cast<std::size_t>(n));
    at_ += static_cast<std::size_t>(n);
    return true;
}

// IEEE 754 half precision, as RFC 8949 Appendix D decodes it.
double HalfFloat(std::uint16_t half)
{
    const int exponent = (half >> 10) & 0x1F;
    const int mantissa = half & 0x3FF;
    double value = exponent == 0    ? std::ldexp(mantissa, -24)
                   : exponent != 31 ? std::ldexp(mantissa + 1024, exponent - 25)
                   : mantissa == 0  ? std::numeric_limits<double>::infinity()
                                    : std::numeric_limits<double>::quiet_NaN();
    return (half & 0x8000) != 0 ? -value : value;
}

bool Reader::Simple(std::uint8_t info, json& out)
{
    std::uint64_t n = 0;
    switch (info) {
    case 20: out = false; return true;
    case 21: out = true; return true;
    case 22: out = nullptr; return true;
    case 25:
        if (!Argument(info, n)) return false;
        out = HalfFloat(static_cast<std::uint16_t>(n));
        return true;
    case 26: {
        if (!Argument(info, n)) return false;
        const auto bits = static_cast<std::uint32_t>(n);
        float f = 0;
        std::memcpy(&f, &bits, sizeof f);
        out = static_cast<double>(f);
        return true;
    }
    case 27: {
        if (!Argument(info, n)) return false;
        double d = 0;
        std::memcpy(&d, &n, sizeof d);
        out = d;
        return true;
    }
    default: return false;
    }
}

bool Reader::Array(std::uint64_t n, json& out, int depth)
{
    if (n > Left()) return false;  // every element takes a byte at least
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
    if (n > Left() / 2) return false;  // every key and value takes a byte at least
    out = json::object();
    for (std::uint64_t i = 0; i < n; ++i) {
        json key, value;
        if (!Value(key, depth + 1) || !key.is_string() || !Value(value, depth + 1)) return false;
        out[key.get_ref<const std::string&>()] = std::move(value);
    }
    return true;
}

bool Reader::Value(json& out, int depth)
{
    if (depth > kMaxDepth || Left() == 0) return false;
    const std::uint8_t first = bytes_[at_++];
    const std::uint8_t major = first >> 5, info = first & 0x1F;
    if (major == 7) return Simple(info, out);
    std::uint64_t n = 0;
    if (!Argument(info, n)) return false;
    std::span<const std::uint8_t> run;
    switch (major) {
    case 0: out = n; return true;
    case 1:
        if (n > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return false;
        out = -1 - static_cast<std::int64_t>(n);
        return true;
    case 2:
        if (!Take(n, run)) return false;
        out = json::binary(std::vector<std::uint8_t>(run.begin(), run.end()));
        return true;
    case 3:
        if (!Take(n, run)) return false;
        out = std::string(reinterpret_cast<const char*>(run.data()), run.size());
        return true;
    case 4: return Array(n, out, depth);
    case 5: return Map(n, out, depth);
    default: return false;  // tags
    }
}

}  // namespace

std::optional<json> ReadCbor(std::span<const std::uint8_t> bytes)
{
    Reader reader(bytes);
    json value;
    if (!reader.Value(value, 0) || !reader.AtEnd()) return std::nullopt;
    return value;
}

}  // namespace platform::emulated
