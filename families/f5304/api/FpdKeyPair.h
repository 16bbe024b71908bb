// The host's RSA-512 key pair of the fingerprint drive's key exchange, fresh for every
// exchange: primes of 256 bits with their two top bits set, a random odd 511-bit private
// exponent (bit 510 set) that has an inverse modulo (p - 1)(q - 1), and that inverse as the
// published exponent.
#pragma once

#include "sdk/services/Ff03KeyExchange.h"

namespace f5304 {

// False only when the random source fails.
bool GenerateFpdKeyPair(services::Ff03HostKey& key);

}  // namespace f5304
