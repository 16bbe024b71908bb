// A shared library loaded by absolute path from one folder, unloaded with the object.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "platform/emulated/UniqueFd.h"

namespace platform {

class Library {
public:
    // Loads folder/fileName. The folder must be absolute and the name a bare file
    // name, so nothing is ever looked up on a search path. A library runs with the
    // program's rights, so it is refused, never handed to the loader, unless it is a
    // trusted file (platform/TrustedFile.h: root or the running user owns it and every
    // folder above it, none writable by group or others, no link on the way); what loads
    // is the descriptor checked. On failure says why, naming the library; *refused tells
    // a library refused so from one that is missing or did not load.
    static std::optional<Library> Open(const std::filesystem::path& folder, const std::string& fileName,
                                       std::string* error, bool* refused = nullptr);

    Library(Library&& other) noexcept;
    Library& operator=(Library&& other) noexcept;
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;
    ~Library();

    // The address of an exported name, or null.
    void* Symbol(const char* name) const;
    const std::filesystem::path& Path() const { return path_; }
    // Unloads now; false when the loader refused.
    bool Close();

private:
    Library(void* handle, emulated::UniqueFd fd, std::filesystem::path path)
        : handle_(handle), fd_(std::move(fd)), path_(std::move(path))
    {
    }

    void* handle_ = nullptr;
    emulated::UniqueFd fd_;  // the file loaded; its number names it to the loader
    std::filesystem::path path_;
};

// Whether the library at this absolute path is loaded in the process (without loading it).
bool IsLibraryLoaded(const std::filesystem::path& path);

}  // namespace platform
