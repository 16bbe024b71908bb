// The 5304 listing by drive letter over drives whose answers are the input: up to four
// letters from C on, each of a drive type, then for each command the drives get (INQUIRY,
// the untagged and the "INFO" page) a status byte and the data it answers, in two parts. The listing
// keeps to the entries it is given, and each letter it lists is one of the drives', in one
// LUN slot of one entry.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "families/f5304/api/ScanLogicalDrives.h"
#include "fuzz/FuzzInput.h"
#include "fuzz/Require.h"
#include "tests/sdk/commands/FakeCommandDevices.h"

using fuzz::Require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::FuzzInput input(data, size);
    commandstest::FakeCommandContext fake;
    static constexpr int kTypes[] = {2, 3, 5, 4};
    const std::size_t drives = input.Byte() % 5;
    std::string letters;
    for (std::size_t i = 0; i < drives; ++i) {
        const char letter = static_cast<char>('C' + i);
        fake.devices.AddLetter(letter, std::string("sg-") + letter);
        platform::Volume volume = fake.devices.letters[letter].volume;
        volume.driveType = kTypes[input.Byte() % 4];
        fake.devices.topology.volumes.push_back(volume);
        letters.push_back(letter);
    }
    const std::uint32_t vendorIds[] = {0x5C2E}, productIds[] = {0x5304};
    DeviceFilter filter;
    if ((input.Byte() & 1) != 0) {
        filter.vendorIds = vendorIds;
        filter.productIds = productIds;
        filter.pairCount = 1;
    }
    fake.devices.scsiAnswer = [&input](const commandstest::ScsiCall&, std::span<std::uint8_t> dataIn) {
        platform::ScsiResult result;
        if ((input.Byte() & 0x0F) == 0x0F) {
            result.scsiStatus = 2;
            return result;
        }
        // Bytes from 0, then bytes from 256 (a page's LUN index and U32 flag sit there).
        std::fill(dataIn.begin(), dataIn.end(), 0);
        for (const std::size_t at : {std::size_t{0}, std::size_t{256}}) {
            const std::span<const std::uint8_t> part = input.Part();
            if (at < dataIn.size()) std::copy_n(part.begin(), std::min(part.size(), dataIn.size() - at), dataIn.begin() + at);
        }
        result.transferred = dataIn.size();
        return result;
    };

    f5304::CUDVDevice_FPD device(f5304::FpdDeviceKeys{});
    std::array<CDeviceToken, 2> entries;
    const std::uint32_t made = f5304::ScanLogicalDrives(device, entries, filter);
    Require(made <= entries.size(), "no more entries than given");
    std::string listed;
    for (std::uint32_t r = 0; r < made; ++r) {
        bool any = false;
        for (const char c : entries[r].letters) {
            if (c == 0) continue;
            any = true;
            Require(letters.find(c) != std::string::npos, "a listed letter is a drive's");
            Require(listed.find(c) == std::string::npos, "a letter is listed once");
            listed.push_back(c);
        }
        Require(any, "an entry holds a letter");
    }
    return 0;
}
