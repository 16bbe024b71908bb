// An image's signature file as the CD-ROM update's closing verification reads it: bytes 0-3
// the image's block count (little endian), then the file.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "families/f3111/api/Dov32Codes.h"
#include "families/f3111/api/SignatureFile.h"
#include "fuzz/Require.h"
#include "sdk/services/CdSignatureFormat.h"

using fuzz::Require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 4) return 0;
    std::uint32_t blocks;
    std::memcpy(&blocks, data, sizeof blocks);
    if (blocks == 0) return 0;  // refused before the file is read
    const std::uint32_t chunks = services::SignatureChunks(blocks);
    Require(chunks != 0 && std::uint64_t{chunks} * services::kChunkBlocks >= blocks &&
                std::uint64_t{chunks - 1} * services::kChunkBlocks < blocks,
            "the chunks cover the image and no more");
    // Exactly the file's bytes on the heap, so that a read past its end is seen.
    const std::vector<unsigned char> file(data + 4, data + size);
    const auto length = static_cast<std::uint32_t>(file.size());
    const std::uint32_t result = f3111::CheckSignatureFile(file.data(), length, chunks);
    Require(result == f3111::kDovOk || result == f3111::kDovBadSignatureFile, "a known code");
    if (result != f3111::kDovOk) return 0;
    Require(std::uint64_t{services::kSignatureFileHeader} + std::uint64_t{services::kChunkSignature} * chunks <= length,
            "a signature for every chunk is inside the file");
    Require(std::memcmp(file.data(), services::kSignatureTag, sizeof services::kSignatureTag - 1) == 0,
            "the file opens with its tag");
    return 0;
}
