/*
 * Parses the bank file anew on each call and returns a copy of the first entry in its "drives"
 * array that the caller's predicate accepts.
 */
#include "bench/support/DefaultBankDrive.h"

#include <fstream>

#include "tests/support/emulator/EmulatorProcess.h"

namespace bench {

std::optional<nlohmann::json> DefaultBankDrive(const std::function<bool(const nlohmann::json&)>& wanted,
                                               const std::string& what, std::string* error)
{
    std::ifstream in(emutest::DefaultBank());
    // With exceptions turned off, unreadable or malformed JSON gives a discarded value, which the
    // next test turns into *error.
    const nlohmann::json bank = nlohmann::json::parse(in, nullptr, false);
    if (bank.is_discarded() || !bank.contains("drives")) {
        *error = "cannot read " + emutest::DefaultBank().string();
        return std::nullopt;
    }
    for (const nlohmann::json& drive : bank["drives"]) {
        if (wanted(drive)) return drive;
    }
    *error = "the default bank has no " + what;
    return std::nullopt;
}

}  // namespace bench
