// Result codes of the 5104 SDK API (0 success).
#pragma once

#include <cstdint>

namespace f5104 {

inline constexpr std::uint32_t kDovOk = 0;
inline constexpr std::uint32_t kDovNoDevice = 19;         // none found; no HID path in HID-only operation
inline constexpr std::uint32_t kDovBadArgument = 20;      // null, size or record size out of range
inline constexpr std::uint32_t kDovPageUnreadable = 21;   // an information page or status not read
inline constexpr std::uint32_t kDovStringsUnreadable = 22;
inline constexpr std::uint32_t kDovTableUnreadable = 23;  // partition table, password status, status word
inline constexpr std::uint32_t kDovNoArea = 24;          // hidden area or protected pages of size 0
inline constexpr std::uint32_t kDovFirstBeyondEnd = 25;
inline constexpr std::uint32_t kDovCountTooLarge = 26;
inline constexpr std::uint32_t kDovRangeBeyondEnd = 27;
inline constexpr std::uint32_t kDovNotInTable = 34;       // token unknown, layout or table inconsistent
inline constexpr std::uint32_t kDovBusy = 50;
inline constexpr std::uint32_t kDovHiddenLocked = 55;  // password set, not logged in
inline constexpr std::uint32_t kDovAuthFailed = 70;    // the lock-state proof not made or refused
inline constexpr std::uint32_t kDovNotInitialised = 75;
inline constexpr std::uint32_t kDovAlreadyInitialised = 76;  // also Force_to_Enable before InitAPI
inline constexpr std::uint32_t kDovCloseNotInitialised = 77;
inline constexpr std::uint32_t kDovHidPageUnreadable = 93;  // listing over HID

}  // namespace f5104
