// The "f5104" family: the 0x5104 drive. The flash firmware core with the FF03 secure
// services, and what only this drive does: the protected hidden pages, FF 20 size queries,
// the P parameter and the extended password status, what its partition passwords guard
// (the raw hidden area, a locked LUN's sectors), and a layout-8 drive's split LUN. Dumps
// "pages": the protected pages; "secure-part": a split LUN's secure part. INQUIRY bytes
// 36-43 "FFAP1234" unless the bank's LUN gives a tail.
#include "emulator/Drive.h"
#include "emulator/f5104/F5104Config.h"
#include "emulator/f5104/PartitionRules.h"
#include "emulator/f5104/PasswordGuards.h"
#include "emulator/f5104/ProtectedPages.h"
#include "emulator/f5104/SplitLun.h"
#include "emulator/flash/CoreFirmware.h"
#include "emulator/flash/InquiryTail.h"
#include "emulator/flash/U32Kind.h"
#include "emulator/flash/services/SecureServices.h"

namespace emulator::f5104 {
namespace {

using flash::FlashFirmware;

constexpr const char* kStateFile = "f5104.json";
// The FF-group controller's signature in INQUIRY bytes 36-43, which the host's drive probe
// takes (and answers with the AW command).
constexpr char kInquiryTail[] = "FFAP1234";

// The core and its services play every request; this drive answers a locked LUN's sectors
// and its own dumps first, and a split LUN shows the part its login asks for after each.
class F5104Firmware : public flash::CoreFirmware {
public:
    F5104Firmware(std::unique_ptr<FlashFirmware> core, std::shared_ptr<const flash::ServiceStore> services,
                  std::shared_ptr<F5104Store> store, std::shared_ptr<SplitLun> split)
        : CoreFirmware(std::move(core)), services_(std::move(services)), store_(std::move(store)),
          split_(std::move(split))
    {
    }

    bool Attach(Drive& drive, std::string* error) override
    {
        return CoreFirmware::Attach(drive, error) && (!split_ || split_->Attach(Core(), drive, error));
    }
    void PoweredOn(Drive& drive) override
    {
        CoreFirmware::PoweredOn(drive);
        Sync(drive);
    }
    std::optional<ScsiReply> Scsi(Drive& drive, const ScsiRequest& request) override
    {
        if (auto reply = flash::InquiryWithTail(drive, request, kInquiryTail)) return reply;
        // A split LUN shows its public part while logged out.
        if (!split_ || !split_->Split(Core())) {
            if (auto refusal = LockedLunRefusal(Core(), *services_, drive, request)) return refusal;
        }
        auto reply = CoreFirmware::Scsi(drive, request);
        Sync(drive);
        return reply;
    }
    int OutputReport(Drive& drive, std::span<const std::uint8_t> report) override
    {
        const int result = CoreFirmware::OutputReport(drive, report);
        Sync(drive);
        return result;
    }
    void Resume(Drive& drive, const nlohmann::json& held) override
    {
        CoreFirmware::Resume(drive, held);
        Sync(drive);
    }
    std::optional<std::vector<std::uint8_t>> Dump(Drive& drive, const std::string& what) override
    {
        if (what == "pages") return DumpProtectedPages(Core(), store_->state);
        if (what == "secure-part" && split_) return split_->SecurePartBytes(drive);
        return CoreFirmware::Dump(drive, what);
    }

private:
    void Sync(Drive& drive)
    {
        if (split_) split_->Sync(Core(), drive);
    }

    std::shared_ptr<const flash::ServiceStore> services_;
    std::shared_ptr<F5104Store> store_;
    std::shared_ptr<SplitLun> split_;
};

// A layout-8 drive has one disk LUN, which the split plays.
std::shared_ptr<SplitLun> SplitOf(const FlashFirmware& core, const ModelSetup& setup,
                                  const std::shared_ptr<F5104Store>& store)
{
    constexpr std::uint8_t kSplitLayout = 8;
    if (core.Config().layoutCode != kSplitLayout) return nullptr;
    return std::make_shared<SplitLun>(setup.stateDir / "secure-part.img", store);
}

std::unique_ptr<FirmwareModel> Create(const ModelSetup& setup, std::string* error)
{
    auto core = FlashFirmware::Create(setup, error);
    if (!core) return nullptr;
    if (core->Config().commandSet != flash::CommandSet::kFf03) {
        if (error) *error = "model: a 5104 drive speaks the \"ff03\" command set";
        return nullptr;
    }
    const auto config = ReadF5104Config(setup.config, error);
    if (!config) return nullptr;
    const auto services = flash::InstallSecureServices(*core, setup, error);
    if (!services) return nullptr;
    std::string unreadable;
    auto state = LoadF5104State(setup.stateDir / kStateFile, &unreadable);
    if (!unreadable.empty()) {
        if (error) *error = unreadable;
        return nullptr;
    }
    const auto store = std::make_shared<F5104Store>(F5104Store{setup.stateDir / kStateFile, state.value_or(F5104State{})});
    if (config->u32Flag) flash::MarkU32Kind(*core);
    RegisterProtectedPages(*core, store, services->locks, services->config.maxAttempts);
    const auto split = SplitOf(*core, setup, store);
    RegisterPartitionRules(*core, *config, store, split);
    RegisterRawAreaGuard(*core, services->store);
    return std::make_unique<F5104Firmware>(std::move(core), services->store, store, split);
}

VARDEX_EMULATOR_MODEL("f5104", Create);

}  // namespace
}  // namespace emulator::f5104
