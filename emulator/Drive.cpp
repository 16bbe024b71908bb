/*
 * Holds one drive's state from opening to restoring. Open and Reload both end in Load, which opens
 * the LUN images and then the model from the state folder. Reset, Save and Restore differ only in
 * the function they give Reload, which runs while nothing is open, to delete or copy that folder.
 * The rest tracks plugging and the notes and fault of the current request, which run from
 * BeginRequest to TakeNotes.
 */
#include "emulator/Drive.h"

#include <system_error>

#include "emulator/ImageGenerations.h"
#include "platform/NamedMutex.h"

namespace emulator {

std::unique_ptr<Drive> Drive::Open(BankDrive config, unsigned port, const std::filesystem::path& stateRoot,
                                   const platform::Settings& settings, std::string* error)
{
    // The serial is the bank's: made safe as a file name.
    auto dir = stateRoot / ("drive-" + platform::LockFileName(config.serial));
    // The folder path is worked out before config is moved away. The constructor is private, so
    // std::make_unique could not call it.
    std::unique_ptr<Drive> drive(new Drive(std::move(config), port, std::move(dir), settings));
    if (!drive->Load(error)) return nullptr;
    drive->SetPlugged(drive->config_.plugged);
    return drive;
}

bool Drive::Load(std::string* error)
{
    modelDir_ = dir_ / "model";
    std::error_code ec;
    std::filesystem::create_directories(modelDir_, ec);
    if (ec) {
        if (error) *error = dir_.string() + ": " + ec.message();
        return false;
    }
    for (std::size_t i = 0; i < config_.luns.size(); ++i) {
        const BankLun& l = config_.luns[i];
        auto store = LunStore::Open(dir_ / ("lun" + std::to_string(i) + ".img"), l.sectors, l.sectorSize, l.image, error);
        if (!store) return false;
        luns_.push_back(std::move(*store));
        // Grows in step with luns_, so one index serves both.
        lastSense_.emplace_back();
    }
    if (!config_.family.empty()) {
        model_ = CreateModel(config_.family, ModelSetup{config_.model, modelDir_, settings_}, error);
        if (!model_) return false;
    } else {
        model_ = std::make_unique<FirmwareModel>();
    }
    // Comes last, so the model finds the LUNs open when it attaches.
    return model_->Attach(*this, error);
}

// The order is the point: unplug, let the model write and go, close the LUNs, and only then let
// fill touch the folder. If fill fails, Load is not tried.
bool Drive::Reload(const std::function<bool(std::string*)>& fill, const nlohmann::json& held, std::string* error)
{
    SetPlugged(false);
    model_.reset();  // a model writes what it holds back when it goes
    luns_.clear();
    lastSense_.clear();
    // Back to the bank's value before Load, so that a model can set another one while it attaches.
    productId_ = config_.productId;
    hidAttached_ = true;
    loseInput_ = false;
    if (fill(error) && Load(error)) {
        if (!held.is_null()) model_->Resume(*this, held);
        return true;
    }
    model_ = std::make_unique<FirmwareModel>();  // unplayable now: no model of its own
    return false;
}

// The saved copy lies beside the drive's folder and is not touched, so Restore still works after a
// reset.
bool Drive::Reset(std::string* error)
{
    commands_ = 0;
    return Reload(
        [&](std::string* why) {
            std::error_code ec;
            std::filesystem::remove_all(dir_, ec);
            if (ec && why) *why = dir_.string() + ": " + ec.message();
            return !ec;
        },
        nullptr, error);
}

bool Drive::Save(std::string* error)
{
    // Cleared first and set again only at the end, so a save that fails part way leaves no copy
    // that Restore would accept.
    savedCommands_.reset();
    // Must be asked now, as Reload destroys this model.
    savedHeld_ = model_->Held(*this);
    bool kept = false;
    std::string failed;
    // A failed copy leaves the state folder as it was: the drive opens from it all the same.
    const auto keep = [&](std::string*) {
        kept = ImageGenerations::CopyFolder(dir_, SavedDir(), &failed);
        return true;
    };
    if (!Reload(keep, savedHeld_, error)) return false;
    if (!kept) {
        if (error) *error = failed;
        return false;
    }
    savedCommands_ = commands_;
    return true;
}

bool Drive::Restore(std::string* error)
{
    if (!savedCommands_) {
        if (error) *error = "the drive " + Serial() + " has no saved state (save it first)";
        return false;
    }
    // Saved at 120 commands and now at 150, the drive counts on from 120. The copy is kept, so it
    // can be restored again.
    commands_ = *savedCommands_;
    return Reload([&](std::string* why) { return ImageGenerations::CopyFolder(SavedDir(), dir_, why); }, savedHeld_,
                  error);
}

void Drive::PushInput(std::vector<std::uint8_t> report)
{
    if (loseInput_) return;
    const unsigned length = config_.hid ? config_.hid->inputLength : 0;
    // With an input length of 64, a 10-byte report is filled with zeros to 64. Longer ones are
    // queued unchanged.
    if (report.size() < length) report.resize(length, 0);
    input_.push_back(std::move(report));
}

void Drive::Note(const std::string& text)
{
    notes_ += notes_.empty() ? text : "; " + text;
}

void Drive::SetPlugged(bool plugged)
{
    // Repeating the current state must not drop queued input or make open handles stale.
    if (plugged == plugged_) return;
    plugged_ = plugged;
    // Rises on unplugging too: plug, unplug and plug again take a new drive from 0 to 3.
    ++generation_;
    input_.clear();
    mediaChanged_.clear();
    loseInput_ = false;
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
