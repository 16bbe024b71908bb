// A CD-ROM LUN's sectors, corrupted, read as the drive scan reads version.ini and the
// root's names from a CD that is not mounted. The input starts at sector 16, the first
// volume descriptor; the system area before it is zeros, which no reader looks at.
#include <cdio/logging.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/Require.h"
#include "fuzz/ScratchFile.h"
#include "platform/IsoRootFiles.h"
#include "platform/WinError.h"

namespace {

constexpr std::size_t kSystemArea = 16 * 2048;
constexpr std::size_t kMaxVersionIni = 64 * 1024;

void Quiet(cdio_log_level_t, const char*) {}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    cdio_log_set_handler(Quiet);  // a damaged image is the rule here, not news
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using fuzz::Require;
    std::vector<std::uint8_t> image(kSystemArea, 0);
    image.insert(image.end(), data, data + size);
    const auto file = fuzz::ScratchFolder() / "cd.iso";
    fuzz::WriteScratchFile(file, image);
    const platform::IsoRootFiles medium(file);

    std::vector<std::string> names;
    const int listed = medium.List(names);
    Require(listed == platform::kErrorSuccess || listed == platform::kErrorGenFailure, "a listing works or fails");
    for (const std::string& name : names) {
        Require(!name.empty() && name != "." && name != "..", "the root's names are its entries");
    }

    std::vector<std::uint8_t> content;
    const int read = medium.Read("version.ini", kMaxVersionIni, content);
    Require(read == platform::kErrorSuccess || read == platform::kErrorFileNotFound ||
                read == platform::kErrorInsufficientBuffer || read == platform::kErrorGenFailure,
            "a read works or fails with a code the gate knows");
    Require(read == platform::kErrorSuccess ? content.size() <= kMaxVersionIni : content.empty(),
            "a file is handed over whole and within the limit, a failure hands over nothing");
    return 0;
}
