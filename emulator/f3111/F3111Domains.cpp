/*
 * Supplies the second hidden store and the two callbacks that describe domains 254 and 130.
 * AddUserHiddenStore has to run before the shape callback is asked about 254, because that
 * callback looks up the store's area.
 */
#include "emulator/f3111/F3111Domains.h"

namespace emulator::f3111 {

using flash::DomainShape;
using flash::Digest;

bool AddUserHiddenStore(flash::FlashFirmware& f, const std::filesystem::path& stateDir, std::string* error)
{
    // Takes its size from the firmware's hidden store, which must therefore exist already: 64
    // sectors make an image of 32768 bytes.
    auto store = LunStore::Open(stateDir / "hidden254.img", f.Hidden().Sectors(), 512, {}, error);
    if (!store) return false;
    f.AddArea(kUserHiddenArea, std::move(*store));
    return true;
}

flash::FamilyDomains DrivesOwnDomains(flash::FlashFirmware& f, const flash::ServicesConfig& config,
                                      const std::optional<Bytes>& manufacturerPassword,
                                      std::optional<std::uint32_t> userHiddenPages)
{
    flash::FamilyDomains own;
    // Holds the firmware by reference, so it must not outlive it; the other captures are copies.
    own.shape = [&f, config, userHiddenPages](std::uint8_t domain) -> std::optional<DomainShape> {
        if (domain != flash::kUserHiddenDomain && domain != kManufacturerDomain) return std::nullopt;
        DomainShape s;
        s.index = domain;
        s.kind = flash::kPlainDomain;
        s.unitSize = config.unitSize;
        s.accessUnit = config.accessUnit;
        if (domain == flash::kUserHiddenDomain) {
            s.area = kUserHiddenArea;
            // The argument of value_or is evaluated even when a page count is given, so the store
            // must be there in both cases.
            s.sectors = userHiddenPages.value_or(f.AreaStore(kUserHiddenArea)->Sectors());
        } else {
            s.area = kManufacturerDomain;  // no store: its sectors are out of reach
        }
        return s;
    };
    std::optional<std::vector<Digest>> vendor;
    if (manufacturerPassword) {
        const flash::ByteView pw(*manufacturerPassword);
        // first(8) needs at least 8 bytes, which the 64-byte check in ReadF3111Config provides.
        vendor = std::vector<Digest>{flash::Sha256(pw), flash::Sha256(pw.first(8))};
    }
    own.personal = [vendor](std::uint8_t domain, std::uint8_t user) -> std::optional<std::vector<Digest>> {
        if (domain != kManufacturerDomain) return std::nullopt;  // the services' accounts
        // An empty list says that nobody can open the domain, unlike nothing, which leaves the
        // accounts to the services.
        if (user != kManufacturer || !vendor) return std::vector<Digest>{};
        return vendor;
    };
    return own;
}

}  // namespace emulator::f3111
