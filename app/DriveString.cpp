/*
 * Builds a drive's letter string and picks from it the letter that a session opens.
 */
#include "app/DriveString.h"

#include <cctype>

#include "app/ControllerType.h"

namespace tolvane {

std::string BuildDriveString(const std::string& scannerLetters, const std::function<bool(char)>& isCdRom)
{
    std::string drive;
    for (std::size_t i = 0; i < scannerLetters.size() && i < kMaxDriveLetters; ++i) {
        const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(scannerLetters[i])));
        if (isCdRom(letter)) {
            // Inserting at the front reverses several CD-ROM letters: "EFG" with F and G as
            // CD-ROMs grows from "E" to "FE" to "GFE".
            drive.insert(drive.begin(), letter);
        } else {
            drive += letter;
        }
    }
    return drive;
}

char SessionLetter(const std::string& driveString, unsigned productId)
{
    // For "FE" the disk family gets 'E' and the others 'F'; a disk-family drive with one letter
    // gets '\0'.
    const std::size_t index = productId == kDiskFamilyProduct ? 1 : 0;
    return index < driveString.size() ? driveString[index] : '\0';
}

}  // namespace tolvane
