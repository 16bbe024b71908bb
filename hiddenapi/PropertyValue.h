// Conversions between the exports' C arguments and stored property values, and the
// copies out into callers' buffers, which never write past the size given.
#pragma once

#include <optional>

#include "hiddenapi/Property.h"

namespace hiddenapi {

Property BoolProperty(bool value);
Property IntProperty(int value);
Property BigProperty(long long value);
Property StringProperty(const wchar_t* text);
Property BinaryProperty(const unsigned char* data, unsigned int length);
// Decimal text, an optional '-' and digits only; nothing for anything else or out of range.
std::optional<Property> BigPropertyFromText(const wchar_t* text);

// The values of stored properties of their type (the store checked their sizes).
bool BoolValue(const platform::SecureBytes& value);
int IntValue(const platform::SecureBytes& value);
long long BigValue(const platform::SecureBytes& value);

// The text with its terminator into buffer of *size bytes; *size becomes the bytes
// it takes. HIDDENAPI_E_BUFFER_TOO_SMALL (nothing written) when it does not fit.
int CopyText(const platform::SecureBytes& units, int* size, wchar_t* buffer);
// A big value as decimal text, as CopyText.
int CopyBigAsText(const platform::SecureBytes& value, int* size, wchar_t* buffer);
// The bytes into buffer of *length bytes; *length becomes their count, as CopyText.
int CopyBinary(const platform::SecureBytes& value, unsigned int* length, unsigned char* buffer);

}  // namespace hiddenapi
