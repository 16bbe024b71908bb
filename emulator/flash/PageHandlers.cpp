// Information pages: 06 05 <tag> reads 528 bytes (the "WE" page 8192), F3 00 82 <tag>
// the first 512 over HID; 06 06 01 and FF 09 01 write the "INFO" page's first 512.
#include <algorithm>

#include "emulator/flash/CoreHandlers.h"
#include "emulator/flash/FlashFirmware.h"

namespace emulator::flash {
namespace {

constexpr std::size_t kLunIndexAt = 385;  // the default page names the LUN that answered
constexpr std::size_t kHidPage = 512;

Outcome ReadPage(FlashFirmware& f, Drive& drive, std::span<const std::uint8_t> tag, unsigned lun, std::size_t length)
{
    const auto name = PageOfTag(tag);
    if (!name) return InvalidField();
    Bytes page = f.State().pages.at(*name);
    if (*name == "default") page[kLunIndexAt] = static_cast<std::uint8_t>(lun);
    if (f.LivePage()) f.LivePage()(*name, page, drive);
    page.resize(length);
    return Outcome::Done(std::move(page));
}

Outcome WriteInfo(FlashFirmware& f, Drive&, const Command& c)
{
    Bytes& info = f.State().pages.at("INFO");
    std::copy_n(c.dataOut.begin(), kHidPage, info.begin());
    f.Changed();
    return Outcome::Done();
}

}  // namespace

void RegisterPageHandlers(FlashFirmware& f)
{
    f.SetHandler("0605", [](FlashFirmware& f, Drive& drive, const Command& c) {
        if (c.cdb[2] == 'W' && c.cdb[3] == 'E') return Outcome::Done(Bytes(c.length, 0));  // the firmware's own
        return ReadPage(f, drive, std::span(c.cdb).subspan(2, 4), c.lun, kPageSize);
    });
    f.SetHandler("f382", [](FlashFirmware& f, Drive& drive, const Command& c) {
        return ReadPage(f, drive, std::span(c.cdb).subspan(3, 4), c.lun, kHidPage);
    });
    f.SetHandler("060601", WriteInfo);
    f.SetHandler("ff0901", WriteInfo);
}

}  // namespace emulator::flash
