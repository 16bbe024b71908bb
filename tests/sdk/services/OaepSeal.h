// RSA-OAEP (SHA-256, MGF1-SHA-256) by OpenSSL's own padding, as a U32 controller seals the
// session keys of handshake step 3, for the tests and fuzz targets that play a controller.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace servicestest {

// message under the host's step-2 key (n LE at 0-255, e LE at 256-258) and the label, as
// 256 little-endian bytes; nothing when OpenSSL refuses the key or the message.
std::optional<std::vector<std::uint8_t>> OaepSeal(const std::vector<std::uint8_t>& publicKey,
                                                  const std::vector<std::uint8_t>& label,
                                                  const std::vector<std::uint8_t>& message);

}  // namespace servicestest
