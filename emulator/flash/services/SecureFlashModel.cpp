// The "secure-flash" family: the flash firmware core with the drives' secure services, the
// U32 sessions, domains and CD update (3111, 3100) or the FF03 key exchange, passwords and
// locks (5104, 5304), by the bank's command set.
#include "emulator/flash/services/SecureServices.h"

namespace emulator::flash {
namespace {

std::unique_ptr<FirmwareModel> Create(const ModelSetup& setup, std::string* error)
{
    auto firmware = FlashFirmware::Create(setup, error);
    if (!firmware || !InstallSecureServices(*firmware, setup, error)) return nullptr;
    return firmware;
}

VARDEX_EMULATOR_MODEL("secure-flash", Create);

}  // namespace
}  // namespace emulator::flash
