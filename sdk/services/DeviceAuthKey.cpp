#include "sdk/services/DeviceAuthKey.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "platform/SecureBytes.h"
#include "sdk/services/PrivateRandom.h"
#include "sdk/services/ServiceSettings.h"

namespace {

constexpr int kKeySize = 64;
constexpr std::size_t kPiecesSize = 4 * kKeySize;

// The 64 piece values, checked: each names a position 0-63, every position once.
std::optional<platform::SecureBytes> LoadPieces()
{
    const auto settings = services::CurrentSettings();
    const auto path = settings ? settings->Get("sdk", "device_auth_key") : std::nullopt;
    if (!path) return std::nullopt;
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path->c_str(), "rb"), &std::fclose);
    if (!file) return std::nullopt;
    std::setvbuf(file.get(), nullptr, _IONBF, 0);
    platform::SecureBytes pieces(kPiecesSize + 1);
    if (std::fread(pieces.data(), 1, pieces.size(), file.get()) != kPiecesSize) return std::nullopt;
    pieces.resize(kPiecesSize);
    std::array<bool, kKeySize> seen{};
    for (int i = 0; i < kKeySize; ++i) {
        const std::uint8_t* piece = pieces.data() + 4 * i;
        if (piece[2] != 0 || piece[3] != 0 || piece[1] >= kKeySize || seen[piece[1]]) return std::nullopt;
        seen[piece[1]] = true;
    }
    return pieces;
}

std::uint32_t PieceValue(const platform::SecureBytes& pieces, int index)
{
    const std::uint8_t* piece = pieces.data() + 4 * index;
    return std::uint32_t{piece[0]} | std::uint32_t{piece[1]} << 8;
}

}  // namespace

int RandomInRange(int low, int high)
{
    if (high < low) return low;
    const std::uint64_t span = static_cast<std::uint64_t>(high) - static_cast<std::uint64_t>(low) + 1;
    return static_cast<int>(low + static_cast<std::int64_t>(services::PrivateRandom() % span));
}

void RandomPermutation(int low, int high, int* values, int n)
{
    if (values == nullptr || n <= 0 || high < low || static_cast<std::int64_t>(high) - low + 1 < n) return;
    values[0] = RandomInRange(low, high);
    for (int i = 1; i < n; ++i) {
        if (i == n - 1 && low == 0 && high == n - 1) {
            std::vector<bool> present(static_cast<std::size_t>(n), false);
            for (int j = 0; j < i; ++j) present[static_cast<std::size_t>(values[j])] = true;
            for (int v = 0; v < n; ++v) {
                if (!present[static_cast<std::size_t>(v)]) values[i] = v;
            }
            return;
        }
        bool fresh = false;
        while (!fresh) {
            values[i] = RandomInRange(low, high);
            fresh = true;
            for (int j = 0; j < i && fresh; ++j) fresh = values[j] != values[i];
        }
    }
}

int DeviceAuthKeyPiece(int index)
{
    if (index < 0 || index >= kKeySize) return -1;
    const auto pieces = LoadPieces();
    if (!pieces) return -1;
    return static_cast<int>(PieceValue(*pieces, index));
}

void SplitKeyPiece(std::uint32_t value, std::uint32_t pair[2])
{
    pair[0] = value % 256;
    pair[1] = value >> 8;
}

bool AssembleDeviceAuthKey(std::uint8_t key[64])
{
    std::memset(key, 0, kKeySize);
    const auto pieces = LoadPieces();
    if (!pieces) return false;
    int order[kKeySize];
    RandomPermutation(0, kKeySize - 1, order, kKeySize);
    for (const int index : order) {
        std::uint32_t pair[2];
        SplitKeyPiece(PieceValue(*pieces, index), pair);
        key[pair[1]] = static_cast<std::uint8_t>(pair[0]);
        platform::SecureWipe(pair, sizeof pair);
    }
    return true;
}
