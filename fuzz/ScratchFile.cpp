#include "fuzz/ScratchFile.h"

#include <fstream>

#include "fuzz/Require.h"
#include "tests/support/TempFolder.h"

namespace fuzz {

const std::filesystem::path& ScratchFolder()
{
    static const testsupport::TempFolder folder;
    return folder.Path();
}

void WriteScratchFile(const std::filesystem::path& file, std::span<const std::uint8_t> bytes)
{
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    out.close();
    Require(out.good(), "the scratch file is written");
    // Private to its owner, as the settings reader demands of a settings file.
    std::filesystem::permissions(file, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

}  // namespace fuzz
