/*
 * Turns a token into a record of the current table and then into a device object ready for
 * commands. OpenTokenDevice finds the record, loads it, picks the HID path or the letter as
 * target, and on request wakes the device, reads its pages and checks its firmware type. It reads
 * the shared SDK state without locking, so the caller must already hold SdkLock().
 */
#include "families/f5104/api/TokenDevice.h"

#include <array>
#include <cctype>

#include "families/f5104/api/Dov5104Result.h"
#include "families/f5104/api/SdkState.h"

namespace f5104 {
namespace {

using Page = std::array<std::uint8_t, CUDVDevice_Base::kPageSize>;

constexpr std::uint32_t kServedFirmwareTypes[] = {0xFF03, 0xFF04, 0xFF05, 0xFF08, 0xFF0C, 0xFF0D, 0xFFFF, 0xFF0F};

bool IsLetter(char token)
{
    // The cast matters because id tokens reach 0xF8, which is negative where char is signed, and
    // isalpha is undefined for such values.
    return std::isalpha(static_cast<unsigned char>(token)) != 0;
}

}  // namespace

const DeviceFilter& ServedFirmwareTypes()
{
    static const DeviceFilter served = [] {
        DeviceFilter f;
        f.firmwareTypes = kServedFirmwareTypes;
        f.firmwareTypeCount = std::size(kServedFirmwareTypes);
        return f;
    }();
    return served;
}

CDeviceToken* FindTokenRecord(char token, std::uint32_t* index)
{
    CDeviceTokenList* table = Sdk().current;
    if (table == nullptr) return nullptr;
    CDeviceToken* record = nullptr;
    std::uint32_t at = 0;
    if (IsLetter(token)) {
        if (table->FindByLetter(token, &record, &at) != 0) return nullptr;
    } else {
        // The id is a byte: (index + 1) x 8 + LUN reaches 0xF8 for index 30. A slot past the
        // table's count holds no device.
        const int id = (static_cast<unsigned char>(token) >> 3) - 1;
        std::uint32_t count = 0;
        table->GetCount(&count);
        // Tokens 0 to 7 give -1 and are refused. Token 0x1A gives (26 >> 3) - 1 = 2, and its low
        // three bits name LUN 2.
        if (id < 0 || static_cast<std::uint32_t>(id) >= count) return nullptr;
        if (table->GetRecord(static_cast<std::uint32_t>(id), &record) != 0) return nullptr;
        at = static_cast<std::uint32_t>(id);
    }
    if (index != nullptr) *index = at;
    return record;
}

std::uint32_t OpenTokenDevice(char token, CUDVDevice& device, const TokenOpen& open)
{
    std::uint32_t index = 0;
    CDeviceToken* record = FindTokenRecord(token, &index);
    if (record == nullptr) return kDovNotInTable;
    if (open.index != nullptr) *open.index = index;
    if (open.lun != nullptr) *open.lun = IsLetter(token) ? 0 : static_cast<std::uint8_t>(token & 7);
    // Loaded before the target is chosen, because the lines below replace the record's target with
    // the HID path or the letter.
    device.LoadDeviceRecord(*record);
    const SdkState& sdk = Sdk();
    device.passThroughAllowed = sdk.hidOnly ? 0 : 1;
    if (sdk.hidOnly) {
        if (record->hidPath[0] == '\0') return kDovNoDevice;
        device.SetTargetKind(kTargetHidPath);
    } else if (IsLetter(token)) {
        // An id token names a device without letters: it keeps the record's target.
        device.SetTarget(token, kNoHandle);
    }
    if (open.wake && device.GetTargetKind() == kTargetHidPath && sdk.osClass == 0) {
        std::uint8_t table[CSCSICommander_FF03::kPartitionTableSize] = {};
        // The results are ignored: these reads only wake the device, and a failure shows up in
        // later commands.
        device.ReadPartitionTable(table);
        device.ReadPartitionTable(table);
    }
    Page ownInfo{}, ownDefault{};
    std::uint8_t* info = open.infoPage != nullptr ? open.infoPage : ownInfo.data();
    std::uint8_t* page = open.defaultPage != nullptr ? open.defaultPage : ownDefault.data();
    // The caller's infoPage is filled only with checkIdentity, and defaultPage only with
    // checkIdentity or u32Flag; otherwise the buffers stay as they were.
    if (open.checkIdentity && device.ReadInfoPage("INFO", info) != 0) return kDovPageUnreadable;
    if ((open.checkIdentity || open.u32Flag != nullptr) && device.ReadInfoPage(nullptr, page) != 0) {
        return kDovPageUnreadable;
    }
    if (open.u32Flag != nullptr) device.ParseU32Flag(open.u32Flag, page);
    if (open.checkIdentity) {
        if (!CUDVDevice_Base::PassesFilter(ServedFirmwareTypes(), info, page)) return kDovNotInTable;
    }
    // Set only on success, whereas index and lun are already stored before the device is touched.
    if (open.record != nullptr) *open.record = record;
    return kDovOk;
}

}  // namespace f5104
