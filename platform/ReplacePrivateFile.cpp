/*
 * Chains a walk through trusted folders, an exclusive create, a write and a rename. The last three
 * work relative to one folder descriptor, so a folder swapped at the path midway cannot redirect
 * them.
 */
#include "platform/ReplacePrivateFile.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "platform/ReplacingFile.h"
#include "platform/TrustedFolder.h"
#include "platform/emulated/UniqueFd.h"

namespace platform {
namespace {

using emulated::UniqueFd;

// The folder, made with any folder missing above it, reached through trusted folders only
// (platform/TrustedFolder.h) and made private.
UniqueFd OpenPrivateFolder(const std::filesystem::path& folder)
{
    std::error_code ec;
    const std::filesystem::path whole = std::filesystem::absolute(folder, ec);
    if (ec) return UniqueFd();
    const auto reached = OpenTrustedFolder(whole, nullptr, nullptr, MissingFolders::kMake);
    if (!reached) return UniqueFd();
    // The walk hands back an O_PATH descriptor, on which fchmod fails with EBADF; opening "."
    // through it gives a usable descriptor of the same folder.
    UniqueFd dir(openat(reached->Get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir && fchmod(dir.Get(), 0700) != 0) return UniqueFd();
    return dir;
}

}  // namespace

bool ReplacePrivateFile(const std::filesystem::path& folder, const std::string& name, std::string_view contents,
                        const std::string& temporaryName)
{
    const UniqueFd dir = OpenPrivateFolder(folder);
    if (!dir) return false;
    ReplacingFile out(dir.Get(), name);
    // A step that fails skips the rest, and out's destructor then unlinks the temporary file if
    // this call created it.
    return out.OpenAs(temporaryName, 0600) && out.Write(contents.data(), contents.size()) && out.Commit();
}

}  // namespace platform
