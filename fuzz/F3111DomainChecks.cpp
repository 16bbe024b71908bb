// The domain table a 0x3111/0x3100 drive answers for a session, as the password and login
// calls check it: byte 0 the "INFO" layout code, bytes 1-2 the handle's user and domain,
// byte 3 the wanted login state, byte 4 a protected command's reason byte, then the table.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "families/f3111/api/DomainChecks.h"
#include "families/f3111/api/Dov32Codes.h"
#include "fuzz/Require.h"

using fuzz::Require;
using namespace f3111;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 5) return 0;
    DomainTable table;
    std::copy_n(data + 5, std::min<std::size_t>(size - 5, DOV32DomainTable::kSize), table.raw.bytes);
    _TUDV32SSHandleInfo handle{};
    handle.byUserIndex = data[1];
    handle.byDomainIndex = data[2];
    const std::uint8_t mode = data[0];
    const Want want = static_cast<Want>(data[3] % 3);

    const std::uint32_t own = CheckDomain(mode, table, handle, want);
    if (own == kDovOk) {
        Require(table.SessionUser() == handle.byUserIndex && table.SessionDomain() == handle.byDomainIndex,
                "the table is the handle's session");
        Require(table.DomainSize() != 0 && table.Locked(), "a sized, locked domain");
        Require(want != Want::kLoggedIn || table.LoggedIn(), "logged in when wanted");
        Require(want != Want::kLoggedOut || !table.LoggedIn(), "logged out when wanted");
    }
    const std::uint32_t personal = CheckPersonalDomain(mode, table, handle);
    Require(personal == kDovOk || (mode == kHiddenMode && personal == kDovNotKindOneSession),
            "only the hidden layout asks for a kind-1 session");
    const std::uint32_t user = CheckUserDomain(mode, table, handle);
    Require(personal == kDovOk || user == personal, "the user check opens with the personal one");
    if (user == kDovOk) Require(table.DomainSize() != 0 && table.Locked(), "a user only on a sized, locked domain");

    const ReasonCodes codes{4, 5, 6, 7, 8, 9};
    const std::uint32_t reason = data[4];
    const std::uint32_t mapped = codes.Map(reason);
    Require(reason >= 4 && reason <= 8 ? mapped == reason : mapped == 9, "each reason byte has its code");
    return 0;
}
