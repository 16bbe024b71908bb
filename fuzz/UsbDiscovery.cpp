// USB discovery over attached devices that are the input: their IDs, strings (string 4
// names the controller family and, for one family, its other mode's IDs; string 3 the
// serial), pipes and HID interfaces, as a scan in both walks reads them.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/FuzzInput.h"
#include "fuzz/Require.h"
#include "sdk/commands/CUsbDeviceFinder.h"
#include "tests/sdk/commands/FakeCommandDevices.h"

namespace {

using fuzz::Require;

std::uint16_t Word(fuzz::FuzzInput& input)
{
    return static_cast<std::uint16_t>(input.Byte() << 8 | input.Byte());
}

void AddDevice(fuzz::FuzzInput& input, commandstest::FakeCommandDevices& devices, std::size_t n)
{
    const std::uint8_t flags = input.Byte();
    platform::UsbDevice d;
    // Now and then two entries share an id, as one device seen twice.
    d.id = "1-" + std::to_string(flags & 0x80 ? n / 2 : n);
    d.vendorId = Word(input);
    d.productId = Word(input);
    d.isHub = (flags & 0x40) != 0;
    d.serial = input.TextPart();
    for (unsigned pipe = 0; pipe < (flags & 3u); ++pipe) d.pipeMaxPacketSizes.push_back(flags & 4 ? 64 : 512);
    auto& strings = devices.usbStrings[d.id];
    strings[4] = input.TextPart();
    strings[3] = input.TextPart();
    if (flags & 8) {
        platform::HidInterface h;
        h.usbDeviceId = d.id;
        // The platform names its own nodes; none or one of its kind.
        const std::uint8_t node = input.Byte();
        h.node = node == 0 ? "" : "/dev/hidraw" + std::to_string(node);
        h.vendorId = d.vendorId;
        h.productId = flags & 0x10 ? static_cast<std::uint16_t>(0xE000 | (d.productId & 0x0FFF)) : d.productId;
        h.serial = flags & 0x20 ? strings[3] : input.TextPart();
        h.usagePage = Word(input);
        h.usage = input.Byte();
        devices.topology.hids.push_back(h);
    }
    devices.topology.devices.push_back(d);
}

template <std::size_t N>
bool Terminated(const std::array<char, N>& text)
{
    return std::find(text.begin(), text.end(), '\0') != text.end();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::FuzzInput input(data, size);
    commandstest::FakeCommandContext fake;
    const std::size_t count = input.Byte() % 40;
    for (std::size_t n = 0; n < count; ++n) AddDevice(input, fake.devices, n);
    const std::uint8_t knock = input.Byte();
    fake.devices.onKnock = [knock](const std::string&, const std::vector<std::uint8_t>&) { return knock & 1; };

    CUsbDeviceFinder finder(fake.context);
    DiscoveredDevices found;
    const std::uint32_t result = finder.Scan(&found);
    Require(result == 0 || result == 2 || result == 3, "a scan finds, fails or finds nothing");
    const DiscoveredDevices& table = finder.Table();
    Require(table.count <= DiscoveredDevices::kMaxDevices, "at most 32 devices are recorded");
    for (std::size_t i = 0; i < table.count; ++i) {
        Require(table.family[i] == kFamilyFF || table.family[i] == kFamilyF3, "a recorded device has a family");
        Require(Terminated(table.serials[i]) && Terminated(table.hidPaths[i]), "serials and paths end in NUL");
        if (result == 0) Require(found.hidPaths[i][0] != '\0', "a device found in HID mode has its HID node");
    }
    return 0;
}
