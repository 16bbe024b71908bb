// The protected commands of the manufacturer's session (user 254 on domain 130):
//   F3 83  the first 448 bytes of the parameters replace those of the default information
//          page (identity: IDs at 8-11, strings at 44, 70 and 96, SCSI texts at 156-187)
//   F3 32  a two-password record: entry 0 the device-authentication key, entry 1 a second
//          password; their digests are kept (dump "key-install": SHA-256 of each, 64 bytes)
// Any other session is refused (op << 8 | 3), a record without both entries answers
// op << 8 | 8.
#pragma once

#include <filesystem>
#include <optional>

#include "emulator/flash/FlashFirmware.h"

namespace emulator::f3111 {

using flash::Bytes;

class ManufacturerCommands {
public:
    explicit ManufacturerCommands(std::filesystem::path stateFile);

    // Nothing, with *error, when the kept state is unreadable.
    bool Load(std::string* error);
    static void Register(flash::FlashFirmware& firmware, const std::shared_ptr<ManufacturerCommands>& commands);
    const std::optional<Bytes>& Installed() const { return installed_; }

private:
    flash::SecureAnswer UpdateIdentity(flash::FlashFirmware& firmware, const flash::SecureRequest& request);
    flash::SecureAnswer InstallKey(const flash::SecureRequest& request);

    std::filesystem::path file_;
    std::optional<Bytes> installed_;  // the digests of the last key installation
};

}  // namespace emulator::f3111
