// The adapter's commands over the HID tunnel that need more than a plain transfer:
// passwords (sent as SHA-256 digests, never in the clear), the lock state and the
// hidden store's addresses.
#pragma once

#include <cstdint>

#include "families/disk/HidTunnel.h"

namespace disk {

inline constexpr std::uint8_t kClientAuth = 0x30;
inline constexpr std::uint8_t kClientStore = 0x40;

// Command indexes of client 0x30 (authentication) and 0x40 (hidden store).
enum AdapterIndex : std::uint8_t {
    kAuthInit = 0x01,
    kAuthAdmin = 0x54,
    kAuthUser = 0x55,
    kChangeAdmin = 0x56,
    kChangeUser = 0x57,
    kAddUser = 0x52,
    kUnAuth = 0x20,
    kRemoveUser = 0x53,
    kAuthState = 0x40,
    kSetReadAddress = 0xA4,
    kSetWriteAddress = 0xA6,
    kEraseSector = 0xA7,
    kReadChunk = 0xA1,
    kWriteChunk = 0xA3,
};

inline constexpr int kStoreOffsetLimit = 0x3FF00;  // the last of 1024 chunks of 256 bytes

// The digest of the password bytes with one of kAuthInit, kAuthAdmin, kAuthUser.
int sendEtAuth(HidTunnel& tunnel, int slot, const unsigned char* password, int length, std::uint8_t index);
// The digests of both passwords, first then second, with kChangeAdmin, kChangeUser or kAddUser.
int sendChangePassword(HidTunnel& tunnel, int slot, const unsigned char* first, int firstLength,
                       const unsigned char* second, int secondLength, std::uint8_t index);
// 1 unlocked, 0 locked, -1 an unknown state, or the read's failure.
int isUnlocked(HidTunnel& tunnel, int slot);
// kSetReadAddress, kSetWriteAddress or kEraseSector with a chunk-aligned offset;
// ORV_INVALID_ARG, with nothing sent, for any other offset.
int setXpersstoreOffset(HidTunnel& tunnel, int slot, int offset, std::uint8_t index);

}  // namespace disk
