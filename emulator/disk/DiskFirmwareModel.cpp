/*
 * Joins an adapter model behind HID output reports and a virtual CD model behind SCSI to one
 * emulated drive, and keeps the adapter's password digests and store in a JSON file. Create loads
 * that file, or builds a first state and saves it at once. From then on OutputReport feeds
 * adapter_ and saves when it says its state changed, while Scsi feeds cd_, whose write switch is
 * not saved. OutputReport, Scsi and ReportState call NoticePowerCycle first, so both models learn
 * of a power cycle before they are used again.
 */
#include "emulator/disk/DiskFirmwareModel.h"

#include <algorithm>
#include <cstring>
#include <fstream>

#include "emulator/ByteOrder.h"
#include "emulator/Drive.h"
#include "emulator/DriveState.h"
#include "emulator/Hex.h"
#include "emulator/ReplaceFile.h"
#include "platform/WinError.h"

namespace emulator::disk {
namespace {

constexpr const char* kStateFile = "adapter.json";

// The CD LUN's sectors as 4096-byte blocks.
class LunBlocks final : public CdBlocks {
public:
    explicit LunBlocks(LunStore& lun) : lun_(lun) {}
    // Rounds down, so a tail shorter than a block is out of reach: five 2048-byte sectors are
    // 10240 bytes and count as 2 blocks.
    std::uint64_t Blocks() const override { return lun_.Sectors() * lun_.SectorSize() / kCdBlockSize; }
    bool Read(std::uint64_t block, std::span<std::uint8_t> out) override { return lun_.Read(Lba(block), out); }
    bool Write(std::uint64_t block, std::span<const std::uint8_t> in) override { return lun_.Write(Lba(block), in); }

private:
    // Exact only while the sector size divides 4096. With 2048-byte sectors block 3 starts at
    // 12288 / 2048 = sector 6.
    std::uint64_t Lba(std::uint64_t block) const { return block * kCdBlockSize / lun_.SectorSize(); }
    LunStore& lun_;
};

// The span borrows the string's memory, so it must not outlive the text.
std::span<const std::uint8_t> Bytes(const std::string& text)
{
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// A missing key, a value that is not a string, bad hex and a wrong length all give no digest. Save
// writes an unset digest as "", which comes back through here as unset.
std::optional<Digest> DigestFrom(const nlohmann::json& j, const char* key)
{
    if (!j.contains(key) || !j[key].is_string()) return std::nullopt;
    const auto bytes = ParseHex(j[key].get<std::string>());
    if (!bytes || bytes->size() != Digest().size()) return std::nullopt;
    Digest d{};
    std::copy(bytes->begin(), bytes->end(), d.begin());
    return d;
}

// The factory passwords: the bank's, else the test data's defaults.
AdapterState FactoryState(const ModelSetup& setup)
{
    AdapterState state;
    const auto text = [&](const char* key) -> std::optional<std::string> {
        if (setup.config.contains(key) && setup.config[key].is_string()) return setup.config[key].get<std::string>();
        return std::nullopt;
    };
    std::optional<std::string> admin = text("admin_password");
    std::optional<std::string> user = text("user_password");
    const auto master = setup.settings.Get("disk", "default_master_password");
    const auto suffix = setup.settings.Get("disk", "master_password_suffix");
    // The default needs both settings; with only one of them the admin digest stays unset. The
    // suffix belongs to the default alone: "abc" and "12" are hashed as "abc12", while a bank
    // password is hashed exactly as given.
    if (!admin && master && suffix) admin = *master + *suffix;
    if (!user) user = setup.settings.Get("disk", "default_user_password");
    if (admin) state.admin = Sha256(Bytes(*admin));
    if (user) state.user = Sha256(Bytes(*user));
    return state;
}

// Gives nothing both for an absent file and for one that does not fit; Create tells the two apart
// by asking whether the file exists.
std::optional<AdapterState> LoadState(const std::filesystem::path& file)
{
    std::ifstream in(file);
    if (!in) return std::nullopt;
    // The last argument turns parse exceptions off: broken JSON gives a discarded value, which
    // then fails the object test.
    const nlohmann::json j = nlohmann::json::parse(in, nullptr, false);
    if (!j.is_object()) return std::nullopt;
    AdapterState state;
    state.admin = DigestFrom(j, "admin");
    state.user = DigestFrom(j, "user");
    const auto store =
        j.contains("store") && j["store"].is_string() ? ParseHex(j["store"].get<std::string>()) : std::nullopt;
    // Unlike the digests the store is mandatory, and its exact size is what keeps the copy below
    // within kStoreSize bytes.
    if (!store || store->size() != kStoreSize) return std::nullopt;
    std::copy(store->begin(), store->end(), state.store.begin());
    return state;
}

// Splits "name" or "name:CCII". "refuse:0102" gives kRefuse with command 0x0102; plain "refuse"
// leaves command unset. An unknown name gives nothing, though command may already be filled by
// then, so it counts only together with a result.
std::optional<AdapterFault> FaultNamed(const std::string& kind, std::optional<std::uint16_t>& command)
{
    const std::string name = kind.substr(0, kind.find(':'));
    // Without a colon find returns npos and substr takes the whole text, so the sizes are equal
    // and no code is parsed.
    if (kind.size() > name.size()) {
        const auto code = ParseHex(kind.substr(name.size() + 1));
        if (!code || code->size() != 2) return std::nullopt;
        command = static_cast<std::uint16_t>(BigEndian(*code));
    }
    if (name == "lose-status") return AdapterFault::kLoseStatus;
    if (name == "extra-report") return AdapterFault::kExtraReport;
    if (name == "short-reply") return AdapterFault::kShortReply;
    if (name == "refuse") return AdapterFault::kRefuse;
    return std::nullopt;
}

}  // namespace

DiskFirmwareModel::DiskFirmwareModel(AdapterState state, std::filesystem::path stateFile)
    : adapter_(std::move(state)), stateFile_(std::move(stateFile))
{
}

std::unique_ptr<FirmwareModel> DiskFirmwareModel::Create(const ModelSetup& setup, std::string* error)
{
    const std::filesystem::path file = setup.stateDir / kStateFile;
    std::optional<AdapterState> state = LoadState(file);
    // A file that exists but does not load is an error. Falling back to the factory state here
    // would overwrite it in the Save below.
    if (!state && std::filesystem::exists(file)) {
        if (error) *error = file.string() + ": not a disk adapter's state";
        return nullptr;
    }
    // Moving from *state leaves the optional engaged, so the !state test below still means a first
    // run.
    auto model = std::make_unique<DiskFirmwareModel>(state ? std::move(*state) : FactoryState(setup), file);
    if (!state && !model->Save()) {
        if (error) *error = file.string() + ": cannot be written";
        return nullptr;
    }
    return model;
}

bool DiskFirmwareModel::Save() const
{
    const AdapterState& s = adapter_.State();
    nlohmann::json j;
    j["admin"] = s.admin ? ToHex(*s.admin) : "";
    j["user"] = s.user ? ToHex(*s.user) : "";
    j["store"] = ToHex(s.store);
    return ReplaceFile(stateFile_, j.dump());
}

// Acts once per change of the drive's generation. generation_ starts at 0, so the first call on a
// drive with any other generation also counts as a power cycle.
void DiskFirmwareModel::NoticePowerCycle(Drive& drive)
{
    if (drive.Generation() == generation_) return;
    generation_ = drive.Generation();
    adapter_.PowerCycle();
    cd_.PowerCycle();
}

int DiskFirmwareModel::OutputReport(Drive& drive, std::span<const std::uint8_t> report)
{
    NoticePowerCycle(drive);
    // The fault is armed before the adapter gets the report, so that it can hit this very one.
    // Kinds that FaultNamed does not know are passed over here.
    if (const Fault* fault = drive.ActiveFault()) {
        std::optional<std::uint16_t> command;
        if (const auto kind = FaultNamed(fault->kind, command)) adapter_.ArmFault(*kind, command);
    }
    std::vector<Report> replies;
    drive.Note(adapter_.OutputReport(report, replies));
    for (Report& r : replies) drive.PushInput(std::move(r));
    // The file is written only after a change, and a failed write becomes the result of the report
    // itself.
    if (adapter_.TakeStateChanged() && !Save()) return platform::kErrorGenFailure;
    return platform::kErrorSuccess;
}

std::optional<ScsiReply> DiskFirmwareModel::Scsi(Drive& drive, const ScsiRequest& request)
{
    NoticePowerCycle(drive);
    // Only LUNs of SCSI type 5, CD-ROM, are answered here. Nothing is returned for other LUNs and
    // for opcodes the virtual CD does not know.
    if (drive.LunConfig(request.lun).scsiType != 5) return std::nullopt;
    LunBlocks blocks(drive.Lun(request.lun));
    const std::optional<CdAnswer> answer = cd_.Request(request.cdb, request.dataOut, blocks);
    if (!answer) return std::nullopt;
    if (answer->status != 0) return ScsiReply::CheckCondition(answer->senseKey, answer->asc, answer->ascq);
    ScsiReply reply = ScsiReply::WithData(answer->data);
    // Counts the bytes the host sent: a write of 2 blocks gives 8192, a request without outgoing
    // data 0.
    reply.transferred = request.dataOut.size();
    return reply;
}

std::string DiskFirmwareModel::DescribeCommand(std::span<const std::uint8_t> cdb) const
{
    // The offsets must match VirtualCdModel::Blocks: block in bytes 2-5, count in 7-8, both
    // big-endian. Bytes 00 00 01 00 print as block 256.
    if (cdb.size() >= 16 && cdb[0] == 0xDD) {
        const unsigned block = BigEndian(cdb.subspan(2, 4));
        const unsigned count = BigEndian(cdb.subspan(7, 2));
        return std::string(cdb[1] == 0x02 ? "vcd-write" : "vcd-read") + " block " + std::to_string(block) + " count " +
               std::to_string(count);
    }
    // Zero means on, the same sense as in VirtualCdModel::Request.
    if (cdb.size() >= 2 && cdb[0] == 0xE8) return cdb[1] == 0 ? "vcd-write-on" : "vcd-write-off";
    if (!cdb.empty() && cdb[0] == 0xE5) return "vcd-inquiry";
    return FirmwareModel::DescribeCommand(cdb);
}

std::string DiskFirmwareModel::DescribeReport(std::span<const std::uint8_t> report, ReportKind) const
{
    // Data reports may carry password digests: only their kind is shown.
    if (report.size() < 25 || std::memcmp(report.data() + 1, "USBC", 4) != 0) return "report";
    // The command block starts at 16, so these are its bytes 2 and 3. The size test above covers
    // each offset read here.
    const std::uint8_t client = report[18], index = report[19];
    return std::string("USBC ") + (report[13] == 0x80 ? "in " : "out ") + ToHex(std::span(&client, 1)) + ":" +
           ToHex(std::span(&index, 1));
}

std::optional<std::vector<std::uint8_t>> DiskFirmwareModel::Dump(Drive&, const std::string& what)
{
    if (what != "hidden") return std::nullopt;
    const auto& store = adapter_.State().store;
    return std::vector<std::uint8_t>(store.begin(), store.end());
}

std::optional<std::vector<std::uint8_t>> DiskFirmwareModel::ReportCommand(std::span<const std::uint8_t> report) const
{
    // ID, "USBC", tag, transfer length, flags, LUN, the block's length at 15, the block from 16.
    constexpr std::size_t kBlock = 16;
    // The size is tested first because the signature at 1-4 and the length at 15 are read without
    // further checks.
    if (report.size() < kBlock || std::memcmp(report.data() + 1, "USBC", 4) != 0) return std::nullopt;
    // The stated length is cut to what the report holds: 16 stated in a 26-byte report gives 10
    // bytes.
    const std::size_t length = std::min<std::size_t>(report[15], report.size() - kBlock);
    if (length == 0) return std::nullopt;
    return std::vector<std::uint8_t>(report.begin() + kBlock, report.begin() + static_cast<std::ptrdiff_t>(kBlock + length));
}

void DiskFirmwareModel::ReportState(Drive& drive, nlohmann::json& state)
{
    NoticePowerCycle(drive);
    const AdapterState& s = adapter_.State();
    state["areas"]["disk"] = {{"open", adapter_.Unlocked()}, {"rights", adapter_.Rights()}};
    // An unset password shows as JSON null, and a set one only as a fingerprint of its digest.
    const auto fingerprint = [](const std::optional<Digest>& d) { return d ? nlohmann::json(Fingerprint(*d)) : nlohmann::json(); };
    state["passwords"]["admin"] = fingerprint(s.admin);
    state["passwords"]["user"] = fingerprint(s.user);
    state["writeProtect"]["cd"] = !cd_.WriteEnabled();
    state["hidden"]["digest"] = HexDigest(s.store);
}

void DiskFirmwareModel::ClearFaults(Drive&)
{
    adapter_.ClearFaults();
}

VARDEX_EMULATOR_MODEL("disk", &DiskFirmwareModel::Create);

}  // namespace emulator::disk
