/*
 * Turns optional field lookups into required ones: when a reader gives an empty optional, Need
 * throws a RequestError that names the key. One set of overloads takes a decoded Message, the
 * other a request read in place through CborFields.
 */
#include "emulator/RequestFields.h"

#include "platform/emulated/WireFields.h"

namespace emulator {
namespace {

// Takes the optional by value and moves its content out, so that strings and vectors are handed on
// without a copy. For the key "cdb" the error text is: missing or bad field "cdb".
template <class T>
T Need(std::optional<T> value, const char* key)
{
    if (!value) throw RequestError(std::string("missing or bad field \"") + key + "\"");
    return std::move(*value);
}

}  // namespace

std::string NeedText(const Message& m, const char* key, std::size_t maxLength)
{
    return Need(platform::emulated::TextField(m, key, maxLength), key);
}

std::uint64_t NeedUint(const Message& m, const char* key, std::uint64_t max)
{
    return Need(platform::emulated::UintField(m, key, max), key);
}

std::vector<std::uint8_t> NeedBytes(const Message& m, const char* key, std::size_t maxLength)
{
    return Need(platform::emulated::BytesField(m, key, maxLength), key);
}

// The span points into m, so m must outlive it unchanged.
std::span<const std::uint8_t> NeedBytesView(const Message& m, const char* key, std::size_t maxLength)
{
    return Need(platform::emulated::BytesView(m, key, maxLength), key);
}

// The view is valid only as long as the frame behind m; a caller that keeps the text longer must
// copy it.
std::string_view NeedText(const platform::emulated::CborFields& m, const char* key, std::size_t maxLength)
{
    return Need(m.Text(key, maxLength), key);
}

std::uint64_t NeedUint(const platform::emulated::CborFields& m, const char* key, std::uint64_t max)
{
    return Need(m.Uint(key, max), key);
}

std::span<const std::uint8_t> NeedBytesView(const platform::emulated::CborFields& m, const char* key,
                                            std::size_t maxLength)
{
    return Need(m.Bytes(key, maxLength), key);
}

// The caller owns the vector, but its spans still point into the frame and end with it.
std::vector<std::span<const std::uint8_t>> NeedByteStrings(const platform::emulated::CborFields& m, const char* key,
                                                           std::size_t maxCount, std::size_t maxLength)
{
    return Need(m.ByteStrings(key, maxCount, maxLength), key);
}

Message Answer(int code)
{
    return {{"code", code}};
}

}  // namespace emulator
