#include "emulator/Drive.h"

#include <system_error>

#include "platform/NamedMutex.h"

namespace emulator {

std::unique_ptr<Drive> Drive::Open(BankDrive config, unsigned port, const std::filesystem::path& stateRoot,
                                   const platform::Settings& settings, std::string* error)
{
    std::unique_ptr<Drive> drive(new Drive(std::move(config), port));
    // The serial is the bank's: made safe as a file name.
    const auto dir = stateRoot / ("drive-" + platform::LockFileName(drive->Serial()));
    drive->modelDir_ = dir / "model";
    std::error_code ec;
    std::filesystem::create_directories(drive->modelDir_, ec);
    if (ec) {
        if (error) *error = dir.string() + ": " + ec.message();
        return nullptr;
    }
    for (std::size_t i = 0; i < drive->config_.luns.size(); ++i) {
        const BankLun& l = drive->config_.luns[i];
        auto store = LunStore::Open(dir / ("lun" + std::to_string(i) + ".img"), l.sectors, l.sectorSize, l.image, error);
        if (!store) return nullptr;
        drive->luns_.push_back(std::move(*store));
        drive->lastSense_.emplace_back();
    }
    if (!drive->config_.family.empty()) {
        drive->model_ = CreateModel(drive->config_.family,
                                    ModelSetup{drive->config_.model, drive->modelDir_, settings}, error);
        if (!drive->model_) return nullptr;
    } else {
        drive->model_ = std::make_unique<FirmwareModel>();
    }
    if (!drive->model_->Attach(*drive, error)) return nullptr;
    drive->SetPlugged(drive->config_.plugged);
    return drive;
}

void Drive::PushInput(std::vector<std::uint8_t> report)
{
    const unsigned length = config_.hid ? config_.hid->inputLength : 0;
    if (report.size() < length) report.resize(length, 0);
    input_.push_back(std::move(report));
}

void Drive::Note(const std::string& text)
{
    notes_ += notes_.empty() ? text : "; " + text;
}

void Drive::SetPlugged(bool plugged)
{
    if (plugged == plugged_) return;
    plugged_ = plugged;
    ++generation_;
    input_.clear();
    mediaChanged_.clear();
}

void Drive::BeginRequest(std::optional<Fault> modelFault)
{
    activeFault_ = std::move(modelFault);
    notes_.clear();
}

std::string Drive::TakeNotes()
{
    activeFault_.reset();
    return std::exchange(notes_, {});
}

}  // namespace emulator
