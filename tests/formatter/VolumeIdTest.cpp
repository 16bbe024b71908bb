// FAT volume IDs: new for each format and drawn without the process's rand() state.
#include "sdk/formatter/VolumeId.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>

namespace {

TEST(VolumeId, DiffersFromFormatToFormatAndLeavesRandAlone)
{
    std::srand(42);
    const int first = std::rand();
    std::srand(42);
    std::set<std::uint32_t> ids;
    for (int i = 0; i < 16; ++i) ids.insert(formatter::NewFatVolumeId());
    EXPECT_EQ(std::rand(), first) << "the process's generator was not drawn from";
    EXPECT_EQ(ids.size(), 16u);
}

}  // namespace
