// An image's signature file as the update's closing verification reads it: a 16-byte
// header opened by "CDSignaturefile", then one 256-byte signature per chunk of the image.
#pragma once

#include <cstdint>

namespace f3111 {

inline constexpr std::uint32_t kSignatureFileHeader = 16;
inline constexpr std::uint32_t kChunkSignature = 256;
inline constexpr std::uint32_t kChunkBlocks = 4096;

// The chunks of 4096 blocks an image of blocks 2048-byte blocks is verified in, counted in
// 64 bits: a count near the top must not wrap to no chunk at all.
std::uint32_t SignatureChunks(std::uint32_t blocks);

// kDovOk when the file opens with the tag, has the form header + n signatures and holds
// one for each of chunks; kDovBadSignatureFile otherwise.
std::uint32_t CheckSignatureFile(const unsigned char* file, std::uint32_t length, std::uint32_t chunks);

}  // namespace f3111
