// The firmware core of the flash drives (bank family "flash"): the 06, FF and F3 command
// groups over SCSI and over HID, the information pages, partition table, hidden store,
// scrambled block, memory blocks and last-command record kept between runs, LUN sizes
// that follow the partition table, the secure channel of the F3 group, the busy window
// and the knock that brings up the HID interface. The family models build on it: they
// create it and register handlers for the commands it leaves to them (a row without a
// handler is refused as an unknown command).
//
// Faults of its own kinds: "refuse" (the command is refused), "status N" (refused with
// last-command status N), "corrupt-mac" (the MAC of
// a protected reply is spoilt), "reject" or "reject:R" (a protected write is refused with
// reason R, default 2: damaged) and "stream-stall" (string 4 says not ready).
// Control requests: "session" (test only: a secure session's slot) and "busy".
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>

#include "emulator/FirmwareModel.h"
#include "emulator/LunStore.h"
#include "emulator/flash/CommandTable.h"
#include "emulator/flash/FlashConfig.h"
#include "emulator/flash/FlashState.h"
#include "emulator/flash/HidLink.h"
#include "emulator/flash/Scrambler.h"
#include "emulator/flash/SecureChannel.h"

namespace emulator::flash {

class FlashFirmware;

// An area's name in the state report: "partition N", "hidden" for 0xFF.
std::string PartitionName(unsigned partition);

using Handler = std::function<Outcome(FlashFirmware& firmware, Drive& drive, const Command& command)>;
using SecureHandler =
    std::function<SecureAnswer(FlashFirmware& firmware, Drive& drive, const SecureRequest& request)>;
// A family's string descriptors by index; nothing: the core's, else the bank's.
using StringHook = std::function<std::optional<std::string>(Drive& drive, std::uint8_t index)>;
// Whether the drive takes a partition table written to it; the core's rule serves the
// FF03 drives, U32 drives refuse every table until their family gives a rule.
using TableRule = std::function<Outcome(FlashFirmware& firmware, Drive& drive, const PartitionTable& table)>;
// What a family does at each power-on, after the core has ended sessions and logins.
using PowerHook = std::function<void(FlashFirmware& firmware, Drive& drive)>;
// The family's fields of the state a drive starts its first run with.
using FirstStateHook = std::function<void(FlashState& state, Drive& drive)>;
// Fills the live fields of an information page (by name) as it is read.
using PageHook = std::function<void(const std::string& name, Bytes& page, Drive& drive)>;
// Adds what a service or family keeps to the drive's state report (DriveState.h).
using StateHook = std::function<void(FlashFirmware& firmware, Drive& drive, nlohmann::json& state)>;

class FlashFirmware : public FirmwareModel {
public:
    static std::unique_ptr<FlashFirmware> Create(const ModelSetup& setup, std::string* error);

    // Seams for the family models.
    void SetHandler(const std::string& row, Handler handler) { handlers_[row] = std::move(handler); }
    void SetSecureHandler(std::uint8_t op, SecureHandler handler) { secureHandlers_[op] = std::move(handler); }
    void SetStringHook(StringHook hook) { strings_ = std::move(hook); }
    void SetTableRule(TableRule rule) { tableRule_ = std::move(rule); }
    void SetPowerHook(PowerHook hook) { powerHook_ = std::move(hook); }
    void SetFirstStateHook(FirstStateHook hook) { firstStateHook_ = std::move(hook); }
    void SetPageHook(PageHook hook) { pageHook_ = std::move(hook); }
    void AddStateHook(StateHook hook) { stateHooks_.push_back(std::move(hook)); }
    const PageHook& LivePage() const { return pageHook_; }
    const FirstStateHook& FirstStateFill() const { return firstStateHook_; }
    // The handlers of a row or a protected operation, for a family that wraps them; null when none.
    const Handler* HandlerOf(const std::string& row) const
    {
        const auto it = handlers_.find(row);
        return it != handlers_.end() ? &it->second : nullptr;
    }
    const SecureHandler* SecureHandlerOf(std::uint8_t op) const
    {
        const auto it = secureHandlers_.find(op);
        return it != secureHandlers_.end() ? &it->second : nullptr;
    }
    CommandTable& Commands() { return commands_; }

    // What handlers use.
    const FlashConfig& Config() const { return config_; }
    FlashState& State() { return state_; }
    void Changed() { changed_ = true; }  // the state is saved once the command is done
    SecureChannel& Secure() { return secure_; }
    const Scrambler& SectorScrambler() const { return scrambler_; }
    LunStore& Hidden() { return *hidden_; }
    // A family's own sector store under an area number that is neither a LUN index nor 0xFF.
    void AddArea(std::uint8_t area, LunStore store) { areas_.insert_or_assign(area, std::move(store)); }
    // The store of an area that is not a LUN: the hidden store (0xFF) or a family's; null otherwise.
    LunStore* AreaStore(std::uint8_t area);
    std::set<std::uint8_t>& LoggedIn() { return loggedIn_; }
    bool WriteProtected(std::size_t lun) const;
    // The core's rule for a written table: one entry per LUN of its type, sizes within the flash.
    Outcome CheckTable(Drive& drive, const PartitionTable& table) const;
    Outcome TakeTable(Drive& drive, const PartitionTable& table);

    bool Attach(Drive& drive, std::string* error) override;
    void PoweredOn(Drive& drive) override;
    std::optional<ScsiReply> Scsi(Drive& drive, const ScsiRequest& request) override;
    int OutputReport(Drive& drive, std::span<const std::uint8_t> report) override;
    int SetFeature(Drive& drive, std::span<const std::uint8_t> report) override;
    int GetFeature(Drive& drive, std::uint8_t reportId, std::size_t length, std::vector<std::uint8_t>& report) override;
    std::optional<std::string> UsbString(Drive& drive, std::uint8_t index) override;
    std::optional<std::string> HidString(Drive& drive, std::uint8_t index) override;
    void Knock(Drive& drive, const std::vector<std::uint8_t>& indexes) override;
    std::optional<std::vector<std::uint8_t>> ReportCommand(std::span<const std::uint8_t> report) const override;
    std::string DescribeCommand(std::span<const std::uint8_t> cdb) const override;
    std::string DescribeReport(std::span<const std::uint8_t> report, ReportKind kind) const override;
    std::optional<std::vector<std::uint8_t>> Dump(Drive& drive, const std::string& what) override;
    std::optional<nlohmann::json> Control(Drive& drive, const std::string& op, const nlohmann::json& request) override;
    // The core's part: writeProtect "lunN" (the partition attribute in force), areas and
    // passwords "partition N" of the core's password flags, hidden (the store's digest),
    // model {hidMode, loggedIn}; then the hooks' parts.
    void ReportState(Drive& drive, nlohmann::json& state) override;
    // The areas logged in, what is left of the busy window, which a first open resets, and
    // the mode the knock switched to, which a power-on ends.
    nlohmann::json Held(Drive& drive) override;
    void Resume(Drive& drive, const nlohmann::json& held) override;

    FlashFirmware(FlashConfig config, Scrambler scrambler, std::filesystem::path dir);
    ~FlashFirmware() override;

private:
    // Refuses a command before any data move (busy, a fault, no row or handler for it).
    std::optional<Outcome> Admit(Drive& drive, const Command& command);
    Outcome Complete(Drive& drive, const Command& command);
    Outcome Conclude(Drive& drive, const Command& command, Outcome outcome);
    HidFirmware LinkTo(Drive& drive);
    std::optional<std::string> String(Drive& drive, std::uint8_t index, bool fromHid);
    void EnterMode(Drive& drive, bool hid);
    bool RestoreLuns(Drive& drive, std::string* error);
    void RegisterCore();

    FlashConfig config_;
    Scrambler scrambler_;
    std::filesystem::path dir_;
    FlashState state_;
    bool changed_ = false;
    // The last-command record changes with nearly every command: it goes to the file with
    // the next change of the rest, or when the emulator ends, not once per command.
    bool recordChanged_ = false;
    std::optional<LunStore> hidden_;
    std::map<std::uint8_t, LunStore> areas_;
    CommandTable commands_;
    std::map<std::string, Handler> handlers_;
    std::map<std::uint8_t, SecureHandler> secureHandlers_;
    std::set<std::uint8_t> protectedOps_;
    StringHook strings_;
    TableRule tableRule_;
    PowerHook powerHook_;
    FirstStateHook firstStateHook_;
    PageHook pageHook_;
    std::vector<StateHook> stateHooks_;
    SecureChannel secure_;
    std::optional<HidLink> link_;
    std::set<std::uint8_t> loggedIn_;
    std::uint16_t storageProductId_ = 0;
    bool hidMode_ = false;
    unsigned busy_ = 0;
};

}  // namespace emulator::flash
