// The FF03 key exchange (FF 80-8B) and its companions, on any FF-group commander, so that
// every device object of an FF03 controller runs the same code with its own parameters:
// where the host key comes from, which use the key is bound to, which controller keys are
// accepted, and the test number of caller key pairs.
//
// Host and controller authenticate each other with RSA-512 keys and agree a 16-byte key.
// Numbers are 64-byte little-endian strings. Results: 0; 0x80-0x88, 0x8A, 0x8B the step
// that failed (the key left zero).
#pragma once

#include <array>
#include <cstdint>

#include "sdk/commands/CSCSICommander_FF03.h"
#include "sdk/commands/CommandBlock.h"
#include "sdk/services/ServiceSettings.h"

namespace services {

constexpr std::size_t kFf03NumberSize = 64;
constexpr std::size_t kFf03KeySize = 16;

// The host's key of one exchange.
struct Ff03HostKey {
    sdkcmd::WipedBlock<kFf03NumberSize> n, e, d;
};

// What FF 8B binds the key to: FF 8B 00 <first> <second>, then FF 8A must answer `expected`.
struct Ff03Binding {
    bool bind = false;
    std::uint8_t first = 0;
    std::uint8_t second = 0;
    std::uint8_t expected = 0;
};

// Modes 2, 3 and 4 bind the key to (domain, mode); other modes bind nothing.
Ff03Binding BindingForMode(std::uint8_t mode, std::uint8_t domain);

// A record of the 512-bit key-exchange table, picked by the private generator; false when
// the table cannot be loaded.
bool LoadTableHostKey(Ff03HostKey& key);
// A caller's 192-byte record: n, e, d.
void HostKeyFromRecord(const std::uint8_t* record, Ff03HostKey& key);

// Whether (T^e mod n)^d mod n = T for the test number the settings give; false when unset.
bool KeyPairHolds(const std::uint8_t* n, const std::uint8_t* e, const std::uint8_t* d);

// One exchange. pins: the controller moduli accepted at FF 81 (unset: any, with a warning
// once per process; unreadable: none).
std::uint32_t RunKeyExchange(const CSCSICommander_FF03& commander, const Ff03HostKey& host, const Ff03Binding& binding,
                             const ControllerKeyPins& pins, std::uint8_t key[kFf03KeySize]);

// AES-128 of each 16-byte piece of size bytes in place, `passes` times over. 0; 227 when
// the key is refused or a piece cannot be encrypted.
std::uint32_t EncryptPieces(std::uint8_t* block, std::size_t size, const std::uint8_t key[16], int passes);
// One pass of the same from in into out (in is left as it is).
std::uint32_t EncryptPiecesInto(const std::uint8_t* in, std::uint8_t* out, std::size_t size, const std::uint8_t key[16]);

// The 64-byte session block of data under the exchanged key: form 2 SHA-256(SHA-256(data)
// ‖ key) ‖ 32 random bytes, encrypted once; other forms data itself, encrypted 256 times
// (AES-128 of each 16-byte piece). 0; 227 when the key is refused or randomness fails.
std::uint32_t SealSessionBlock(std::uint8_t block[64], const std::uint8_t data[64], const std::uint8_t key[16],
                               std::uint8_t form);

}  // namespace services
