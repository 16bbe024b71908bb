// Commands whose data mean nothing to the core (nothing in the system reads them, or
// they are the firmware's own parameters): taken, data in as zeros, data out dropped.
#include "emulator/flash/CoreHandlers.h"
#include "emulator/flash/FlashFirmware.h"

namespace emulator::flash {

void RegisterInertHandlers(FlashFirmware& f)
{
    static const char* const kRows[] = {
        "0600",   "0603",   "060602", "0609",   "060d",   "0613",   "061d",   "061f",   "0635",
        "0655",   "0656",   "06a0",   "06b0",   "06b1",   "06b2",   "06b3",   "06b7",   "06bf",
        "ff0101", "ff0301", "ff0801", "ff0d01", "ff0e01", "ff0f01", "ff1001", "ff1101", "ffe200",
        "ff2300", "ff2400", "ff2500", "ff0004", "ff0104", "ff0204", "ff0304", "ff0404", "ff0504",
        "ff0604", "ff0704", "ff0804", "ff0904", "f334",   "f335",   "f336"};
    for (const char* row : kRows) {
        f.SetHandler(row, [](FlashFirmware&, Drive&, const Command& c) {
            return Outcome::Done(c.direction == Direction::kIn ? Bytes(c.length, 0) : Bytes{});
        });
    }
}

}  // namespace emulator::flash
