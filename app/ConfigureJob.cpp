/*
 * Runs the chosen options one after another, each over the whole drive list, and only then builds
 * one line per drive. The three option vectors and the drive list share one index, which ties a
 * sentence to its drive. Each step reports through the manager's message.
 */
#include "app/ConfigureJob.h"

namespace tolvane {
namespace {

// One option over every requested drive: the sentences each drive's step reported; a drive
// not started once the run was stopped reports none.
template <class Step>
std::vector<std::string> RunOption(DriveManager& manager, const std::vector<std::string>& drives,
                                   const std::atomic<bool>& stopped, Step step)
{
    std::vector<std::string> entries(drives.size());
    for (std::size_t j = 0; j < drives.size() && !stopped; ++j) {
        // The manager appends to its message, so it must be emptied here or this entry would also
        // hold the previous drive's sentences.
        manager.ClearMessage();
        step(drives[j]);
        entries[j] = manager.Message();
    }
    return entries;
}

}  // namespace

std::vector<std::string> ConfigureDrives(DriveManager& manager, const ConfigureRequest& request,
                                         const std::string& serverHost, const std::atomic<bool>& stopped)
{
    const std::size_t count = request.drives.size();
    // Sized to the drive count even for options not chosen, because the loop below indexes all
    // three.
    std::vector<std::string> ovms(count), av(count), autoscan(count);
    if (request.enrolOVMS) {
        ovms = RunOption(manager, request.drives, stopped, [&](const std::string& drive) {
            manager.EnrollAndEnableOVMS(drive, serverHost, request.hostedId);
        });
    }
    if (request.disableAV) {
        av = RunOption(manager, request.drives, stopped, [&](const std::string& drive) { manager.DisableAV(drive); });
    }
    if (request.setAutoscan) {
        autoscan = RunOption(manager, request.drives, stopped,
                             [&](const std::string& drive) { manager.SetAutoscan(drive, request.autoscanMode); });
    }
    std::vector<std::string> lines;
    for (std::size_t j = 0; j < count; ++j) {
        std::string line = request.drives[j] + "    ";
        // Sentences that end in a blank get a second one: drive "FE" with both steps done gives
        // "FE    OVMS enabled.  AV disabled.  ".
        for (const std::string* entry : {&ovms[j], &av[j], &autoscan[j]}) {
            if (!entry->empty()) line += *entry + " ";
        }
        lines.push_back(line);
    }
    return lines;
}

}  // namespace tolvane
