// Which bytes each image file the emulator keeps holds, as a generation: a number this
// process gives out once, so that one file at two moments, or two files, of the same
// generation hold the same bytes. A LUN store takes a new one for its file at every change
// it makes, and a state folder copied whole takes those of its source, so that what is kept
// by generation (an image's digest) follows the bytes, never the file's size and times (a
// coarse clock gives two writes one time; a copy back brings other bytes of the same size
// and time). A generation says nothing of writes from outside: it holds for the images only
// the emulator writes while it runs, a CD-ROM LUN's (whose node the host only reads) and a
// hidden store's (which has none), not a disk LUN's, which host tools write through its node.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace emulator {

class ImageGenerations {
public:
    // The file's generation; a new one for a file not met before.
    static std::uint64_t Of(const std::filesystem::path& file);
    // A new generation for the file, whose bytes change now.
    static void Renew(const std::filesystem::path& file);
    // The file `to` now holds the bytes of `from`, which nothing writes while the emulator
    // runs (a bank's first image): it takes that file's generation.
    static void Share(const std::filesystem::path& from, const std::filesystem::path& to);
    // Replaces the folder `to` with a copy of the folder `from` (platform::CopySparseFolder),
    // each file taking the generation of its source; after a failure what is left under `to`
    // is new. False with *error when a file fails.
    static bool CopyFolder(const std::filesystem::path& from, const std::filesystem::path& to, std::string* error);
};

}  // namespace emulator
