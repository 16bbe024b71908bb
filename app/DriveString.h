// A drive as the program knows it: its drive letters, upper case, CD-ROM letters first.
#pragma once

#include <functional>
#include <string>

namespace tolvane {

inline constexpr std::size_t kMaxDriveLetters = 9;

// The first nine of the scanner's letters, upper case; each CD-ROM letter is put in
// front when it is met, every other letter at the end ("EF" with F a CD-ROM: "FE").
std::string BuildDriveString(const std::string& scannerLetters, const std::function<bool(char)>& isCdRom);

// The letter a device session selects the drive by: the second for the disk family,
// else the first; the character 0, which no device holds, when there is none.
char SessionLetter(const std::string& driveString, unsigned productId);

}  // namespace tolvane
