/*
 * Maps a Windows version to a class number and answers for the host with the fixed version 10.0.
 */
#include "families/f5104/api/OsVersionClass.h"

namespace f5104 {
namespace {

constexpr std::uint32_t kHostMajor = 10;
constexpr std::uint32_t kHostMinor = 0;

}  // namespace

std::uint32_t OsVersionClass(std::uint32_t major, std::uint32_t minor, std::uint32_t* out)
{
    switch (major) {
    case 5: *out = minor == 0 ? 0 : 1; return 0;
    case 6:
        if (minor <= 2) *out = 2 + minor;
        return 0;
    case 10: *out = 5; return 0;
    default: return 1;
    }
}

std::uint32_t HostMajorVersion()
{
    return kHostMajor;
}

std::uint32_t HostOsClass()
{
    // Preset because OsVersionClass does not write its output for every version; 10.0 replaces it
    // with 5.
    std::uint32_t osClass = 0xFFFFFFFF;
    OsVersionClass(kHostMajor, kHostMinor, &osClass);
    return osClass;
}

}  // namespace f5104
