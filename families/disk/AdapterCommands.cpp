/*
 * Checks and encodes arguments for the adapter's authentication and hidden store commands, then
 * passes them to the tunnel. Passwords are hashed into buffers that wipe themselves, and invalid
 * input is turned away before the tunnel is used. Results of the tunnel go back to the caller as
 * they are, except that isUnlocked turns a successful read into a lock state.
 */
#include "families/disk/AdapterCommands.h"

#include <cryptopp/sha.h>

#include <array>

#include "platform/SecureBytes.h"

namespace disk {
namespace {

constexpr std::size_t kDigestSize = CryptoPP::SHA256::DIGESTSIZE;
constexpr unsigned kStateBlockSize = 64;
constexpr std::size_t kStateByte = 20;
constexpr std::uint8_t kStateUnlocked = 3;
constexpr std::uint8_t kStateLocked = 4;

// Digests that are wiped when they go out of scope.
template <std::size_t N>
struct WipedBytes {
    std::array<std::uint8_t, N> bytes{};
    // Running in the destructor, the wipe covers the early error returns too.
    ~WipedBytes() { platform::SecureWipe(bytes.data(), bytes.size()); }
};

bool Digest(const unsigned char* password, int length, std::uint8_t* out)
{
    // A null password is accepted only with length 0 and hashes as empty input; the placeholder
    // byte merely gives the library a non-null pointer.
    if (length < 0 || (password == nullptr && length > 0)) return false;
    static constexpr unsigned char kNothing = 0;
    CryptoPP::SHA256 sha;
    sha.CalculateDigest(out, password != nullptr ? password : &kNothing, static_cast<std::size_t>(length));
    return true;
}

int Send(HidTunnel& tunnel, int slot, std::uint8_t client, std::uint8_t index, std::uint8_t* data, unsigned length)
{
    return tunnel.transact(slot, {client, index, 0}, data, nullptr, &length);
}

}  // namespace

int sendEtAuth(HidTunnel& tunnel, int slot, const unsigned char* password, int length, std::uint8_t index)
{
    WipedBytes<kDigestSize> digest;
    if (!Digest(password, length, digest.bytes.data())) return ORV_INVALID_ARG;
    return Send(tunnel, slot, kClientAuth, index, digest.bytes.data(), kDigestSize);
}

int sendChangePassword(HidTunnel& tunnel, int slot, const unsigned char* first, int firstLength,
                       const unsigned char* second, int secondLength, std::uint8_t index)
{
    WipedBytes<2 * kDigestSize> block;
    // The first digest fills bytes 0-31 and the second 32-63. If either fails, nothing is sent.
    if (!Digest(first, firstLength, block.bytes.data()) ||
        !Digest(second, secondLength, block.bytes.data() + kDigestSize)) {
        return ORV_INVALID_ARG;
    }
    return Send(tunnel, slot, kClientAuth, index, block.bytes.data(), 2 * kDigestSize);
}

int isUnlocked(HidTunnel& tunnel, int slot)
{
    std::array<std::uint8_t, kStateBlockSize> state{};
    unsigned length = kStateBlockSize;
    const int result = tunnel.transact(slot, {kClientAuth, kAuthState, 0}, state.data(), &length, nullptr);
    if (result != ORV_SUCCESS) return result;
    // Callers must compare with 1: failures and unknown states can also be non-zero.
    if (state[kStateByte] == kStateUnlocked) return 1;
    return state[kStateByte] == kStateLocked ? 0 : -1;
}

int setXpersstoreOffset(HidTunnel& tunnel, int slot, int offset, std::uint8_t index)
{
    // The unsigned cast also catches negative offsets: -256 is a multiple of 256 but becomes
    // 4294967040, above the limit. 0x3FF00 itself passes.
    if (offset % 256 != 0 || static_cast<unsigned>(offset) > static_cast<unsigned>(kStoreOffsetLimit)) {
        return ORV_INVALID_ARG;
    }
    const auto u = static_cast<std::uint32_t>(offset);
    // The offset goes out big-endian: 0x12300 is sent as 00 01 23 00.
    std::array<std::uint8_t, 4> bytes = {static_cast<std::uint8_t>(u >> 24), static_cast<std::uint8_t>(u >> 16),
                                         static_cast<std::uint8_t>(u >> 8), static_cast<std::uint8_t>(u)};
    return Send(tunnel, slot, kClientStore, index, bytes.data(), static_cast<unsigned>(bytes.size()));
}

}  // namespace disk
