/*
 * Reads single fields of a decoded message with their type and bound checked. The readers go
 * through Find, and a missing key, a wrong type and a value past the bound all give the same empty
 * result, so callers cannot tell them apart.
 */
#include "platform/emulated/WireFields.h"

namespace platform::emulated {
namespace {

const Message* Find(const Message& m, std::string_view key)
{
    // A message that is not a map has no fields, so callers need not check first.
    if (!m.is_object()) return nullptr;
    const auto it = m.find(key);
    return it == m.end() ? nullptr : &*it;
}

}  // namespace

std::optional<std::uint64_t> UintField(const Message& m, std::string_view key, std::uint64_t max)
{
    const Message* v = Find(m, key);
    if (!v || !v->is_number_integer()) return std::nullopt;
    // Rejected before the conversion, which would turn -1 into 2^64 - 1. A signed value that is
    // not negative passes.
    if (!v->is_number_unsigned() && v->get<std::int64_t>() < 0) return std::nullopt;
    const auto n = v->get<std::uint64_t>();
    if (n > max) return std::nullopt;
    return n;
}

std::optional<bool> BoolField(const Message& m, std::string_view key)
{
    const Message* v = Find(m, key);
    if (!v || !v->is_boolean()) return std::nullopt;
    return v->get<bool>();
}

std::optional<std::string> TextField(const Message& m, std::string_view key, std::size_t maxLength)
{
    const Message* v = Find(m, key);
    if (!v || !v->is_string()) return std::nullopt;
    // Taken by reference, so an overlong text is refused before it is copied.
    const auto& s = v->get_ref<const std::string&>();
    if (s.size() > maxLength) return std::nullopt;
    return s;
}

// Copies what BytesView finds, so the result outlives the message.
std::optional<std::vector<std::uint8_t>> BytesField(const Message& m, std::string_view key, std::size_t maxLength)
{
    const auto bytes = BytesView(m, key, maxLength);
    if (!bytes) return std::nullopt;
    return std::vector<std::uint8_t>(bytes->begin(), bytes->end());
}

// The view points into m and is valid only while m lives unchanged.
std::optional<std::span<const std::uint8_t>> BytesView(const Message& m, std::string_view key, std::size_t maxLength)
{
    const Message* v = Find(m, key);
    if (!v || !v->is_binary()) return std::nullopt;
    const auto& b = v->get_binary();
    if (b.size() > maxLength) return std::nullopt;
    return std::span<const std::uint8_t>(b.data(), b.size());
}

const Message* ArrayField(const Message& m, std::string_view key)
{
    const Message* v = Find(m, key);
    return v && v->is_array() ? v : nullptr;
}

Message Bytes(std::span<const std::uint8_t> data)
{
    return Message::binary(std::vector<std::uint8_t>(data.begin(), data.end()));
}

}  // namespace platform::emulated
