// The frame of an API call inside a secure session: the handle's checks, the device the
// token names, the session material decrypted into a local block, and the handle written
// back with fresh filler. Key and block are wiped when the frame ends.
#pragma once

#include <cstdint>

#include "families/f3111/api/DomainTable.h"
#include "families/f3111/api/Dov32Records.h"
#include "families/f3111/api/TokenDevice.h"
#include "platform/SecureBytes.h"
#include "sdk/services/CUDVDevice.h"

namespace f3111 {

enum class Refresh { kAlways, kOnSuccess };

class SessionCall {
public:
    static constexpr std::uint32_t kKeySize = 64;
    static constexpr std::uint32_t kBlockSize = 128;
    static constexpr std::uint32_t kFailedWriteBack = 20;

    explicit SessionCall(_TUDV32SSHandleInfo* handle) : handle_(handle) {}
    ~SessionCall();
    SessionCall(const SessionCall&) = delete;
    SessionCall& operator=(const SessionCall&) = delete;

    // 12 the SDK is not started; 10 (nullHandle for a null handle) the token is no letter;
    // 11 the handle's user or domain is not one a session may have.
    static std::uint32_t Check(char token, const _TUDV32SSHandleInfo* handle,
                               std::uint32_t nullHandle = 10);
    // The device for the token (OpenTokenDevice).
    std::uint32_t Prepare(char token, Profile profile, std::uint8_t* infoPage = nullptr);
    // Decrypts the handle under the device-authentication key, runs steps() and writes the
    // handle back (always, or only when the steps answered 0). 20 when the key is missing, or
    // when the steps answered 0 but the handle could not be written back (it keeps its old
    // cipher text, which the drive's chain has left behind): undo() then runs first, while the
    // session block is still in hand, for steps that must not stay done behind a handle the
    // caller can no longer use.
    template <class Steps, class Undo>
    std::uint32_t Run(Refresh refresh, Steps steps, Undo undo)
    {
        const std::uint32_t opened = Decrypt();
        if (opened != 0) return opened;
        const std::uint32_t result = steps();
        if (refresh != Refresh::kAlways && result != 0) return result;
        if (WriteBack() || result != 0) return result;
        undo();
        return kFailedWriteBack;
    }
    template <class Steps>
    std::uint32_t Run(Refresh refresh, Steps steps)
    {
        return Run(refresh, steps, [] {});
    }
    std::uint32_t ReadTable(DomainTable* table);
    // The domain table and its access unit, for a transfer of count sectors or pages from
    // first: 20 when the table cannot be read or names no unit (0 cannot be divided by), then
    // the alignment errors of first and of count against the unit.
    std::uint32_t ReadAlignedUnit(DomainTable* table, std::uint64_t first, std::uint64_t count, std::uint32_t* unit);

    CUDVDevice& Device() { return device_; }
    std::uint8_t* Block() { return block_; }
    const std::uint8_t* Key() const { return key_; }
    _TUDV32SSHandleInfo& Handle() { return *handle_; }
    std::uint8_t Slot() const { return block_[29]; }
    std::uint8_t User() const { return block_[30]; }
    std::uint8_t Domain() const { return block_[31]; }

private:
    std::uint32_t Decrypt();
    bool WriteBack();

    _TUDV32SSHandleInfo* handle_;
    CUDVDevice device_;
    std::uint8_t key_[kKeySize] = {};
    std::uint8_t block_[kBlockSize] = {};
};

// The device-authentication key into key[64]; false (zeros) when it cannot be assembled.
bool GetDeviceAuthKey(std::uint8_t* key);

// Opens a session of the user in the domain, proving SHA-256 of the 64-byte key and of the
// personal password, into block[128]. The handshake's failure as the API answers it: 20,
// 22, 23, 24 or 25.
std::uint32_t HandshakeSession(CUDVDevice& device, const std::uint8_t* key, const platform::SecureBytes& personal,
                               std::uint8_t user, std::uint8_t domain, std::uint8_t slot, std::uint8_t releasable,
                               std::uint8_t* block);

// Hands a session just opened to the caller: block[128] encrypted into the handle under the
// 64-byte key. A handle that cannot be made closes the session again (25); a close the drive
// refuses leaves it open, logged out (26).
std::uint32_t HandOverSession(CUDVDevice& device, const std::uint8_t* key, std::uint8_t* block,
                              _TUDV32SSHandleInfo* handle);

}  // namespace f3111
