/*
 * Rebuilds a 64-byte key from a file of 64 four-byte pieces, each carrying one key byte and its
 * position. The loader admits a file only when the positions cover the whole key, so the assembler
 * can index by them without further checks. A freshly drawn visit order changes the sequence of
 * writes but not the resulting key. Each request for the key or a single piece goes through the
 * loader and its checks again.
 */
#include "sdk/services/DeviceAuthKey.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/PathSettings.h"
#include "platform/SecureBytes.h"
#include "sdk/services/PrivateRandom.h"
#include "sdk/services/ServiceSettings.h"

namespace {

constexpr int kKeySize = 64;
constexpr std::size_t kPiecesSize = 4 * kKeySize;

// The 64 piece values, from a secret file (platform/PathSettings.h), checked: each names a
// position 0-63, every position once. A file that cannot be used is reported.
std::optional<platform::SecureBytes> LoadPieces()
{
    const auto settings = services::CurrentSettings();
    if (!settings) return std::nullopt;
    std::string why;
    auto pieces = platform::ReadSettingFile(*settings, "sdk", "device_auth_key", kPiecesSize,
                                            platform::Length::kExactly, &why);
    if (!pieces) {
        services::ReportSettingFault(why);
        return std::nullopt;
    }
    std::array<bool, kKeySize> seen{};
    for (int i = 0; i < kKeySize; ++i) {
        const std::uint8_t* piece = pieces->data() + 4 * i;
        // With 64 pieces, positions below 64 and no repeats, every position must occur. The two
        // upper bytes must be zero, which lets PieceValue ignore them.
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
    // Needs 64 bits: the full int range has 2^32 values. The unsigned subtraction also holds for
    // negative bounds, so -1 to 1 gives 3.
    const std::uint64_t span = static_cast<std::uint64_t>(high) - static_cast<std::uint64_t>(low) + 1;
    return static_cast<int>(low + static_cast<std::int64_t>(services::PrivateRandom() % span));
}

void RandomPermutation(int low, int high, int* values, int n)
{
    if (values == nullptr || n <= 0 || high < low || static_cast<std::int64_t>(high) - low + 1 < n) return;
    // The values drawn so far, sorted, so that a draw is checked against them by a search.
    std::vector<int> taken;
    taken.reserve(static_cast<std::size_t>(n));
    const auto take = [&taken](int v) { taken.insert(std::lower_bound(taken.begin(), taken.end(), v), v); };
    values[0] = RandomInRange(low, high);
    take(values[0]);
    for (int i = 1; i < n; ++i) {
        // Drawing the last value by chance would take n tries on average. With n = 4 and 0, 1, 3
        // taken, the search stops at 2, where the sorted list holds 3.
        if (i == n - 1 && low == 0 && high == n - 1) {
            // The one value of 0 to n - 1 not taken: the first that is not at its own place.
            int v = 0;
            while (v < i && taken[static_cast<std::size_t>(v)] == v) ++v;
            values[i] = v;
            return;
        }
        // Ends because the range was checked to hold at least n values, so one is still free.
        do {
            values[i] = RandomInRange(low, high);
        } while (std::binary_search(taken.begin(), taken.end(), values[i]));
        take(values[i]);
    }
}

// -1 cannot be mistaken for a piece, whose value is at most 63 × 256 + 255 = 16383.
int DeviceAuthKeyPiece(int index)
{
    if (index < 0 || index >= kKeySize) return -1;
    const auto pieces = LoadPieces();
    if (!pieces) return -1;
    return static_cast<int>(PieceValue(*pieces, index));
}

// For example, 0x0541 splits into byte 0x41 and position 5.
void SplitKeyPiece(std::uint32_t value, std::uint32_t pair[2])
{
    pair[0] = value % 256;
    pair[1] = value >> 8;
}

bool AssembleDeviceAuthKey(std::uint8_t key[64])
{
    // Cleared first, so a failed load leaves zeros and not the buffer's old content.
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
