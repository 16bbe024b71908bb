// A settings file as the program trusts it: a regular file private to its owner (0600).
#pragma once

#include <filesystem>
#include <string>

namespace testsupport {

// Replaces the file's contents with text and makes it 0600; returns the file.
std::filesystem::path WriteSettingsFile(const std::filesystem::path& file, const std::string& text);

}  // namespace testsupport
