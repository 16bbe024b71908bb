/*
 * Checks a reply frame once in Read, then answers typed look-ups from it without copying its
 * bytes. Item does the checking by recursion; it is a template because Value is private to
 * CborFields. Read notes the fields of a short map in an array and leaves a longer one to be
 * walked by Find, on which the typed getters rest. The views handed out point into the frame, so
 * its bytes must outlive them.
 */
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
    // The depth test bounds the recursion: the top item is at depth 0, so one at depth 65 is
    // refused.
    if (depth > kCborMaxDepth || !c.Head(major, info, n)) return false;
    // Clears run too, so a Value reused in a loop keeps no bytes of the item before. A map's run
    // stays empty.
    if (value) *value = {major, n, {}};
    std::span<const std::uint8_t> run;
    switch (major) {
    case kCborUnsigned:
    case kCborSimple: return true;
    // The value is -1 - n, which fits a signed 64-bit integer only up to this n.
    case kCborNegative: return n <= static_cast<std::uint64_t>(INT64_MAX);
    case kCborByteString:
    case kCborTextString:
        if (!c.Take(n, run)) return false;
        if (value) value->run = run;
        return true;
    case kCborArray: {
        if (n > c.Left()) return false;  // every element takes a byte at least
        const std::span<const std::uint8_t> items = c.Rest();
        for (std::uint64_t i = 0; i < n; ++i) {
            // The type is spelled out because it cannot be deduced from nullptr.
            if (!Item<Value>(c, depth + 1, nullptr)) return false;
        }
        // What was left before the elements less what is left now is their encoded length: 10
        // bytes before and 4 after give a run of 6.
        if (value) value->run = items.first(items.size() - c.Left());
        return true;
    }
    case kCborMap:
        // Each entry needs at least two bytes, one for the key and one for the value. Halving what
        // is left avoids the overflow that doubling n could bring.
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
    std::uint8_t major = 0, info = 0;
    std::uint64_t n = 0;
    if (!c.Head(major, info, n) || major != kCborMap) return std::nullopt;
    // Also keeps the loop below inside fields_, which has kIndexed slots.
    if (n > kIndexed) {
        // Checked as one item; each look-up walks it.
        CborCursor whole(bytes);
        Value top;
        if (!Item(whole, 0, &top) || !whole.AtEnd()) return std::nullopt;
        CborFields fields(bytes);
        fields.walk_ = true;
        return fields;
    }
    // The same checks as Item's on a map, noting each field as it passes.
    CborFields fields(bytes);
    for (std::uint64_t i = 0; i < n; ++i) {
        Value key;
        Field& f = fields.fields_[i];
        // Depth 1, since the map itself counts as depth 0; nesting is thus limited alike on both
        // paths.
        if (!Item(c, 1, &key) || key.major != kCborTextString || !Item(c, 1, &f.value)) return std::nullopt;
        f.key = AsText(key.run);
    }
    if (!c.AtEnd()) return std::nullopt;
    fields.indexed_ = static_cast<std::size_t>(n);
    return fields;
}

std::optional<CborFields::Value> CborFields::Find(std::string_view key) const
{
    if (!walk_) {
        // Backwards, so that of two equal keys the later one is found first.
        for (std::size_t i = indexed_; i-- > 0;) {
            if (fields_[i].key == key) return fields_[i].value;
        }
        return std::nullopt;
    }
    CborCursor c(map_);
    std::uint8_t major = 0, info = 0;
    std::uint64_t n = 0;
    c.Head(major, info, n);  // the map's; Read checked all that follows
    std::optional<Value> found;
    Value k, v;
    for (std::uint64_t i = 0; i < n; ++i) {
        Item(c, 1, &k);
        Item(c, 1, &v);
        // No early return: a later duplicate must replace the earlier value, to agree with the
        // indexed path.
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

std::optional<std::vector<std::span<const std::uint8_t>>> CborFields::ByteStrings(std::string_view key,
                                                                                 std::size_t maxCount,
                                                                                 std::size_t maxLength) const
{
    const auto v = Find(key);
    // The count is bounded before the reserve below, so the frame cannot dictate a larger
    // allocation than maxCount allows. An empty array gives an empty vector, not nothing.
    if (!v || v->major != kCborArray || v->argument > maxCount) return std::nullopt;
    std::vector<std::span<const std::uint8_t>> strings;
    strings.reserve(static_cast<std::size_t>(v->argument));
    CborCursor c(v->run);  // checked by Read
    for (std::uint64_t i = 0; i < v->argument; ++i) {
        std::uint8_t major = 0, info = 0;
        std::uint64_t n = 0;
        std::span<const std::uint8_t> run;
        // One element of another type or over the length drops the whole result; no partial list
        // is returned.
        if (!c.Head(major, info, n) || major != kCborByteString || n > maxLength || !c.Take(n, run)) return std::nullopt;
        strings.push_back(run);
    }
    return strings;
}

}  // namespace platform::emulated
