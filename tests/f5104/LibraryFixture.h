// The DWOv5104 library through dlopen on an emulator of its own: by default the default
// bank's 0x5104 drive alone (CD-ROM I, secure J), the library's log lines collected.
#pragma once

#include <gtest/gtest.h>

#include <openssl/sha.h>

#include <algorithm>
#include <fstream>
#include <iomanip>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "frame/IDeviceWrapper.h"
#include "platform/Library.h"
#include "platform/Settings.h"
#include "tests/disk/Outcome.h"
#include "tests/support/Sha256Hex.h"
#include "tests/support/emulator/EmulatorProcess.h"

namespace f5104test {

using nlohmann::json;

inline constexpr const char* kSerial = "VDX5104A00000001";

using testsupport::Sha256Hex;

// The default bank with its 0x5104 drive alone.
inline json Bank5104()
{
    std::ifstream in(emutest::DefaultBank());
    json bank = json::parse(in);
    json& drives = bank.at("drives");
    drives.erase(std::remove_if(drives.begin(), drives.end(),
                                [](const json& d) { return d.at("productId") != "0x5104"; }),
                 drives.end());
    return bank;
}

// The bank's 0x5104 drive as layout 31: CD-ROM I (not locked), secure J, public K of the
// given size; domain 0 locked.
inline json Layout31(json bank, unsigned publicSectors)
{
    json& drive = bank["drives"][0];
    json publicLun = drive["luns"][1];
    publicLun["letter"] = "K";
    publicLun["sectors"] = publicSectors;
    drive["luns"].push_back(publicLun);
    drive["model"]["layoutCode"] = 31;
    drive["model"]["cdLocked"] = false;
    drive["model"]["lockState"] = 1;
    return bank;
}

// The lines the library logged since the fixture set up: its trace records and notices.
inline std::vector<std::string>& LibraryLines()
{
    static std::vector<std::string> lines;
    return lines;
}

inline void Collect(const char* line, void*)
{
    LibraryLines().emplace_back(line);
}

class Library5104 : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string error;
        emulator_ = emutest::EmulatorProcess::Start(emutest::EmulatorProcess::Options::WithBank(Bank()), &error);
        ASSERT_TRUE(emulator_) << error;
        emulator_->ExportEnvironment();
        auto settings = platform::Settings::FromEnvironment(&error);
        ASSERT_TRUE(settings) << error;
        settings_ = *settings;
        library_ = platform::Library::Open(TEST_LIBRARY_DIR, "libDWOv5104.so", &error);
        ASSERT_TRUE(library_) << error;
        create_ = reinterpret_cast<CreateIDeviceWrapperFn>(library_->Symbol("CreateIDeviceWrapper"));
        destroy_ = reinterpret_cast<DestroyIDeviceWrapperFn>(library_->Symbol("DestroyIDeviceWrapper"));
        auto setLogger = reinterpret_cast<SetDWLoggerFn>(library_->Symbol("SetDWLogger"));
        ASSERT_TRUE(create_ && destroy_ && setLogger);
        setLogger(&Collect);
        LibraryLines().clear();
    }
    void TearDown() override
    {
        if (wrapper_ != nullptr) destroy_(wrapper_);
        if (HasFailure()) {
            for (const std::string& line : LibraryLines()) std::fprintf(stderr, "library: %s\n", line.c_str());
        }
    }

    virtual json Bank() const { return Bank5104(); }

    // A wrapper started and aimed at drive J.
    IDeviceWrapper& Selected()
    {
        wrapper_ = create_();
        EXPECT_NE(wrapper_, nullptr);
        EXPECT_EQ(disktest::Take(wrapper_->Initialize(nullptr)).code, 0);
        EXPECT_EQ(disktest::Take(wrapper_->SetActiveDevice('J')).code, 0);
        return *wrapper_;
    }

    std::unique_ptr<emutest::EmulatorProcess> emulator_;
    platform::Settings settings_;
    std::optional<platform::Library> library_;
    CreateIDeviceWrapperFn create_ = nullptr;
    DestroyIDeviceWrapperFn destroy_ = nullptr;
    IDeviceWrapper* wrapper_ = nullptr;
};

}  // namespace f5104test
