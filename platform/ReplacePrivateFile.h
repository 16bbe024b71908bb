// A file only the running user may read, written whole: to a new file (0600) beside it,
// then renamed over the old one, so a reader sees the old contents or the new, never a part.
// Neither the file nor its folder is ever taken through a link, and every folder above it
// must be trusted (platform/TrustedFolder.h).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace platform {

// Writes folder/name; the folder is made (0700) with any folder missing above it and kept
// 0700. temporaryName is the new file's name until the rename and must not exist yet. False
// when the file was not replaced; the old one is then left as it was.
bool ReplacePrivateFile(const std::filesystem::path& folder, const std::string& name, std::string_view contents,
                        const std::string& temporaryName);

}  // namespace platform
