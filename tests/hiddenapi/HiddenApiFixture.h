// The settings library and the test wrapper library, both across a real dlopen, with
// a scenario, a record of the wrapper's calls and its hidden-area file in the test's
// own folder.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "hiddenapi/OrvHiddenApi.h"
#include "platform/Library.h"
#include "tests/support/TempFolder.h"

namespace hiddenapitest {

inline constexpr int kDisk = 3;  // 256-byte chunks, copies at chunks 0 and 16
inline constexpr int kFlash = 6;  // 512-byte pages, copies at pages 0 and 8
inline constexpr int k3111 = 11;  // flash pages in a hidden domain with the factory lock

inline constexpr std::size_t kCopyBytes = 4096;  // each copy, in both geometries
unsigned int UnitsPerCopy(int controllerType);

// The 18 entry points, resolved by name.
struct HiddenApiTable {
    HiddenApiInitializeFn Initialize;
    HiddenApiInitHiddenAreaFn InitHiddenArea;
    HiddenApiReleaseFn ReleaseHidenApi;
    HiddenApiSetBoolFn SetBoolProperty;
    HiddenApiGetBoolFn GetBoolProperty;
    HiddenApiSetIntFn SetIntProperty;
    HiddenApiGetIntFn GetIntProperty;
    HiddenApiSetStringFn SetStringProperty;
    HiddenApiGetStringFn GetStringProperty;
    HiddenApiSetBinaryFn SetBinaryProperty;
    HiddenApiGetBinaryFn GetBinaryProperty;
    HiddenApiSetBigFn SetBigProperty;
    HiddenApiGetBigFn GetBigProperty;
    HiddenApiSetBigAsStringFn SetBigPropertyAsString;
    HiddenApiGetBigAsStringFn GetBigPropertyAsString;
    HiddenApiWipeFn WipeProperty;
    HiddenApiSetFlushFn SetFlush;
    HiddenApiGetFlushFn GetFlush;
};

class HiddenApiFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Creates a wrapper of the controller type over the test's hidden-area file (the
    // scenario is {controllerType, record, hiddenArea: {file}} merged with `extra`),
    // loading the libraries first when needed, and returns Initialize's result.
    int Open(int controllerType, const nlohmann::json& extra = nlohmann::json::object());
    void LoadLibraries();
    // A wrapper of the last scenario, not handed to the settings library.
    IDeviceWrapper* CreateWrapper();
    // ReleaseHidenApi, then the wrapper is destroyed.
    void Close();
    // Close, and both libraries are unloaded.
    void Unload();

    // The string property as the program reads it (1024-byte buffer); "" unless 0 came back.
    std::wstring GetString(int property, int* result = nullptr) const;
    std::vector<unsigned char> AreaBytes() const;
    void WriteAreaBytes(const std::vector<unsigned char>& bytes) const;
    // The wrapper calls recorded since the last ClearCalls, and those naming a slot.
    std::vector<std::string> Calls() const;
    std::vector<std::string> Calls(const std::string& slot) const;
    void ClearCalls() const;

    testsupport::TempFolder folder_;
    std::filesystem::path areaFile_;
    std::filesystem::path recordFile_;
    std::filesystem::path scenarioFile_;
    std::optional<platform::Library> wrapperLibrary_;
    std::optional<platform::Library> apiLibrary_;
    CreateIDeviceWrapperFn create_ = nullptr;
    DestroyIDeviceWrapperFn destroy_ = nullptr;
    SetDWLoggerFn setLogger_ = nullptr;
    HiddenApiTable api_{};
    IDeviceWrapper* wrapper_ = nullptr;
};

}  // namespace hiddenapitest
