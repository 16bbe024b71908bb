/*
 * Decides whether a letter's root belongs to a supported drive. CheckVersionIni reads and parses
 * version.ini, then tests the build number, and lists the root only when both steps pass. Read and
 * listing errors simply fail the gate.
 */
#include "app/VersionIniGate.h"

#include <algorithm>
#include <array>
#include <strings.h>

namespace tolvane {
namespace {

constexpr std::array kOnDrivePrograms{
    "OVDH.exe",   "OVDTouchLT3.exe", "OVDTouchT3.exe", "OVDLT3.exe",   "OVDT3.exe",
    "OVDProM.exe", "OVDTouchLS.exe", "OVDTouch.exe",   "OVDLProS.exe", "OVDProS.exe",
};

}  // namespace

bool ReadVersionIni(DriveSource& source, char letter, VersionInfo& out)
{
    std::vector<std::uint8_t> bytes;
    if (source.ReadRootFile(letter, "version.ini", kVersionIniMaxBytes, bytes) != 0) return false;
    // Holds the limit here as well, whatever size the source returned.
    if (bytes.size() > kVersionIniMaxBytes) return false;
    return ParseVersionIni(bytes, out);
}

bool FindOnDriveProgram(DriveSource& source, char letter)
{
    std::vector<std::string> names;
    if (source.ListRoot(letter, names) != 0) return false;
    // One match between any known program and any listed name is enough; an empty root gives
    // false.
    return std::any_of(kOnDrivePrograms.begin(), kOnDrivePrograms.end(), [&](const char* program) {
        return std::any_of(names.begin(), names.end(),
                           [&](const std::string& name) { return strcasecmp(name.c_str(), program) == 0; });
    });
}

bool CheckVersionIni(DriveSource& source, char letter)
{
    VersionInfo info;
    return ReadVersionIni(source, letter, info) && IsAcceptedBuildNumber(info.SpecialBuildNo) &&
           FindOnDriveProgram(source, letter);
}

}  // namespace tolvane
