/*
 * Turns a token into a device object ready for commands. FindRecord looks the token up in the
 * process's current table, and OpenTokenDevice loads that record into the device and picks the
 * channel according to hidOnly. The full profile then reads two pages and checks them against the
 * served devices.
 */
#include "families/f3111/api/TokenDevice.h"

#include <array>
#include <cctype>

#include "families/f3111/api/Dov32Codes.h"
#include "families/f3111/api/SdkState.h"

namespace f3111 {
namespace {

using Page = std::array<std::uint8_t, CUDVDevice_Base::kPageSize>;

// The record the token names in the current table.
CDeviceToken* FindRecord(char token)
{
    CDeviceTokenList* table = Sdk().current;
    if (table == nullptr) return nullptr;
    CDeviceToken* record = nullptr;
    // Letters are tested first, so a byte such as 65 is taken as drive letter A and not as record
    // index 7.
    if (IsLetterToken(token)) {
        std::uint32_t index = 0;
        return table->FindByLetter(token, &record, &index) == 0 ? record : nullptr;
    }
    // Arithmetic shift of the signed byte: a negative token gives a negative index, which
    // no slot has.
    const int index = (static_cast<signed char>(token) >> 3) - 1;
    // Token 17 gives (17 >> 3) - 1 = 1, the second record; token 7 gives -1 and is refused before
    // the cast to unsigned could turn it into a huge index.
    if (index < 0 || table->GetRecord(static_cast<std::uint32_t>(index), &record) != 0) return nullptr;
    return record;
}

}  // namespace

bool IsLetterToken(char token)
{
    // The cast is needed because isalpha is undefined for negative values, which a signed char
    // token can have.
    return std::isalpha(static_cast<unsigned char>(token)) != 0;
}

std::uint32_t OpenTokenDevice(char token, CUDVDevice& device, Profile profile, std::uint8_t* infoPage,
                              std::uint8_t* defaultPage)
{
    const CDeviceToken* record = FindRecord(token);
    if (record == nullptr) return kDovNoDevice;
    device.LoadDeviceRecord(*record);
    const bool passThrough = !Sdk().hidOnly;
    device.passThroughAllowed = passThrough ? 1 : 0;
    if (passThrough) {
        // An index token keeps the record's target.
        if (IsLetterToken(token)) device.SetTarget(token, kNoHandle);
    } else {
        if (record->hidPath[0] == '\0') return kDovNoHidPath;
        device.SetTargetKind(kTargetHidPath);
    }
    if (profile == Profile::kPlain) return kDovOk;
    // These local pages stand in for a buffer the caller did not pass, so both pages are read and
    // checked either way.
    Page ownInfo{}, ownDefault{};
    std::uint8_t* info = infoPage != nullptr ? infoPage : ownInfo.data();
    std::uint8_t* page = defaultPage != nullptr ? defaultPage : ownDefault.data();
    if (device.ReadInfoPage("INFO", info) != 0) return kDovPageUnreadable;
    if (device.ReadInfoPage(nullptr, page) != 0) return kDovPageUnreadable;
    std::uint8_t u32 = 0;
    device.ParseU32Flag(&u32, page);
    // A device outside the served set gets the same code as a token without a record.
    return CUDVDevice_Base::PassesFilter(ServedDevices(), info, page) ? kDovOk : kDovNoDevice;
}

}  // namespace f3111
