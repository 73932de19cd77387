#pragma once
// Ed25519 signatures of downloaded updates (OpenSSL).
#include <string_view>

#include "platform/foundation/json.hpp"

namespace platform::update {

// Whether `signature` (64 bytes) is a valid Ed25519 signature of `message` under `publicKey` (32 bytes).
bool verifyEd25519(const Bytes& publicKey, const Bytes& signature, std::string_view message);

}  // namespace platform::update
