// The "secure-flash" family: the flash firmware core with the drives' secure services, the
// U32 sessions, domains and CD update (3111, 3100) or the FF03 key exchange, passwords and
// locks (5104, 5304), by the bank's command set.
#include "emulator/flash/FlashFirmware.h"
#include "emulator/flash/services/CdUpdate.h"
#include "emulator/flash/services/Ff03Locks.h"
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
    f.SetPowerHook([domains, handshake, cd](FlashFirmware& f, Drive& drive) {
        handshake->PoweredOn();
        cd->PoweredOn();
        domains->PoweredOn(f, drive);
    });
}

void InstallFf03(FlashFirmware& f, const std::shared_ptr<const ServiceKeys>& keys,
                 const std::shared_ptr<ServiceStore>& store, const ServicesConfig& config)
{
    const auto exchange = std::make_shared<Ff03Exchange>(keys, store);
    const auto locks = std::make_shared<Ff03Locks>(exchange, keys, store, config);
    Ff03Exchange::Register(f, exchange);
    Ff03Locks::Register(f, locks);
    RegisterFf03Passwords(f, exchange, store, config);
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

bool InstallServices(FlashFirmware& f, const ModelSetup& setup, std::string* error)
{
    const auto config = ReadServicesConfig(setup.config, setup.settings, error);
    if (!config) return false;
    auto read = ReadServiceKeys(setup.settings, config->controllerKey, error);
    if (!read) return false;
    const auto keys = std::make_shared<const ServiceKeys>(std::move(*read));
    std::string unreadable;
    auto state = LoadServicesState(setup.stateDir / kStateFile, &unreadable);
    if (!unreadable.empty()) {
        if (error) *error = unreadable;
        return false;
    }
    const bool fresh = !state;
    const auto store = std::make_shared<ServiceStore>(ServiceStore{setup.stateDir / kStateFile, state.value_or(ServicesState{})});
    if (fresh && config->cdLocked && keys->cdromKey) store->state.cdLock = RsaKey{keys->cdromKey->n, keys->cdromKey->e, {}};
    if (fresh && !store->Save()) {
        if (error) *error = store->file.string() + ": cannot be written";
        return false;
    }
    f.SetFirstStateHook([&f, config = *config](FlashState& s, Drive&) { FillServicePages(s, f.Config(), config); });
    const Bytes flashInfo = FlashInfoBlock(*config);
    f.SetHandler("0656", [flashInfo](FlashFirmware&, Drive&, const Command&) { return Outcome::Done(flashInfo); });
    if (f.Config().commandSet == CommandSet::kU32) {
        InstallU32(f, setup, keys, store, *config);
    } else {
        InstallFf03(f, keys, store, *config);
    }
    return true;
}

std::unique_ptr<FirmwareModel> Create(const ModelSetup& setup, std::string* error)
{
    auto firmware = FlashFirmware::Create(setup, error);
    if (!firmware || !InstallServices(*firmware, setup, error)) return nullptr;
    return firmware;
}

VARDEX_EMULATOR_MODEL("secure-flash", Create);

}  // namespace
}  // namespace emulator::flash
