/*
 * Splits the list at its commas and collects one bit per known word, skipping empty words.
 */
#include "sdk/crypto/CpuSwitch.h"

#include "sdk/crypto/CpuFeatures.h"

namespace crypto_cpu {

unsigned SwitchedOff(std::string_view words)
{
    unsigned off = 0;
    while (!words.empty()) {
        const std::size_t end = words.find(',');
        const std::string_view word = words.substr(0, end);
        words = end == std::string_view::npos ? std::string_view{} : words.substr(end + 1);
        if (word == "no-aes") {
            off |= kAes;
        } else if (word == "no-sha") {
            off |= kSha;
        } else if (word == "no-avx2") {
            off |= kAvx2;
        } else if (!word.empty()) {
            // Words are compared exactly, without trimming: in "no-aes, no-sha" the second word
            // starts with a space and switches everything off.
            off |= kAll;
        }
    }
    return off;
}

}  // namespace crypto_cpu
