// The device-authentication key: 64 bytes that tie the SDK to the drives' firmware. It is
// never held whole: its 64 pieces (the file [sdk] device_auth_key names: 64 little-endian
// 32-bit values, each position × 256 + byte, positions 0-63 once each) are assembled into
// the caller's buffer, in a visit order drawn afresh each time.
#pragma once

#include <cstdint>

// The key into key[64]; false (the buffer zeroed) when the pieces cannot be read or do not
// name every position once.
bool AssembleDeviceAuthKey(std::uint8_t key[64]);
// n distinct values of [low, high] (the last-slot shortcut assumes low 0, high n - 1); nothing
// written when the range holds fewer than n values.
void RandomPermutation(int low, int high, int* values, int n);
// The private generator mod (high - low + 1) + low; low for an empty range.
int RandomInRange(int low, int high);
// The value of piece `index`; -1 outside 0-63 or when the pieces cannot be read.
int DeviceAuthKeyPiece(int index);
// (value mod 256, value >> 8) as (byte, position).
void SplitKeyPiece(std::uint32_t value, std::uint32_t pair[2]);
