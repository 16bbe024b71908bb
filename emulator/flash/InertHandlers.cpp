// Commands whose data mean nothing to the core (nothing in the system reads them, or
// they are the firmware's own parameters): taken, data in as zeros, data out dropped;
// and the rows the core leaves to the family models.
#include <algorithm>
#include <iterator>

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

bool LeftToFamilies(const std::string& row)
{
    static const char* const kRows[] = {
        "ff0401", "ff2000", "ff4000", "ff4100", "ff6000", "ff6100", "ff6200", "ff6300", "ff6400", "ff6500",
        "ff6600", "ff6700", "ff6800", "ff6900", "ff6a00", "ff6b00", "ff6c00", "ff6d00", "ff6e00", "ff8000",
        "ff8100", "ff8200", "ff8300", "ff8400", "ff8500", "ff8600", "ff8700", "ff8800", "ff8900", "ff8a00",
        "ff8b00", "ff8f00", "ffa100", "ffa200", "ffa300", "ffa400", "ffa500", "ffa600", "ffa700", "ffa800",
        "ffaa00", "ff0f02", "ff1002", "ff1102", "ff1202", "ff1302", "ff1402", "ff1502", "ff1602", "ff1702",
        "ff1802", "f300",   "f301",   "f302",   "f303",   "f304",   "f305",   "f306"};
    return std::find(std::begin(kRows), std::end(kRows), row) != std::end(kRows);
}

}  // namespace emulator::flash
