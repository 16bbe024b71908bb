// A family's model on the flash firmware core: every request goes to the core unless the
// family answers it first (it overrides the request and calls the core for the rest).
#pragma once

#include <memory>

#include "emulator/FirmwareModel.h"
#include "emulator/flash/FlashFirmware.h"

namespace emulator::flash {

class CoreFirmware : public FirmwareModel {
public:
    explicit CoreFirmware(std::unique_ptr<FlashFirmware> core) : core_(std::move(core)) {}

    bool Attach(Drive& drive, std::string* error) override { return core_->Attach(drive, error); }
    void PoweredOn(Drive& drive) override { core_->PoweredOn(drive); }
    std::optional<ScsiReply> Scsi(Drive& drive, const ScsiRequest& request) override
    {
        return core_->Scsi(drive, request);
    }
    int OutputReport(Drive& drive, std::span<const std::uint8_t> report) override
    {
        return core_->OutputReport(drive, report);
    }
    int SetFeature(Drive& drive, std::span<const std::uint8_t> report) override
    {
        return core_->SetFeature(drive, report);
    }
    int GetFeature(Drive& drive, std::uint8_t reportId, std::size_t length, std::vector<std::uint8_t>& report) override
    {
        return core_->GetFeature(drive, reportId, length, report);
    }
    std::optional<std::string> UsbString(Drive& drive, std::uint8_t index) override
    {
        return core_->UsbString(drive, index);
    }
    std::optional<std::string> HidString(Drive& drive, std::uint8_t index) override
    {
        return core_->HidString(drive, index);
    }
    void Knock(Drive& drive, const std::vector<std::uint8_t>& indexes) override { core_->Knock(drive, indexes); }
    void Reenumerated(Drive& drive) override { core_->Reenumerated(drive); }
    std::optional<std::vector<std::uint8_t>> ReportCommand(std::span<const std::uint8_t> report) const override
    {
        return core_->ReportCommand(report);
    }
    std::string DescribeCommand(std::span<const std::uint8_t> cdb) const override
    {
        return core_->DescribeCommand(cdb);
    }
    std::string DescribeReport(std::span<const std::uint8_t> report, ReportKind kind) const override
    {
        return core_->DescribeReport(report, kind);
    }
    std::optional<std::vector<std::uint8_t>> Dump(Drive& drive, const std::string& what) override
    {
        return core_->Dump(drive, what);
    }
    std::optional<nlohmann::json> Control(Drive& drive, const std::string& op, const nlohmann::json& request) override
    {
        return core_->Control(drive, op, request);
    }
    void ReportState(Drive& drive, nlohmann::json& state) override { core_->ReportState(drive, state); }
    void ClearFaults(Drive& drive) override { core_->ClearFaults(drive); }
    nlohmann::json Held(Drive& drive) override { return core_->Held(drive); }
    void Resume(Drive& drive, const nlohmann::json& held) override { core_->Resume(drive, held); }

protected:
    FlashFirmware& Core() { return *core_; }

private:
    std::unique_ptr<FlashFirmware> core_;
};

}  // namespace emulator::flash
