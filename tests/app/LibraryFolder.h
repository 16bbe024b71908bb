// A test's own library folder: the test wrapper installed under family library names,
// the fake settings library as libOrvHiddenApi.so, the wrapper's scenario and the fake
// library's state, all in a fresh temporary folder. Both libraries record their calls
// to one file, so the order across them shows.
#pragma once

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/support/TempFolder.h"

namespace tolvane::test {

class LibraryFolder {
public:
    LibraryFolder();
    ~LibraryFolder();
    LibraryFolder(const LibraryFolder&) = delete;
    LibraryFolder& operator=(const LibraryFolder&) = delete;

    const std::filesystem::path& Path() const { return folder_.Path(); }
    // Copies a library file in as "lib" + name + ".so"; returns the installed path.
    std::filesystem::path Install(const std::filesystem::path& library, const std::string& name) const;
    // The test wrapper as this family library ("DWOvHdd_hid").
    std::filesystem::path InstallWrapper(const std::string& name) const;
    // The fake settings library as "OrvHiddenApi".
    std::filesystem::path InstallHiddenApi() const;

    // The test wrapper's scenario; "record" is set to the shared call log.
    void SetScenario(nlohmann::json scenario) const;
    // The fake settings library's state; "record" is set to the shared call log.
    void SetHiddenState(nlohmann::json state) const;
    nlohmann::json HiddenState() const;
    // Every recorded call, in order; then forgotten.
    std::vector<std::string> TakeCalls() const;

private:
    testsupport::TempFolder folder_;
};

// The loader log's lines appended since `before` (its text at some earlier point).
std::vector<std::string> LoaderLinesSince(const std::string& before);

}  // namespace tolvane::test
