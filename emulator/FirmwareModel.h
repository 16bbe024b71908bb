// The plug-in point of the emulator: a family's firmware model answers what the shared
// parts do not (vendor commands, HID reports, its strings) and keeps its own state. A
// model lives in emulator/<family>/ and registers itself with VARDEX_EMULATOR_MODEL.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "emulator/ScsiExchange.h"
#include "platform/Settings.h"

namespace emulator {

class Drive;

// Which way a HID report went: output and input reports, feature reports either way.
enum class ReportKind { kOutput, kInput, kFeature };

class FirmwareModel {
public:
    virtual ~FirmwareModel() = default;

    // Once, after the drive's LUNs are open and before it is first plugged: the model may
    // restore what it keeps of them (LUN sizes, its USB mode). False with *error: the
    // drive cannot be played.
    virtual bool Attach(Drive& drive, std::string* error);
    // The drive was plugged in (power came back); not called when it re-attaches itself.
    virtual void PoweredOn(Drive& drive);

    // Asked first for every SCSI command; nothing: the shared command set answers (and
    // refuses opcodes it does not know with ILLEGAL REQUEST).
    virtual std::optional<ScsiReply> Scsi(Drive& drive, const ScsiRequest& request);
    // An output report (byte 0 the report ID). Answers go in with drive.PushInput.
    // 0 or a WinError code.
    virtual int OutputReport(Drive& drive, std::span<const std::uint8_t> report);
    virtual int SetFeature(Drive& drive, std::span<const std::uint8_t> report);
    // A feature report for the ID, at most `length` bytes with the ID in byte 0.
    virtual int GetFeature(Drive& drive, std::uint8_t reportId, std::size_t length, std::vector<std::uint8_t>& report);
    // A string descriptor's text or a HID indexed string; nothing: the bank's.
    virtual std::optional<std::string> UsbString(Drive& drive, std::uint8_t index);
    virtual std::optional<std::string> HidString(Drive& drive, std::uint8_t index);
    // The mode-switch knock (string requests by index); drive.Reattach() re-enumerates.
    virtual void Knock(Drive& drive, const std::vector<std::uint8_t>& indexes);
    // The host reset the device; it enumerates again after this.
    virtual void Reenumerated(Drive& drive);

    // The command block an output report opens, when it is a command header; faults armed
    // on "cmd:HEX" selectors match it as they match a SCSI CDB.
    virtual std::optional<std::vector<std::uint8_t>> ReportCommand(std::span<const std::uint8_t> report) const;

    // Command-log texts with passwords and keys masked. Defaults: the first two bytes.
    virtual std::string DescribeCommand(std::span<const std::uint8_t> cdb) const;
    virtual std::string DescribeReport(std::span<const std::uint8_t> report, ReportKind kind) const;
    // A named dump for `vardex-emulator ctl dump` (the hidden area, say); nothing if unknown.
    virtual std::optional<std::vector<std::uint8_t>> Dump(Drive& drive, const std::string& what);
    // A control request the emulator itself does not know, naming this drive (the model's
    // own switches); nothing when the model does not know it either. May throw for a
    // request it cannot read.
    virtual std::optional<nlohmann::json> Control(Drive& drive, const std::string& op, const nlohmann::json& request);
    // What the drive is now, from the model's own state, for `ctl state`: the model fills
    // the fields of DriveState.h ("areas", "passwords", "attempts", "writeProtect",
    // "hidden") and may add its own under "model". Default: nothing of its own.
    virtual void ReportState(Drive& drive, nlohmann::json& state);
    // Forgets the faults the model armed for itself (`ctl clear-faults`).
    virtual void ClearFaults(Drive& drive);
    // What the model holds in memory only that a saved drive keeps (`ctl save`): its logins
    // and open areas, say; and that taken back by a model just opened from its folder.
    // Default: nothing held.
    virtual nlohmann::json Held(Drive& drive);
    virtual void Resume(Drive& drive, const nlohmann::json& held);
};

struct ModelSetup {
    const nlohmann::json& config;          // the drive's "model" object in the bank
    const std::filesystem::path& stateDir;  // the model's own folder, kept between runs
    const platform::Settings& settings;     // the shared test data (TOLVANE_CONF)
};

using ModelFactory = std::unique_ptr<FirmwareModel> (*)(const ModelSetup& setup, std::string* error);

// Registers the family's factory; returns true so that it can initialise a static.
bool RegisterModel(const std::string& family, ModelFactory factory);
// The family's model; null with *error when none is registered or it refuses the setup.
std::unique_ptr<FirmwareModel> CreateModel(const std::string& family, const ModelSetup& setup, std::string* error);

}  // namespace emulator

#define VARDEX_EMULATOR_MODEL(family, factory) \
    static const bool vardexModelRegistered = ::emulator::RegisterModel(family, factory)
