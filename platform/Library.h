// A shared library loaded by absolute path from one folder, unloaded with the object.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace platform {

class Library {
public:
    // Loads folder/fileName. The folder must be absolute and the name a bare file
    // name, so nothing is ever looked up on a search path. A library runs with the
    // program's rights, so it is refused, never handed to the loader, unless root or the
    // running user owns the folder and the library (and, where a link leads elsewhere,
    // the library's own file and folder) and neither group nor others may write them.
    // On failure says why; *refused tells a library refused so from one that is missing
    // or did not load.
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
    Library(void* handle, std::filesystem::path path) : handle_(handle), path_(std::move(path)) {}

    void* handle_ = nullptr;
    std::filesystem::path path_;
};

// Whether the library at this absolute path is loaded in the process (without loading it).
bool IsLibraryLoaded(const std::filesystem::path& path);

}  // namespace platform
