// The drives' secure services installed on a flash firmware core, by the bank's command set:
// the U32 sessions, domains and CD update (3111, 3100) or the FF03 key exchange, passwords and
// locks (5104, 5304). Family "secure-flash" plays them as they stand; a family model installs
// them and adds what only its drives do through the pieces returned.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "emulator/flash/FlashFirmware.h"
#include "emulator/flash/services/Ff03Locks.h"
#include "emulator/flash/services/ServiceKeys.h"
#include "emulator/flash/services/ServicesConfig.h"
#include "emulator/flash/services/ServicesState.h"
#include "emulator/flash/services/U32Domains.h"

namespace emulator::flash {

struct SecureServices {
    ServicesConfig config;
    std::shared_ptr<const ServiceKeys> keys;
    std::shared_ptr<ServiceStore> store;
    std::shared_ptr<U32Domains> domains;  // U32 drives only
    bool fresh = false;                   // the drive's first run: no state was kept yet
    std::shared_ptr<Ff03Locks> locks;     // FF03 drives only
};

// Nothing, with *error, when the bank's values or the keys cannot be played.
// FF03 drives play `rules`.
std::optional<SecureServices> InstallSecureServices(FlashFirmware& firmware, const ModelSetup& setup,
                                                    std::string* error, const Ff03Rules& rules = {});

}  // namespace emulator::flash
