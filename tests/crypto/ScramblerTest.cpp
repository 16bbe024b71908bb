/*
 * Checks a scrambler for 512-byte blocks against a second implementation written here, and checks
 * the loader of its constants. A block carries 508 data bytes, a two-byte sum, a marker and the
 * seed. ModelKeystream derives the masking bytes from the constants and the seed, and ModelEncode
 * builds the whole expected block with them. Other tests decode what the cipher encoded, change
 * single bytes, or feed the loader settings it must accept or refuse.
 */
#include "sdk/crypto/CSCipher.h"

#include <gtest/gtest.h>

#include <array>
#include <random>
#include <set>

#include "tests/crypto/Hex.h"

namespace {

using Block = std::array<unsigned char, CSCipher::kBlockSize>;

// A set of constants for these tests only; real ones come from the settings.
ScramblerConstants TestConstants()
{
    // The loader test writes the same set in decimal: 0xA7 is 167 and 0x3C5A is 15450.
    ScramblerConstants c;
    c.marker = 0xA7;
    c.addend = 0x3C5A;
    c.taps = {0, 2, 13};
    return c;
}

Block RandomData(std::mt19937& random)
{
    Block b{};
    // Fills the data part only; the four bytes after it stay zero until encoding sets them.
    for (int i = 0; i < CSCipher::kDataSize; ++i) b[static_cast<std::size_t>(i)] = static_cast<unsigned char>(random());
    return b;
}

// An independent model of the keystream: the register as 16 separate bits, stepped in
// the order the block is covered (odd offsets from 511 down, then even offsets from 0 up).
Block ModelKeystream(const ScramblerConstants& c, unsigned char seed)
{
    // A seed with two equal halves, such as 0x11, is used as 0x10. The parameter is a copy, so the
    // caller still stores the seed it chose.
    if ((seed & 0x0F) == (seed >> 4)) seed ^= 0x01;
    // The multiplication repeats the seed in both bytes: 0x12 becomes 0x1212, and adding 0x3C5A
    // gives 0x4E6C. The mask makes the sum wrap at 16 bits.
    unsigned value = (seed * 0x101u + c.addend) & 0xFFFFu;
    std::array<int, 16> bit{};
    for (int i = 0; i < 16; ++i) bit[static_cast<std::size_t>(i)] = (value >> i) & 1;
    const auto step = [&] {
        // The feedback bit must be taken before the shift, which overwrites the tapped positions.
        const int top = bit[c.taps[0]] ^ bit[c.taps[1]] ^ bit[c.taps[2]];
        // Moves each bit one place down, so bit 0 drops out and bit 15 is free for the feedback.
        for (int i = 0; i < 15; ++i) bit[static_cast<std::size_t>(i)] = bit[static_cast<std::size_t>(i + 1)];
        bit[15] = top;
    };
    const auto lowByte = [&] {
        int b = 0;
        for (int i = 7; i >= 0; --i) b = (b << 1) | bit[static_cast<std::size_t>(i)];
        return static_cast<unsigned char>(b);
    };
    // These steps produce no output, so the first masking byte comes from the state after step
    // 257.
    for (int i = 0; i < 256; ++i) step();
    std::vector<int> order;
    // The order runs 511, 509 down to 1, then 0, 2 up to 510, and so visits each of the 512
    // offsets once. Another order would give the same bytes at other places.
    for (int offset = 511; offset > 0; offset -= 2) order.push_back(offset);
    for (int offset = 0; offset < 512; offset += 2) order.push_back(offset);
    Block stream{};
    for (const int offset : order) {
        step();
        stream[static_cast<std::size_t>(offset)] = lowByte();
    }
    return stream;
}

// What an encoded block must hold: data, big-endian sum of the data words, marker, all
// under the keystream, and the seed in clear.
Block ModelEncode(const ScramblerConstants& c, const Block& data, unsigned char seed)
{
    Block plain = data;
    unsigned sum = 0;
    // Adds 254 big-endian words. The total is at most 254 * 65535 and fits in an unsigned int;
    // only its low 16 bits go into the block.
    for (std::size_t i = 0; i < CSCipher::kDataSize; i += 2) sum += plain[i] * 256u + plain[i + 1];
    plain[508] = static_cast<unsigned char>(sum >> 8);
    plain[509] = static_cast<unsigned char>(sum);
    plain[510] = c.marker;
    const Block stream = ModelKeystream(c, seed);
    Block out{};
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = plain[i] ^ stream[i];
    // Has to follow the XOR loop, which also masks this byte. Decoding needs the seed in clear to
    // rebuild the keystream.
    out[511] = seed;
    return out;
}

TEST(CSCipher, TestConstantsAreUsable)
{
    // The tests below need constants that give no seed a constant keystream; an empty result says
    // that none was found.
    EXPECT_EQ(FindConstantKeystream(TestConstants()), std::nullopt);
}

TEST(CSCipher, EncodedBlocksMatchAnIndependentModel)
{
    const ScramblerConstants c = TestConstants();
    const CSCipher cipher(c);
    std::mt19937 random(5104);
    // Equal nibbles (bit 0 flipped for the register, stored unflipped), and others.
    for (const unsigned char seed : {0x00, 0x11, 0xFF, 0x01, 0x10, 0x12, 0xA5, 0xFE}) {
        const Block data = RandomData(random);
        Block block = data;
        cipher.EncodeWithSeed(block.data(), seed);
        // Compares hex text so that a mismatch prints readable blocks.
        EXPECT_EQ(ToHex(block.data(), block.size()), ToHex(ModelEncode(c, data, seed).data(), block.size()))
            << "seed " << int{seed};
        EXPECT_EQ(block[511], seed);
    }
}

TEST(CSCipher, ScrambleWithTheSameSeedUndoesItself)
{
    const CSCipher cipher(TestConstants());
    std::mt19937 random(1);
    const Block data = RandomData(random);
    Block block = data;
    cipher.Scramble(0x5E, block.data());
    // Without this check a Scramble that did nothing would pass, as the second call only shows
    // that the XOR cancels.
    EXPECT_NE(block, data);
    cipher.Scramble(0x5E, block.data());
    EXPECT_EQ(block, data);
}

TEST(CSCipher, RoundTripForEverySeed)
{
    const CSCipher cipher(TestConstants());
    std::mt19937 random(4);
    for (int seed = 0; seed < 256; ++seed) {
        const Block data = RandomData(random);
        Block block = data;
        cipher.EncodeWithSeed(block.data(), static_cast<unsigned char>(seed));
        ASSERT_EQ(cipher.Decode(block.data()), 1) << "seed " << seed;
        // Compares the data part only, because the last four bytes belong to the sum, the marker
        // and the seed.
        ASSERT_TRUE(std::equal(data.begin(), data.begin() + CSCipher::kDataSize, block.begin())) << "seed " << seed;
    }
}

TEST(CSCipher, EncodeDrawsVaryingSeedsThatDecode)
{
    const CSCipher cipher(TestConstants());
    std::mt19937 random(9);
    const Block data = RandomData(random);
    std::set<unsigned char> seeds;
    for (int i = 0; i < 64; ++i) {
        Block block = data;
        cipher.Encode(block.data());
        // Read before Decode, which works on the block in place.
        seeds.insert(block[511]);
        ASSERT_EQ(cipher.Decode(block.data()), 1);
        ASSERT_TRUE(std::equal(data.begin(), data.begin() + CSCipher::kDataSize, block.begin()));
    }
    // Blocks encoded within the same second no longer share their seed.
    EXPECT_GT(seeds.size(), 16u);
}

TEST(CSCipher, DecodeRejectsChangedBytes)
{
    const CSCipher cipher(TestConstants());
    Block data{};
    for (int i = 0; i < CSCipher::kDataSize; ++i) data[static_cast<std::size_t>(i)] = static_cast<unsigned char>(i * 13);
    // These two low bytes are set for the last change below: flipping bit 0 turns 0 into 1 in word
    // 0 and 1 into 0 in word 1, so the sum stays the same.
    data[1] = 0x00;
    data[3] = 0x01;
    struct Change {
        const char* what;
        std::vector<std::pair<int, unsigned char>> xors;  // offset, XOR mask
        int decoded;
    };
    const Change changes[] = {
        {"first data byte", {{0, 0x01}}, 0},
        {"a middle data byte", {{255, 0x40}}, 0},
        {"last data byte", {{507, 0x80}}, 0},
        {"high byte of the check sum", {{508, 0x01}}, 0},
        {"low byte of the check sum", {{509, 0x10}}, 0},
        {"marker", {{510, 0xFF}}, 0},
        {"seed", {{511, 0x01}}, 0},
        // The sum is weak: +1 in word 0 and -1 in word 1 cancel out.
        {"two compensating data changes", {{1, 0x01}, {3, 0x01}}, 1},
    };
    for (const Change& change : changes) {
        Block block = data;
        cipher.EncodeWithSeed(block.data(), 0x3B);
        // The keystream is applied by XOR, so flipping a bit of the encoded block flips the same
        // bit of the decoded one. The seed is the exception: changing it changes the whole
        // keystream.
        for (const auto& [offset, mask] : change.xors) block[static_cast<std::size_t>(offset)] ^= mask;
        EXPECT_EQ(cipher.Decode(block.data()), change.decoded) << change.what;
    }
}

// Text that does not parse and constants that are refused both come back as an empty optional,
// with the reason in error.
std::optional<ScramblerConstants> Load(const std::string& sdk, std::string* error)
{
    const auto settings = platform::Settings::Parse("[sdk]\n" + sdk, error);
    return settings ? LoadScramblerConstants(*settings, error) : std::nullopt;
}

TEST(CSCipher, Swap16ExchangesTheTwoBytes)
{
    const struct {
        unsigned short in, out;
    } rows[] = {{0x0000, 0x0000}, {0x1234, 0x3412}, {0xFF00, 0x00FF}, {0x00FF, 0xFF00}, {0xABCD, 0xCDAB},
                {0xFFFF, 0xFFFF}, {0x0001, 0x0100}};
    for (const auto& row : rows) {
        EXPECT_EQ(CSCipher::Swap16(row.in), row.out) << std::hex << row.in;
        // Swapping twice must give the input back, whatever the expected column says.
        EXPECT_EQ(CSCipher::Swap16(CSCipher::Swap16(row.in)), row.in);
    }
}

TEST(ScramblerConstants, LoaderAcceptsUsableSetsAndRefusesTheRest)
{
    const std::string taps = "scrambler_tap1 = 0\nscrambler_tap2 = 2\nscrambler_tap3 = 13\n";
    struct Case {
        std::string sdk;
        const char* refusal;  // null: accepted
    };
    // Values one past the range, such as 256 for a byte or 16 for a tap, are refused with the name
    // of the setting. The marker 0xA7 shows that numbers have to be written in decimal.
    const Case cases[] = {
        {"scrambler_marker = 167\nscrambler_addend = 15450\n" + taps, nullptr},
        {"scrambler_addend = 15450\n" + taps, "scrambler_marker"},
        {"scrambler_marker = 256\nscrambler_addend = 15450\n" + taps, "scrambler_marker"},
        {"scrambler_marker = 0xA7\nscrambler_addend = 15450\n" + taps, "scrambler_marker"},
        {"scrambler_marker = 167\nscrambler_addend = 65536\n" + taps, "scrambler_addend"},
        {"scrambler_marker = 167\nscrambler_addend = -1\n" + taps, "scrambler_addend"},
        {"scrambler_marker = 167\nscrambler_addend = 15450\nscrambler_tap1 = 16\nscrambler_tap2 = 2\nscrambler_tap3 = 13\n",
         "scrambler_tap1"},
        {"scrambler_marker = 167\nscrambler_addend = 15450\nscrambler_tap1 = 0\nscrambler_tap2 = 2\n", "scrambler_tap3"},
        // Seed 0x00 (taken as 0x01) starts the register at 0x0101 + 0xFEFF = 0: all zeros for ever.
        {"scrambler_marker = 167\nscrambler_addend = 65279\n" + taps, "constant keystream"},
        // Seed 0x12 starts it at 0x1212 + 0xEDED = 0xFFFF: all ones for ever.
        {"scrambler_marker = 167\nscrambler_addend = 60909\n" + taps, "constant keystream"},
        // Feedback from bit 15 alone: every register drifts to all zeros or all ones.
        {"scrambler_marker = 167\nscrambler_addend = 15450\nscrambler_tap1 = 15\nscrambler_tap2 = 15\nscrambler_tap3 = 15\n",
         "constant keystream"},
    };
    for (const Case& c : cases) {
        std::string error;
        const auto constants = Load(c.sdk, &error);
        // An accepted set is compared field by field, which would show values stored in the wrong
        // place.
        if (c.refusal == nullptr) {
            ASSERT_TRUE(constants) << error;
            EXPECT_EQ(constants->marker, 0xA7);
            EXPECT_EQ(constants->addend, 0x3C5A);
            EXPECT_EQ(constants->taps, (std::array<unsigned char, 3>{0, 2, 13}));
        } else {
            EXPECT_FALSE(constants) << c.sdk;
            EXPECT_NE(error.find(c.refusal), std::string::npos) << error;
        }
    }
}

TEST(ScramblerConstants, GeneratedTestDataLoads)
{
    std::string error;
    const auto settings = platform::Settings::Load(TEST_DATA_DIR "/tolvane.conf", &error);
    ASSERT_TRUE(settings) << error;
    // Shows that the generated settings file, and not just the sets typed in above, passes the
    // loader's checks.
    EXPECT_TRUE(LoadScramblerConstants(*settings, &error)) << error;
}

}  // namespace
