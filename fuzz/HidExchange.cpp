// One command over a drive's HID interface, as the transport runs it: the drive's report
// lengths and usage, its status and data input reports, its feature reports and its
// "ready" string are the input; the command (mode, block, direction, length) too.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/FuzzInput.h"
#include "fuzz/Require.h"
#include "platform/WinError.h"
#include "sdk/commands/HidCommandHeader.h"
#include "sdk/commands/HidExchange.h"
#include "sdk/commands/TransportConstants.h"
#include "tests/sdk/commands/FakeCommandDevices.h"

namespace {

using fuzz::Require;

constexpr std::uint16_t kUsages[][2] = {{0x0C, 0x13}, {0x0C, 0x01}, {0xFF00, 0x01}};

// A report length: mostly around the real ones, now and then too short to work.
std::uint16_t Length(fuzz::FuzzInput& input)
{
    const std::uint8_t b = input.Byte();
    return b < 0xF0 ? static_cast<std::uint16_t>(b + 1) : static_cast<std::uint16_t>(64 * (b - 0xEF) + 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::FuzzInput input(data, size);
    commandstest::FakeCommandContext fake;
    const auto& usage = kUsages[input.Byte() % 3];
    platform::HidCaps caps;
    caps.usagePage = usage[0];
    caps.usage = usage[1];
    caps.inputReportLength = Length(input);
    caps.outputReportLength = Length(input);
    caps.featureReportLength = Length(input);
    commandstest::FakeHidNode& node = fake.devices.AddHid("hid-1", caps);
    node.strings[4] = fuzz::AsText(input.Part());

    HidExchangeRequest request;
    request.node = "hid-1";
    request.useNamedMutex = false;
    const std::uint8_t flags = input.Byte();
    request.mode = flags & 1 ? kHidModePmap : kHidModeTorm;
    request.direction = static_cast<std::uint8_t>((flags >> 1) % 3 | (flags & 0x80));
    std::uint8_t cdb[12] = {};
    const auto cdbPart = input.Part();
    std::copy_n(cdbPart.begin(), std::min<std::size_t>(cdbPart.size(), 12), cdb);
    cdb[0] = request.mode == kHidModePmap ? 0xF3 : 0xFF;
    request.cdb = cdb;
    request.length = static_cast<std::uint32_t>(input.Byte()) << 4 | input.Byte() >> 4;
    std::vector<std::uint8_t> buffer(request.length, 0x5A);
    request.buffer = buffer.data();

    // Each report written to the drive lets it queue the next few input reports; each
    // feature read takes the next part.
    const std::uint8_t perWrite = input.Byte() % 4 + 1;
    node.onWrite = [&input, perWrite](commandstest::FakeHidNode& n, const commandstest::Report&) {
        for (int i = 0; i < perWrite; ++i) {
            const auto part = input.Part();
            if (part.empty()) return;
            n.input.emplace_back(part.begin(), part.end());
        }
    };
    node.onGetFeature = [&input](commandstest::FakeHidNode&, std::span<std::uint8_t> report) {
        const auto part = input.Part();
        std::copy_n(part.begin(), std::min(part.size(), report.size()), report.begin());
        return part.empty() ? platform::kErrorGenFailure : platform::kErrorSuccess;
    };

    const std::uint32_t result = RunHidExchange(*fake.context, request);
    Require(fake.devices.openHandles == 0, "every handle the exchange opened is closed");
    const std::uint32_t header = request.mode == kHidModePmap ? kPmapHeaderLength : kTormHeaderLength;
    if (caps.outputReportLength < header || caps.inputReportLength < 8) {
        Require(result == kHidBadReportLengths, "report lengths that cannot carry a command are refused");
    }
    return 0;
}
