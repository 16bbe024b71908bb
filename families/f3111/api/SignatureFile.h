// An image's signature file as the update's closing verification reads it: a 16-byte
// header opened by "CDSignaturefile", then one 256-byte signature per chunk of the image.
#pragma once

#include <cstdint>

namespace f3111 {

inline constexpr std::uint32_t kSignatureFileHeader = 16;
inline constexpr std::uint32_t kChunkSignature = 256;

// kDovOk when the file opens with the tag, has the form header + n signatures and holds
// one for each of chunks; kDovBadSignatureFile otherwise.
std::uint32_t CheckSignatureFile(const unsigned char* file, std::uint32_t length, std::uint32_t chunks);

}  // namespace f3111
