// Drive letters and units of a discovered device from the attached LUNs and volumes that
// are the input (their devices' IDs and serials, LUN numbers and types, volume letters),
// for a query of one of those devices, its serial's case changed or cut now and then.
#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/FuzzInput.h"
#include "fuzz/Require.h"
#include "sdk/commands/DriveLetterMap.h"
#include "tests/sdk/commands/FakeCommandDevices.h"

namespace {

using fuzz::Require;

// Joins two input bytes into 16 bits: a high byte 0x5C and a low byte 0x2E give 0x5C2E.
std::uint16_t Word(fuzz::FuzzInput& input)
{
    return static_cast<std::uint16_t>(input.Byte() << 8 | input.Byte());
}

// Adds device n with its LUNs and volumes. They are tied by ID alone: a volume names its LUN and a
// LUN its device, as "1-0:2" belongs to "1-0".
void AddDevice(fuzz::FuzzInput& input, platform::Topology& topology, std::size_t n)
{
    platform::UsbDevice d;
    d.id = "1-" + std::to_string(n);
    d.vendorId = Word(input);
    d.productId = Word(input);
    d.serial = input.TextPart();
    // 0 to 11 LUNs, so a device can have more than the 8 units a query has room for.
    const std::size_t luns = input.Byte() % 12;
    for (std::size_t l = 0; l < luns; ++l) {
        // Bit 0 makes the LUN a CD-ROM and bits 1 and 2 count its volumes: flags 5 is a CD-ROM
        // with two volumes.
        const std::uint8_t flags = input.Byte();
        platform::StorageLun lun;
        lun.id = d.id + ":" + std::to_string(l);
        lun.usbDeviceId = d.id;
        // Any byte, so LUN numbers can repeat within a device or lie past 7.
        lun.lun = input.Byte();
        lun.scsiType = flags & 1 ? 5 : 0;
        // None, one or two volumes, with or without a letter of the table's range.
        for (unsigned v = 0; v < (flags >> 1 & 3u); ++v) {
            platform::Volume volume;
            volume.lunId = lun.id;
            const std::uint8_t letter = input.Byte();
            // Remainder 0 means no letter and 1 to 26 mean A to Z: byte 27 gives none, byte 28
            // gives 'A'.
            volume.letter = letter % 27 == 0 ? '\0' : static_cast<char>('A' + letter % 27 - 1);
            topology.volumes.push_back(volume);
        }
        topology.luns.push_back(lun);
    }
    topology.devices.push_back(d);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::FuzzInput input(data, size);
    // The mapping calls below take just a query, so the topology is filled in through this
    // context, which must outlive them.
    commandstest::FakeCommandContext fake;
    platform::Topology& topology = fake.devices.topology;
    const std::size_t count = input.Byte() % 8;
    for (std::size_t n = 0; n < count; ++n) AddDevice(input, topology, n);
    // With no device, the remainder taken below would divide by zero.
    if (topology.devices.empty()) return 0;

    // One byte picks the device and alters its serial. With 3 devices, 0xC1 (193) picks device 1,
    // lowers its serial's case and drops the last character.
    const std::uint8_t pick = input.Byte();
    const platform::UsbDevice& device = topology.devices[pick % topology.devices.size()];
    DriveQuery query;
    query.vendorId = device.vendorId;
    query.productId = device.productId;
    // Cut to one less than the query's field, so the copy never reaches the field's last byte.
    std::string serial = device.serial.substr(0, query.serial.size() - 1);
    if (pick & 0x80) std::transform(serial.begin(), serial.end(), serial.begin(), [](unsigned char c) { return std::tolower(c); });
    if (pick & 0x40 && !serial.empty()) serial.pop_back();
    std::copy(serial.begin(), serial.end(), query.serial.begin());

    // Copied before the mapping fills query, so CollectDeviceLuns starts from the same question.
    DriveQuery luns = query;
    Require(MapDriveLettersToDevices(&query) == 0, "a listed topology maps");
    Require(query.count <= 8, "at most 8 units");
    for (std::size_t unit = 0; unit < 8; ++unit) {
        const std::uint8_t letter = query.letters[unit];
        Require(letter == 0 || letter == '?' || (letter >= 'A' && letter <= 'Z'), "a unit's letter is a drive letter or '?'");
        // Unit 3 may hold 0 or 3, and nothing else.
        Require(query.luns[unit] == 0 || query.luns[unit] == unit, "a unit's LUN is its own number");
    }
    Require(CollectDeviceLuns(&luns) == 0 && luns.count <= 8, "at most 8 LUNs collected");
    char unitLetter = 0;
    // The unit asked for can be any byte, so finding none is a normal outcome; the letter is
    // checked only when one is found.
    if (FindUnitLetter(luns, input.Byte(), &unitLetter)) {
        Require(unitLetter == '?' || (unitLetter >= 'A' && unitLetter <= 'Z'), "a found unit's letter is a drive letter or '?'");
    }
    return 0;
}
