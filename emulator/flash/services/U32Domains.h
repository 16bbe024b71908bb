// The domains of a U32 drive and who may use them. Domain d below the LUN count is LUN d
// (kind 3 for the CD-ROM LUN, 2 for a disk LUN the host sees as a drive); 255 is the hidden
// store (kind 1). Every domain has the accounts 0 (master), 1 (the user, once created),
// 253 (the reset account) and 255 (the built-in account); 253 and 255 have fixed personal
// passwords, the factory digits and the built-in password. A domain of kind 1 or 2 is
// guarded by a disk password (a factory one is the factory digits); the CD-ROM domain is not.
// Logins belong to sessions: a session's login ends with its slot.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>

#include "emulator/Drive.h"
#include "emulator/flash/SecureChannel.h"
#include "emulator/flash/services/ServicesConfig.h"
#include "emulator/flash/services/ServicesState.h"

namespace emulator::flash {

class FlashFirmware;

enum DomainKind : std::uint8_t { kPlainDomain = 1, kVolumeDomain = 2, kCdDomain = 3 };
inline constexpr std::uint8_t kMaster = 0, kUser = 1, kResetAccount = 253, kBuiltinAccount = 255;
inline constexpr std::uint8_t kHiddenDomain = 255;

struct DomainShape {
    std::uint8_t index = 0, kind = 0, area = 0;  // area: a LUN index, or 0xFF the hidden store
    std::uint64_t sectors = 0;                   // 512-byte sectors
    std::uint32_t unitSize = 0, accessUnit = 0;

    bool Guarded() const { return kind != kCdDomain; }
};

class U32Domains {
public:
    U32Domains(std::shared_ptr<ServiceStore> store, ServicesConfig config);

    const ServicesConfig& Config() const { return config_; }
    ServiceStore& Store() { return *store_; }
    std::optional<DomainShape> Shape(FlashFirmware& firmware, Drive& drive, std::uint8_t domain) const;
    // The domain's stored state; a domain never used before is in its factory state.
    U32Domain& Domain(std::uint8_t domain);
    // The digest of the account's personal password; nothing for an account the domain lacks.
    std::optional<Digest> PersonalDigest(std::uint8_t domain, std::uint8_t user);
    Digest FactoryDigest() const;
    // Back to the factory state: passwords, no user, no attempts, no write protection.
    void Reset(std::uint8_t domain);

    // The login of the session in the slot, if it is still that session's.
    struct Login {
        std::uint8_t user = 0;
        bool readOnly = false;
    };
    std::optional<Login> LoginOf(const SecureChannel& channel, unsigned slot) const;
    void SetLogin(const SecureChannel& channel, unsigned slot, Login login);
    void EndLogin(unsigned slot) { logins_.at(slot).reset(); }
    // Whether any open session is logged in to the domain.
    bool AnyLogin(const SecureChannel& channel, std::uint8_t domain) const;

    // Write protection in force: the stored setting from each power-on, lifted or set since.
    bool Protected(std::uint8_t domain) const;
    void SetProtected(FlashFirmware& firmware, std::uint8_t domain, bool on);
    void PoweredOn(FlashFirmware& firmware, Drive& drive);

private:
    struct SessionLogin {
        AesKey session{};  // tells the session that logged in from a later one in its slot
        Login login;
    };

    std::shared_ptr<ServiceStore> store_;
    ServicesConfig config_;
    std::array<std::optional<SessionLogin>, SecureChannel::kSlots> logins_;
    std::map<std::uint8_t, bool> protected_;
};

}  // namespace emulator::flash
