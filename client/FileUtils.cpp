#include "client/FileUtils.h"

#include <system_error>

namespace coso {

unsigned int CreateDirectoryRecursive(const std::filesystem::path& path, bool skipLast)
{
    const std::filesystem::path folder = skipLast ? path.parent_path() : path;
    if (folder.empty()) return 0;
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    return static_cast<unsigned int>(ec.value());
}

bool FileExists(const std::filesystem::path& path)
{
    std::error_code ec;
    return std::filesystem::exists(path, ec);
}

}  // namespace coso
