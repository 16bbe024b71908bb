#include "platform/emulated/CborFields.h"

#include <cstdint>

#include "platform/emulated/CborCursor.h"

namespace platform::emulated {
namespace {

// One item whole, its head and a string's bytes in *value; false where ReadCbor would
// refuse it.
template <class Value>
bool Item(CborCursor& c, int depth, Value* value)
{
    std::uint8_t major = 0, info = 0;
    std::uint64_t n = 0;
    if (depth > kCborMaxDepth || !c.Head(major, info, n)) return false;
    if (value) *value = {major, n, {}};
    std::span<const std::uint8_t> run;
    switch (major) {
    case kCborUnsigned:
    case kCborSimple: return true;
    case kCborNegative: return n <= static_cast<std::uint64_t>(INT64_MAX);
    case kCborByteString:
    case kCborTextString:
        if (!c.Take(n, run)) return false;
        if (value) value->run = run;
        return true;
    case kCborArray:
        if (n > c.Left()) return false;  // every element takes a byte at least
        for (std::uint64_t i = 0; i < n; ++i) {
            if (!Item<Value>(c, depth + 1, nullptr)) return false;
        }
        return true;
    case kCborMap:
        if (n > c.Left() / 2) return false;
        for (std::uint64_t i = 0; i < n; ++i) {
            Value key;
            if (!Item(c, depth + 1, &key) || key.major != kCborTextString || !Item<Value>(c, depth + 1, nullptr)) {
                return false;
            }
        }
        return true;
    default: return false;  // tags
    }
}

std::string_view AsText(std::span<const std::uint8_t> run)
{
    return {reinterpret_cast<const char*>(run.data()), run.size()};
}

}  // namespace

std::optional<CborFields> CborFields::Read(std::span<const std::uint8_t> bytes)
{
    CborCursor c(bytes);
    Value top;
    if (!Item(c, 0, &top) || top.major != kCborMap || !c.AtEnd()) return std::nullopt;
    return CborFields(bytes);
}

std::optional<CborFields::Value> CborFields::Find(std::string_view key) const
{
    CborCursor c(map_);
    std::uint8_t major = 0, info = 0;
    std::uint64_t n = 0;
    c.Head(major, info, n);  // the map's; Read checked all that follows
    std::optional<Value> found;
    Value k, v;
    for (std::uint64_t i = 0; i < n; ++i) {
        Item(c, 1, &k);
        Item(c, 1, &v);
        if (AsText(k.run) == key) found = v;
    }
    return found;
}

std::optional<std::uint64_t> CborFields::Uint(std::string_view key, std::uint64_t max) const
{
    const auto v = Find(key);
    if (!v || v->major != kCborUnsigned || v->argument > max) return std::nullopt;
    return v->argument;
}

std::optional<std::string_view> CborFields::Text(std::string_view key, std::size_t maxLength) const
{
    const auto v = Find(key);
    if (!v || v->major != kCborTextString || v->run.size() > maxLength) return std::nullopt;
    return AsText(v->run);
}

std::optional<std::span<const std::uint8_t>> CborFields::Bytes(std::string_view key, std::size_t maxLength) const
{
    const auto v = Find(key);
    if (!v || v->major != kCborByteString || v->run.size() > maxLength) return std::nullopt;
    return v->run;
}

}  // namespace platform::emulated
