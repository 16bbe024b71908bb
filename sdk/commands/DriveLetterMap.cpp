#include "sdk/commands/DriveLetterMap.h"

#include <cctype>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "sdk/commands/DeviceText.h"

namespace {

constexpr std::size_t kMaxInterfaces = 32;
constexpr unsigned kUnits = 8;
constexpr int kCdRomType = 5;

struct StorageInterface {
    unsigned unit;
    char letter;  // '?' when the LUN's volumes have none
};

// The storage LUNs of the attached devices with the query's IDs and serial, CD-ROM LUNs
// first, of the first `cap` LUNs listed; none when nothing can be listed.
std::vector<StorageInterface> InterfacesOf(const DriveQuery& query, std::size_t cap = kMaxInterfaces)
{
    const std::shared_ptr<CommandContext> context = CommandContext::Current();
    platform::Topology topology;
    if (!context || context->Devices().Topology().Snapshot(topology) != 0) return {};
    std::vector<const platform::StorageLun*> listed;
    for (const bool cdRom : {true, false}) {
        for (const platform::StorageLun& lun : topology.luns) {
            if ((lun.scsiType == kCdRomType) == cdRom && listed.size() < cap) listed.push_back(&lun);
        }
    }
    const std::string_view serial(query.serial.data(), strnlen(query.serial.data(), query.serial.size()));
    std::vector<StorageInterface> found;
    for (const platform::StorageLun* lun : listed) {
        const platform::UsbDevice* device = nullptr;
        for (const platform::UsbDevice& d : topology.devices) {
            if (d.id == lun->usbDeviceId) device = &d;
        }
        if (device == nullptr || device->vendorId != query.vendorId || device->productId != query.productId ||
            !SameSerial(device->serial, serial)) {
            continue;
        }
        // A LUN takes the letter of its first lettered volume, a partition of a fixed disk
        // as well: every volume has its letter in the machine's letter table.
        char letter = '?';
        for (const platform::Volume& v : topology.volumes) {
            if (v.lunId == lun->id && v.letter != '\0' && letter == '?') letter = v.letter;
        }
        found.push_back({lun->lun, letter});
    }
    return found;
}

}  // namespace

std::uint32_t MapDriveLettersToDevices(DriveQuery* query)
{
    if (query == nullptr) return 1;
    for (const StorageInterface& i : InterfacesOf(*query)) {
        const unsigned unit = i.unit;
        if (unit >= kUnits || query->count == kUnits) continue;
        query->letters[unit] = static_cast<std::uint8_t>(i.letter);
        query->luns[unit] = static_cast<std::uint8_t>(unit);
        ++query->count;
    }
    return 0;
}

std::uint32_t CollectDeviceLuns(DriveQuery* query)
{
    if (query == nullptr) return 1;
    for (const StorageInterface& i : InterfacesOf(*query)) {
        if (query->count == kUnits) break;
        query->luns[query->count++] = static_cast<std::uint8_t>(i.unit);
    }
    return 0;
}

bool FindUnitLetter(const DriveQuery& query, unsigned unit, char* letter)
{
    for (const StorageInterface& i : InterfacesOf(query, SIZE_MAX)) {
        if (i.unit != unit) continue;
        *letter = i.letter;
        return true;
    }
    return false;
}

int StrEqualNoCasePrefix(const char* a, const char* b)
{
    for (; *a != '\0' && *b != '\0'; ++a, ++b) {
        if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b))) return 1;
    }
    return 0;
}
