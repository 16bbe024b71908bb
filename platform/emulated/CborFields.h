// The top-level fields of a reply frame read in place, for the calls that take a few
// numbers and byte strings from their reply: no message is built and byte strings stay in
// the frame's bytes. The frame is checked as ReadCbor checks it (definite lengths, text
// keys, nothing left over, nesting at most 64 deep); nested values are checked and passed
// over. A key that comes twice reads as its last value, as in a message. The fields of a
// map of up to kIndexed of them are noted while it is checked, so that a look-up walks the
// frame no more; a longer map is walked for each.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace platform::emulated {

class CborFields {
public:
    static constexpr std::size_t kIndexed = 12;  // a reply's fields, with room

    // Nothing when the bytes hold no well-formed CBOR map.
    static std::optional<CborFields> Read(std::span<const std::uint8_t> bytes);

    // A field that is missing, of another type or out of bounds reads as nothing.
    std::optional<std::uint64_t> Uint(std::string_view key, std::uint64_t max) const;
    std::optional<std::string_view> Text(std::string_view key, std::size_t maxLength) const;
    // The bytes, where the frame holds them.
    std::optional<std::span<const std::uint8_t>> Bytes(std::string_view key, std::size_t maxLength) const;
    // An array of at most maxCount byte strings of at most maxLength bytes each, where the
    // frame holds them.
    std::optional<std::vector<std::span<const std::uint8_t>>> ByteStrings(std::string_view key, std::size_t maxCount,
                                                                         std::size_t maxLength) const;

private:
    explicit CborFields(std::span<const std::uint8_t> map) : map_(map) {}

    struct Value {
        std::uint8_t major = 0;
        std::uint64_t argument = 0;
        std::span<const std::uint8_t> run;  // a string's bytes, an array's items
    };
    struct Field {
        std::string_view key;
        Value value;
    };
    // The last value of key at the top level.
    std::optional<Value> Find(std::string_view key) const;

    std::span<const std::uint8_t> map_;  // checked by Read
    std::array<Field, kIndexed> fields_;
    std::size_t indexed_ = 0;  // the map's fields when it has no more than kIndexed, else 0
    bool walk_ = false;        // a longer map: looked up in the frame
};

}  // namespace platform::emulated
