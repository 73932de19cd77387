/*
 * Checks an Ed25519 signature over a whole message with OpenSSL's EVP interface, building the key
 * from its 32 raw bytes.
 */
#include "platform/update/signature.hpp"

#include <openssl/evp.h>

#include <memory>

namespace platform::update {

bool verifyEd25519(const Bytes& publicKey, const Bytes& signature, std::string_view message) {
  // Wrong sizes are refused before any OpenSSL call.
  if (publicKey.size() != 32 || signature.size() != 64) return false;
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, publicKey.data(), publicKey.size()), &EVP_PKEY_free);
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  if (!key || !ctx) return false;
  // Ed25519 hashes the message itself: no digest is named, and the check is one-shot.
  if (EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1) return false;
  // Only a return of exactly 1 counts as valid; OpenSSL's error returns are false too.
  return EVP_DigestVerify(ctx.get(), signature.data(), signature.size(),
                          reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
}

}  // namespace platform::update
