/*
 * Opens a file in stages, each building on the descriptor from the one before: the folder walk,
 * the open by name inside that folder, then the check of owner and mode on the opened file's
 * status. ReadTrustedFile adds a bounded read into memory that is wiped on release.
 */
#include "platform/TrustedFile.h"

#include "platform/FileTrust.h"
#include "platform/TrustedFolder.h"

namespace platform {
namespace {

// Why the open file is not to be trusted, with the command that mends it, as words that
// follow its name; nothing when it may be trusted.
std::optional<std::string> FileDistrust(const FileStatus& status, const std::filesystem::path& file, FileKind kind)
{
    const std::string mend = (kind == FileKind::kAnchor ? "chmod go-w " : "chmod 600 ") + file.string();
    // The owner comes first because a chmod would not help while the file belongs to someone else.
    if (!IsTrustedOwner(status.owner)) {
        const unsigned user = RunningUser();
        return "is owned by uid " + std::to_string(status.owner) + ", neither root nor the running user: chown " +
               (user == 0 ? std::string("root") : std::to_string(user)) + " " + file.string();
    }
    if (OthersMayWrite(status.permissions)) return "is writable by group or others: " + mend;
    // Mode 0640 has bit 040 in common with 044 and is reported as readable; 0610 has none and is
    // left to the wider test below.
    if (kind == FileKind::kSecret && (status.permissions & 044) != 0) return "is readable by group or others: " + mend;
    if (kind == FileKind::kSecret && OthersMayUse(status.permissions)) return "is open to group or others: " + mend;
    return std::nullopt;
}

}  // namespace

std::optional<RegularFile> OpenTrustedFile(const std::filesystem::path& file, FileKind kind, std::string* why,
                                           bool* missing)
{
    if (missing) *missing = false;
    std::error_code ec;
    const std::filesystem::path whole = std::filesystem::absolute(file, ec);
    // A path ending in a separator, such as "/a/b/", has no filename and stops here.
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
    if (auto distrust = FileDistrust(opened->Status(), file, kind)) {
        if (why) *why = std::move(*distrust);
        return std::nullopt;
    }
    return opened;
}

std::optional<SecureBytes> ReadTrustedFile(const std::filesystem::path& file, FileKind kind, std::size_t size,
                                           Length length, std::string* why, bool* missing)
{
    const auto opened = OpenTrustedFile(file, kind, why, missing);
    if (!opened) return std::nullopt;
    auto text = opened->Read(size, why);
    if (!text) return std::nullopt;
    SecureBytes bytes(text->begin(), text->end());
    // Read returns an ordinary string, which frees its memory without clearing it, so it is wiped
    // once copied.
    SecureWipe(text->data(), text->size());
    // Read has already refused a longer file, so this catches the short one: for a size of 32, 33
    // bytes fail there and 31 here.
    if (length == Length::kExactly && bytes.size() != size) {
        if (why) *why = "is not " + std::to_string(size) + " bytes long";
        return std::nullopt;
    }
    return bytes;
}

}  // namespace platform
