// The "flash" family: the firmware core as it stands, for drives whose family has no
// model of its own yet.
#include "emulator/flash/FlashFirmware.h"

namespace emulator::flash {
namespace {

std::unique_ptr<FirmwareModel> Create(const ModelSetup& setup, std::string* error)
{
    return FlashFirmware::Create(setup, error);
}

VARDEX_EMULATOR_MODEL("flash", Create);

}  // namespace
}  // namespace emulator::flash
