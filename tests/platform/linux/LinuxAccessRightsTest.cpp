#include "platform/linux/LinuxAccessRights.h"

#include <gtest/gtest.h>

#include "tests/platform/linux/MockSyscalls.h"

namespace {

using ::testing::NiceMock;
using ::testing::Return;

struct Rights {
    bool root;
    bool rawIo;
    bool writable;
    bool allowed;
};

TEST(LinuxAccessRights, RootOrRawIoWithAWritableNode)
{
    const Rights rows[] = {
        {true, false, false, true},
        {false, true, true, true},
        {false, true, false, false},
        {false, false, true, false},
    };
    for (const Rights& r : rows) {
        NiceMock<platform::fakes::MockSyscalls> calls;
        ON_CALL(calls, IsRoot()).WillByDefault(Return(r.root));
        ON_CALL(calls, HasRawIoCapability()).WillByDefault(Return(r.rawIo));
        ON_CALL(calls, IsWritable("/dev/sg4")).WillByDefault(Return(r.writable));
        EXPECT_EQ(platform::LinuxAccessRights(calls).MaySendVendorCommands("/dev/sg4"), r.allowed)
            << "root " << r.root << " CAP_SYS_RAWIO " << r.rawIo << " writable " << r.writable;
    }
}

}  // namespace
