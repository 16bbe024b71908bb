// The OS class the 5104 SDK keeps: which Windows rules its functions follow (the wake reads
// of a HID device on class 0, the refresh flag after an attribute change on classes 2 and 3).
#pragma once

#include <cstdint>

namespace f5104 {

// The class of a Windows version: 5.0 0, other 5.x 1, 6.0 2, 6.1 3, 6.2 4, 10 5. Later 6.x
// versions leave *out as it was (0); other major versions answer 1 and leave it too.
std::uint32_t OsVersionClass(std::uint32_t major, std::uint32_t minor, std::uint32_t* out);

// The Linux build runs on no Windows version. It takes the class of the newest version the
// table knows, 10 (class 5): no wake reads, attribute refreshes without the flag, as on a
// current Windows. (Whether pass-through is allowed is the platform's access check alone.)
std::uint32_t HostOsClass();
// The major Windows version the host counts as: 10.
std::uint32_t HostMajorVersion();

}  // namespace f5104
