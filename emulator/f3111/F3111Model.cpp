// Registers family "f3111": the 0x3111 and 0x3100 drives (F3111Firmware.h).
#include "emulator/f3111/F3111Firmware.h"

VARDEX_EMULATOR_MODEL("f3111", emulator::f3111::F3111Firmware::Create);
