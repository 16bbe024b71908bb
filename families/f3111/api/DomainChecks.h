// The checks the password calls run on the session's domain table before their command,
// and the mapping of a protected command's reason byte to the API's code.
#pragma once

#include <cstdint>

#include "families/f3111/api/DomainTable.h"
#include "families/f3111/api/Dov32Records.h"

namespace f3111 {

// The "INFO" page byte that holds the LUN layout code, and the code of the hidden layout.
inline constexpr std::size_t kModeByte = 172;
inline constexpr std::uint8_t kHiddenMode = 3;

// A password's length: 8 to 136 bytes.
inline bool ValidPasswordLength(std::uint32_t length)
{
    return length >= 8 && length <= 136;
}

// A password argument: given, of 8 to 136 bytes.
inline bool ValidPassword(const unsigned char* password, std::uint32_t length)
{
    return password != nullptr && ValidPasswordLength(length);
}

enum class Want { kAny, kLoggedOut, kLoggedIn };

// Calls on the session's own domain (login, logout, changing the disk password): the table
// must show the handle's session, a domain of some size, locked, and logged in as wanted.
std::uint32_t CheckDomain(std::uint8_t mode, const DomainTable& table, const _TUDV32SSHandleInfo& handle, Want want);
// Setting the master personal password: in the hidden layout a kind-1 session of the
// handle's user and domain.
std::uint32_t CheckPersonalDomain(std::uint8_t mode, const DomainTable& table, const _TUDV32SSHandleInfo& handle);
// Managing the user: the personal check, then a domain of some size, locked.
std::uint32_t CheckUserDomain(std::uint8_t mode, const DomainTable& table, const _TUDV32SSHandleInfo& handle);

// A protected command's answer: the codes for reasons 04 to 08 and for any other failure.
struct ReasonCodes {
    std::uint32_t r04, r05, r06, r07, r08, other;
    std::uint32_t Map(std::uint32_t device) const;
};

}  // namespace f3111
