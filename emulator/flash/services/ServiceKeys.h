// The key material a drive's firmware holds, from the shared test data (TOLVANE_CONF):
//   [emulator] device_auth_key        file: the 64-byte device-authentication key
//   [sdk] session_label_tag           8 hex digits: the U32 session label's protocol tag
//   [emulator] ff03_controller_key_N  PEM: an FF03 controller's own RSA-512 key pair
//   [sdk] ff03_handshake_table, ff03_handshake_table_key   files: the host's RSA-512 table
//                                     (records n, d, e of 64 bytes, each AES-128-CBC
//                                     encrypted with key = IV), whose keys FF 82 takes
//   [emulator] cd_update_key          PEM: the U32 drives' first CD-update key
//   [emulator] cdrom_key              PEM: the key an FF03 drive's CD-ROM starts locked with
// A value that is not set leaves its commands refused; one that is set but unreadable stops
// the drive from being played.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "emulator/flash/services/ServiceCrypto.h"
#include "platform/Settings.h"

namespace emulator::flash {

struct ServiceKeys {
    std::optional<Bytes> authKey;
    std::optional<Bytes> labelTag;
    std::optional<RsaKey> controllerKey;  // the one the bank names
    std::optional<RsaKey> cdUpdateKey;
    std::optional<RsaKey> cdromKey;
    std::vector<RsaKey> tableKeys;  // public halves
};

std::optional<ServiceKeys> ReadServiceKeys(const platform::Settings& settings, unsigned controllerKey,
                                           std::string* error);

}  // namespace emulator::flash
