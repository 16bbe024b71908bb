/*
 * Assembles a drive from the flash core, the secure services and the additions of this family.
 * Create runs once and in a fixed order: configuration, core, services, second hidden store,
 * family domains, manufacturer commands, then the hooks that wrap or extend what was installed
 * before. At run time Scsi and Dump handle a few cases themselves and pass the rest to the core.
 */
#include "emulator/f3111/F3111Firmware.h"

#include "emulator/f3111/F3111Config.h"
#include "emulator/f3111/F3111Domains.h"
#include "emulator/flash/InquiryTail.h"
#include "emulator/flash/services/SecureServices.h"
#include "emulator/flash/services/ServicePages.h"

namespace emulator::f3111 {
namespace {

constexpr std::uint16_t kWholeImageController = 0x2315, kChainedController = 0x2275;
constexpr std::uint8_t kHeld = 0xFD;
constexpr char kInquiryTail[] = "PMAP1234";

using flash::FlashFirmware;

// Step 1 of a pair (user, domain) already open in another slot answers "held".
void OneSessionPerAccount(FlashFirmware& f)
{
    // Copies the installed handler before replacing it, so "f301" must be registered by now;
    // HandlerOf's result is dereferenced unchecked.
    const flash::Handler services = *f.HandlerOf("f301");
    f.SetHandler("f301", [services](FlashFirmware& f, Drive& drive, const flash::Command& c) {
        for (unsigned slot = 0; slot < flash::SecureChannel::kSlots; ++slot) {
            const flash::SessionSlot* s = f.Secure().Slot(slot);
            // The requested slot itself is skipped, so an account can be opened anew where it
            // already is. If user 1 has domain 0 open in slot 2, a request for slot 3 gets 512
            // bytes starting with 0xFD, and the services never see it.
            if (slot != c.cdb[1] && s && s->user == c.cdb[3] && s->domain == c.cdb[4]) {
                Bytes answer(512, 0);
                answer[0] = kHeld;
                return flash::Outcome::Done(std::move(answer));
            }
        }
        return services(f, drive, c);
    });
}

// The pages of a first run; the secure domains as delivered.
void SetUpFirstRun(FlashFirmware& f, const flash::SecureServices& services, const F3111Config& config)
{
    f.SetFirstStateHook([&f, services, masterPersonal = config.masterPersonal](flash::FlashState& s, Drive& drive) {
        flash::ServicesConfig pages = services.config;
        // An ID from the bank wins. Otherwise product 0x3111 gets 0x2315 and other products
        // 0x2275.
        if (!pages.controllerId) {
            pages.controllerId = drive.Config().productId == 0x3111 ? kWholeImageController : kChainedController;
        }
        flash::FillServicePages(s, f.Config(), pages);
        // Only fresh services take the master password, so domains kept from an earlier run are
        // not reset. An empty one leaves them as the services made them.
        if (!services.fresh || masterPersonal.empty()) return;
        for (std::uint8_t d = 0; d < drive.LunCount(); ++d) {
            if (drive.LunConfig(d).scsiType == 5) continue;
            services.domains->Domain(d).masterPersonal = flash::Sha256(masterPersonal);
        }
        // One save after the loop stores the digests of all changed domains together.
        services.store->Save();
    });
}

// USB strings 1-3 as the default page's identity says (F3 83 rewrites it).
void IdentityStrings(FlashFirmware& f)
{
    f.SetStringHook([&f](Drive&, std::uint8_t index) -> std::optional<std::string> {
        if (index < 1 || index > 3) return std::nullopt;
        const Bytes& page = f.State().pages.at("default");
        const std::size_t at = index == 1 ? 44 : index == 2 ? 70 : 96;
        // The length byte counts a 2-byte header and two bytes per character: 50 gives 24
        // characters. Values below 2 give 0 rather than wrapping around.
        const std::size_t length = page[at] >= 2 ? (page[at] - 2u) / 2 : 0;
        std::string text;
        // The cap keeps a string within its field: the first starts at 46 and ends before 70,
        // where the second begins. For the serial, i = 0, 11, 12, 23 and 24 read bytes 98, 120,
        // 99, 121 and 122.
        for (std::size_t i = 0; i < std::min<std::size_t>(length, index == 3 ? 50 : 24); ++i) {
            // The serial: characters 0-11 in the low bytes of twelve 16-bit units, 12-23 in
            // their high bytes, from 24 on one byte each.
            const std::size_t pos = index != 3 ? at + 2 + i : i < 24 ? 98 + i / 12 + 2 * (i % 12) : 98 + i;
            text += static_cast<char>(page[pos]);
        }
        return text;
    });
}

}  // namespace

std::unique_ptr<FirmwareModel> F3111Firmware::Create(const ModelSetup& setup, std::string* error)
{
    const auto config = ReadF3111Config(setup.config, setup.settings, error);
    if (!config) return nullptr;
    // The core and the services get the model with the drives' defaults filled in, not the bank's
    // bare one.
    const ModelSetup own{config->model, setup.stateDir, setup.settings};
    auto core = FlashFirmware::Create(own, error);
    if (!core) return nullptr;
    // The default is u32, but the bank may override it, so the result is checked before the
    // services are installed.
    if (core->Config().commandSet != flash::CommandSet::kU32) {
        if (error) *error = "f3111 model: these drives speak the u32 command set";
        return nullptr;
    }
    const auto services = flash::InstallSecureServices(*core, own, error);
    if (!services || !AddUserHiddenStore(*core, setup.stateDir, error)) return nullptr;
    // Comes after AddUserHiddenStore, whose area the shape callback reads.
    services->domains->SetFamilyDomains(DrivesOwnDomains(*core, services->config, config->manufacturer, config->userHiddenPages));
    auto manufacturer = std::make_shared<ManufacturerCommands>(setup.stateDir / "f3111.json");
    if (!manufacturer->Load(error)) return nullptr;
    ManufacturerCommands::Register(*core, manufacturer);
    OneSessionPerAccount(*core);
    SetUpFirstRun(*core, *services, *config);
    IdentityStrings(*core);
    // The hooks refer to the firmware object itself; moving the pointer leaves that object in
    // place, so they stay valid.
    return std::make_unique<F3111Firmware>(std::move(core), std::move(manufacturer));
}

std::optional<ScsiReply> F3111Firmware::Scsi(Drive& drive, const ScsiRequest& request)
{
    if (auto reply = flash::InquiryWithTail(drive, request, kInquiryTail)) return reply;
    return CoreFirmware::Scsi(drive, request);
}

std::optional<std::vector<std::uint8_t>> F3111Firmware::Dump(Drive& drive, const std::string& what)
{
    // The core knows its own store as "hidden"; the number tells it from 254.
    if (what == "hidden255") return CoreFirmware::Dump(drive, "hidden");
    if (what == "key-install") return manufacturer_->Installed();
    if (what != "hidden254") return CoreFirmware::Dump(drive, what);
    LunStore& store = *Core().AreaStore(kUserHiddenArea);
    // Sized by the store, not by userHiddenPages, so a dump covers just the pages that exist.
    Bytes bytes(store.Sectors() * 512);
    if (!store.Read(0, bytes)) throw std::runtime_error("the hidden store 254 cannot be read");
    return bytes;
}

}  // namespace emulator::f3111
