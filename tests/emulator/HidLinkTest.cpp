// The flash firmware's HID link in process: what a header's claimed length may cost the
// firmware before the header is refused.
#include <gtest/gtest.h>

#include <cstring>

#include "emulator/flash/HidLink.h"
#include "tests/support/LargestAllocation.h"

namespace {

using emulator::flash::Bytes;
using emulator::flash::Command;
using emulator::flash::HidChannel;
using emulator::flash::HidLink;
using emulator::flash::HidTag;
using emulator::flash::Outcome;

// A "TORM" header of 65 bytes for FF 02 01 data in.
Bytes ReadHeader(std::uint32_t length, std::uint32_t reports)
{
    // All bytes not set below stay zero, the one at index 0 included.
    Bytes h(65, 0);
    h[1] = 0x02;
    h[2] = 0x01;
    // Both numbers go in with their low byte first, length at bytes 3 to 6 and reports at 7 to 10.
    // A length of (64u << 20) + 1 is 0x04000001 and is stored as 01 00 00 04.
    for (int i = 0; i < 4; ++i) {
        h[3 + i] = static_cast<std::uint8_t>(length >> (8 * i));
        h[7 + i] = static_cast<std::uint8_t>(reports >> (8 * i));
    }
    std::memcpy(h.data() + 11, "TORM", 4);
    h[15] = 1;
    return h;
}

TEST(HidLink, ARefusedReadCostsNoMoreThanItsFillerReports)
{
    const struct Row {
        const char* what;
        std::uint32_t length, reports;
    } rows[] = {
        {"4 GiB claimed", 0xFFFFFFF0u, 2},
        {"one byte over 64 MiB", (64u << 20) + 1, 3},
    };
    // The first callback returns an empty optional, the second a finished outcome with 512 bytes
    // of 0xAB. Those bytes must not show up below, where the fillers are compared with zeros.
    const emulator::flash::HidFirmware firmware{[](const Command&) { return std::optional<Outcome>(); },
                                                [](const Command&) { return Outcome::Done(Bytes(512, 0xAB)); }};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // A new link for each row, so nothing queued or pending from one refused header reaches
        // the next.
        HidLink link(HidChannel::kPlain, {65, 65, 0}, HidTag::kTorm);
        std::vector<Bytes> queued;
        const auto largest = testsupport::LargestAllocation(
            [&] { queued = link.Output(ReadHeader(row.length, row.reports), nullptr, firmware); });
        // Two announced reports make three queued ones, three make four. This is an ASSERT because
        // the loop indexes queued and back() needs an element.
        ASSERT_EQ(queued.size(), row.reports + 1u) << "the fillers the header announced, then the status";
        for (std::size_t i = 0; i < row.reports; ++i) EXPECT_EQ(queued[i], Bytes(65, 0));
        EXPECT_EQ(queued.back()[7], 5) << "ILLEGAL REQUEST";
        // The measurement is optional, so the bound is checked just when there is a figure. One
        // MiB lies far below both claimed lengths, so a buffer sized from the header would exceed
        // it.
        if (largest) {
            EXPECT_LT(*largest, std::size_t{1} << 20);
        }
    }
}

}  // namespace
