// An image's signature file (its form in sdk/services/CdSignatureFormat.h) as the update's
// closing verification checks it.
#pragma once

#include <cstdint>

#include "sdk/services/CdSignatureFormat.h"

namespace f3111 {

using services::kChunkBlocks;
using services::kChunkSignature;
using services::kSignatureFileHeader;
using services::SignatureChunks;

// kDovOk when the file opens with the tag, has the form header + n signatures and holds
// one for each of chunks; kDovBadSignatureFile otherwise.
std::uint32_t CheckSignatureFile(const unsigned char* file, std::uint32_t length, std::uint32_t chunks);

}  // namespace f3111
