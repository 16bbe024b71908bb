// A fresh folder under $TMPDIR (or /tmp), removed with everything in it.
#pragma once

#include <filesystem>

namespace testserver {

class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& Path() const { return path_; }

private:
    std::filesystem::path path_;
};

}  // namespace testserver
