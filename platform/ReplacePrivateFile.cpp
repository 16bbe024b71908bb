#include "platform/ReplacePrivateFile.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "platform/ReplacingFile.h"
#include "platform/emulated/UniqueFd.h"

namespace platform {
namespace {

using emulated::UniqueFd;

UniqueFd OpenPrivateFolder(const std::filesystem::path& folder)
{
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return UniqueFd();
    UniqueFd dir(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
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
    return out.OpenAs(temporaryName, 0600) && out.Write(contents.data(), contents.size()) && out.Commit();
}

}  // namespace platform
