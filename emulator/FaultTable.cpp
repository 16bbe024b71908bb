/*
 * Keeps the armed faults in the order they were armed and hands them out as commands come in. Arm
 * reads a selector once into a byte prefix and a transport flag, and Matches decides from these
 * or, for a plain operation, from the name. Take walks the list and changes the counters in place,
 * so asking for a fault also uses it up.
 */
#include "emulator/FaultTable.h"

#include <algorithm>
#include <set>

#include "emulator/Hex.h"

namespace emulator {
namespace {

constexpr std::string_view kScsiPrefix = "scsi:";
// A command by its block, over either transport: a SCSI CDB or a HID command header.
constexpr std::string_view kCommandPrefix = "cmd:";
// Every command over either transport.
constexpr std::string_view kEveryCommand = "cmd";

}  // namespace

bool FaultTable::Arm(const Fault& fault, std::string* error)
{
    static const std::set<std::string_view> kOperations = {
        "scsi",           "hid:open",   "hid:write",    "hid:read",        "hid:set-feature", "hid:get-feature",
        "hid:string",     "usb:string", "usb:knock",    "usb:reenumerate", "volume:lock",     "volume:dismount",
        "volume:reread"};
    const auto refuse = [&](const std::string& why) {
        if (error) *error = why;
        return false;
    };
    if (fault.kind.empty()) return refuse("a fault needs a kind");
    Armed armed{fault, {}};
    const std::string_view selector = fault.selector;
    const bool scsi = selector.rfind(kScsiPrefix, 0) == 0;
    if (selector == kEveryCommand) {
        armed.eitherTransport = true;
    } else if (scsi || selector.rfind(kCommandPrefix, 0) == 0) {
        // "cmd:2a00" becomes the bytes 2a 00. ParseHex accepts empty text, so emptiness is tested
        // separately: without a prefix, "scsi:" would be compared as an operation name.
        auto prefix = ParseHex(selector.substr(scsi ? kScsiPrefix.size() : kCommandPrefix.size()));
        if (!prefix || prefix->empty() || prefix->size() > 16) {
            return refuse("selector " + fault.selector + ": must be followed by 1 to 16 hex bytes");
        }
        armed.cdbPrefix = std::move(*prefix);
        armed.eitherTransport = !scsi;
    } else if (!kOperations.count(selector)) {
        return refuse("no such selector: " + fault.selector);
    }
    armed_.push_back(std::move(armed));
    return true;
}

void FaultTable::Clear(const std::string& serial)
{
    std::erase_if(armed_, [&](const Armed& a) { return serial.empty() || a.fault.serial == serial; });
}

bool FaultTable::Matches(const Armed& armed, std::string_view operation, std::span<const std::uint8_t> cdb)
{
    // Neither prefix nor flag means a plain operation, "scsi" included, which must equal the name.
    // A bare "cmd" has the flag but an empty prefix, which any command block satisfies.
    if (armed.cdbPrefix.empty() && !armed.eitherTransport) return armed.fault.selector == operation;
    const bool transport = operation == "scsi" || (armed.eitherTransport && operation == kHidCommand);
    return transport && cdb.size() >= armed.cdbPrefix.size() &&
           std::equal(armed.cdbPrefix.begin(), armed.cdbPrefix.end(), cdb.begin());
}

// With `after` 2 and `count` 1, two matching commands pass, the third is hit and the fault is
// removed. The walk ends at the first hit, so faults further down do not count that command
// against their own `after`.
std::optional<Fault> FaultTable::Take(const std::string& serial, std::string_view operation,
                                      std::span<const std::uint8_t> cdb, std::string_view skipKind)
{
    for (auto it = armed_.begin(); it != armed_.end(); ++it) {
        if (it->fault.serial != serial || it->fault.kind == skipKind || !Matches(*it, operation, cdb)) continue;
        if (it->fault.after > 0) {
            --it->fault.after;  // this command passes; later faults may still hit it
            continue;
        }
        // Copied before the erase destroys the entry; a count of 0 meets neither branch below, so
        // that fault stays armed.
        Fault hit = it->fault;
        if (it->fault.count == 1) {
            armed_.erase(it);
        } else if (it->fault.count > 1) {
            --it->fault.count;
        }
        return hit;
    }
    return std::nullopt;
}

}  // namespace emulator
