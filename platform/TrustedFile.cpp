#include "platform/TrustedFile.h"

#include "platform/FileTrust.h"
#include "platform/TrustedFolder.h"

namespace platform {
namespace {

// Why the open file is not to be trusted, with the command that mends it, as words that
// follow its name; nothing when it may be trusted.
std::optional<std::string> FileDistrust(const FileStatus& status, const std::filesystem::path& file, Readers readers)
{
    const std::string mode = readers == Readers::kAnyone ? "go-w " : "600 ";
    if (!IsTrustedOwner(status.owner)) {
        const unsigned user = RunningUser();
        return "is owned by uid " + std::to_string(status.owner) + ", neither root nor the running user: chown " +
               (user == 0 ? std::string("root") : std::to_string(user)) + " " + file.string();
    }
    if (OthersMayWrite(status.permissions)) return "is writable by group or others: chmod " + mode + file.string();
    if (readers == Readers::kNotOthers && (status.permissions & 04) != 0) {
        return "is readable by others: chmod " + mode + file.string();
    }
    return std::nullopt;
}

}  // namespace

std::optional<RegularFile> OpenTrustedFile(const std::filesystem::path& file, Readers readers, std::string* why,
                                           bool* missing)
{
    if (missing) *missing = false;
    std::error_code ec;
    const std::filesystem::path whole = std::filesystem::absolute(file, ec);
    if (ec || !whole.has_filename()) {
        if (why) *why = "is not a path of a file";
        return std::nullopt;
    }
    std::string folderWhy;
    const auto folder = OpenTrustedFolder(whole.parent_path(), &folderWhy, missing);
    if (!folder) {
        if (why) *why = "is refused: " + folderWhy;
        return std::nullopt;
    }
    auto opened = RegularFile::OpenAt(folder->Get(), whole.filename().string(), why, missing);
    if (!opened) return std::nullopt;
    if (auto distrust = FileDistrust(opened->Status(), file, readers)) {
        if (why) *why = std::move(*distrust);
        return std::nullopt;
    }
    return opened;
}

}  // namespace platform
