// The disk family's firmware in the emulator: the adapter's HID tunnel and the vendor
// requests of its CD-ROM LUN, with passwords and the hidden store kept in the model's
// folder between runs. Bank "model" keys: "admin_password" and "user_password", the bytes
// whose SHA-256 digests the adapter keeps; without them the factory passwords of the test
// data's [disk] section (the master password with its suffix, the user password).
// Faults of its own, armed on hid:write: "lose-status", "extra-report", "short-reply" and
// "refuse" (not carried out, a failed status answers), each optionally followed by ":CCII"
// (client and index in hex) to hit only that command; `ctl clear-faults` clears them.
#pragma once

#include <filesystem>

#include "emulator/FirmwareModel.h"
#include "emulator/disk/DiskAdapterModel.h"
#include "emulator/disk/VirtualCdModel.h"

namespace emulator::disk {

class DiskFirmwareModel final : public FirmwareModel {
public:
    DiskFirmwareModel(AdapterState state, std::filesystem::path stateFile);

    static std::unique_ptr<FirmwareModel> Create(const ModelSetup& setup, std::string* error);

    std::optional<ScsiReply> Scsi(Drive& drive, const ScsiRequest& request) override;
    int OutputReport(Drive& drive, std::span<const std::uint8_t> report) override;
    std::string DescribeCommand(std::span<const std::uint8_t> cdb) const override;
    std::string DescribeReport(std::span<const std::uint8_t> report, ReportKind kind) const override;
    // "hidden": the 12 KiB hidden store.
    std::optional<std::vector<std::uint8_t>> Dump(Drive& drive, const std::string& what) override;
    // A "USBC" report's command block, for "cmd" faults.
    std::optional<std::vector<std::uint8_t>> ReportCommand(std::span<const std::uint8_t> report) const override;
    // Area "disk": open while logged in, rights "user" or "admin"; passwords "admin" and
    // "user"; writeProtect "cd": the virtual CD refuses writes; hidden: the store's digest.
    void ReportState(Drive& drive, nlohmann::json& state) override;
    void ClearFaults(Drive& drive) override;

private:
    void NoticePowerCycle(Drive& drive);
    bool Save() const;

    DiskAdapterModel adapter_;
    VirtualCdModel cd_;
    std::filesystem::path stateFile_;
    std::uint64_t generation_ = 0;
};

}  // namespace emulator::disk
