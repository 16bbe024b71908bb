// The test's own temporary folder, with files written into it by name.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/TempFolder.h"

class TestFolder : public testsupport::TempFolder {
public:
    std::filesystem::path operator/(const std::string& name) const { return Path() / name; }

    // A file of the folder holding exactly these bytes, its owner's alone (0600), as the
    // program takes a key file.
    std::filesystem::path Write(const std::string& name, const std::string& bytes) const
    {
        const auto file = Path() / name;
        std::ofstream(file, std::ios::binary) << bytes;
        std::filesystem::permissions(file, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
        return file;
    }
};
