/*
 * Writes the contents to a sibling file and renames that over the target.
 */
#include "emulator/ReplaceFile.h"

#include <fstream>
#include <system_error>

namespace emulator {

bool ReplaceFile(const std::filesystem::path& file, const std::string& contents)
{
    // A name in the same directory normally means the same file system, which rename needs to
    // replace the target in one step.
    const auto tmp = std::filesystem::path(file).concat(".new");
    {
        std::ofstream out(tmp, std::ios::trunc | std::ios::binary);
        out << contents;
        if (!out) return false;
    }
    std::error_code ec;
    std::filesystem::rename(tmp, file, ec);
    return !ec;
}

}  // namespace emulator
