// The "f5104" family: the 0x5104 drive. The flash firmware core with the FF03 secure
// services, and what only this drive does: the protected hidden pages, FF 20 size queries,
// the P parameter and the extended password status, and what its partition passwords guard
// (the raw hidden area, a locked LUN's sectors). Dump "pages": the protected pages.
#include "emulator/Drive.h"
#include "emulator/f5104/F5104Config.h"
#include "emulator/f5104/PartitionRules.h"
#include "emulator/f5104/PasswordGuards.h"
#include "emulator/f5104/ProtectedPages.h"
#include "emulator/flash/CoreFirmware.h"
#include "emulator/flash/services/SecureServices.h"

namespace emulator::f5104 {
namespace {

using flash::FlashFirmware;

constexpr const char* kStateFile = "f5104.json";
constexpr std::uint8_t kU32Kind = 11;
constexpr std::size_t kU32KindAt = 397;

// The core and its services play every request; this drive answers a locked LUN's sectors
// and its own dump first.
class F5104Firmware : public flash::CoreFirmware {
public:
    F5104Firmware(std::unique_ptr<FlashFirmware> core, std::shared_ptr<const flash::ServiceStore> services,
                  std::shared_ptr<F5104Store> store)
        : CoreFirmware(std::move(core)), services_(std::move(services)), store_(std::move(store))
    {
    }

    std::optional<ScsiReply> Scsi(Drive& drive, const ScsiRequest& request) override
    {
        if (auto refusal = LockedLunRefusal(Core(), *services_, drive, request)) return refusal;
        return CoreFirmware::Scsi(drive, request);
    }
    std::optional<std::vector<std::uint8_t>> Dump(Drive& drive, const std::string& what) override
    {
        if (what == "pages") return DumpProtectedPages(Core(), store_->state);
        return CoreFirmware::Dump(drive, what);
    }

private:
    std::shared_ptr<const flash::ServiceStore> services_;
    std::shared_ptr<F5104Store> store_;
};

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
    if (config->u32Flag) {
        FlashFirmware& f = *core;
        f.SetFirstStateHook([&f, fill = f.FirstStateFill()](flash::FlashState& s, Drive& drive) {
            if (fill) fill(s, drive);
            if (!f.Config().pages.count("default")) s.pages.at("default")[kU32KindAt] = kU32Kind;
        });
    }
    RegisterProtectedPages(*core, store, services->locks, services->config.maxAttempts);
    RegisterPartitionRules(*core, *config, store);
    RegisterRawAreaGuard(*core, services->store);
    return std::make_unique<F5104Firmware>(std::move(core), services->store, store);
}

VARDEX_EMULATOR_MODEL("f5104", Create);

}  // namespace
}  // namespace emulator::f5104
