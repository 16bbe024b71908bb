/*
 * Ties each path setting to a kind in one table and reads the settings that name a secret or an
 * anchor. ReadSettingFile takes the kind from the table first, then the path from the settings,
 * and hands both to ReadTrustedFile with the caller's size bound. Each failure becomes a text that
 * starts with the setting's name.
 */
#include "platform/PathSettings.h"

namespace platform {
namespace {

constexpr PathSetting kPathSettings[] = {
    {"server", "ca_file", PathKind::kAnchor},
    {"sdk", "device_auth_key", PathKind::kSecret},
    {"sdk", "ff03_controller_keys", PathKind::kAnchor},
    {"sdk", "handshake_table", PathKind::kSecret},
    {"sdk", "handshake_table_key", PathKind::kSecret},
    {"sdk", "ff03_handshake_table", PathKind::kSecret},
    {"sdk", "ff03_handshake_table_key", PathKind::kSecret},
    {"f5104", "cdrom_key", PathKind::kSecret},
    {"f5304", "cd_key", PathKind::kSecret},
    {"f5304", "auth_key_blob", PathKind::kSecret},
    {"f5304", "auth_key_blob_key", PathKind::kSecret},
    {"f5304", "device_moduli", PathKind::kAnchor},
    {"disk", "formatter", PathKind::kProgram},
    {"paths", "library_dir", PathKind::kLibraryFolder},
    {"paths", "lock_dir", PathKind::kCoordinationFolder},
    {"paths", "letters", PathKind::kCoordinationFile},
};

// A key of another kind, such as [paths] lock_dir, gives nothing, just like a key that is not in
// the table.
std::optional<FileKind> FileKindOf(std::string_view section, std::string_view key)
{
    for (const PathSetting& s : kPathSettings) {
        if (s.section != section || s.key != key) continue;
        if (s.kind == PathKind::kSecret) return FileKind::kSecret;
        if (s.kind == PathKind::kAnchor) return FileKind::kAnchor;
    }
    return std::nullopt;
}

}  // namespace

std::span<const PathSetting> PathSettings()
{
    return kPathSettings;
}

std::optional<SecureBytes> ReadSettingFile(const Settings& settings, std::string_view section, std::string_view key,
                                           std::size_t size, Length length, std::string* why, bool* unset)
{
    const std::string named = "[" + std::string(section) + "] " + std::string(key);
    const auto fail = [&](const std::string& text) -> std::optional<SecureBytes> {
        if (why) *why = text;
        return std::nullopt;
    };
    // Cleared before the first return, so that a caller's old value is not taken for an answer.
    if (unset) *unset = false;
    const std::optional<FileKind> kind = FileKindOf(section, key);
    // Decided before the value is looked up: such a key is refused even when it is set, and *unset
    // stays false.
    if (!kind) return fail(named + " is not a setting of a file to read");
    const std::optional<std::string> path = settings.Get(std::string(section), std::string(key));
    if (!path) {
        if (unset) *unset = true;
        return fail(named + " is not set");
    }
    std::string fault;
    auto bytes = ReadTrustedFile(*path, *kind, size, length, &fault);
    // The fault is a phrase without a subject, so the key and path go before it.
    if (!bytes) return fail(named + ": " + *path + " " + fault);
    return bytes;
}

}  // namespace platform
