#include "emulator/flash/U32Kind.h"

namespace emulator::flash {
namespace {

constexpr std::size_t kKindAt = 397;
constexpr std::uint8_t kU32Kind = 11;

}  // namespace

void MarkU32Kind(FlashFirmware& f)
{
    f.SetFirstStateHook([&f, fill = f.FirstStateFill()](FlashState& s, Drive& drive) {
        if (fill) fill(s, drive);
        if (!f.Config().pages.count("default")) s.pages.at("default")[kKindAt] = kU32Kind;
    });
}

}  // namespace emulator::flash
