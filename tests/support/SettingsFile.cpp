/*
 * Writes the text, then narrows the mode; a failure of either throws.
 */
#include "tests/support/SettingsFile.h"

#include <fstream>
#include <stdexcept>

namespace testsupport {

std::filesystem::path WriteSettingsFile(const std::filesystem::path& file, const std::string& text)
{
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << text;
    // Closing flushes the text, so a late write error shows in the check below.
    out.close();
    std::filesystem::permissions(file, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    if (!out) throw std::runtime_error("cannot write " + file.string());
    return file;
}

}  // namespace testsupport
