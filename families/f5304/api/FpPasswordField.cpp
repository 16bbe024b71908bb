/*
 * Copies at most kFpPasswordSize bytes of a caller's password into a fixed field, and wipes them
 * when the field is destroyed.
 */
#include <algorithm>
#include <cstring>

#include "families/f5304/api/Dov5304Api.h"
#include "platform/SecureBytes.h"

namespace f5304 {

FpPasswordField::FpPasswordField(const void* password, std::size_t length)
{
    if (password != nullptr) std::memcpy(bytes, password, std::min(length, kFpPasswordSize));
}

FpPasswordField::~FpPasswordField() { platform::SecureWipe(bytes, sizeof bytes); }

}  // namespace f5304
