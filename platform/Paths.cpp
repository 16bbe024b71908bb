/*
 * Resolves the program's folders from the settings, with fixed defaults or the executable's own
 * folder.
 */
#include "platform/Paths.h"

#include <system_error>

namespace platform {

std::filesystem::path ExecutableDir()
{
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    // An unreadable link gives an empty path, not an exception; LibraryDir passes that on when
    // library_dir is not set.
    return ec ? std::filesystem::path() : exe.parent_path();
}

std::filesystem::path LibraryDir(const Settings& settings)
{
    const auto dir = settings.Get("paths", "library_dir");
    return dir ? std::filesystem::path(*dir) : ExecutableDir();
}

std::filesystem::path LockDir(const Settings& settings)
{
    return settings.Get("paths", "lock_dir", "/run/tolvane/locks");
}

std::filesystem::path LetterTablePath(const Settings& settings)
{
    return settings.Get("paths", "letters", "/run/tolvane/letters");
}

}  // namespace platform
