#include "emulator/flash/services/SecureServices.h"

#include "emulator/flash/services/CdUpdate.h"
#include "emulator/flash/services/Ff03Locks.h"
#include "emulator/flash/services/Ff03Passwords.h"
#include "emulator/flash/services/ServicePages.h"
#include "emulator/flash/services/ServicesStateReport.h"
#include "emulator/flash/services/U32DomainCommands.h"
#include "emulator/flash/services/U32Handshake.h"
#include "emulator/flash/services/U32Tables.h"

namespace emulator::flash {
namespace {

constexpr const char* kStateFile = "services.json";
constexpr const char* kStagingFile = "cd-update.img";

std::shared_ptr<U32Domains> InstallU32(FlashFirmware& f, const ModelSetup& setup,
                                       const std::shared_ptr<const ServiceKeys>& keys,
                                       const std::shared_ptr<ServiceStore>& store, const ServicesConfig& config)
{
    const auto domains = std::make_shared<U32Domains>(store, config);
    const auto handshake = std::make_shared<U32Handshake>(domains, keys);
    const auto cd = std::make_shared<CdUpdate>(domains, keys, setup.stateDir / kStagingFile);
    U32Handshake::Register(f, handshake);
    CdUpdate::Register(f, cd);
    RegisterU32DomainCommands(f, domains, cd);
    f.SetPageHook([domains, &f](const std::string& name, Bytes& page, Drive& drive) {
        if (name == "IF2R" && !f.Config().pages.count(name)) FillIf2rPage(page, f, drive, *domains);
    });
    f.AddStateHook([domains](FlashFirmware& f, Drive& drive, nlohmann::json& state) {
        ReportU32State(*domains, f, drive, state);
    });
    f.SetPowerHook([domains, handshake, cd](FlashFirmware& f, Drive& drive) {
        handshake->PoweredOn();
        cd->PoweredOn();
        domains->PoweredOn(f, drive);
    });
    return domains;
}

std::shared_ptr<Ff03Locks> InstallFf03(FlashFirmware& f, const std::shared_ptr<const ServiceKeys>& keys,
                                       const std::shared_ptr<ServiceStore>& store, const ServicesConfig& config,
                                       const Ff03Rules& rules)
{
    const auto exchange = std::make_shared<Ff03Exchange>(keys, store, rules);
    const auto locks = std::make_shared<Ff03Locks>(exchange, keys, store, config, rules);
    Ff03Exchange::Register(f, exchange);
    Ff03Locks::Register(f, locks);
    RegisterFf03Passwords(f, exchange, store, config);
    // Over HID an FF03 drive reads its information pages by FF 04 01 <tag at 3-6>.
    f.SetHandler("ff0401", *f.HandlerOf("f382"));
    f.SetPageHook([locks, &f](const std::string& name, Bytes& page, Drive&) {
        if (name == "RD" && !f.Config().pages.count(name)) locks->FillRdPage(page);
    });
    f.AddStateHook([locks, store](FlashFirmware& f, Drive& drive, nlohmann::json& state) {
        ReportFf03State(*locks, *store, f, drive, state);
    });
    f.SetPowerHook([exchange, locks](FlashFirmware& f, Drive&) {
        exchange->End();
        locks->PoweredOn(f);
    });
    return locks;
}

}  // namespace

std::optional<SecureServices> InstallSecureServices(FlashFirmware& f, const ModelSetup& setup, std::string* error,
                                                    const Ff03Rules& rules)
{
    const auto config = ReadServicesConfig(setup.config, setup.settings, error);
    if (!config) return std::nullopt;
    auto read = ReadServiceKeys(setup.settings, config->controllerKey, error);
    if (!read) return std::nullopt;
    const auto keys = std::make_shared<const ServiceKeys>(std::move(*read));
    std::string unreadable;
    auto state = LoadServicesState(setup.stateDir / kStateFile, &unreadable);
    if (!unreadable.empty()) {
        if (error) *error = unreadable;
        return std::nullopt;
    }
    const bool fresh = !state;
    const auto store = std::make_shared<ServiceStore>(ServiceStore{setup.stateDir / kStateFile, state.value_or(ServicesState{})});
    if (fresh && config->cdLocked && keys->cdromKey) store->state.cdLock = RsaKey{keys->cdromKey->n, keys->cdromKey->e, {}};
    if (fresh && !store->Save()) {
        if (error) *error = store->file.string() + ": cannot be written";
        return std::nullopt;
    }
    f.SetFirstStateHook([&f, config = *config](FlashState& s, Drive&) { FillServicePages(s, f.Config(), config); });
    const Bytes flashInfo = FlashInfoBlock(*config);
    f.SetHandler("0656", [flashInfo](FlashFirmware&, Drive&, const Command&) { return Outcome::Done(flashInfo); });
    SecureServices installed{*config, keys, store, nullptr, fresh, nullptr};
    if (f.Config().commandSet == CommandSet::kU32) {
        installed.domains = InstallU32(f, setup, keys, store, *config);
    } else {
        installed.locks = InstallFf03(f, keys, store, *config, rules);
    }
    return installed;
}

}  // namespace emulator::flash

