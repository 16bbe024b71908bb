/*
 * Checks the sending of SCSI commands through the SG_IO ioctl and the mapping of its outcome to
 * Windows error codes. A request is first checked for its command length, its path, the node's
 * type and the maker of the device behind it; only then does it reach the ioctl, where a lambda
 * inspects the header and fills in the answer. The result keeps operating system errors apart from
 * the SCSI status. The mapping table is also tested alone, without any device.
 */
#include "platform/linux/SgPassThrough.h"

#include <gtest/gtest.h>
#include <scsi/sg.h>

#include <cerrno>

#include "platform/WinError.h"
#include "platform/linux/SgResultTable.h"
#include "tests/platform/linux/FakeDeviceTree.h"
#include "tests/platform/linux/MockSyscalls.h"
#include "tests/support/SecretResidue.h"

namespace {

using namespace platform;
using namespace std::chrono_literals;
using ::testing::_;
using ::testing::NiceMock;
using ::testing::Return;

constexpr int kFd = 31;
// INQUIRY, a standard command that any device may get. Its byte 4 asks for 36 bytes.
constexpr std::uint8_t kInquiry[6] = {0x12, 0, 0, 0, 36, 0};
// Operation codes from 0xC0 up are vendor specific, so this command may go only to a drive that
// passes the maker check.
constexpr std::uint8_t kVendorRead[12] = {0xFF, 0x04, 0x01, 'I', 'N', 'F', 'O', 0, 0, 0, 0, 0};

// One outcome of an ioctl and the code expected for it. The errno is positive here, whereas the
// mocked calls return it negated.
struct SgRow {
    int ioctlErrno;
    std::uint16_t host;
    std::uint16_t driver;
    int code;
};

TEST(SgResultTable, MapsErrnoHostAndDriverStatus)
{
    // The errno is looked at first, then the host status, then the low nibble of the driver
    // status: 0x18 counts as 0x08, which is no failure. Codes without an entry of their own end as
    // a general failure.
    const SgRow rows[] = {
        {0, 0x00, 0x00, kErrorSuccess},
        {0, 0x00, 0x08, kErrorSuccess},  // DRIVER_SENSE: the SCSI status speaks
        {0, 0x00, 0x18, kErrorSuccess},  // a suggestion in the high nibble changes nothing
        {0, 0x01, 0x00, kErrorDeviceNotConnected},
        {0, 0x04, 0x00, kErrorDeviceNotConnected},
        {0, 0x0F, 0x00, kErrorDeviceNotConnected},
        {0, 0x02, 0x00, kErrorGenFailure},
        {0, 0x03, 0x00, kErrorSemTimeout},
        {0, 0x03, 0x06, kErrorSemTimeout},
        {0, 0x07, 0x00, kErrorGenFailure},  // DID_ERROR, not in the table
        {0, 0x00, 0x06, kErrorSemTimeout},
        {0, 0x00, 0x01, kErrorGenFailure},
        {0, 0x00, 0x05, kErrorInvalidParameter},
        {0, 0x00, 0x04, kErrorGenFailure},
        {ENODEV, 0, 0, kErrorDeviceNotConnected},
        {ENXIO, 0, 0, kErrorDeviceNotConnected},
        {EACCES, 0, 0, kErrorAccessDenied},
        {EPERM, 0, 0, kErrorAccessDenied},
        {EINVAL, 0, 0, kErrorInvalidParameter},
        {EMSGSIZE, 0, 0, kErrorInvalidParameter},
        {ENOTTY, 0, 0, kErrorInvalidParameter},
        {EBUSY, 0, 0, kErrorGenFailure},
        {EIO, 0, 0, kErrorGenFailure},
        {ETIMEDOUT, 0, 0, kErrorSemTimeout},
        {ENOMEM, 0x03, 0x06, kErrorGenFailure},  // a failed ioctl decides before any status
    };
    for (const SgRow& r : rows) {
        EXPECT_EQ(SgIoError(r.ioctlErrno, r.host, r.driver), r.code)
            << "errno " << r.ioctlErrno << " host " << r.host << " driver " << r.driver;
    }
}

class SgPassThroughTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The device numbers agree between the mocked nodes and the tree, 21:2 for the drive and
        // 21:3 for the foreign one, so that what Fstat reports can be found in the tree.
        calls_.Node("/dev/sg2", kFd, S_IFCHR, 21, 2);
        const auto drive = tree_.AddUsbDevice("1-4", "5c2e", "3111", "SN1");
        tree_.Add(drive, fakes::Node("sg2", "scsi_generic", "", "/dev/sg2", 21, 2));
        const auto foreign = tree_.AddUsbDevice("1-5", "0781", "5581", "X");
        tree_.Add(foreign, fakes::Node("sg3", "scsi_generic", "", "/dev/sg3", 21, 3));
        calls_.Node("/dev/sg3", kFd + 1, S_IFCHR, 21, 3);
        EXPECT_CALL(calls_, Close(_)).Times(::testing::AnyNumber());
    }

    // The next SG_IO answers as `answer` says.
    template <class Answer>
    void OnSgIo(Answer answer)
    {
        // Expects exactly one SG_IO. The answer runs inside the call on the caller's own header,
        // so it can check the request and write status, sense and data where the kernel would.
        EXPECT_CALL(calls_, Ioctl(_, SG_IO, _)).WillOnce([answer](int, unsigned long, void* arg) {
            return answer(*static_cast<sg_io_hdr_t*>(arg));
        });
    }

    NiceMock<fakes::MockSyscalls> calls_;
    fakes::FakeDeviceTree tree_;
    SgPassThrough scsi_{calls_, tree_};
};

TEST_F(SgPassThroughTest, DataInGivesStatusSenseAndBytesMoved)
{
    OnSgIo([](sg_io_hdr_t& h) {
        EXPECT_EQ(h.interface_id, 'S');
        EXPECT_EQ(h.cmd_len, 6);
        EXPECT_EQ(h.cmdp[0], 0x12);
        EXPECT_EQ(h.dxfer_direction, SG_DXFER_FROM_DEV);
        // The length comes from the caller's buffer of 96 bytes, not from the 36 in the command.
        EXPECT_EQ(h.dxfer_len, 96u);
        EXPECT_EQ(h.mx_sb_len, 32);
        // The header counts milliseconds, so 2s becomes 2000.
        EXPECT_EQ(h.timeout, 2000u);
        static_cast<std::uint8_t*>(h.dxferp)[0] = 0x05;
        // The residue is what was not moved: 96 asked for less 60 gives the 36 bytes expected as
        // transferred.
        h.resid = 60;
        h.status = 0x02;  // CHECK CONDITION
        h.driver_status = 0x08;
        h.sb_len_wr = 18;
        h.sbp[0] = 0x70;
        h.sbp[2] = 0x05;
        return 0;
    });
    std::uint8_t data[96] = {};
    const ScsiResult r = scsi_.Execute("/dev/sg2", kInquiry, DataDirection::kIn, data, 2s);
    EXPECT_EQ(r.osError, 0);
    EXPECT_EQ(r.scsiStatus, 0x02);
    // A SCSI status is returned negated, 2 as -2, which keeps it apart from the operating system
    // codes. The driver status 0x08 only says that sense data is there and is not an error.
    EXPECT_EQ(r.Code(), -2);
    EXPECT_EQ(r.senseLength, 18u);
    EXPECT_EQ(r.sense[0], 0x70);
    EXPECT_EQ(r.sense[2], 0x05);
    EXPECT_EQ(r.transferred, 36u);
    EXPECT_EQ(data[0], 0x05);
}

TEST_F(SgPassThroughTest, HostAndDriverFailuresAndImpossibleCountsAreMapped)
{
    OnSgIo([](sg_io_hdr_t& h) {
        EXPECT_EQ(h.dxfer_direction, SG_DXFER_NONE);
        h.host_status = 0x03;
        return 0;
    });
    // Six zero bytes are TEST UNIT READY, a command without data; the failure comes from the host
    // status alone.
    EXPECT_EQ(scsi_.Execute("/dev/sg2", std::array<std::uint8_t, 6>{}, DataDirection::kNone, {}, 1s).Code(),
              kErrorSemTimeout);

    OnSgIo([](sg_io_hdr_t& h) {
        EXPECT_EQ(h.dxfer_direction, SG_DXFER_TO_DEV);
        // 512 less 9999 would be negative and wrap to a huge unsigned count, so the result is held
        // at 0. The sense length is likewise cut from 200 to the 32 bytes of the buffer.
        h.resid = 9999;     // more than was asked for
        h.sb_len_wr = 200;  // more sense than the buffer holds
        return 0;
    });
    std::uint8_t out[512] = {};
    const ScsiResult written = scsi_.Execute("/dev/sg2", kVendorRead, DataDirection::kOut, out, 1s);
    EXPECT_EQ(written.transferred, 0u);
    EXPECT_EQ(written.senseLength, 32u);

    // Here the ioctl itself fails, so the errno decides and the status fields are not consulted.
    OnSgIo([](sg_io_hdr_t&) { return -ENODEV; });
    EXPECT_EQ(scsi_.Execute("/dev/sg2", kInquiry, DataDirection::kIn, out, 1s).Code(), kErrorDeviceNotConnected);
}

// A command that names a direction but moves no bytes goes without a data phase.
TEST_F(SgPassThroughTest, AZeroLengthTransferIsSentWithoutData)
{
    for (const DataDirection direction : {DataDirection::kIn, DataDirection::kOut}) {
        int sent = 0;
        // The counter lives as long as one pass of the loop, and so does the need for it: Execute
        // calls the lambda before it returns.
        OnSgIo([&](sg_io_hdr_t& h) {
            EXPECT_EQ(h.dxfer_direction, SG_DXFER_NONE);
            EXPECT_EQ(h.dxfer_len, 0u);
            EXPECT_EQ(h.dxferp, nullptr);
            ++sent;
            return 0;
        });
        const ScsiResult r = scsi_.Execute("/dev/sg2", kVendorRead, direction, {}, 1s);
        EXPECT_EQ(r.Code(), 0);
        EXPECT_EQ(r.transferred, 0u);
        EXPECT_EQ(sent, 1);
    }
}

TEST_F(SgPassThroughTest, RefusesBadRequestsAndForeignDevicesBeforeSending)
{
    // Holds for the whole test: whatever the error code, a command that reached the ioctl would
    // fail it.
    EXPECT_CALL(calls_, Ioctl(_, SG_IO, _)).Times(0);
    std::uint8_t data[16] = {};
    const std::uint8_t tooLong[17] = {0x12};
    // The command has to have a length within bounds: neither 0 bytes nor 17 are accepted.
    EXPECT_EQ(scsi_.Execute("/dev/sg2", {}, DataDirection::kIn, data, 1s).osError, kErrorInvalidParameter);
    EXPECT_EQ(scsi_.Execute("/dev/sg2", tooLong, DataDirection::kIn, data, 1s).osError, kErrorInvalidParameter);
    // The device must be given by its full path; an empty string and a bare node name are both
    // refused.
    EXPECT_EQ(scsi_.Execute("", kInquiry, DataDirection::kIn, data, 1s).osError, kErrorInvalidParameter);
    EXPECT_EQ(scsi_.Execute("sg2", kInquiry, DataDirection::kIn, data, 1s).osError, kErrorInvalidParameter);

    // A vendor command for a drive of another maker never leaves the host.
    EXPECT_EQ(scsi_.Execute("/dev/sg3", kVendorRead, DataDirection::kIn, data, 1s).osError, kErrorAccessDenied);

    // This reuses kFd, and the newer Fstat default replaces the one for /dev/sg2, which from here
    // on would look like a block device too. Requests meant for /dev/sg2 therefore stand above
    // this line.
    calls_.Node("/dev/sda", kFd, S_IFBLK, 8, 0);
    EXPECT_EQ(scsi_.Execute("/dev/sda", kInquiry, DataDirection::kIn, data, 1s).osError, kErrorInvalidParameter)
        << "only sg nodes";

    // Opening can fail too, and its errno is mapped the same way: a node that is gone reads as not
    // connected, a forbidden one as access denied.
    ON_CALL(calls_, Open("/dev/sg9", _)).WillByDefault(Return(-ENOENT));
    ON_CALL(calls_, Open("/dev/sg8", _)).WillByDefault(Return(-EACCES));
    EXPECT_EQ(scsi_.Execute("/dev/sg9", kInquiry, DataDirection::kIn, data, 1s).osError, kErrorDeviceNotConnected);
    EXPECT_EQ(scsi_.Execute("/dev/sg8", kInquiry, DataDirection::kIn, data, 1s).osError, kErrorAccessDenied);
}

// A vendor command's password (FF 64: bytes 5-11) is not left in the block the kernel took.
TEST_F(SgPassThroughTest, APasswordOutlivesNoCommand)
{
    constexpr std::uint8_t kSecret[7] = {'P', 'w', '#', '5', 'e', 'C', 'r'};
    constexpr std::uint8_t kBlock[12] = {0xFF, 0x64, 0x00, 0x03, 0x00, 'P', 'w', '#', '5', 'e', 'C', 'r'};
    const std::uint8_t* taken = nullptr;
    OnSgIo([&taken](sg_io_hdr_t& h) {
        // Only the address is kept, because the question is what the block holds after Execute has
        // returned.
        taken = h.cmdp;
        return 0;
    });
    const ScsiResult r =
        testsupport::BelowPad([&] { return scsi_.Execute("/dev/sg2", kBlock, DataDirection::kNone, {}, 1s); });
    ASSERT_NE(taken, nullptr);
    // Looked up before the two expectations below run, since their own calls could overwrite the
    // memory and hide a password left there.
    const bool left = testsupport::LeftHolding(taken, 12, kSecret);
    EXPECT_EQ(r.Code(), 0);
    EXPECT_FALSE(left);
}

// The same foreign node that refuses the vendor command takes INQUIRY: the maker is checked for
// vendor commands, not for standard ones.
TEST_F(SgPassThroughTest, NeutralCommandsReachAnyStorageDevice)
{
    OnSgIo([](sg_io_hdr_t&) { return 0; });
    std::uint8_t data[36] = {};
    EXPECT_EQ(scsi_.Execute("/dev/sg3", kInquiry, DataDirection::kIn, data, 1s).Code(), 0);
}

}  // namespace
