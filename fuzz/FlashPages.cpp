// A flash drive's information pages as the device services read them: the default page
// (strings, serial, U32 flag, LUN index, filter fields), "INFO" (layout, geometry, tool
// record), "RD" (lock states, firmware class), "IF2R" (turned to host order) and a table
// of 16-bit words. Each page is 528 bytes of the input in turn; a short input ends in zeros.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>

#include "fuzz/FuzzInput.h"
#include "fuzz/Require.h"
#include "sdk/services/CUDVDevice.h"
#include "sdk/services/Ff03Status.h"

namespace {

using fuzz::Require;
using Page = std::array<std::uint8_t, CUDVDevice_Base::kPageSize>;

constexpr std::size_t kTableSize = 2048;

// Copies up to N bytes off the front of `rest` and moves `rest` past them; the zeroed array
// supplies what is missing. With 600 input bytes the first page takes 528, the second gets 72
// bytes and 456 zeros, and each later take is all zeros.
template <std::size_t N>
std::array<std::uint8_t, N> Take(std::span<const std::uint8_t>& rest)
{
    std::array<std::uint8_t, N> out{};
    const std::size_t n = std::min(N, rest.size());
    std::copy_n(rest.begin(), n, out.begin());
    rest = rest.subspan(n);
    return out;
}

void DefaultPage(const Page& page)
{
    // 50 characters and the terminator.
    char serial[51];
    // The filler shows whether the parser wrote to the buffer, so the check on page[16] has to run
    // before DecodeSerial is given the same buffer.
    std::memset(serial, 'x', sizeof serial);
    CUDVDevice_Base::ParseSerialNumber(page.data(), serial);
    if (page[16] == 0) Require(serial[0] == 'x', "a page without a serial leaves the output alone");
    CUDVDevice_Base::DecodeSerial(page.data(), serial);
    // strnlen stops at 51, so a missing terminator fails the check instead of reading past the
    // array.
    Require(strnlen(serial, sizeof serial) <= 50, "a serial is at most 50 characters and ends");

    CUDVDevice_Base device;
    Require(device.ParseDeviceStrings(page.data()) == 0, "any page gives strings");
    // 9 is outside the accepted range, so a parser that returns 0 without setting the flag fails
    // too.
    std::uint8_t flag = 9;
    Require(device.ParseU32Flag(&flag, page.data()) == 0 && flag <= 1, "the U32 flag is 0 or 1");

    const std::uint32_t ids[] = {0x2275, 0x2315};
    DeviceFilter filter;
    filter.controllerIds = ids;
    filter.controllerIdCount = 2;
    // The result is not checked: whether the page passes depends on the input, and the call only
    // has to get through it.
    CUDVDevice_Base::PassesFilter(filter, page.data(), page.data());
}

void InfoPage(const Page& page)
{
    for (const std::uint8_t u32 : {0, 1}) {
        // Each output starts at 99, beyond its limit, so one left unwritten fails the checks
        // below.
        std::uint32_t count = 99;
        int cdrom = 99, secure = 99, publicArea = 99;
        const std::uint32_t known = CUDVDevice_Base::GetLunLayout(page[172], u32, &count, &cdrom, &secure, &publicArea);
        Require(known <= 1, "a layout code is known or not");
        Require(count <= 8, "a layout has at most 8 LUNs");
        for (const int index : {cdrom, secure, publicArea}) {
            // The cast keeps the comparison signed: unsigned, -1 would become a huge number and
            // fail. With a count of 0, only -1 passes.
            Require(index >= -1 && index < static_cast<int>(count), "an area's LUN is one of the layout's");
        }
    }
    Page if2r{};
    std::uint8_t high = 0, low = 0;
    std::uint32_t value = 0;
    // The nibbles are checked only when the parser returns 0; on a refusal they may hold anything.
    if (CUDVDevice_U32::ParseFlashGeometry(page.data(), if2r.data(), &high, &low, &value) == 0) {
        Require(high <= 8 && low >= 1 && low <= 4, "geometry nibbles in their ranges");
    }
    CUDVDevice_Base device;
    std::string version, tool;
    Require(device.GetMpToolInfo(&version, &tool, page.data()) == 0, "a given page always gives a tool record");
    Require(version.size() < 32, "the version text is short");
}

void RdPage(const Page& page)
{
    Require(services::FirmwareClass(page.data()) <= 2, "firmware class 0, 1 or 2");
    const int cd = services::CdromLockState(page.data());
    Require(cd == 0 || cd == 1 || cd == 2 || cd == -2, "a CD-ROM lock state the callers know");
    // Domains 4 and 5 lie past the last valid one and must give -1.
    for (int domain = 0; domain < 6; ++domain) {
        std::uint32_t firmwareClass = 99;
        const int state = CUDVDevice::ParseDomainLockState(static_cast<std::uint8_t>(domain), page.data(), &firmwareClass);
        Require(domain < 4 ? state >= 0 && state <= 3 : state == -1, "a lock state for domains 0-3 only");
    }
}

void If2rPage(Page page)
{
    Page out;
    // Filled with a nonzero byte so that zeros found later can only come from the parser.
    out.fill(0xEE);
    const std::int32_t valid = CUDVDevice_U32::ParseIf2rPage(page.data(), out.data());
    Require(valid == 0 || valid == 255, "an IF2R page is valid or not");
    if (valid == 255) {
        // Only the first 512 of the 528 bytes have to be zero; the last 16 are left unchecked.
        Require(std::all_of(out.begin(), out.begin() + 512, [](std::uint8_t b) { return b == 0; }),
                "an invalid IF2R page is cleared");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The order of the takes fixes the input's layout: pages start at bytes 0, 528, 1056 and 1584,
    // the table at 2112. Reordering them changes what existing inputs exercise.
    std::span<const std::uint8_t> rest(data, size);
    DefaultPage(Take<CUDVDevice_Base::kPageSize>(rest));
    InfoPage(Take<CUDVDevice_Base::kPageSize>(rest));
    RdPage(Take<CUDVDevice_Base::kPageSize>(rest));
    If2rPage(Take<CUDVDevice_Base::kPageSize>(rest));
    const auto table = Take<kTableSize>(rest);
    std::uint32_t words = 0;
    CUDVDevice_Base::CountTableWords(table.data(), &words);
    // 2048 bytes hold 1024 words of two bytes.
    Require(words <= 1024, "a word table has at most 1024 entries");
    return 0;
}
