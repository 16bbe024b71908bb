// libDWOv5304.so through dlopen, as the program loads it, against an emulator playing the
// default bank, whose fingerprint drive is VDX5304A00000001 (CD-ROM K, secure L). The test
// sees the drive from outside: its command log, touches of its sensor and its dumps.
#pragma once

#include <gtest/gtest.h>

#include <openssl/sha.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "frame/IDeviceWrapper.h"
#include "platform/Library.h"
#include "platform/Settings.h"
#include "tests/crypto/Hex.h"
#include "tests/disk/Outcome.h"
#include "tests/support/Sha256Hex.h"
#include "tests/support/emulator/EmulatorProcess.h"

namespace f5304test {

using disktest::Outcome;
using disktest::Take;

inline constexpr const char* kDrive = "VDX5304A00000001";

// The library's log lines, collected from whichever thread writes them.
class LibraryLog {
public:
    static void Collect(const char* text, void*)
    {
        std::lock_guard lock(mutex_);
        lines_.emplace_back(text);
    }
    static std::vector<std::string> Take()
    {
        std::lock_guard lock(mutex_);
        return std::exchange(lines_, {});
    }

private:
    static inline std::mutex mutex_;
    static inline std::vector<std::string> lines_;
};

// The default bank with the fingerprint drive alone, its secure LUN of the given size.
inline nlohmann::json DriveBank(std::uint64_t secureSectors)
{
    nlohmann::json bank = nlohmann::json::parse(std::ifstream(emutest::DefaultBank()));
    nlohmann::json drives = nlohmann::json::array();
    for (nlohmann::json& d : bank.at("drives")) {
        if (d.at("serial") != kDrive) continue;
        d.at("luns").at(1).at("sectors") = secureSectors;
        drives.push_back(d);
    }
    bank.at("drives") = drives;
    return bank;
}

using testsupport::Sha256Hex;

class LibraryFixture : public ::testing::Test {
protected:
    using WrapperPtr = std::unique_ptr<IDeviceWrapper, DestroyIDeviceWrapperFn>;

    void SetUp() override
    {
        std::string error;
        emulator_ = emutest::EmulatorProcess::Start(Bank(), &error);
        ASSERT_TRUE(emulator_) << error;
        emulator_->ExportEnvironment();
        auto settings = platform::Settings::FromEnvironment(&error);
        ASSERT_TRUE(settings) << error;
        settings_ = *settings;
        library_ = platform::Library::Open(TEST_LIBRARY_DIR, "libDWOv5304.so", &error);
        ASSERT_TRUE(library_) << error;
        create_ = reinterpret_cast<CreateIDeviceWrapperFn>(library_->Symbol("CreateIDeviceWrapper"));
        destroy_ = reinterpret_cast<DestroyIDeviceWrapperFn>(library_->Symbol("DestroyIDeviceWrapper"));
        setLogger_ = reinterpret_cast<SetDWLoggerFn>(library_->Symbol("SetDWLogger"));
        ASSERT_TRUE(create_ && destroy_ && setLogger_);
        LibraryLog::Take();
        setLogger_(&LibraryLog::Collect);
    }
    void TearDown() override
    {
        if (setLogger_) setLogger_(nullptr);
        if (HasFailure()) {
            for (const std::string& line : LibraryLog::Take()) std::fprintf(stderr, "library: %s\n", line.c_str());
        }
    }

    // The bank the emulator plays: the default one unless a test needs its drive otherwise.
    virtual emutest::EmulatorProcess::Options Bank() const { return {}; }

    WrapperPtr Create() { return WrapperPtr(create_(), destroy_); }
    // Created, started and made active on the drive's secure letter.
    WrapperPtr Open()
    {
        WrapperPtr wrapper = Create();
        EXPECT_NE(wrapper, nullptr);
        EXPECT_EQ(Take(wrapper->Initialize(nullptr)), (Outcome{0, ""}));
        EXPECT_EQ(Take(wrapper->SetActiveDevice('L')), (Outcome{0, ""}));
        return wrapper;
    }
    // The fingerprint slots of a wrapper of controller type 12.
    static IDeviceWrapperOv5304& Fp(const WrapperPtr& wrapper)
    {
        EXPECT_EQ(wrapper->GetControllerType(), 12);
        return static_cast<IDeviceWrapperOv5304&>(*wrapper);
    }

    std::string Setting(const char* key) const { return settings_.Get("f5304", key, ""); }
    std::filesystem::path DumpFile(const std::string& what)
    {
        const auto file = emulator_->Folder() / ("dump-" + what);
        EXPECT_TRUE(emulator_->Dump(kDrive, what, file)) << what << ": " << emulator_->LastError();
        return file;
    }
    nlohmann::json DumpJson(const std::string& what) { return nlohmann::json::parse(std::ifstream(DumpFile(what))); }
    std::vector<unsigned char> DumpBytes(const std::string& what)
    {
        std::ifstream in(DumpFile(what), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    // The drive's commands since the last call whose CDB starts with the hex text.
    std::vector<std::string> Commands(const std::string& cdbPrefix)
    {
        std::vector<std::string> found;
        for (const std::string& line : emulator_->CommandLog(true)) {
            if (line.find(" " + cdbPrefix) != std::string::npos) found.push_back(line);
        }
        return found;
    }
    void Touch(const std::string& finger, int times = 1)
    {
        for (int i = 0; i < times; ++i) ASSERT_TRUE(emulator_->Touch(kDrive, finger)) << emulator_->LastError();
    }

    std::unique_ptr<emutest::EmulatorProcess> emulator_;
    platform::Settings settings_;
    std::optional<platform::Library> library_;
    CreateIDeviceWrapperFn create_ = nullptr;
    DestroyIDeviceWrapperFn destroy_ = nullptr;
    SetDWLoggerFn setLogger_ = nullptr;
};

}  // namespace f5304test
