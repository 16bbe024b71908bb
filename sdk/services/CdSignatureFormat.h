// A CD image's signature file: a 16-byte header opened by "CDSignaturefile", then one
// 256-byte RSA-2048 signature per chunk of 4096 blocks (2048 bytes each) of the image.
#pragma once

#include <cstdint>

namespace services {

inline constexpr std::uint32_t kSignatureFileHeader = 16;
inline constexpr std::uint32_t kChunkSignature = 256;
inline constexpr std::uint32_t kChunkBlocks = 4096;
// The header as written: the tag and its closing zero.
inline constexpr char kSignatureTag[kSignatureFileHeader] = "CDSignaturefile";

// The chunks an image of blocks blocks is signed in, counted in 64 bits: a count near the
// top must not wrap to no chunk at all.
constexpr std::uint32_t SignatureChunks(std::uint32_t blocks)
{
    return static_cast<std::uint32_t>((std::uint64_t{blocks} + kChunkBlocks - 1) / kChunkBlocks);
}

}  // namespace services
