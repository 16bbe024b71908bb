// One emulated drive: its bank entry, LUN stores, HID input queue, plug state and
// firmware model. What a model may use of its drive is the public part above "Frame".
#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "emulator/Bank.h"
#include "emulator/FaultTable.h"
#include "emulator/FirmwareModel.h"
#include "emulator/LunStore.h"

namespace emulator {

class Drive {
public:
    // Opens or creates the drive's state under stateRoot (drive-SERIAL/) and its model.
    static std::unique_ptr<Drive> Open(BankDrive config, unsigned port, const std::filesystem::path& stateRoot,
                                       const platform::Settings& settings, std::string* error);

    const BankDrive& Config() const { return config_; }
    const std::string& Serial() const { return config_.serial; }
    std::uint16_t ProductId() const { return productId_; }
    // The product ID it enumerates with from now on; goes with Reattach.
    void SetProductId(std::uint16_t productId) { productId_ = productId; }
    // Whether its HID interface (the bank's "hid") is on the bus; goes with Reattach.
    bool HidAttached() const { return config_.hid && hidAttached_; }
    void SetHidAttached(bool attached) { hidAttached_ = attached; }

    std::size_t LunCount() const { return luns_.size(); }
    LunStore& Lun(std::size_t index) { return luns_.at(index); }
    const BankLun& LunConfig(std::size_t index) const { return config_.luns.at(index); }

    // The model's own folder; what it keeps there survives the run.
    const std::filesystem::path& ModelDir() const { return modelDir_; }
    // Queues an input report for the host (byte 0 the report ID), padded to the input length.
    void PushInput(std::vector<std::uint8_t> report);
    // Leaves the bus and comes back (with ProductId) once the current request is answered.
    void Reattach() { reattach_ = true; }
    // The LUN's medium changed (its size, say): its volume leaves and arrives again once
    // the current request is answered.
    void NoticeMediaChange(std::size_t lun) { mediaChanged_.insert(lun); }
    // A fault of a kind the shared parts do not play that hit the current request.
    const Fault* ActiveFault() const { return activeFault_ ? &*activeFault_ : nullptr; }
    // Adds a text to the current request's log line; mask secrets first.
    void Note(const std::string& text);

    // Frame.
    FirmwareModel* Model() { return model_.get(); }
    // Back to its bank state: the state folder made anew, the LUNs and the model opened
    // again, unplugged (the caller plugs it as the bank says). False with *error when the
    // drive cannot be played any more.
    bool Reset(std::string* error);
    // Keeps what the drive is now (its state folder, sparse images sparse, and its command
    // count, and what its model holds in memory that it names: FirmwareModel::Held) as its
    // one saved copy, then opens the LUNs and the model again from what it kept, as Restore
    // does: the drive after a save is the drive every restore gives back; what else the
    // model holds in memory only (secure sessions) is as at a first open. Unplugged, as
    // Reset leaves it.
    bool Save(std::string* error);
    // Back to the saved copy, unplugged; false with *error when there is none (the drive is
    // left as it was) or when the drive cannot be played any more.
    bool Restore(std::string* error);
    bool HasSaved() const { return savedCommands_.has_value(); }
    // Commands it was sent since it was opened or reset: SCSI commands and HID command
    // headers, the requests a "cmd" fault selector counts.
    std::uint64_t Commands() const { return commands_; }
    void CountCommand() { ++commands_; }
    // While set, input reports the model queues are lost (a command whose answer is lost).
    void LoseInput(bool lose) { loseInput_ = lose; }
    bool LosingInput() const { return loseInput_; }
    const std::string& DeviceId() const { return deviceId_; }
    bool Plugged() const { return plugged_; }
    // Each plug starts a new generation; handles of an older one are gone.
    std::uint64_t Generation() const { return generation_; }
    void SetPlugged(bool plugged);
    std::deque<std::vector<std::uint8_t>>& Input() { return input_; }
    std::vector<std::uint8_t>& LastSense(std::size_t lun) { return lastSense_.at(lun); }
    void BeginRequest(std::optional<Fault> modelFault);
    std::string TakeNotes();
    bool TakeReattach() { return std::exchange(reattach_, false); }
    std::set<std::size_t> TakeMediaChanges() { return std::exchange(mediaChanged_, {}); }

private:
    Drive(BankDrive config, unsigned port, std::filesystem::path dir, const platform::Settings& settings)
        : config_(std::move(config)),
          deviceId_("1-" + std::to_string(port)),
          productId_(config_.productId),
          dir_(std::move(dir)),
          settings_(settings)
    {
    }
    // Opens the LUN stores and the model from the state folder, creating what is missing.
    bool Load(std::string* error);
    // Closes the LUNs and the model, fills the state folder anew with `fill`, and opens
    // them again from it, unplugged, the new model resuming `held` (FirmwareModel::Held)
    // unless it is null; without a model of its own when that fails.
    bool Reload(const std::function<bool(std::string*)>& fill, const nlohmann::json& held, std::string* error);
    // Beside the drive's folder, under a name no drive's folder has ("drive-" starts those).
    std::filesystem::path SavedDir() const { return dir_.parent_path() / ("saved-" + dir_.filename().string()); }

    BankDrive config_;
    const std::string deviceId_;  // by its port, looked up for every command
    std::uint16_t productId_;
    std::filesystem::path dir_;
    const platform::Settings& settings_;
    std::vector<LunStore> luns_;
    std::vector<std::vector<std::uint8_t>> lastSense_;
    std::filesystem::path modelDir_;
    std::unique_ptr<FirmwareModel> model_;
    bool plugged_ = false;
    std::uint64_t generation_ = 0;
    std::deque<std::vector<std::uint8_t>> input_;
    std::optional<Fault> activeFault_;
    std::string notes_;
    bool reattach_ = false;
    bool hidAttached_ = true;
    bool loseInput_ = false;
    std::uint64_t commands_ = 0;
    std::optional<std::uint64_t> savedCommands_;  // set while a saved copy is kept
    nlohmann::json savedHeld_;                     // what its model held in memory then
    std::set<std::size_t> mediaChanged_;
};

}  // namespace emulator
