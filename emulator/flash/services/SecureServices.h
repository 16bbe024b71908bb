// The drives' secure services installed on a flash firmware core, by the bank's command
// set: what "secure-flash" plays, and what a family model builds its own commands on.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "emulator/flash/FlashFirmware.h"
#include "emulator/flash/services/Ff03Exchange.h"
#include "emulator/flash/services/Ff03Locks.h"
#include "emulator/flash/services/ServicesConfig.h"
#include "emulator/flash/services/U32Domains.h"

namespace emulator::flash {

struct SecureServices {
    ServicesConfig config;
    std::shared_ptr<ServiceStore> store;
    bool fresh = false;  // the state file was made by this run
    std::shared_ptr<U32Domains> domains;  // U32 drives
    std::shared_ptr<Ff03Exchange> exchange;  // FF03 drives
    std::shared_ptr<Ff03Locks> locks;        // FF03 drives
};

// Nothing, with *error, when the bank's values, the test data or the state file cannot be used.
std::optional<SecureServices> InstallSecureServices(FlashFirmware& firmware, const ModelSetup& setup,
                                                    std::string* error);

}  // namespace emulator::flash
