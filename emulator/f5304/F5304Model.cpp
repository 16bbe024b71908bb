// The "f5304" family: the 0x5304 fingerprint drive. The flash firmware core with the FF03
// secure services as this drive plays them (any host key, the proof of its firmware class
// only, a locked CD-ROM opened for writing by the proof of a mode-2 exchange, an unlocked
// one written only while domain 0 is open or unlocked), the protected hidden pages of the
// 5104 drive, and its fingerprint processor (FpProcessor.h), which opens the secure LUN:
// while closed the LUN answers NOT READY (02/04/00) to all but INQUIRY, REQUEST SENSE and
// the vendor commands, read-only it refuses writes (07/27/00).
// FF A0 of the secure LUN: LE32 words size, the secure area (the size, or a layout-8 LUN's
// "securePartSectors"), 1 while open, 0.
// INQUIRY bytes 36-43 "PMAP1234" unless the bank's LUN gives a tail; default page byte
// 397 = 11, the kind whose layout table holds its code 22.
// Dumps: "hidden" (the protected pages, as the 5104 drive's "pages"), "fp-state".
// Control "touch" with "finger" (text; null or "none": a touch the sensor cannot read).
#include "emulator/ByteOrder.h"
#include "emulator/Drive.h"
#include "emulator/f5104/ProtectedPages.h"
#include "emulator/f5304/F5304Config.h"
#include "emulator/f5304/FpProcessor.h"
#include "emulator/flash/CoreFirmware.h"
#include "emulator/flash/InquiryTail.h"
#include "emulator/flash/U32Kind.h"
#include "emulator/flash/services/SecureServices.h"

namespace emulator::f5304 {
namespace {

using flash::Command;
using flash::FlashFirmware;
using flash::Outcome;

constexpr const char* kPagesFile = "pages.json";
constexpr const char* kFpFile = "fp.json";
constexpr std::uint8_t kWrite10 = 0x2A, kWrite16 = 0x8A;
constexpr char kInquiryTail[] = "PMAP1234";

// Commands a closed secure LUN still answers: INQUIRY, REQUEST SENSE and the vendor groups.
bool AnsweredClosed(std::uint8_t opcode)
{
    return opcode == 0x12 || opcode == 0x03 || opcode == 0x06 || opcode == 0xFF || opcode == 0xF3;
}

// The secure LUN of a layout code, as the host looks the layouts up (U32 flag set).
std::optional<std::uint8_t> SecureLunOf(std::uint8_t layout)
{
    switch (layout) {
    case 7:
    case 8:
    case 21: return 0;
    case 22:
    case 25:
    case 27:
    case 28:
    case 31:
    case 33: return 1;
    default: return std::nullopt;
    }
}

class F5304Firmware : public flash::CoreFirmware {
public:
    F5304Firmware(std::unique_ptr<FlashFirmware> core, std::shared_ptr<f5104::F5104Store> pages,
                  std::shared_ptr<FpProcessor> processor)
        : CoreFirmware(std::move(core)), pages_(std::move(pages)), processor_(std::move(processor))
    {
    }

    std::optional<ScsiReply> Scsi(Drive& drive, const ScsiRequest& request) override
    {
        if (auto reply = flash::InquiryWithTail(drive, request, kInquiryTail)) return reply;
        const std::uint8_t opcode = request.cdb.empty() ? 0 : request.cdb[0];
        if (request.lun == processor_->SecureLunIndex() && !AnsweredClosed(opcode)) {
            if (processor_->LunState() == SecureLun::kClosed) return ScsiReply::CheckCondition(0x02, 0x04, 0x00);
            if (processor_->LunState() == SecureLun::kReadOnly && (opcode == kWrite10 || opcode == kWrite16)) {
                return ScsiReply::CheckCondition(0x07, 0x27, 0x00);
            }
        }
        return CoreFirmware::Scsi(drive, request);
    }
    std::optional<std::vector<std::uint8_t>> Dump(Drive& drive, const std::string& what) override
    {
        if (what == "hidden") return f5104::DumpProtectedPages(Core(), pages_->state);
        if (what == "fp-state") {
            const std::string text = processor_->Dump().dump(1);
            return std::vector<std::uint8_t>(text.begin(), text.end());
        }
        return CoreFirmware::Dump(drive, what);
    }
    std::optional<nlohmann::json> Control(Drive& drive, const std::string& op, const nlohmann::json& request) override
    {
        if (op != "touch") return CoreFirmware::Control(drive, op, request);
        const auto it = request.find("finger");
        if (it == request.end() || it->is_null() || (it->is_string() && it->get<std::string>() == "none")) {
            processor_->Touch(std::nullopt);
        } else if (it->is_string() && !it->get<std::string>().empty()) {
            processor_->Touch(it->get<std::string>());
        } else {
            return std::nullopt;
        }
        return nlohmann::json::object();
    }
    void PoweredOn(Drive& drive) override
    {
        CoreFirmware::PoweredOn(drive);
        processor_->PoweredOn();
    }
    nlohmann::json Held(Drive& drive) override
    {
        return {{"core", CoreFirmware::Held(drive)}, {"processor", processor_->Held()}};
    }
    void Resume(Drive& drive, const nlohmann::json& held) override
    {
        CoreFirmware::Resume(drive, held.at("core"));
        processor_->Resume(held.at("processor"));
    }

private:
    std::shared_ptr<f5104::F5104Store> pages_;
    std::shared_ptr<FpProcessor> processor_;
};

// The "INFO" page carries the product ID at 204-205 (LE, byte 300 = 0), which the host takes
// for firmware types 0xFF0C and 0xFF0E.
void AddInfoProductId(FlashFirmware& f)
{
    f.SetFirstStateHook([&f, fill = f.FirstStateFill()](flash::FlashState& s, Drive& drive) {
        if (fill) fill(s, drive);
        if (f.Config().pages.count("INFO")) return;
        flash::Bytes& info = s.pages.at("INFO");
        info[204] = info[10];
        info[205] = info[11];
        info[300] = 0;
    });
}

// FF A0 of the secure LUN reports the secure area (the whole LUN, or a layout-8 LUN's part)
// and whether it is open.
void AddSecureAreaQuery(FlashFirmware& f, const std::shared_ptr<const FpProcessor>& processor,
                        std::optional<std::uint32_t> securePart)
{
    f.SetHandler("ffa000", [core = *f.HandlerOf("ffa000"), processor, securePart](FlashFirmware& f, Drive& drive,
                                                                                   const Command& c) {
        Outcome o = core(f, drive, c);
        if (!o.Ok() || c.cdb[3] != processor->SecureLunIndex() || o.data.size() < 12) return o;
        const std::uint32_t lun = LittleEndian(std::span(o.data).first(4));
        // As the bank gives it, also above the LUN's size.
        PutLittleEndian(std::span(o.data).subspan(4, 4), securePart.value_or(lun));
        o.data[8] = processor->LunState() != SecureLun::kClosed ? 1 : 0;
        std::fill_n(o.data.begin() + 9, 3, 0);
        return o;
    });
}

std::unique_ptr<FirmwareModel> Create(const ModelSetup& given, std::string* error)
{
    const nlohmann::json model = WithDriveDefaults(given.config);
    const ModelSetup setup{model, given.stateDir, given.settings};
    auto core = FlashFirmware::Create(setup, error);
    if (!core) return nullptr;
    if (core->Config().commandSet != flash::CommandSet::kFf03) {
        if (error) *error = "model: a 5304 drive speaks the \"ff03\" command set";
        return nullptr;
    }
    auto config = ReadF5304Config(model, setup.settings, error);
    if (!config) return nullptr;
    const flash::Ff03Rules rules{true, true, true, true};
    const auto services = flash::InstallSecureServices(*core, setup, error, rules);
    if (!services) return nullptr;
    if (services->fresh && services->config.cdLocked && config->cdKey) {
        services->store->state.cdLock = flash::RsaKey{config->cdKey->n, config->cdKey->e, {}};
        if (!services->store->Save()) {
            if (error) *error = services->store->file.string() + ": cannot be written";
            return nullptr;
        }
    }
    std::string unreadable;
    auto pageState = f5104::LoadF5104State(setup.stateDir / kPagesFile, &unreadable);
    auto fpState = unreadable.empty() ? LoadFpState(setup.stateDir / kFpFile, &unreadable) : std::nullopt;
    if (!unreadable.empty()) {
        if (error) *error = unreadable;
        return nullptr;
    }
    const auto pages = std::make_shared<f5104::F5104Store>(
        f5104::F5104Store{setup.stateDir / kPagesFile, pageState.value_or(f5104::F5104State{})});
    f5104::RegisterProtectedPages(*core, pages, services->locks, services->config.maxAttempts);
    AddInfoProductId(*core);
    flash::MarkU32Kind(*core);
    const auto secureLun = SecureLunOf(core->Config().layoutCode.value_or(0));
    if (!secureLun) {
        if (error) *error = "model: a 5304 drive's layout code names its secure LUN (7, 8, 21, 22, 25, 27, 28, 31, 33)";
        return nullptr;
    }
    const auto securePart = config->securePartSectors;
    const auto processor = std::make_shared<FpProcessor>(std::move(*config), services->locks,
                                                         setup.stateDir / kFpFile, fpState.value_or(FpState{}),
                                                         services->config.maxAttempts, *secureLun);
    FpProcessor::Register(*core, processor);
    AddSecureAreaQuery(*core, processor, securePart);
    return std::make_unique<F5304Firmware>(std::move(core), pages, processor);
}

VARDEX_EMULATOR_MODEL("f5304", Create);

}  // namespace
}  // namespace emulator::f5304
