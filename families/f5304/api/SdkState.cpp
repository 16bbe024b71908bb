/*
 * Keeps the one state object of the process and turns a drive letter into an aimed device. An
 * ApiDevice takes its keys and the HID flag from the state when built, then Open aims it by letter
 * or by the HID path of its token entry.
 */
#include "families/f5304/api/SdkState.h"

#include <cctype>
#include <cstring>

namespace f5304 {

SdkState& Sdk()
{
    static SdkState state;
    return state;
}

FpdDeviceKeys SdkState::Keys() const
{
    FpdDeviceKeys keys;
    // A key of any length but 64 is passed as null, so authKey is either null or 64 readable
    // bytes.
    keys.authKey = authKey.size() == 64 ? authKey.data() : nullptr;
    if (settings) {
        keys.frameTaps = settings->frameTaps;
        // Both pointers refer into the state itself, so the key and settings must not be replaced
        // while a device still uses them.
        keys.pins = &settings->deviceModuli;
    }
    return keys;
}

CDeviceToken* FindToken(char letter, int* lunIndex)
{
    SdkState& sdk = Sdk();
    const int wanted = std::toupper(static_cast<unsigned char>(letter));
    for (int i = 0; i < sdk.tokenCount; ++i) {
        CDeviceToken& token = sdk.tokens[static_cast<std::size_t>(i)];
        for (std::uint32_t lun = 0; lun < CDeviceToken::kMaxLetters; ++lun) {
            // The slot position is the LUN index, so empty slots are skipped but still counted:
            // letters {0, 'E'} give index 1 for 'e'.
            if (token.letters[lun] != 0 && std::toupper(static_cast<unsigned char>(token.letters[lun])) == wanted) {
                if (lunIndex != nullptr) *lunIndex = static_cast<int>(lun);
                return &token;
            }
        }
    }
    return nullptr;
}

ApiDevice::ApiDevice() : device_(Sdk().Keys()) { device_.forceHid = Sdk().forceHid ? 1 : 0; }

int ApiDevice::Open(char letter)
{
    SdkState& sdk = Sdk();
    if (!sdk.initialised) return 75;
    if (!sdk.hidMode) return device_.SetTarget(letter, kNoHandle) == 0 ? 0 : 20;
    const CDeviceToken* token = FindToken(letter);
    if (token == nullptr) return 20;
    return device_.SetTargetPathMode(token->hidPath, CDeviceToken::kPathSize, token->channelMode) == 0 ? 0 : 20;
}

}  // namespace f5304
