// version.ini from a drive's CD partition, read by the drive scan's gate.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "app/VersionIniGate.h"
#include "fuzz/Require.h"
#include "platform/WinError.h"

namespace {

using fuzz::Require;

// A drive whose root holds an on-drive program and the version.ini of the input.
class PlayedDrive final : public tolvane::DriveSource {
public:
    // Keeps its own copy of the input, so the drive can be read twice below with the same answer.
    PlayedDrive(const std::uint8_t* data, std::size_t size) : file_(data, data + size) {}

    bool ListDrives(std::vector<tolvane::UsbDrive>&) override { return false; }
    bool IsCdRomDrive(char) override { return true; }
    int ListRoot(char, std::vector<std::string>& names) override
    {
        names = {"version.ini", "OVDH.exe"};
        return platform::kErrorSuccess;
    }
    int ReadRootFile(char, const std::string&, std::size_t maxBytes, std::vector<std::uint8_t>& out) override
    {
        // A file over the caller's limit fails and leaves out as it was; one of exactly maxBytes
        // is handed over whole.
        if (file_.size() > maxBytes) return platform::kErrorInsufficientBuffer;
        out = file_;
        return platform::kErrorSuccess;
    }

private:
    std::vector<std::uint8_t> file_;
};

// Only the pair CR LF counts as a line end here; a lone CR or LF passes.
bool OneLine(const std::string& value)
{
    return value.find("\r\n") == std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    PlayedDrive drive(data, size);
    tolvane::VersionInfo info;
    const bool read = tolvane::ReadVersionIni(drive, 'E', info);
    // The return value, info.ok and a build number other than 0 must all agree, so a failed read
    // has to leave SpecialBuildNo at 0.
    Require(read == info.ok && read == (info.SpecialBuildNo != 0), "a file is read when it has a build number");
    Require(OneLine(info.Description) && OneLine(info.VersionNumber), "each value is one line");
    // The gate is given the drive, not info. The check goes one way: a file that reads well may
    // still be turned away.
    if (tolvane::CheckVersionIni(drive, 'E')) {
        Require(read && tolvane::IsAcceptedBuildNumber(info.SpecialBuildNo), "only an accepted build passes the gate");
    }
    return 0;
}
