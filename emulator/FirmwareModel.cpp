/*
 * Gives each firmware model hook a default, so that a family overrides just what it needs, and
 * keeps the registry of model factories. Families register by name, and CreateModel later looks
 * the name up and turns a missing family or a thrown exception into an error text.
 */
#include "emulator/FirmwareModel.h"

#include <exception>
#include <map>

#include "emulator/Hex.h"
#include "platform/WinError.h"

namespace emulator {
namespace {

// Registrations run from static initialisers in other source files, whose order is not fixed; a
// static inside the function is built on first use, so it exists for whichever comes first.
std::map<std::string, ModelFactory>& Registry()
{
    static std::map<std::string, ModelFactory> registry;
    return registry;
}

// The bytes 06 01 a2 ff give "0601+2": two shown, two more counted. Shorter input is shown whole,
// and empty input gives an empty text.
std::string FirstBytes(std::span<const std::uint8_t> bytes)
{
    const auto shown = bytes.first(std::min<std::size_t>(bytes.size(), 2));
    std::string out = ToHex(shown);
    if (bytes.size() > shown.size()) out += '+' + std::to_string(bytes.size() - shown.size());
    return out;
}

}  // namespace

bool FirmwareModel::Attach(Drive&, std::string*)
{
    return true;
}

void FirmwareModel::PoweredOn(Drive&) {}

std::optional<ScsiReply> FirmwareModel::Scsi(Drive&, const ScsiRequest&)
{
    return std::nullopt;
}

// Output reports are accepted and dropped by default, while both feature report calls fail.
int FirmwareModel::OutputReport(Drive&, std::span<const std::uint8_t>)
{
    return platform::kErrorSuccess;
}

int FirmwareModel::SetFeature(Drive&, std::span<const std::uint8_t>)
{
    return platform::kErrorGenFailure;
}

int FirmwareModel::GetFeature(Drive&, std::uint8_t, std::size_t, std::vector<std::uint8_t>&)
{
    return platform::kErrorGenFailure;
}

std::optional<std::string> FirmwareModel::UsbString(Drive&, std::uint8_t)
{
    return std::nullopt;
}

std::optional<std::string> FirmwareModel::HidString(Drive&, std::uint8_t)
{
    return std::nullopt;
}

void FirmwareModel::Knock(Drive&, const std::vector<std::uint8_t>&) {}

void FirmwareModel::Reenumerated(Drive&) {}

// With no command block returned, an output report offers nothing for a "cmd:HEX" fault to match.
std::optional<std::vector<std::uint8_t>> FirmwareModel::ReportCommand(std::span<const std::uint8_t>) const
{
    return std::nullopt;
}

std::string FirmwareModel::DescribeCommand(std::span<const std::uint8_t> cdb) const
{
    return FirstBytes(cdb);
}

std::string FirmwareModel::DescribeReport(std::span<const std::uint8_t> report, ReportKind) const
{
    return FirstBytes(report);
}

std::optional<std::vector<std::uint8_t>> FirmwareModel::Dump(Drive&, const std::string&)
{
    return std::nullopt;
}

std::optional<nlohmann::json> FirmwareModel::Control(Drive&, const std::string&, const nlohmann::json&)
{
    return std::nullopt;
}

void FirmwareModel::ReportState(Drive&, nlohmann::json&) {}

void FirmwareModel::ClearFaults(Drive&) {}

// The null pointer becomes a JSON null, which the default Resume ignores.
nlohmann::json FirmwareModel::Held(Drive&)
{
    return nullptr;
}

void FirmwareModel::Resume(Drive&, const nlohmann::json&) {}

bool RegisterModel(const std::string& family, ModelFactory factory)
{
    // emplace keeps the first factory of a family; a second registration changes nothing and
    // returns false.
    return Registry().emplace(family, factory).second;
}

std::unique_ptr<FirmwareModel> CreateModel(const std::string& family, const ModelSetup& setup, std::string* error)
{
    const auto it = Registry().find(family);
    if (it == Registry().end()) {
        if (error) *error = "no firmware model for the family \"" + family + "\" is built";
        return nullptr;
    }
    try {
        // A factory may also return null itself, having been given the error text to fill in.
        return it->second(setup, error);
    } catch (const std::exception& e) {  // a bank value of the wrong type, say
        if (error) *error = "firmware model \"" + family + "\": " + e.what();
        return nullptr;
    }
}

}  // namespace emulator
