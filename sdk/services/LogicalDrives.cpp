/*
 * Copies the drive types from a snapshot of the current context's volumes into an array indexed by
 * letter.
 */
#include "sdk/services/LogicalDrives.h"

#include <cctype>

#include "platform/UsbTopology.h"
#include "sdk/commands/CommandContext.h"

namespace services {

std::array<std::uint8_t, 26> LogicalDrives()
{
    std::array<std::uint8_t, 26> types{};
    const std::shared_ptr<CommandContext> context = CommandContext::Current();
    platform::Topology topology;
    if (!context || context->Devices().Topology().LetterSnapshot(topology) != 0) return types;
    for (const platform::Volume& volume : topology.volumes) {
        const int letter = std::toupper(static_cast<unsigned char>(volume.letter));
        // The letter 'd' is raised to 'D' and fills slot 3. The range check keeps volumes without
        // a letter from indexing outside the array.
        if (letter >= 'A' && letter <= 'Z') types[static_cast<std::size_t>(letter - 'A')] = static_cast<std::uint8_t>(volume.driveType);
    }
    return types;
}

}  // namespace services
