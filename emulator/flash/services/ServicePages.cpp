#include "emulator/flash/services/ServicePages.h"

#include <algorithm>

#include "emulator/ByteOrder.h"

namespace emulator::flash {

void FillServicePages(FlashState& s, const FlashConfig& core, const ServicesConfig& c)
{
    const auto own = [&](const char* name) { return core.pages.count(name) ? nullptr : &s.pages.at(name); };
    if (Bytes* page = own("default")) {
        PutBigEndian(std::span(*page).subspan(154, 2), c.firmwareType);
        if (c.controllerId) PutBigEndian(std::span(*page).subspan(382, 2), *c.controllerId);
        (*page)[396] = c.geometry;
    }
    if (Bytes* info = own("INFO")) {
        (*info)[396] = c.geometry;
        (*info)[219] = 13;
        (*info)[220] = 0x00;
        (*info)[221] = 0x11;
        (*info)[222] = 3;
    }
    if (Bytes* rd = own("RD")) {
        (*rd)[0] = 0xA5;
        PutLittleEndian(std::span(*rd).subspan(4, 2), 0x2000);
        (*rd)[75] = 8;
        (*rd)[511] = c.firmwareClass;
    }
    if (!core.memory.count(8) && s.memory.count(8)) {
        PutLittleEndian(std::span(s.memory[8]).subspan(6, 2), c.protectedPages);
    }
}

Bytes FlashInfoBlock(const ServicesConfig& c)
{
    Bytes block(512, 0);
    if (!c.flashInfo.empty()) {
        std::copy(c.flashInfo.begin(), c.flashInfo.end(), block.begin());
        return block;
    }
    const std::uint8_t id[] = {0x98, 0x3A, 0x94, 0x93, 0x76, 0xD7, 0x00, 0x00};
    std::copy(std::begin(id), std::end(id), block.begin());
    block[16] = 0x33;
    return block;
}

}  // namespace emulator::flash
