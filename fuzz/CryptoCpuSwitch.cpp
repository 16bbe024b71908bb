// The value of TOLVANE_CRYPTO_CPU, read from the environment as the cryptography's feature
// detection reads it.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/Require.h"
#include "sdk/crypto/CpuFeatures.h"
#include "sdk/crypto/CpuSwitch.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view words(reinterpret_cast<const char*>(data), size);
    const unsigned off = crypto_cpu::SwitchedOff(words);
    fuzz::Require((off & ~crypto_cpu::kAll) == 0, "only the three features are switched off");
    return 0;
}
