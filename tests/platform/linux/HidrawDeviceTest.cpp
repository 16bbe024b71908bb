/*
 * Runs HidrawDevices and the devices it opens against mocked system calls, a fake device tree and
 * a fake USB control channel, so no hardware is needed. The fixture sets up one drive that may be
 * opened and one keyboard that may not, and scripts the ioctls Open uses to learn the identity and
 * report descriptor. Tests change that script before Open, then set expectations for the poll,
 * read, write or ioctl that a device method should make. They check the Windows error codes, the
 * byte counts and the place of the report ID byte.
 */
#include "platform/linux/HidrawDevices.h"

#include <gtest/gtest.h>
#include <linux/hidraw.h>
#include <poll.h>
#include <sys/ioctl.h>

#include <cerrno>
#include <cstring>

#include "platform/WinError.h"
#include "tests/platform/linux/FakeDeviceTree.h"
#include "tests/platform/linux/MockSyscalls.h"

namespace {

using namespace platform;
using namespace std::chrono_literals;
using ::testing::_;
using ::testing::NiceMock;
using ::testing::Return;
using Bytes = std::vector<std::uint8_t>;

// The descriptor the mock gives for hidraw3; hidraw4 gets the next one, 41. The ioctl scripts
// match on it, so they answer for hidraw3 alone.
constexpr int kFd = 40;

// 64-byte vendor reports without IDs, and 32-byte feature reports.
const Bytes kVendorDescriptor = {0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x15, 0x00, 0x26, 0xFF,
                                 0x00, 0x75, 0x08, 0x95, 0x40, 0x09, 0x01, 0x81, 0x02, 0x95, 0x40,
                                 0x09, 0x01, 0x91, 0x02, 0x95, 0x20, 0x09, 0x01, 0xB1, 0x02, 0xC0};
// The same with report ID 5 on every report.
const Bytes kNumberedDescriptor = {0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x85, 0x05, 0x15,
                                   0x00, 0x26, 0xFF, 0x00, 0x75, 0x08, 0x95, 0x40, 0x09, 0x01,
                                   0x81, 0x02, 0x95, 0x40, 0x09, 0x01, 0x91, 0x02, 0xC0};
// Input reports without a data byte.
const Bytes kEmptyReports = {0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x75, 0x00, 0x95,
                             0x00, 0x81, 0x02, 0x75, 0x08, 0x95, 0x40, 0x91, 0x02, 0xC0};

// Serves string descriptors from a map and notes who was asked for what.
class FakeUsb : public UsbControl {
public:
    int GetStringDescriptor(const UsbAddress& at, std::uint8_t index, std::uint16_t, std::uint16_t,
                            std::vector<std::uint8_t>& reply) override
    {
        asked.push_back({at.bus, at.device, index});
        // Index 0 is the list of languages in USB: length 4, type 3, then 0x0409 with its low byte
        // first. An index that no test filled in gives an empty reply, though the call still
        // returns 0.
        reply = index == 0 ? Bytes{4, 3, 0x09, 0x04} : strings[index];
        return 0;
    }
    int Reset(const UsbAddress&) override { return 0; }

    // Raw descriptors by index, including the two header bytes for length and type.
    std::map<std::uint8_t, Bytes> strings;
    // Bus, device address and string index of the requests, in the order they came.
    std::vector<std::array<unsigned, 3>> asked;
};

class HidrawDeviceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const auto drive = tree_.AddUsbDevice("2-1", "5c2e", "5304", "FP0001");
        // The hidraw node hangs below the USB device, so identity and serial are reached through
        // its ancestor. Its numbers 240:3 have to agree with those given to the mocked calls
        // below.
        tree_.Add(drive, fakes::Node("hidraw3", "hidraw", "", "/dev/hidraw3", 240, 3));
        const auto keyboard = tree_.AddUsbDevice("2-2", "046d", "c31c", "");
        tree_.Add(keyboard, fakes::Node("hidraw4", "hidraw", "", "/dev/hidraw4", 240, 4));
        calls_.Node("/dev/hidraw3", kFd, S_IFCHR, 240, 3);
        calls_.Node("/dev/hidraw4", kFd + 1, S_IFCHR, 240, 4);
        Descriptor(kVendorDescriptor);
        // The kernel's struct keeps the IDs in signed 16-bit fields, hence the cast; code that
        // widens them has to go through an unsigned type first.
        ON_CALL(calls_, Ioctl(kFd, HIDIOCGRAWINFO, _)).WillByDefault([](int, unsigned long, void* arg) {
            auto* info = static_cast<hidraw_devinfo*>(arg);
            info->bustype = 3;
            info->vendor = static_cast<__s16>(0x5C2E);
            info->product = 0x5304;
            return 0;
        });
    }

    // Scripts both steps of reading a descriptor, its size and then its bytes. A later call
    // replaces the earlier script, so a test calls this before Open.
    void Descriptor(const Bytes& bytes)
    {
        ON_CALL(calls_, Ioctl(kFd, HIDIOCGRDESCSIZE, _))
            .WillByDefault([size = bytes.size()](int, unsigned long, void* arg) {
                *static_cast<int*>(arg) = static_cast<int>(size);
                return 0;
            });
        ON_CALL(calls_, Ioctl(kFd, HIDIOCGRDESC, _)).WillByDefault([bytes](int, unsigned long, void* arg) {
            auto* d = static_cast<hidraw_report_descriptor*>(arg);
            // The caller fills in size before the ioctl, as hidraw requires, and the copy stops at
            // whichever length is smaller.
            std::memcpy(d->value, bytes.data(), std::min<std::size_t>(d->size, bytes.size()));
            return 0;
        });
    }

    std::unique_ptr<HidDevice> Open(const std::string& node, int* error = nullptr)
    {
        // Starts at -1, so an Open that sets no code is not mistaken for one of the expected
        // results.
        int code = -1;
        auto device = devices_.Open(node, &code);
        if (error) *error = code;
        return device;
    }

    // The next poll finds a report; the read hands over these bytes.
    void QueueReport(const Bytes& bytes)
    {
        // Exactly one poll and one read are expected. GoogleMock tries the newest expectation
        // first, so a second call of this method, made after the first report was read, serves the
        // next Read.
        EXPECT_CALL(calls_, Poll(kFd, POLLIN, _, _)).WillOnce([](int, short, int, short& revents) {
            revents = POLLIN;
            return 1;
        });
        EXPECT_CALL(calls_, Read(kFd, _)).WillOnce([bytes](int, std::span<std::uint8_t> buffer) {
            // Copies without a bound, so the reading buffer has to hold all the queued bytes.
            std::copy(bytes.begin(), bytes.end(), buffer.begin());
            return static_cast<ssize_t>(bytes.size());
        });
    }

    // NiceMock lets calls without a script pass quietly with default results.
    NiceMock<fakes::MockSyscalls> calls_;
    fakes::FakeDeviceTree tree_;
    FakeUsb usb_;
    // Declared last because it takes the three members above: it is built after them and destroyed
    // before them.
    HidrawDevices devices_{calls_, tree_, usb_};
};

TEST_F(HidrawDeviceTest, OpensWithCapsAndAttributesFromTheDevice)
{
    const auto device = Open("/dev/hidraw3");
    ASSERT_TRUE(device);
    const HidCaps caps = device->Caps();
    // The descriptor declares 0x40 = 64 data bytes, and the ID byte makes 65. The feature report
    // has 0x20 = 32, so 33.
    EXPECT_EQ(caps.inputReportLength, 65u);
    EXPECT_EQ(caps.outputReportLength, 65u);
    EXPECT_EQ(caps.featureReportLength, 33u);
    EXPECT_EQ(caps.usagePage, 0xFF00);
    EXPECT_EQ(device->Attributes().vendorId, 0x5C2E);
    EXPECT_EQ(device->Attributes().productId, 0x5304);
    // The tree holds "FP0001\n"; the newline must be gone here.
    EXPECT_EQ(device->Attributes().serial, "FP0001");
}

TEST_F(HidrawDeviceTest, RefusesForeignDevicesAndUnusableDescriptors)
{
    int error = 0;
    EXPECT_FALSE(Open("/dev/hidraw4", &error)) << "a keyboard of another maker";
    EXPECT_EQ(error, kErrorAccessDenied);

    Descriptor(kEmptyReports);
    EXPECT_FALSE(Open("/dev/hidraw3", &error)) << "input reports of length 1";
    EXPECT_EQ(error, kErrorGenFailure);

    // Replaces just the size answer. One byte more than the maximum would not fit the value array
    // of hidraw_report_descriptor, so Open has to refuse it before fetching.
    ON_CALL(calls_, Ioctl(kFd, HIDIOCGRDESCSIZE, _)).WillByDefault([](int, unsigned long, void* arg) {
        *static_cast<int*>(arg) = HID_MAX_DESCRIPTOR_SIZE + 1;
        return 0;
    });
    EXPECT_FALSE(Open("/dev/hidraw3", &error)) << "a descriptor size out of range";

    // The mocked calls report failure as a negative errno, which Open turns into a Windows code.
    ON_CALL(calls_, Open("/dev/hidraw9", _)).WillByDefault(Return(-ENOENT));
    EXPECT_FALSE(Open("/dev/hidraw9", &error));
    EXPECT_EQ(error, kErrorDeviceNotConnected);
    // A bare name instead of a path under /dev is an invalid parameter, not a missing device.
    EXPECT_FALSE(Open("hidraw3", &error));
    EXPECT_EQ(error, kErrorInvalidParameter);
}

TEST_F(HidrawDeviceTest, InputReportsOfDevicesWithoutIdsGetIdZeroInFront)
{
    const auto device = Open("/dev/hidraw3");
    ASSERT_TRUE(device);
    Bytes payload(64);
    payload[0] = 0x55;
    payload[63] = 0xAA;
    QueueReport(payload);
    // Filled with 0xEE, so that the zero expected in front has to be written by Read and cannot be
    // left over.
    Bytes report(65, 0xEE);
    std::size_t read = 0;
    ASSERT_EQ(device->Read(report, 30s, read), kErrorSuccess);
    EXPECT_EQ(read, 65u);
    EXPECT_EQ(report[0], 0);
    // The payload moves up by one: its byte 0 lands at 1 and its byte 63 at 64.
    EXPECT_EQ(report[1], 0x55);
    EXPECT_EQ(report[64], 0xAA);

    // A short report keeps its length, so that the caller sees it is short.
    QueueReport(Bytes(10, 0x11));
    ASSERT_EQ(device->Read(report, 30s, read), kErrorSuccess);
    // 10 bytes from the device and the ID in front.
    EXPECT_EQ(read, 11u);
}

TEST_F(HidrawDeviceTest, NumberedReportsComeAsTheDeviceSendsThem)
{
    Descriptor(kNumberedDescriptor);
    const auto device = Open("/dev/hidraw3");
    ASSERT_TRUE(device);
    // 64 data bytes and the ID 5 already in front. One more zero byte would make 66 and no longer
    // fit the report.
    Bytes sent(65, 0x22);
    sent[0] = 5;
    QueueReport(sent);
    Bytes report(65);
    std::size_t read = 0;
    ASSERT_EQ(device->Read(report, 1s, read), kErrorSuccess);
    EXPECT_EQ(read, 65u);
    EXPECT_EQ(report, sent);
}

TEST_F(HidrawDeviceTest, ReadsEndInTimeOutsAndGoneDevices)
{
    const auto device = Open("/dev/hidraw3");
    ASSERT_TRUE(device);
    Bytes report(65);
    // Starts nonzero to show that a timed-out read sets the count to 0.
    std::size_t read = 7;
    // A poll result of 0 means the time ran out. Matching on 250 checks that the timeout reaches
    // poll in milliseconds.
    EXPECT_CALL(calls_, Poll(kFd, POLLIN, 250, _)).WillOnce(Return(0));
    EXPECT_EQ(device->Read(report, 250ms, read), kErrorSemTimeout);
    EXPECT_EQ(read, 0u);

    EXPECT_CALL(calls_, Poll(kFd, POLLIN, _, _)).WillOnce([](int, short, int, short& revents) {
        // POLLIN is set as well, but the hang-up has to win.
        revents = POLLIN | POLLHUP;
        return 1;
    });
    EXPECT_EQ(device->Read(report, 1s, read), kErrorDeviceNotConnected);

    Bytes small(64);
    EXPECT_EQ(device->Read(small, 1s, read), kErrorInvalidParameter) << "shorter than an input report";
}

TEST_F(HidrawDeviceTest, OutputAndFeatureReportsGoOutIdByteFirst)
{
    const auto device = Open("/dev/hidraw3");
    ASSERT_TRUE(device);
    Bytes output(65, 0x33);
    output[0] = 0;
    EXPECT_CALL(calls_, Write(kFd, _)).WillOnce([](int, std::span<const std::uint8_t> data) {
        EXPECT_EQ(data.size(), 65u);
        EXPECT_EQ(data[0], 0);
        return static_cast<ssize_t>(data.size());
    });
    std::size_t written = 0;
    EXPECT_EQ(device->Write(output, written), kErrorSuccess);
    EXPECT_EQ(written, 65u);
    EXPECT_EQ(device->Write(Bytes(66), written), kErrorInvalidParameter) << "longer than a report";
    EXPECT_EQ(device->Write({}, written), kErrorInvalidParameter);

    // The request number contains the buffer length, so matching HIDIOCSFEATURE(33) also checks
    // that 33 bytes are passed.
    EXPECT_CALL(calls_, Ioctl(kFd, HIDIOCSFEATURE(33), _)).WillOnce(Return(33));
    EXPECT_EQ(device->SetFeature(Bytes(33)), kErrorSuccess);
    EXPECT_CALL(calls_, Ioctl(kFd, HIDIOCGFEATURE(33), _)).WillOnce([](int, unsigned long, void* arg) {
        EXPECT_EQ(static_cast<std::uint8_t*>(arg)[0], 0) << "the report ID goes in first";
        static_cast<std::uint8_t*>(arg)[1] = 0x77;
        return 33;
    });
    Bytes feature(33);
    EXPECT_EQ(device->GetFeature(feature), kErrorSuccess);
    EXPECT_EQ(feature[1], 0x77);
    Bytes tooLong(34);
    EXPECT_EQ(device->GetFeature(tooLong), kErrorInvalidParameter);

    EXPECT_CALL(calls_, Ioctl(kFd, HIDIOCGFEATURE(33), _)).WillOnce(Return(-EPIPE));
    EXPECT_EQ(device->GetFeature(feature), kErrorGenFailure);
}

TEST_F(HidrawDeviceTest, IndexedStringsComeFromTheUsbDeviceAsUtf16)
{
    const auto device = Open("/dev/hidraw3");
    ASSERT_TRUE(device);
    // "U3 ... 7": eight UTF-16 units.
    usb_.strings[4] = {18, 3, 'U', 0, '3', 0, ' ', 0, '7', 0, 'x', 0, 'y', 0, 'z', 0, '!', 0};
    // The 18 bytes lose their 2-byte header, leaving 16 bytes of text. The fourth character sits
    // at 3 * 2 = 6, the terminator at 16, and the rest up to 59 has to be zeroed.
    Bytes buffer(60, 0xEE);
    ASSERT_EQ(device->GetIndexedString(4, buffer), kErrorSuccess);
    EXPECT_EQ(buffer[6], '7');
    EXPECT_EQ(buffer[16], 0);
    EXPECT_EQ(buffer[59], 0);
    // Looks at the last request, as a query for the languages at index 0 may come before it.
    EXPECT_EQ(usb_.asked.back(), (std::array<unsigned, 3>{1, 7, 4})) << "bus 1, address 7, string 4";

    // 7 bytes hold three whole units; one is kept for the terminator, so two characters fit and
    // the odd last byte becomes zero.
    Bytes small(7, 0xEE);
    ASSERT_EQ(device->GetIndexedString(4, small), kErrorSuccess);
    EXPECT_EQ(small, (Bytes{'U', 0, '3', 0, 0, 0, 0})) << "whole units and a terminating zero";

    usb_.strings[6] = {200, 3, 'A', 0};  // a length beyond what came
    EXPECT_EQ(device->GetIndexedString(6, buffer), kErrorGenFailure);
}

TEST_F(HidrawDeviceTest, DrainingStopsWhenNothingIsQueued)
{
    const auto device = Open("/dev/hidraw3");
    ASSERT_TRUE(device);
    // Two reports are waiting, then the queue is empty. The chain also fixes the count at three
    // reads, so reading on after -EAGAIN fails the test.
    EXPECT_CALL(calls_, Read(kFd, _)).WillOnce(Return(64)).WillOnce(Return(64)).WillOnce(Return(-EAGAIN));
    device->DrainInput();
}

}  // namespace
