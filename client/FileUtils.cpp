/*
 * Makes a folder path absolute before handing it to the trusted folder walk, and checks existence
 * with an error code so that a failed lookup gives false, not an exception.
 */
#include "client/FileUtils.h"

#include <cerrno>
#include <system_error>

#include "platform/TrustedFolder.h"

namespace coso {

unsigned int CreateDirectoryRecursive(const std::filesystem::path& path, bool skipLast)
{
    const std::filesystem::path folder = skipLast ? path.parent_path() : path;
    // A bare file name with skipLast has no parent folder: nothing to make, so success.
    if (folder.empty()) return 0;
    std::error_code ec;
    const std::filesystem::path whole = std::filesystem::absolute(folder, ec);
    if (ec) return static_cast<unsigned int>(ec.value());
    if (platform::OpenTrustedFolder(whole, nullptr, nullptr, platform::MissingFolders::kMake)) return 0;
    return static_cast<unsigned int>(errno);
}

bool FileExists(const std::filesystem::path& path)
{
    std::error_code ec;
    return std::filesystem::exists(path, ec);
}

}  // namespace coso
