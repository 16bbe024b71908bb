// The manufacturer domain's calls on the emulated 3111 drive: the identity the drive
// reports rewritten with the vendor password, and the device-authentication key installed
// under a session proved by the first eight bytes of a password.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "sdk/crypto/CSHA2.h"
#include "tests/f3111/SessionFixture.h"

namespace f3111 {
namespace {

using Bytes = std::vector<unsigned char>;

// This name plays two parts: it picks the emulated drive when dumping, and it is the 16-character
// serial the drive starts with, which the expected serials below are built from.
constexpr const char* kBankSerial = "VDX3111A00000001";

// Reads the file afresh on each call. A file that cannot be opened gives an empty vector rather
// than an error, so the size is asserted where the argument checks begin.
Bytes VendorPassword()
{
    std::ifstream in(emutest::TestDataDir() / "f3111/manufacturer-password.bin", std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// A record with its size set and each field zeroed, that is, empty. An empty field leaves that
// part of the identity as it is, so a test fills in just what it means to change.
_TUDV32UpdatedDeviceInfo Update()
{
    _TUDV32UpdatedDeviceInfo info{};
    info.dwDOV32UpdatedDeviceInfoStructSize = _TUDV32UpdatedDeviceInfo::kSize;
    return info;
}

template <std::size_t N>
void Put(char (&field)[N], const char* text)
{
    // Clearing the whole field first removes any longer text left in it. At most N - 1 characters
    // are copied, so the last byte stays NUL and a longer text is cut.
    std::memset(field, 0, N);
    std::memcpy(field, text, strnlen(text, N - 1));
}

class ManufacturerTest : public SessionFixture {
protected:
    _TUDV32DeviceInfo Identity()
    {
        _TUDV32DeviceInfo info{};
        info.dwDOV32DeviceInfoStructSize = _TUDV32DeviceInfo::kSize;
        // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value.
        EXPECT_EQ(DOV_DD_GetDeviceInfo(kDisk, &info), 0u);
        return info;
    }

    unsigned int UpdateWith(const _TUDV32UpdatedDeviceInfo& info)
    {
        // The SDK takes a non-const pointer, so it gets a copy and the caller's record stays as it
        // was built.
        _TUDV32UpdatedDeviceInfo copy = info;
        const Bytes vendor = VendorPassword();
        return DOV_DD_UpdateDeviceInfo(kDisk, vendor.data(), static_cast<unsigned int>(vendor.size()), &copy);
    }

    // The handle only names a user and domain the SDK knows; the session is the maker's.
    unsigned int Install(const Bytes& first, const Bytes& second, std::uint8_t user = 0, std::uint8_t domain = 0)
    {
        _TUDV32SSHandleInfo handle{};
        handle.byUserIndex = user;
        handle.byDomainIndex = domain;
        return DOV_DD_InstallDeviceAuthKey(kDisk, &handle, first.data(), static_cast<unsigned int>(first.size()),
                                           second.data(), static_cast<unsigned int>(second.size()));
    }
};

TEST_F(ManufacturerTest, UpdateArgumentsAreRefusedBeforeTheDrive)
{
    const Bytes vendor = VendorPassword();
    // The length rows below step one to each side of 64, so they mean something only if the stored
    // password is exactly that long.
    ASSERT_EQ(vendor.size(), 64u);
    struct Case {
        const char* name;
        char token;
        unsigned int length;
        std::uint32_t size;
        const char* vid;
        const char* pid;
        bool serialWithoutNul;
        std::size_t serial = 0;  // characters of a new serial
    };
    // Each row breaks a single rule and keeps the other arguments acceptable, so a 10 can be put
    // down to the rule the row names.
    const Case cases[] = {
        {"index token", '\x08', 64, 224, "", "", false},
        {"short vendor password", kDisk, 63, 224, "", "", false},
        {"long vendor password", kDisk, 65, 224, "", "", false},
        {"record size", kDisk, 64, 223, "", "", false},
        {"G in the vendor ID", kDisk, 64, 224, "AG12", "", false},
        {"blank in the product ID", kDisk, 64, 224, "", "12 4", false},
        {"three-digit vendor ID", kDisk, 64, 224, "ab1", "", false},
        {"serial without its NUL", kDisk, 64, 224, "", "", true},
        {"serial of 51", kDisk, 64, 224, "", "", false, 51},
    };
    for (const Case& c : cases) {
        _TUDV32UpdatedDeviceInfo info = Update();
        info.dwDOV32UpdatedDeviceInfoStructSize = c.size;
        Put(info.a_byVID, c.vid);
        Put(info.a_byPID, c.pid);
        // Put would leave a NUL at the end, so the field is filled directly to its last byte.
        if (c.serialWithoutNul) std::memset(info.a_bySerialNumber, 'S', sizeof info.a_bySerialNumber);
        if (c.serial != 0) Put(info.a_bySerialNumber, std::string(c.serial, 'N').c_str());
        EXPECT_EQ(DOV_DD_UpdateDeviceInfo(c.token, vendor.data(), c.length, &info), 10u) << c.name;
    }
    EXPECT_EQ(DOV_DD_UpdateDeviceInfo(kDisk, vendor.data(), 64, nullptr), 10u);
    EXPECT_EQ(DOV_DD_UpdateDeviceInfo(kDisk, nullptr, 64, nullptr), 10u);
    // The identity is read once after the whole series: a refused call that had still written a
    // serial would show here.
    const _TUDV32DeviceInfo after = Identity();
    EXPECT_STREQ(after.a_bySerialNumber, kBankSerial);
}

TEST_F(ManufacturerTest, NewIdentityShowsInTheDevicesInformation)
{
    const _TUDV32DeviceInfo before = Identity();
    // The serial expected after the update is built from this one, so the test stops if the drive
    // does not start with it.
    ASSERT_STREQ(before.a_bySerialNumber, kBankSerial);

    _TUDV32UpdatedDeviceInfo info = Update();
    // Lower and mixed case on purpose: the IDs are accepted either way and read back in capitals.
    Put(info.a_byVID, "ab12");
    Put(info.a_byPID, "C0d5");
    Put(info.a_bySerialNumber, "NEW");
    Put(info.a_byVendorName, "Maker");
    Put(info.a_byProductName, "Stick");
    Put(info.a_byInquiryVendor, "MKR");
    Put(info.a_byProductInfo, "Stick Pro");
    Put(info.a_byInquiryRevision, "2.1");
    ASSERT_EQ(UpdateWith(info), 0u);

    const _TUDV32DeviceInfo after = Identity();
    EXPECT_STREQ(after.a_byVID, "AB12");  // 0x12 at byte 8, 0xAB at byte 9
    EXPECT_STREQ(after.a_byPID, "C0D5");
    // The old serial's last 16 characters follow the new one.
    EXPECT_EQ(std::string(after.a_bySerialNumber), std::string("NEW") + kBankSerial);
    EXPECT_STREQ(after.a_byVendorName, "Maker");
    EXPECT_STREQ(after.a_byProductName, "Stick");
    // Only the leading characters are compared, so whatever follows the text in this field is not
    // judged.
    EXPECT_EQ(std::string(after.a_byInquiryVendor).substr(0, 3), "MKR");
    EXPECT_EQ(std::string(after.a_byProductInfo).substr(0, 9), "Stick Pro");
    EXPECT_STREQ(after.a_byInquiryRevision, "2.1");
}

// The block holds 50 characters of serial: with the drive's 16 kept characters after it, a
// new serial of 34 fills it, one of 35 is refused and changes nothing.
TEST_F(ManufacturerTest, ASerialWithItsKeptTailMustFitInFifty)
{
    struct Case {
        std::size_t length;
        unsigned int result;
        std::string serialAfter;
    };
    // The refused length comes first, while the drive still has its original serial: 35 + 16 = 51
    // is one too many, 34 + 16 = 50 just fits. In the other order the refused row would have to
    // expect the serial left by the accepted one.
    const Case cases[] = {
        {35, 10, kBankSerial},
        {34, 0, std::string(34, 'N') + kBankSerial},
    };
    for (const Case& c : cases) {
        _TUDV32UpdatedDeviceInfo info = Update();
        Put(info.a_bySerialNumber, std::string(c.length, 'N').c_str());
        EXPECT_EQ(UpdateWith(info), c.result) << c.length;
        EXPECT_EQ(std::string(Identity().a_bySerialNumber), c.serialAfter) << c.length;
    }
}

TEST_F(ManufacturerTest, EmptyFieldsKeepTheIdentityAndAWrongVendorPasswordOpensNothing)
{
    // Taken before both calls, so the comparisons at the end cover the accepted empty update as
    // well as the refused one.
    const _TUDV32DeviceInfo before = Identity();
    EXPECT_EQ(UpdateWith(Update()), 0u);

    _TUDV32UpdatedDeviceInfo info = Update();
    Put(info.a_bySerialNumber, "NEW");
    Bytes wrong = VendorPassword();
    // One bit changed in the last of the 64 bytes: the refusal shows that the password counts to
    // its end, unlike the session password of the key installation.
    wrong[63] ^= 1;
    // Called directly because UpdateWith supplies the right password. The record carries a new
    // serial, so an update let through would be visible.
    EXPECT_NE(DOV_DD_UpdateDeviceInfo(kDisk, wrong.data(), 64, &info), 0u);

    const _TUDV32DeviceInfo after = Identity();
    EXPECT_STREQ(after.a_bySerialNumber, before.a_bySerialNumber);
    EXPECT_STREQ(after.a_byVID, before.a_byVID);
    EXPECT_STREQ(after.a_byProductName, before.a_byProductName);
}

TEST_F(ManufacturerTest, OnlyTheFirstEightBytesOfTheFirstPasswordOpenTheSession)
{
    const Bytes vendor = VendorPassword();
    Bytes shortFirst(vendor.begin(), vendor.begin() + 8);
    Bytes longFirst(vendor.begin(), vendor.begin() + 8);
    // Eight right bytes followed by 128 of filler make 136, the longest length accepted. Success
    // shows that the filler plays no part in opening the session.
    longFirst.resize(136, 0xEE);
    const Bytes second(20, 'p');
    EXPECT_EQ(Install(shortFirst, second), 0u);
    EXPECT_EQ(Install(longFirst, second), 0u);
    // The pair record's second entry is the second password (the drive keeps its digest).
    const auto dump = emu_->Folder() / "key-install.bin";
    ASSERT_TRUE(emu_->Dump(kBankSerial, "key-install", dump)) << emu_->LastError();
    std::ifstream in(dump, std::ios::binary);
    const Bytes digests(std::istreambuf_iterator<char>(in), {});
    ASSERT_EQ(digests.size(), 64u);
    Bytes digest(32);
    CSHA2().Hash(second.data(), static_cast<int>(second.size()), digest.data(), 0);
    // The dump holds two 32-byte digests, so the second password's starts at offset 32. The first
    // half is not compared.
    EXPECT_EQ(Bytes(digests.begin() + 32, digests.end()), digest);
    Bytes wrong = shortFirst;
    // Byte 7 is the last one that counts, so a single changed bit there must be enough to keep the
    // session shut.
    wrong[7] ^= 1;
    EXPECT_NE(Install(wrong, second), 0u);

    struct Case {
        const char* name;
        std::size_t first, second;
    };
    // Both passwords may be 8 to 136 bytes long. Each row puts one of them just outside that range
    // and leaves the other at 8.
    for (const Case c : {Case{"first of 7", 7, 8}, Case{"first of 137", 137, 8}, Case{"second of 7", 8, 7},
                         Case{"second of 137", 8, 137}}) {
        Bytes first(vendor.begin(), vendor.begin() + 8);
        // Cuts the vendor bytes to 7 or pads them with zeros to 137; at 8 they stay as they are
        // and would open the session.
        first.resize(c.first, 0);
        EXPECT_EQ(Install(first, Bytes(c.second, 'p')), 10u) << c.name;
    }
    const Bytes first(vendor.begin(), vendor.begin() + 8);
    // Both passwords are acceptable here, so the 11 comes from the user and domain indices, and
    // differs from the 10 given for a bad length or a null handle.
    EXPECT_EQ(Install(first, second, 254, 130), 11u);
    EXPECT_EQ(DOV_DD_InstallDeviceAuthKey(kDisk, nullptr, first.data(), 8, second.data(), 20), 10u);
    // A password that cannot be read (a length without bytes): 11.
    _TUDV32SSHandleInfo handle{};
    EXPECT_EQ(DOV_DD_InstallDeviceAuthKey(kDisk, &handle, nullptr, 8, second.data(), 20), 11u);
    EXPECT_EQ(DOV_DD_InstallDeviceAuthKey(kDisk, &handle, first.data(), 8, nullptr, 20), 11u);
}

}  // namespace
}  // namespace f3111
