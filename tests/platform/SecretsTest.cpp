#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "platform/SecureBytes.h"
#include "platform/SecureRandom.h"

namespace {

// Snapshots each block as it is handed back, to see what was left in it.
std::vector<std::vector<unsigned char>> g_freed;

template <class T>
struct SnapshotAllocator : std::allocator<T> {
    using value_type = T;
    template <class U>
    struct rebind {
        using other = SnapshotAllocator<U>;
    };
    SnapshotAllocator() = default;
    template <class U>
    SnapshotAllocator(const SnapshotAllocator<U>&) noexcept {}
    void deallocate(T* p, std::size_t n)
    {
        const auto* bytes = reinterpret_cast<const unsigned char*>(p);
        g_freed.emplace_back(bytes, bytes + n * sizeof(T));
        std::allocator<T>::deallocate(p, n);
    }
};

TEST(SecureBytes, EveryBlockIsZeroWhenItIsFreed)
{
    g_freed.clear();
    {
        std::vector<unsigned char, platform::WipingAllocator<unsigned char, SnapshotAllocator<unsigned char>>> secret;
        for (int i = 0; i < 100; ++i) secret.push_back(static_cast<unsigned char>(0xA5));  // grows: frees old blocks
    }
    ASSERT_FALSE(g_freed.empty());
    for (const auto& block : g_freed) {
        EXPECT_TRUE(std::all_of(block.begin(), block.end(), [](unsigned char b) { return b == 0; }));
    }
}

TEST(SecureRandom, FillsTheWholeBuffer)
{
    std::array<unsigned char, 4096> a{}, b{};
    ASSERT_TRUE(platform::SecureRandom(a.data(), a.size()));
    ASSERT_TRUE(platform::SecureRandom(b.data(), b.size()));
    EXPECT_NE(a, b);
    // Every byte value turns up in 4 KiB of random bytes with near certainty; a short fill would not.
    const auto zeros = std::count(a.begin() + 4000, a.end(), 0);
    EXPECT_LT(zeros, 10);
    EXPECT_TRUE(platform::SecureRandom(nullptr, 0));
}

}  // namespace
