/*
 * Opens a folder and the files in it for use between processes, and refuses them when their owner
 * or mode would let someone else interfere. The folder is judged through its open descriptor, not
 * by looking its path up again, and that same descriptor is handed out for opening files by name.
 */
#include "platform/CoordinationFolder.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "platform/TrustedFolder.h"

namespace platform {
namespace {

template <class T>
std::optional<T> Refuse(std::string* why, const std::string& text)
{
    if (why) *why = text;
    return std::nullopt;
}

}  // namespace

std::optional<emulated::UniqueFd> OpenCoordinationFolder(const std::filesystem::path& folder, std::string* why)
{
    auto opened = OpenTrustedFolder(folder, why, nullptr, MissingFolders::kMake);
    if (!opened) return std::nullopt;
    struct stat info {};
    if (fstat(opened->Get(), &info) != 0) {
        return Refuse<emulated::UniqueFd>(why, "folder " + folder.string() + " cannot be examined: " +
                                                   std::strerror(errno));
    }
    // The walk let a root-owned sticky folder pass, as one may stand above; this one must be closed.
    if (OthersMayWrite(info.st_mode)) {
        // Mode 01777, for example, is refused here: the sticky bit does not matter, only the 022
        // bits.
        return Refuse<emulated::UniqueFd>(why, "folder " + folder.string() + " is writable by group or others");
    }
    return opened;
}

std::optional<std::string> CoordinationFileDistrust(unsigned owner, unsigned permissions)
{
    if (!IsTrustedOwner(owner)) {
        return "is owned by uid " + std::to_string(owner) + ", neither root nor the running user";
    }
    // Writing is tested first, since its bits are among those of the wider test below: 0620 is
    // reported as writable, 0640 as readable, and 0600 passes.
    if (OthersMayWrite(permissions)) return std::string("is writable by group or others");
    if (OthersMayUse(permissions)) return std::string("is readable by group or others");
    return std::nullopt;
}

std::optional<RegularFile> OpenCoordinationFile(int folder, const std::string& name, MissingFile missingFile,
                                                std::string* why, bool* missing)
{
    bool absent = false;
    auto file = RegularFile::OpenAt(folder, name, why, &absent);
    if (!file && absent && missingFile == MissingFile::kMake) {
        const emulated::UniqueFd made(openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        // EEXIST means another process made the file since the first attempt, which is as good as
        // making it here. Either way the file is opened again below and goes through the same
        // checks.
        if (!made && errno != EEXIST) return Refuse<RegularFile>(why, std::string("cannot be made: ") + std::strerror(errno));
        file = RegularFile::OpenAt(folder, name, why, &absent);
    }
    if (missing) *missing = absent;
    if (!file) return std::nullopt;
    if (auto distrust = CoordinationFileDistrust(file->Status().owner, file->Status().permissions)) {
        return Refuse<RegularFile>(why, *distrust);
    }
    return file;
}

}  // namespace platform
