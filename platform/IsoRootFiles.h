// Files in the root folder of an ISO 9660 medium (an image file or a CD-ROM node), read
// with libiso9660; Joliet and Rock Ridge names are used where the medium has them. Used
// for version.ini on CD-ROM LUNs that are not mounted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace platform {

class IsoRootFiles {
public:
    explicit IsoRootFiles(std::filesystem::path medium) : medium_(std::move(medium)) {}

    // The names of the root folder's entries, without ISO version suffixes (";1").
    // 0, or kErrorGenFailure when the medium holds no readable ISO 9660 file system.
    int List(std::vector<std::string>& names) const;
    // A root file by name, compared without regard to case. kErrorFileNotFound when
    // there is none, kErrorInsufficientBuffer when it is larger than maxBytes.
    int Read(const std::string& name, std::size_t maxBytes, std::vector<std::uint8_t>& out) const;

private:
    std::filesystem::path medium_;
};

}  // namespace platform
