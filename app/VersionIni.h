// version.ini on a drive's CD partition: "SpecialBuildNo: ", "Description: " and
// "Version Number: " lines, read as bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tolvane {

struct VersionInfo {
    bool ok = false;  // a build number was found
    int SpecialBuildNo = 0;
    std::string Description;
    std::string VersionNumber;
};

// The text after the first occurrence of key anywhere in text, up to the next CR LF
// or the end; empty when the key is absent.
std::string GetIniValue(const std::string& text, const std::string& key);
// Takes the three values; ok when SpecialBuildNo is not 0. Returns ok.
bool ParseVersionIni(const std::vector<std::uint8_t>& bytes, VersionInfo& out);
bool IsAcceptedBuildNumber(int specialBuildNo);

}  // namespace tolvane
