#include "families/f3111/api/SignatureFile.h"

#include <cstring>

#include "families/f3111/api/Dov32Codes.h"

namespace f3111 {

std::uint32_t CheckSignatureFile(const unsigned char* file, std::uint32_t length, std::uint32_t chunks)
{
    // One signature per chunk must be there, not only a length of the right form.
    if (length % kChunkSignature != kSignatureFileHeader ||
        length < kSignatureFileHeader + std::uint64_t{kChunkSignature} * chunks ||
        std::memcmp(file, services::kSignatureTag, sizeof services::kSignatureTag - 1) != 0) {
        return kDovBadSignatureFile;
    }
    return kDovOk;
}

}  // namespace f3111
