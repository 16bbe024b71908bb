// The SDK API tests' drives and fixture: 0x5104 drives played by an emulator of the test's
// own, the SDK started on them.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "families/f5104/Dov5104Api.h"
#include "tests/sdk/commands/EmulatorContext.h"
#include "tests/sdk/services/FlashBank.h"
#include "tests/sdk/services/ServicesTestSupport.h"

namespace f5104test {

using nlohmann::json;
using servicestest::FlashLun;

// Describes emulated drives as JSON, starts the SDK on them and wraps the listing and information
// calls for the tests. Drive5104 makes one drive, a bank of them goes through Start to the
// emulator and the SDK, and List then fills the records made by Entries. Drives are addressed by
// the letters found there, so a test lists before it calls Info.
inline const DWORD kVendors[] = {0x5C2E};
inline const DWORD kProducts[] = {0x5104};
// Matches no drive built here, since Drive5104 gives each the product 0x5104; for listings that
// must find nothing.
inline const DWORD kOtherProducts[] = {0x5105};

// The layout code is not derived from the LUNs, so the caller keeps them in step: 28 goes with a
// CD-ROM and one disk, 31 with a CD-ROM and two disks.
inline json Drive5104(const std::string& serial, const std::vector<FlashLun>& luns, int layout, int lockState)
{
    json d = servicestest::FlashDrive(serial, "0x5104", "ff03", luns, servicestest::kFf03Signature);
    d["family"] = "f5104";
    d["model"]["layoutCode"] = layout;
    d["model"]["firmwareType"] = "0xFF03";
    d["model"]["cdLocked"] = true;
    d["model"]["lockState"] = lockState;
    return d;
}

// Two drives: layout 28 (CD-ROM, secure; domain 0 locked) and layout 31 (CD-ROM, secure,
// public; domain 0 open).
inline json TwoDrives()
{
    return servicestest::Bank({Drive5104("VDX5104A00000028", {{"cdrom", "I"}, {"disk", "J", 8192}}, 28, 1),
                               Drive5104("VDX5104A00000031", {{"cdrom", "E"}, {"disk", "F", 8192}, {"disk", "G", 4096}},
                                         31, 0)});
}

// The filler shows which letter bytes a listing leaves alone: with '?', the layout 28 drive reads
// back as "IJ/IJ?".
inline std::vector<_TUDVTokenInfo> Entries(std::size_t n, char filler = 0)
{
    std::vector<_TUDVTokenInfo> entries(n);
    for (_TUDVTokenInfo& e : entries) {
        std::memset(&e, 0, sizeof e);
        // Set after the memset, which would wipe it; a listing refuses a record with another size,
        // such as 18, with code 20.
        e.dwTokenInfoStructSize = sizeof e;
        e.cPublicAreaDriveIdentifier = e.cCDROMDriveIdentifier = e.cSecureAreaDriveIdentifier = filler;
    }
    return entries;
}

inline std::string Tokens(const _TUDVTokenInfo& e)
{
    // The letters are taken by count, not up to a terminator. CD-ROM, secure and public follow the
    // slash, as in "EFG/EFG".
    return std::string(e.a_cDriveIdentifier, e.dwCountDriveIdentifier) + "/" + e.cCDROMDriveIdentifier +
           e.cSecureAreaDriveIdentifier + e.cPublicAreaDriveIdentifier;
}

struct Key {
    std::array<BYTE, 64> n{}, e{}, d{};
};

// The drives' CD-ROM key: the test data's record, n, e, d of 64 bytes each.
inline Key DriveKey()
{
    std::ifstream in(servicestest::TestData() / "services" / "cdrom-key-record.bin", std::ios::binary);
    const std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    Key k;
    // A file that cannot be opened yields no bytes and ends here too, so the copies below never
    // read past the data.
    if (bytes.size() != 192) return k;
    std::copy_n(bytes.begin(), 64, k.n.begin());
    std::copy_n(bytes.begin() + 64, 64, k.e.begin());
    std::copy_n(bytes.begin() + 128, 64, k.d.begin());
    return k;
}

class ApiTest : public commandstest::EmulatorContextTest {
protected:
    // The result is ignored: a test that has already closed the SDK just gets 77 here.
    void TearDown() override { DOV_CloseAPI(); }

    // A failed ASSERT leaves only this function, so a test that must stop as well wraps its call
    // in ASSERT_NO_FATAL_FAILURE.
    void Start(const json& bank)
    {
        StartOn(bank);
        DWORD version = 0;
        ASSERT_EQ(DOV_InitAPI(&version), 0u);
        EXPECT_EQ(version, 0x20190912u);
    }

    // Both drives started and listed.
    void StartListed()
    {
        Start(TwoDrives());
        DWORD count = 2;
        std::vector<_TUDVTokenInfo> entries = Entries(2);
        ASSERT_EQ(List(entries, &count), 0u);
    }

    // On entry count is the room in entries, on success the number of drives found. The pair count
    // is fixed at 1, so products needs just one element.
    DWORD List(std::vector<_TUDVTokenInfo>& entries, DWORD* count, const DWORD* products = kProducts)
    {
        return DOV_ListTokens(entries.data(), count, kVendors, products, 1);
    }

    DWORD Info(char token, _TUDVDeviceInfo* info)
    {
        std::memset(info, 0, sizeof *info);
        info->dwDeviceInfoStructSize = sizeof *info;
        return DOV_GetDeviceInfo(token, info);
    }

    servicestest::ScopedConf conf_;
};

}  // namespace f5104test
