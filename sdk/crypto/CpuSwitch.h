// The environment variable that switches processor features off for the AES and SHA-256
// code, as OPENSSL_ia32cap does for OpenSSL's: a comma-separated list of "no-aes",
// "no-sha" and "no-avx2". TOLVANE_CRYPTO_CPU=no-sha runs as a processor without the SHA
// extensions would. A word it does not know switches off all three, so that a misspelling
// never leaves one on.
#pragma once

#include <string_view>

namespace crypto_cpu {

inline constexpr const char* kSwitchVariable = "TOLVANE_CRYPTO_CPU";

// The features (crypto_cpu::Feature bits) the variable's value switches off.
unsigned SwitchedOff(std::string_view words);

}  // namespace crypto_cpu
