#include "emulator/flash/services/SecureServices.h"

#include "emulator/flash/services/CdUpdate.h"
#include "emulator/flash/services/Ff03Passwords.h"
#include "emulator/flash/services/ServicePages.h"
#include "emulator/flash/services/U32DomainCommands.h"
#include "emulator/flash/services/U32Handshake.h"
#include "emulator/flash/services/U32Tables.h"

namespace emulator::flash {
namespace {

constexpr const char* kStateFile = "services.json";
constexpr const char* kStagingFile = "cd-update.img";

void InstallU32(FlashFirmware& f, const ModelSetup& setup, const std::shared_ptr<const ServiceKeys>& keys,
                SecureServices& s)
{
    const auto domains = s.domains = std::make_shared<U32Domains>(s.store, s.config);
    const auto handshake = std::make_shared<U32Handshake>(domains, keys);
    const auto cd = std::make_shared<CdUpdate>(domains, keys, setup.stateDir / kStagingFile);
    U32Handshake::Register(f, handshake);
    CdUpdate::Register(f, cd);
    RegisterU32DomainCommands(f, domains, cd);
    f.SetPageHook([domains, &f](const std::string& name, Bytes& page, Drive& drive) {
        if (name == "IF2R" && !f.Config().pages.count(name)) FillIf2rPage(page, f, drive, *domains);
    });
    f.SetPowerHook([domains, handshake, cd](FlashFirmware& f, Drive& drive) {
        handshake->PoweredOn();
        cd->PoweredOn();
        domains->PoweredOn(f, drive);
    });
}

void InstallFf03(FlashFirmware& f, const std::shared_ptr<const ServiceKeys>& keys, SecureServices& s)
{
    const auto exchange = s.exchange = std::make_shared<Ff03Exchange>(keys, s.store);
    const auto locks = s.locks = std::make_shared<Ff03Locks>(exchange, keys, s.store, s.config);
    Ff03Exchange::Register(f, exchange);
    Ff03Locks::Register(f, locks);
    RegisterFf03Passwords(f, exchange, s.store, s.config);
    // Over HID an FF03 drive reads its information pages by FF 04 01 <tag at 3-6>.
    f.SetHandler("ff0401", *f.HandlerOf("f382"));
    f.SetPageHook([locks, &f](const std::string& name, Bytes& page, Drive&) {
        if (name == "RD" && !f.Config().pages.count(name)) locks->FillRdPage(page);
    });
    f.SetPowerHook([exchange, locks](FlashFirmware& f, Drive&) {
        exchange->End();
        locks->PoweredOn(f);
    });
}

}  // namespace

std::optional<SecureServices> InstallSecureServices(FlashFirmware& f, const ModelSetup& setup, std::string* error)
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
    SecureServices s;
    s.config = *config;
    s.fresh = !state;
    s.store = std::make_shared<ServiceStore>(ServiceStore{setup.stateDir / kStateFile, state.value_or(ServicesState{})});
    if (s.fresh && config->cdLocked && keys->cdromKey) s.store->state.cdLock = RsaKey{keys->cdromKey->n, keys->cdromKey->e, {}};
    if (s.fresh && !s.store->Save()) {
        if (error) *error = s.store->file.string() + ": cannot be written";
        return std::nullopt;
    }
    f.SetFirstStateHook([&f, config = *config](FlashState& st, Drive&) { FillServicePages(st, f.Config(), config); });
    const Bytes flashInfo = FlashInfoBlock(*config);
    f.SetHandler("0656", [flashInfo](FlashFirmware&, Drive&, const Command&) { return Outcome::Done(flashInfo); });
    if (f.Config().commandSet == CommandSet::kU32) {
        InstallU32(f, setup, keys, s);
    } else {
        InstallFf03(f, keys, s);
    }
    return s;
}

}  // namespace emulator::flash
