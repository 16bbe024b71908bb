/*
 * Checks that a 64-byte key is assembled from a 256-byte file of four-byte pieces, and that a
 * malformed file gives no key at all. The configuration entry device_auth_key names the file, and
 * a ScopedConf sets it for as long as it lives, so it must exist before the key is asked for. The
 * pieces are visited in a random order, so the random helpers are tested here as well.
 */
#include "sdk/services/DeviceAuthKey.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>

#include "tests/sdk/services/ServicesTestSupport.h"

namespace {

using servicestest::ScopedConf;
using servicestest::TestData;

TEST(DeviceAuthKey, AssemblyGivesTheGeneratedKeyWhateverTheVisitOrder)
{
    const ScopedConf conf;
    const Bytes generated = servicestest::ReadFile(TestData() / "services/device-auth-key.bin");
    ASSERT_EQ(generated.size(), 64u);
    // The visit order is random, so several runs must agree on the same key.
    for (int run = 0; run < 3; ++run) {
        std::uint8_t key[64] = {};
        ASSERT_TRUE(AssembleDeviceAuthKey(key));
        EXPECT_EQ(Bytes(key, key + 64), generated) << "run " << run;
    }
}

TEST(DeviceAuthKey, PieceIndexesOutsideTheKeyGiveNothing)
{
    const ScopedConf conf;
    const Bytes pieces = servicestest::ReadFile(TestData() / "services/device-auth-pieces.bin");
    ASSERT_EQ(pieces.size(), 256u);
    EXPECT_EQ(DeviceAuthKeyPiece(0), pieces[0] | pieces[1] << 8);
    // Piece 63 starts at byte 63 * 4 = 252; its first two bytes, low one first, make the returned
    // value. A real piece is never negative, which leaves -1 free for a bad index.
    EXPECT_EQ(DeviceAuthKeyPiece(63), pieces[252] | pieces[253] << 8);
    EXPECT_EQ(DeviceAuthKeyPiece(64), -1);
    EXPECT_EQ(DeviceAuthKeyPiece(-1), -1);
    std::uint32_t pair[2] = {};
    // The low byte is the key byte and the high byte its position: 0x2AC4 puts 0xC4 at position
    // 0x2A, which is 42.
    SplitKeyPiece(0x2AC4, pair);
    EXPECT_EQ(pair[0], 0xC4u);
    EXPECT_EQ(pair[1], 42u);
}

TEST(DeviceAuthKey, PiecesMustNameEveryPositionOnce)
{
    const Bytes good = servicestest::ReadFile(TestData() / "services/device-auth-pieces.bin");
    ASSERT_EQ(good.size(), 256u);
    struct Row {
        const char* what;
        Bytes pieces;
    };
    // In each piece byte 0 is the key byte, byte 1 its position, and bytes 2 and 3 must be zero.
    // Each copy breaks one of these rules and keeps the right length.
    Bytes repeated = good, beyond = good, highBits = good;
    repeated[5] = repeated[1];     // piece 1 names piece 0's position
    beyond[1] = 64;                // position 64
    highBits[2] = 1;               // a value above 16 bits
    const Row rows[] = {
        {"a position twice", repeated},
        {"position 64", beyond},
        {"bits above the position", highBits},
        {"short", Bytes(good.begin(), good.end() - 4)},
        {"long", [&] { Bytes b = good; b.push_back(0); return b; }()},
    };
    for (const Row& r : rows) {
        TestFolder folder;
        const auto file = folder.Write("pieces.bin", std::string(r.pieces.begin(), r.pieces.end()));
        const ScopedConf conf({{"device_auth_key", file.string()}});
        std::uint8_t key[64];
        // Filled with a non-zero pattern so that the zeros expected below can only come from the
        // failed call clearing the key.
        std::memset(key, 0xEE, sizeof key);
        EXPECT_FALSE(AssembleDeviceAuthKey(key)) << r.what;
        EXPECT_EQ(Bytes(key, key + 64), Bytes(64, 0)) << r.what;
        // A single piece is refused as well, even where the fault lies in another piece, because
        // the file is judged as a whole.
        EXPECT_EQ(DeviceAuthKeyPiece(0), -1) << r.what;
    }
    const ScopedConf unset({{"device_auth_key", std::nullopt}});
    std::uint8_t key[64];
    EXPECT_FALSE(AssembleDeviceAuthKey(key));
}

TEST(DeviceAuthKey, PermutationsHoldEveryValueOnce)
{
    std::set<std::vector<int>> orders;
    for (int run = 0; run < 50; ++run) {
        std::vector<int> order(64, -1);
        RandomPermutation(0, 63, order.data(), 64);
        // Sixty-four different values with a minimum of 0 and a maximum of 63 can only be the full
        // range, each value once.
        EXPECT_EQ(std::set<int>(order.begin(), order.end()).size(), 64u);
        EXPECT_EQ(*std::min_element(order.begin(), order.end()), 0);
        EXPECT_EQ(*std::max_element(order.begin(), order.end()), 63);
        orders.insert(order);
    }
    // One differing order among the 50 is enough; with 64 values, 50 equal draws are out of the
    // question in practice.
    EXPECT_GT(orders.size(), 1u) << "the visit order is drawn afresh";

    std::vector<int> small(5, -1);
    RandomPermutation(10, 14, small.data(), 5);
    EXPECT_EQ(std::set<int>(small.begin(), small.end()), (std::set<int>{10, 11, 12, 13, 14}));
    std::vector<int> impossible(6, -1);
    RandomPermutation(0, 4, impossible.data(), 6);  // five values for six slots: nothing, no hang
    EXPECT_EQ(impossible, std::vector<int>(6, -1));
    // Both bounds are inclusive.
    for (int i = 0; i < 200; ++i) {
        const int v = RandomInRange(3, 5);
        EXPECT_GE(v, 3);
        EXPECT_LE(v, 5);
    }
}

}  // namespace
