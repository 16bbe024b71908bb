// The protected commands the core answers, on the session's domain: F3 10 the domain
// block, F3 11 / F3 12 / F3 13 write, read and clear its sectors (first page and count
// BE32 at 4-7 and 8-11), F3 41 writes CD-ROM pages (512-byte units of the CD-ROM LUN).
#include "emulator/ByteOrder.h"
#include "emulator/Drive.h"
#include "emulator/flash/Areas.h"
#include "emulator/flash/CoreHandlers.h"
#include "emulator/flash/FlashFirmware.h"

namespace emulator::flash {
namespace {

std::uint32_t First(const SecureRequest& r)
{
    return BigEndian(std::span(r.cdb).subspan(4, 4));
}

std::uint32_t Count(const SecureRequest& r)
{
    return BigEndian(std::span(r.cdb).subspan(8, 4));
}

// The reply's status word: 0, or the operation and why its pages were out of reach.
std::uint16_t StatusOf(const SecureRequest& r, const Outcome& o)
{
    return o.Ok() ? 0 : static_cast<std::uint16_t>(r.cdb[2] << 8 | kOutOfReach);
}

std::optional<std::uint8_t> CdLun(Drive& drive)
{
    for (std::size_t i = 0; i < drive.LunCount(); ++i) {
        if (drive.LunConfig(i).scsiType == 5) return static_cast<std::uint8_t>(i);
    }
    return std::nullopt;
}

}  // namespace

bool IsProtectedOp(std::uint8_t op)
{
    switch (op) {
    case 0x00: case 0x01: case 0x02: case 0x03: case 0x04: case 0x05: case 0x06: case 0x07:
    case 0x34: case 0x35: case 0x36: case 0x42: case 0x80: case 0x82: return false;
    default: return true;
    }
}

void RegisterSecureHandlers(FlashFirmware& f)
{
    f.SetSecureHandler(0x10, [](FlashFirmware& f, Drive&, const SecureRequest&) {
        return SecureAnswer{0, {}, f.Config().domainInfo};
    });
    f.SetSecureHandler(0x11, [](FlashFirmware& f, Drive& drive, const SecureRequest& r) {
        if (Count(r) * 512ull != r.pages.size()) return SecureAnswer{StatusOf(r, InvalidField()), {}, {}};
        return SecureAnswer{StatusOf(r, WriteArea(f, drive, r.session.area, First(r), r.pages)), {}, {}};
    });
    f.SetSecureHandler(0x12, [](FlashFirmware& f, Drive& drive, const SecureRequest& r) {
        Bytes pages(r.pageCount * 512ull, 0);
        const Outcome o = ReadArea(f, drive, r.session.area, First(r), pages);
        if (!o.Ok()) pages.assign(pages.size(), 0);
        return SecureAnswer{StatusOf(r, o), std::move(pages), {}};
    });
    f.SetSecureHandler(0x13, [](FlashFirmware& f, Drive& drive, const SecureRequest& r) {
        return SecureAnswer{StatusOf(r, ClearArea(f, drive, r.session.area, First(r), Count(r))), {}, {}};
    });
    f.SetSecureHandler(0x41, [](FlashFirmware& f, Drive& drive, const SecureRequest& r) {
        const auto cd = CdLun(drive);
        if (!cd || Count(r) * 512ull != r.pages.size()) return SecureAnswer{StatusOf(r, InvalidField()), {}, {}};
        return SecureAnswer{StatusOf(r, WriteArea(f, drive, *cd, First(r), r.pages)), {}, {}};
    });
}

}  // namespace emulator::flash
