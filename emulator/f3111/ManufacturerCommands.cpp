#include "emulator/f3111/ManufacturerCommands.h"

#include <algorithm>

#include "emulator/ReplaceFile.h"
#include "emulator/flash/JsonState.h"
#include "emulator/flash/services/PasswordRecord.h"
#include "emulator/f3111/F3111Domains.h"

namespace emulator::f3111 {
namespace {

constexpr std::size_t kIdentityBytes = 448;
constexpr std::uint8_t kNotThisAccount = 3, kBadRecord = 8, kNotSaved = 0x0F;

flash::SecureAnswer Status(const flash::SecureRequest& r, std::uint8_t reason)
{
    return flash::SecureAnswer{static_cast<std::uint16_t>(reason == 0 ? 0 : r.cdb[2] << 8 | reason), {}, {}};
}

bool Manufacturer(const flash::SecureRequest& r)
{
    return r.session.user == kManufacturer && r.session.domain == kManufacturerDomain;
}

}  // namespace

ManufacturerCommands::ManufacturerCommands(std::filesystem::path stateFile) : file_(std::move(stateFile)) {}

bool ManufacturerCommands::Load(std::string* error)
{
    std::string unreadable;
    installed_ = flash::LoadJsonState<Bytes>(
        file_, [](const nlohmann::json& j) { return flash::HexField(j, "installedKey"); }, "a key installation",
        &unreadable);
    if (unreadable.empty()) return true;
    if (error) *error = unreadable;
    return false;
}

void ManufacturerCommands::Register(flash::FlashFirmware& f, const std::shared_ptr<ManufacturerCommands>& c)
{
    f.SetSecureHandler(0x83, [c](flash::FlashFirmware& f, Drive&, const flash::SecureRequest& r) {
        return c->UpdateIdentity(f, r);
    });
    f.SetSecureHandler(0x32, [c](flash::FlashFirmware&, Drive&, const flash::SecureRequest& r) {
        return c->InstallKey(r);
    });
}

flash::SecureAnswer ManufacturerCommands::UpdateIdentity(flash::FlashFirmware& f, const flash::SecureRequest& r)
{
    if (!Manufacturer(r)) return Status(r, kNotThisAccount);
    Bytes& page = f.State().pages.at("default");
    std::copy_n(r.params.begin(), kIdentityBytes, page.begin());
    f.Changed();
    return Status(r, 0);
}

flash::SecureAnswer ManufacturerCommands::InstallKey(const flash::SecureRequest& r)
{
    if (!Manufacturer(r)) return Status(r, kNotThisAccount);
    const auto key = flash::PasswordEntry(r.params, 0);
    const auto second = flash::PasswordEntry(r.params, 1);
    if (!key || !second) return Status(r, kBadRecord);
    Bytes digests(key->begin(), key->end());
    digests.insert(digests.end(), second->begin(), second->end());
    const std::string text = nlohmann::json{{"installedKey", ToHex(digests)}}.dump();
    if (!ReplaceFile(file_, text)) return Status(r, kNotSaved);
    installed_ = std::move(digests);
    return Status(r, 0);
}

}  // namespace emulator::f3111
