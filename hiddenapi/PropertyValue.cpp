/*
 * Turns C++ values into typed properties and back. Numbers and the characters of a text go through
 * PutLE and GetLE, so their stored bytes do not depend on the machine's byte order. The functions
 * that read a value get its bytes without the type, so the caller must have matched the type
 * first. Results of variable length follow one protocol: the size needed is written back whether
 * or not the buffer fits, and nothing is copied when it does not.
 */
#include "hiddenapi/PropertyValue.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cwchar>
#include <string>

#include "hiddenapi/LittleEndian.h"
#include "hiddenapi/OrvHiddenApi.h"

namespace hiddenapi {
namespace {

static_assert(sizeof(wchar_t) == 4, "texts are stored as 32-bit units");
constexpr std::size_t kUnitBytes = 4;

Property Number(PropertyType type, std::uint64_t value, std::size_t bytes)
{
    Property property{type, platform::SecureBytes(bytes)};
    PutLE(property.value.data(), value, bytes);
    return property;
}

// count units, unitAt(i) each, and a terminator into buffer of *size bytes.
template <class UnitAt>
int CopyWide(std::size_t count, UnitAt unitAt, int* size, wchar_t* buffer)
{
    const std::size_t needed = (count + 1) * sizeof(wchar_t);
    // The sign is tested before the cast, which would turn -1 into a huge size that the text seems
    // to fit.
    const bool fits = buffer != nullptr && *size >= 0 && needed <= static_cast<std::size_t>(*size);
    *size = static_cast<int>(needed);
    if (!fits) return HIDDENAPI_E_BUFFER_TOO_SMALL;
    for (std::size_t i = 0; i < count; ++i) buffer[i] = unitAt(i);
    buffer[count] = L'\0';
    return 0;
}

}  // namespace

Property BoolProperty(bool value)
{
    return Number(PropertyType::kBool, value ? 1 : 0, 1);
}

Property IntProperty(int value)
{
    // A value of -2 becomes 0xFFFFFFFE, stored as FE FF FF FF; IntValue reverses the casts.
    return Number(PropertyType::kInt, static_cast<std::uint32_t>(value), 4);
}

Property BigProperty(long long value)
{
    return Number(PropertyType::kBig, static_cast<std::uint64_t>(value), 8);
}

Property StringProperty(const wchar_t* text)
{
    const std::size_t count = std::wcslen(text);
    // The terminator is not stored, so L"ab" takes 8 bytes and an empty text none; CopyWide adds
    // it back.
    Property property{PropertyType::kString, platform::SecureBytes(count * kUnitBytes)};
    for (std::size_t i = 0; i < count; ++i) {
        PutLE(property.value.data() + i * kUnitBytes, static_cast<std::uint32_t>(text[i]), kUnitBytes);
    }
    return property;
}

Property BinaryProperty(const unsigned char* data, unsigned int length)
{
    return Property{PropertyType::kBinary, platform::SecureBytes(data, data + length)};
}

std::optional<Property> BigPropertyFromText(const wchar_t* text)
{
    std::string narrow;
    for (const wchar_t* c = text; *c != L'\0'; ++c) {
        // A minus is accepted only in first place; a lone one passes this loop and is refused by
        // from_chars, as is an empty text.
        const bool sign = c == text && *c == L'-';
        if (!sign && (*c < L'0' || *c > L'9')) return std::nullopt;
        narrow += static_cast<char>(*c);
    }
    long long value = 0;
    const char* end = narrow.data() + narrow.size();
    const auto [at, error] = std::from_chars(narrow.data(), end, value);
    // Numbers out of range end here too: 9223372036854775808 is one past the largest long long.
    if (error != std::errc() || at != end) return std::nullopt;
    return BigProperty(value);
}

bool BoolValue(const platform::SecureBytes& value)
{
    return GetLE(value.data(), value.size()) != 0;
}

int IntValue(const platform::SecureBytes& value)
{
    return static_cast<int>(static_cast<std::uint32_t>(GetLE(value.data(), value.size())));
}

long long BigValue(const platform::SecureBytes& value)
{
    return static_cast<long long>(GetLE(value.data(), value.size()));
}

int CopyText(const platform::SecureBytes& units, int* size, wchar_t* buffer)
{
    const auto unitAt = [&](std::size_t i) {
        return static_cast<wchar_t>(static_cast<std::uint32_t>(GetLE(units.data() + i * kUnitBytes, kUnitBytes)));
    };
    return CopyWide(units.size() / kUnitBytes, unitAt, size, buffer);
}

int CopyBigAsText(const platform::SecureBytes& value, int* size, wchar_t* buffer)
{
    // The longest result, -9223372036854775808, has 20 characters, so to_chars cannot run out of
    // room.
    char digits[24];
    const char* end = std::to_chars(digits, digits + sizeof digits, BigValue(value)).ptr;
    return CopyWide(static_cast<std::size_t>(end - digits), [&](std::size_t i) { return wchar_t{digits[i]}; }, size,
                    buffer);
}

int CopyBinary(const platform::SecureBytes& value, unsigned int* length, unsigned char* buffer)
{
    // Tested before *length is overwritten. A null buffer will do for an empty value, since no
    // byte is copied then.
    const bool fits = value.size() <= *length && (buffer != nullptr || value.empty());
    *length = static_cast<unsigned int>(value.size());
    if (!fits) return HIDDENAPI_E_BUFFER_TOO_SMALL;
    std::copy(value.begin(), value.end(), buffer);
    return 0;
}

}  // namespace hiddenapi
