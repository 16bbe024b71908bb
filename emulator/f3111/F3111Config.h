// What the 0x3111 and 0x3100 drives take from the bank's "model" object and the shared test
// data, beside the keys of the flash core (FlashConfig.h) and of the secure services
// (ServicesConfig.h):
//   "masterPersonalPassword": hex  the secure domain's master personal password as delivered
//                                  (else [f3111] default_master_personal_password; neither:
//                                  the factory digits)
//   "manufacturerPassword": hex    user 254's 64-byte vendor password (else the file named by
//                                  [emulator] f3111_manufacturer_password; neither: domain
//                                  130 opens to nobody)
//   "userHiddenDomainPages": n     the size domain 254's table reports, in pages (else its
//                                  store's): larger than the store, the pages past the store
//                                  are refused by the drive
// The defaults these drives give the core and the services, each overridden by the bank's own
// key: "commandSet" "u32", "firmwareType" 0xFF0D, "layoutCode" 21, "hiddenSectors" 64,
// "factoryPassword" [f3111] factory_disk_password, "builtinPassword" [f3111]
// builtin_personal_password. The controller id follows the product ID (F3111Firmware.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "emulator/flash/Command.h"
#include "platform/Settings.h"

namespace emulator::f3111 {

using flash::Bytes;

struct F3111Config {
    nlohmann::json model;  // the bank's model object with the drives' defaults filled in
    Bytes masterPersonal;  // empty: the factory digits
    std::optional<Bytes> manufacturer;
    std::optional<std::uint32_t> userHiddenPages;
};

// Nothing, with *error, for a value the drives cannot play.
std::optional<F3111Config> ReadF3111Config(const nlohmann::json& model, const platform::Settings& settings,
                                           std::string* error);

}  // namespace emulator::f3111
