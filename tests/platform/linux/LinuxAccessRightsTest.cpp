/*
 * Checks two permission decisions against tables of system answers, with a new mock for each row
 * so that no script carries over. Sending vendor commands needs root, or raw I/O capability
 * together with a writable node. Being an administrator needs root or membership of a named group,
 * where a failed lookup grants nothing and may also report an error.
 */
#include "platform/linux/LinuxAccessRights.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "platform/WinError.h"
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
    // The first row shows that root passes even if the node is reported as not writable; the last
    // two show that neither of the other conditions is enough alone.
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

namespace {

// The administrator test fails closed: every lookup that goes wrong answers "not".
TEST(LinuxAccessRights, AdministratorIsRootOrAMemberOfTheNamedGroup)
{
    struct Row {
        const char* what;
        bool root;
        std::string group;
        int lookup;  // GroupId's result
        int member;  // InGroup's result
        bool administrator;
        int error;
    };
    // With no group set, the lookup and membership would both succeed, so the empty name itself
    // has to deny. An unknown group is a plain "no" with error 0, while -EIO gives "no" and an
    // error code.
    const Row rows[] = {
        {"root", true, "", 0, 0, true, 0},
        {"root, group named", true, "wheel", 0, 0, true, 0},
        {"no group set", false, "", 0, 1, false, 0},
        {"member", false, "wheel", 0, 1, true, 0},
        {"non-member", false, "wheel", 0, 0, false, 0},
        {"unknown group", false, "nosuchgroup", -ENOENT, 1, false, 0},
        {"failed lookup", false, "wheel", -EIO, 1, false, platform::kErrorGenFailure},
        {"groups unreadable", false, "wheel", 0, -EINVAL, false, platform::kErrorInvalidParameter},
    };
    for (const Row& r : rows) {
        NiceMock<platform::fakes::MockSyscalls> calls;
        ON_CALL(calls, IsRoot()).WillByDefault(Return(r.root));
        ON_CALL(calls, GroupId(r.group, ::testing::_)).WillByDefault([&](const std::string&, gid_t& gid) {
            // Set even when the lookup fails. Code that ignored the result would go on to ask
            // about group 1234, get a yes in the failing rows, and be caught.
            gid = 1234;
            return r.lookup;
        });
        ON_CALL(calls, InGroup(1234)).WillByDefault(Return(r.member));
        const platform::AdministratorCheck check = platform::LinuxAccessRights(calls).IsAdministrator(r.group);
        EXPECT_EQ(check.administrator, r.administrator) << r.what;
        EXPECT_EQ(check.error, r.error) << r.what;
    }
}

}  // namespace
