#include "emulator/flash/FlashFirmware.h"

#include <algorithm>
#include <cstdio>
#include <set>
#include <stdexcept>
#include <string_view>

#include "emulator/Drive.h"
#include "emulator/DriveState.h"
#include "emulator/Hex.h"
#include "emulator/ParseNumber.h"
#include "emulator/flash/CoreHandlers.h"
#include "emulator/flash/FirstState.h"
#include "emulator/flash/MaskedCdb.h"
#include "platform/WinError.h"

namespace emulator::flash {
namespace {

constexpr const char* kStateFile = "flash.json";
constexpr const char* kHiddenFile = "hidden.img";
constexpr std::uint8_t kRecordSubCommand = 0x02;  // FF 02 01 reads the record, never enters it
// FF 89 ends a key exchange after the protected command it guarded; the record keeps that
// command's status, which the host reads only after the end.
constexpr std::uint8_t kHandshakeEnd = 0x89;

// Whether the command enters the last-command record: the 06 and FF groups, but for the
// record's own read and the end of a key exchange.
bool Recorded(const Cdb& cdb)
{
    if (cdb[0] == 0x06) return true;
    return cdb[0] == 0xFF && cdb[1] != kRecordSubCommand && cdb[1] != kHandshakeEnd;
}

bool IsVendorGroup(std::uint8_t opcode)
{
    return opcode == 0xFF || opcode == 0x06 || opcode == 0xF3;
}

std::string SenseText(const Outcome& o)
{
    char text[16];
    std::snprintf(text, sizeof text, "%02x/%02x/%02x", o.key, o.asc, o.ascq);
    return text;
}

ScsiReply ToScsi(const Outcome& o, const ScsiRequest& request)
{
    switch (o.kind) {
    case Outcome::Kind::kBusy: {
        ScsiReply r;
        r.osError = platform::kErrorGenFailure;
        return r;
    }
    case Outcome::Kind::kRefused: return ScsiReply::CheckCondition(o.key, o.asc, o.ascq);
    case Outcome::Kind::kDone: break;
    }
    ScsiReply r = ScsiReply::WithData(o.data);
    r.transferred = request.dataOut.size();
    return r;
}

Direction DirectionOf(platform::DataDirection d)
{
    return d == platform::DataDirection::kIn ? Direction::kIn : d == platform::DataDirection::kOut ? Direction::kOut
                                                                                                  : Direction::kNone;
}

// "reject" or "reject:R": the reason a protected write is refused with.
std::optional<std::uint8_t> RejectReason(const Fault* fault)
{
    if (!fault || fault->kind.rfind("reject", 0) != 0) return std::nullopt;
    if (fault->kind == "reject") return kDamaged;
    if (fault->kind.size() == 8 && fault->kind[6] == ':' && fault->kind[7] >= '1' && fault->kind[7] <= '9') {
        return static_cast<std::uint8_t>(fault->kind[7] - '0');
    }
    return std::nullopt;
}

// The last-command status N of a "status N" fault.
std::optional<std::uint16_t> FaultStatus(const Fault* fault)
{
    constexpr std::string_view kPrefix = "status ";
    if (!fault || fault->kind.rfind(kPrefix, 0) != 0) return std::nullopt;
    const auto n = ParseNumber(fault->kind.substr(kPrefix.size()));
    if (!n || *n > UINT16_MAX) return std::nullopt;
    return static_cast<std::uint16_t>(*n);
}

bool FaultIs(const Fault* fault, const char* kind)
{
    return fault && fault->kind == kind;
}

}  // namespace

FlashFirmware::FlashFirmware(FlashConfig config, Scrambler scrambler, std::filesystem::path dir)
    : config_(std::move(config)), scrambler_(scrambler), dir_(std::move(dir)), commands_(StandardCommands())
{
    RegisterCore();
}

std::unique_ptr<FlashFirmware> FlashFirmware::Create(const ModelSetup& setup, std::string* error)
{
    auto config = ReadFlashConfig(setup.config, error);
    if (!config) return nullptr;
    auto scrambler = Scrambler::FromSettings(setup.settings, error);
    if (!scrambler) return nullptr;
    auto firmware = std::make_unique<FlashFirmware>(std::move(*config), *scrambler, setup.stateDir);
    auto hidden = LunStore::Open(setup.stateDir / kHiddenFile, firmware->config_.hiddenSectors, 512, {}, error);
    if (!hidden) return nullptr;
    firmware->hidden_ = std::move(*hidden);
    return firmware;
}

void FlashFirmware::RegisterCore()
{
    RegisterPageHandlers(*this);
    RegisterSectorHandlers(*this);
    RegisterPartitionHandlers(*this);
    RegisterStatusHandlers(*this);
    RegisterInertHandlers(*this);
    // Every protected row goes through the secure channel; its operation needs a handler.
    for (const Row& row : commands_.Rows()) {
        if (row.code[0] != 0xF3 || !IsProtectedOp(row.code[2])) continue;
        const std::uint8_t op = row.code[2];
        protectedOps_.insert(op);
        SetHandler(row.Name(), [op](FlashFirmware& f, Drive& drive, const Command& c) {
            const SecureHandler& handler = f.secureHandlers_.at(op);
            const auto run = [&](const SecureRequest& r) { return handler(f, drive, r); };
            if (c.direction == Direction::kIn) return f.secure_.Read(c, run, FaultIs(c.fault, "corrupt-mac"));
            return f.secure_.Write(c, run, RejectReason(c.fault));
        });
    }
    RegisterSecureHandlers(*this);
    SetHandler("f307", [](FlashFirmware& f, Drive&, const Command& c) {
        return f.secure_.Reply(c, FaultIs(c.fault, "corrupt-mac"));
    });
    SetHandler("f380", [](FlashFirmware& f, Drive&, const Command& c) { return f.secure_.Status(c); });
    // Every row is answered here or left to the families by name; every handler has its row.
    // Each row is named once: a drive's model is made again at every reset.
    std::set<std::string> rowNames;
    for (const Row& row : commands_.Rows()) {
        std::string name = row.Name();
        if (!handlers_.count(name) && !LeftToFamilies(name)) throw std::logic_error("no handler for " + name);
        rowNames.insert(std::move(name));
    }
    for (const auto& entry : handlers_) {
        if (!rowNames.count(entry.first)) throw std::logic_error("no row for the handler " + entry.first);
    }
}

LunStore* FlashFirmware::AreaStore(std::uint8_t area)
{
    if (area == 0xFF) return &*hidden_;
    const auto it = areas_.find(area);
    return it != areas_.end() ? &it->second : nullptr;
}

bool FlashFirmware::WriteProtected(std::size_t lun) const
{
    return lun < state_.applied.Count() &&
           (state_.applied.Attributes(static_cast<unsigned>(lun)) & PartitionTable::kWriteProtect) != 0;
}

bool FlashFirmware::Attach(Drive& drive, std::string* error)
{
    storageProductId_ = drive.Config().productId;
    std::string unreadable;
    if (auto loaded = LoadFlashState(dir_ / kStateFile, &unreadable)) {
        state_ = std::move(*loaded);
        if (!RestoreLuns(drive, error)) return false;
    } else if (!unreadable.empty()) {
        if (error) *error = unreadable;
        return false;
    } else {
        state_ = FirstState(drive.Config(), config_);
        std::vector<std::uint64_t> sectors;
        for (std::size_t i = 0; i < drive.LunCount(); ++i) sectors.push_back(drive.Lun(i).Sectors());
        state_.table = state_.applied = TableOfLuns(drive.Config(), sectors);
        std::uint64_t total = 0;
        for (unsigned i = 0; i < state_.table.Count(); ++i) total += state_.table.Size(i);
        state_.flashSectors = config_.flashSectors != 0 ? config_.flashSectors : total;
        if (firstStateHook_) firstStateHook_(state_, drive);
        if (!SaveFlashState(state_, dir_ / kStateFile)) {
            if (error) *error = (dir_ / kStateFile).string() + ": cannot be written";
            return false;
        }
    }
    if (const auto& hid = drive.Config().hid) {
        const HidLengths lengths{hid->inputLength, hid->outputLength, hid->featureLength};
        link_.emplace(ChannelOf(hid->usagePage, hid->usage), lengths,
                      config_.commandSet == CommandSet::kU32 ? HidTag::kPmap : HidTag::kTorm);
    }
    PoweredOn(drive);
    return true;
}

bool FlashFirmware::RestoreLuns(Drive& drive, std::string* error)
{
    const PartitionTable& t = state_.applied;
    if (t.Count() != std::min<std::size_t>(drive.LunCount(), PartitionTable::kEntries)) {
        if (error) *error = (dir_ / kStateFile).string() + ": its partition table does not fit the bank's LUNs";
        return false;
    }
    for (unsigned i = 0; i < t.Count(); ++i) {
        LunStore& lun = drive.Lun(i);
        const std::uint64_t sectors = std::uint64_t{t.Size(i)} * 512 / lun.SectorSize();
        if (sectors != lun.Sectors() && !lun.Resize(sectors, false)) {
            if (error) *error = lun.File().string() + ": cannot be resized";
            return false;
        }
    }
    return true;
}

nlohmann::json FlashFirmware::Held(Drive&)
{
    return {{"loggedIn", loggedIn_}, {"busy", busy_}, {"hidMode", hidMode_}};
}

void FlashFirmware::Resume(Drive& drive, const nlohmann::json& held)
{
    loggedIn_ = held.at("loggedIn").get<std::set<std::uint8_t>>();
    busy_ = held.at("busy").get<unsigned>();
    if (const bool hid = held.at("hidMode").get<bool>(); hid != hidMode_) EnterMode(drive, hid);
}

void FlashFirmware::PoweredOn(Drive& drive)
{
    secure_.EndAll();
    loggedIn_.clear();
    busy_ = config_.busyCommands;
    if (link_) link_->Reset();
    EnterMode(drive, config_.startInHidMode);
    if (powerHook_) powerHook_(*this, drive);
}

void FlashFirmware::EnterMode(Drive& drive, bool hid)
{
    hidMode_ = hid && drive.Config().hid;
    drive.SetProductId(hidMode_ ? static_cast<std::uint16_t>(0xE000 | (storageProductId_ & 0x0FFF)) : storageProductId_);
    drive.SetHidAttached(hidMode_);
}

void FlashFirmware::Knock(Drive& drive, const std::vector<std::uint8_t>& indexes)
{
    static const std::vector<std::uint8_t> kSwitch = {5, 5, 6, 6, 5, 5};
    if (indexes != kSwitch || hidMode_ || !drive.Config().hid) return;
    EnterMode(drive, true);
    drive.Reattach();
}

std::optional<Outcome> FlashFirmware::Admit(Drive& drive, const Command& c)
{
    std::optional<Outcome> refusal;
    std::uint8_t reason = kRefused;
    if (c.cdb[0] == 0xF3 && config_.commandSet != CommandSet::kU32) {
        refusal = UnknownCommand();  // the other family's group
    } else if (busy_ > 0) {
        --busy_;
        refusal = Outcome::Busy();
    } else if (FaultIs(c.fault, "refuse")) {
        refusal = InvalidField();
    } else if (const auto status = FaultStatus(c.fault)) {
        refusal = InvalidField();
        refusal->status = *status;
    } else {
        const auto found = commands_.Find(c);
        if (const auto* o = std::get_if<Outcome>(&found)) {
            refusal = *o;
            reason = o->asc == 0x24 ? kDamaged : kRefused;
        } else if (!handlers_.count(std::get<const Row*>(found)->Name()) ||
                   (c.cdb[0] == 0xF3 && protectedOps_.count(c.cdb[2]) && !secureHandlers_.count(c.cdb[2]))) {
            refusal = UnknownCommand();  // a command this firmware leaves to its family
            drive.Note("not handled");
        }
    }
    if (!refusal) return std::nullopt;
    if (c.cdb[0] == 0xF3 && refusal->kind == Outcome::Kind::kRefused) secure_.NoteRefusal(c.cdb, reason);
    return Conclude(drive, c, *refusal);
}

Outcome FlashFirmware::Complete(Drive& drive, const Command& c)
{
    const Row* row = std::get<const Row*>(commands_.Find(c));
    return Conclude(drive, c, handlers_.at(row->Name())(*this, drive, c));
}

Outcome FlashFirmware::Conclude(Drive& drive, const Command& c, Outcome o)
{
    if (o.kind == Outcome::Kind::kBusy) {
        drive.Note("busy");
        return o;
    }
    if (!o.Ok()) drive.Note("refused " + SenseText(o));
    if (Recorded(c.cdb)) {
        const std::uint16_t sub = o.subCommand.value_or(c.cdb[1]);
        if (state_.lastStatus != o.status || state_.lastSubCommand != sub) recordChanged_ = true;
        state_.lastStatus = o.status;
        state_.lastSubCommand = sub;
    }
    if (changed_) {
        changed_ = recordChanged_ = false;
        if (!SaveFlashState(state_, dir_ / kStateFile)) return MediumError();
    }
    return o;
}

FlashFirmware::~FlashFirmware()
{
    if (recordChanged_) SaveFlashState(state_, dir_ / kStateFile);
}

std::optional<ScsiReply> FlashFirmware::Scsi(Drive& drive, const ScsiRequest& request)
{
    const std::uint8_t opcode = request.cdb[0];
    if (opcode == 0x00 && busy_ > 0) {  // TEST UNIT READY in the busy window
        --busy_;
        return ScsiReply::CheckCondition(sense::kNotReady, 0x04, 0x01);
    }
    if (opcode == 0x2A && WriteProtected(request.lun)) return ScsiReply::CheckCondition(0x07, 0x27, 0x00);
    if (!IsVendorGroup(opcode)) return std::nullopt;
    Command c;
    std::copy_n(request.cdb.begin(), std::min(request.cdb.size(), c.cdb.size()), c.cdb.begin());
    c.direction = DirectionOf(request.direction);
    c.length = c.direction == Direction::kOut ? request.dataOut.size() : request.dataInLength;
    c.dataOut = request.dataOut;
    c.lun = request.lun;
    c.fault = drive.ActiveFault();
    const auto refusal = Admit(drive, c);
    return ToScsi(refusal ? *refusal : Complete(drive, c), request);
}

HidFirmware FlashFirmware::LinkTo(Drive& drive)
{
    return {[this, &drive](const Command& c) { return Admit(drive, c); },
            [this, &drive](const Command& c) { return Complete(drive, c); }};
}

int FlashFirmware::OutputReport(Drive& drive, std::span<const std::uint8_t> report)
{
    if (!link_) return platform::kErrorGenFailure;
    for (Bytes& r : link_->Output(report, drive.ActiveFault(), LinkTo(drive))) drive.PushInput(std::move(r));
    return platform::kErrorSuccess;
}

int FlashFirmware::SetFeature(Drive& drive, std::span<const std::uint8_t> report)
{
    if (!link_) return platform::kErrorGenFailure;
    std::vector<Bytes> queued;
    const int code = link_->SetFeature(report, LinkTo(drive), queued);
    for (Bytes& r : queued) drive.PushInput(std::move(r));
    return code;
}

int FlashFirmware::GetFeature(Drive& drive, std::uint8_t reportId, std::size_t, std::vector<std::uint8_t>& report)
{
    if (!link_) return platform::kErrorGenFailure;
    std::vector<Bytes> queued;
    const int code = link_->GetFeature(reportId, report, queued);
    for (Bytes& r : queued) drive.PushInput(std::move(r));
    return code;
}

std::optional<std::string> FlashFirmware::String(Drive& drive, std::uint8_t index, bool fromHid)
{
    if (index == 6 && fromHid && link_) link_->Reset();  // the host's nudge after a failed exchange
    if (strings_) {
        if (auto text = strings_(drive, index)) return text;
    }
    const StringTable& bank = fromHid && drive.Config().hid ? drive.Config().hid->strings : drive.Config().strings;
    if (bank.count(index)) return std::nullopt;
    switch (index) {
    case 4: {
        // Family tag, '7' when ready at 3, bit 1 of 4 set in HID mode (U32 drives), then
        // the storage-mode vendor and product IDs in hex at 21 and 25.
        const bool u32 = config_.commandSet == CommandSet::kU32;
        const bool ready = busy_ == 0 && !FaultIs(drive.ActiveFault(), "stream-stall");
        char ids[9];
        std::snprintf(ids, sizeof ids, "%04X%04X", drive.Config().vendorId, storageProductId_);
        return std::string(u32 ? "32" : "U3") + "-" + (ready ? '7' : '0') + (u32 && hidMode_ ? '2' : '0') +
               std::string(16, '0') + ids;
    }
    case 5:
    case 6: return "MS" + std::to_string(index);
    default: return std::nullopt;
    }
}

std::optional<std::string> FlashFirmware::UsbString(Drive& drive, std::uint8_t index)
{
    return String(drive, index, false);
}

std::optional<std::string> FlashFirmware::HidString(Drive& drive, std::uint8_t index)
{
    return String(drive, index, true);
}

std::optional<std::vector<std::uint8_t>> FlashFirmware::ReportCommand(std::span<const std::uint8_t> report) const
{
    if (!link_) return std::nullopt;
    const auto cdb = link_->CommandOf(report);
    if (!cdb) return std::nullopt;
    return std::vector<std::uint8_t>(cdb->begin(), cdb->end());
}

std::string FlashFirmware::DescribeCommand(std::span<const std::uint8_t> cdb) const
{
    return !cdb.empty() && IsVendorGroup(cdb[0]) ? MaskedCdb(cdb) : FirmwareModel::DescribeCommand(cdb);
}

std::string FlashFirmware::DescribeReport(std::span<const std::uint8_t> report, ReportKind kind) const
{
    if (kind == ReportKind::kOutput && link_) return link_->Describe(report);
    return kind == ReportKind::kInput ? "report" : "data";
}

std::optional<std::vector<std::uint8_t>> FlashFirmware::Dump(Drive&, const std::string& what)
{
    if (what != "hidden") return std::nullopt;
    Bytes bytes(hidden_->Sectors() * 512);
    if (!hidden_->Read(0, bytes)) throw std::runtime_error("the hidden store cannot be read");
    return bytes;
}

std::string PartitionName(unsigned partition)
{
    return partition == 0xFF ? "hidden" : "partition " + std::to_string(partition);
}

void FlashFirmware::ReportState(Drive& drive, nlohmann::json& state)
{
    for (std::size_t lun = 0; lun < drive.LunCount(); ++lun) state["writeProtect"]["lun" + std::to_string(lun)] = WriteProtected(lun);
    for (const std::uint8_t p : state_.passwordSet) {
        const bool in = loggedIn_.count(p) != 0;
        state["areas"][PartitionName(p)] = {{"open", in}, {"rights", in ? "user" : "none"}};
        state["passwords"][PartitionName(p)] = "set";
    }
    state["hidden"]["digest"] = LunDigest(*hidden_);
    state["model"]["hidMode"] = hidMode_;
    state["model"]["loggedIn"] = loggedIn_;
    for (const StateHook& hook : stateHooks_) hook(*this, drive, state);
}

}  // namespace emulator::flash
