// The emulator's bank file, read at start, and what its drives promise to the rest of
// the emulator. Relative image paths are looked up in a folder that holds the default
// bank's CD image names.
#include <cstddef>
#include <cstdint>
#include <set>

#include "emulator/Bank.h"
#include "fuzz/Require.h"
#include "fuzz/ScratchFile.h"

namespace {

using fuzz::Require;

const std::filesystem::path& DataFolder()
{
    // Built on the first call and kept for the process, so later inputs reuse the same folder.
    static const std::filesystem::path folder = [] {
        const auto cd = fuzz::ScratchFolder() / "data" / "cd";
        std::filesystem::create_directories(cd);
        for (const char* name : {"vardex-3100.iso", "vardex-3111.iso", "vardex-5104.iso", "vardex-5304.iso",
                                 "vardex-6000.iso", "plain-names.iso"}) {
            fuzz::WriteScratchFile(cd / name, {});
        }
        // The result is data, the parent of cd, so an image is reached from it as cd/<name>.
        return cd.parent_path();
    }();
    return folder;
}

void RequireSoundLun(const emulator::BankLun& l)
{
    Require(l.scsiType == 0 || l.scsiType == 5, "a LUN is a disk or a CD-ROM");
    Require(l.letter.size() <= 1, "a letter is one character or none");
    // Clearing the lowest set bit leaves 0 only for a power of two: 1024 & 1023 is 0, but 1536 &
    // 1535 is 1024.
    Require(l.sectorSize >= 512 && l.sectorSize <= 4096 && (l.sectorSize & (l.sectorSize - 1)) == 0,
            "a sector size is 512, 1024, 2048 or 4096");
    // A CD's sector count and a disk's image are left unchecked.
    Require(l.scsiType == 5 ? !l.image.empty() : l.sectors > 0, "a CD has an image and a disk a size");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto file = fuzz::ScratchFolder() / "bank.json";
    // The input is the whole file, unparsed, so broken JSON reaches LoadBank as well.
    fuzz::WriteScratchFile(file, {data, size});
    std::string error;
    const auto bank = emulator::LoadBank(file, DataFolder(), &error);
    if (!bank) {
        Require(!error.empty(), "a refused bank says why");
        return 0;
    }
    std::set<std::string> serials;
    for (const emulator::BankDrive& d : bank->drives) {
        // insert gives false in second for a serial already in the set, which is how a duplicate
        // shows.
        Require(!d.serial.empty() && serials.insert(d.serial).second, "serials are given and unique");
        Require(!d.luns.empty() && d.luns.size() <= 16, "a drive has 1 to 16 LUNs");
        for (const emulator::BankLun& l : d.luns) RequireSoundLun(l);
        // Only presence is asked for; a string may be empty.
        for (const unsigned index : {0u, 1u, 2u, 3u}) Require(d.strings.count(index) == 1, "strings 0 to 3 exist");
    }
    return 0;
}
