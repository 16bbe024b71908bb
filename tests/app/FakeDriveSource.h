// Attached drives and their root files for the drive scan, set up by a test. It hands
// out a whole file whatever size is asked for, so that the reader's own cap is tested.
#pragma once

#include <cctype>
#include <functional>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/DriveSource.h"
#include "platform/WinError.h"

namespace tolvane::test {

class FakeDriveSource final : public DriveSource {
public:
    bool scanFails = false;
    bool scanRaises = false;  // ListDrives throws
    std::function<void()> onListDrives;  // runs first in every ListDrives
    std::vector<UsbDrive> drives;
    std::set<char> cdRoms;
    std::map<char, std::map<std::string, std::string>> files;  // root files by letter
    std::size_t askedMaxBytes = 0;

    // A drive of the maker with these scanner letters whose first drive-string letter
    // (a CD-ROM letter, when given) passes the version.ini gate.
    void AddDrive(std::uint16_t productId, const std::string& letters, char cdRom = '\0')
    {
        drives.push_back({0x5C2E, productId, letters});
        if (cdRom) cdRoms.insert(cdRom);
        const char root = cdRom ? cdRom : letters.front();
        files[root] = {{"version.ini", "SpecialBuildNo: 12\r\n"}, {"OVDT3.exe", "MZ"}};
    }

    bool ListDrives(std::vector<UsbDrive>& out) override
    {
        if (onListDrives) onListDrives();
        if (scanRaises) throw std::runtime_error("scan failed");
        out = drives;
        return !scanFails;
    }
    bool IsCdRomDrive(char letter) override { return cdRoms.count(letter) != 0; }
    int ListRoot(char letter, std::vector<std::string>& names) override
    {
        const auto root = files.find(letter);
        if (root == files.end()) return platform::kErrorFileNotFound;
        for (const auto& [name, bytes] : root->second) names.push_back(name);
        return 0;
    }
    int ReadRootFile(char letter, const std::string& name, std::size_t maxBytes,
                     std::vector<std::uint8_t>& out) override
    {
        askedMaxBytes = maxBytes;
        const auto root = files.find(letter);
        if (root == files.end()) return platform::kErrorFileNotFound;
        for (const auto& [stored, bytes] : root->second) {
            if (Lower(stored) == Lower(name)) {
                out.assign(bytes.begin(), bytes.end());
                return 0;
            }
        }
        return platform::kErrorFileNotFound;
    }

private:
    static std::string Lower(std::string text)
    {
        for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return text;
    }
};

}  // namespace tolvane::test
