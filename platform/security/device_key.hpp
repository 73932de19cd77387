#pragma once
// Keychain key items: elliptic-curve P-256 private keys, found by their application tag, each kept as an
// owner-only keychain item (PKCS#8 inside the item file). The private half never leaves the keychain: a
// key reference signs and gives its public point, nothing else. Linux has no Secure Enclave, so a key
// asked for there cannot be made and the caller falls back to an ordinary one.
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/json.hpp"
#include "platform/security/keychain.hpp"

namespace platform::keychain {

// Status of a key asked for in a token that this machine does not have.
inline constexpr Status NotAvailable = static_cast<Status>(-25291);

class PrivateKey {
 public:
  ~PrivateKey();
  PrivateKey(const PrivateKey&) = delete;
  PrivateKey& operator=(const PrivateKey&) = delete;

  // ECDSA over the SHA-256 of `message`, as the DER ECDSA-Sig-Value of X9.62; none when signing fails.
  std::optional<Bytes> signMessageSHA256(std::string_view message) const;
  // The public key's external representation: 0x04, X, Y (65 bytes); none when it cannot be read.
  std::optional<Bytes> publicKeyX963() const;

  struct Impl;

 private:
  friend struct KeyAccess;
  explicit PrivateKey(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};
using PrivateKeyRef = std::shared_ptr<const PrivateKey>;

struct KeyAttributes {
  std::string applicationTag;  // bytes
  bool permanent = true;       // kept as a keychain item
  bool secureEnclave = false;  // made in the Secure Enclave token
};

// Looks the P-256 private key with this tag up; ItemNotFound when there is none, Decode when the item's
// bytes were read and are damaged or hold something else, IOError when they cannot be read.
Status copyPrivateKey(std::string_view applicationTag, PrivateKeyRef* out);
// Makes a random P-256 private key and, when permanent, keeps it under its tag. When another writer kept
// one with the same tag first, that key is given instead (one key per tag). NotAvailable for the Secure
// Enclave.
Status createRandomKey(const KeyAttributes& attributes, PrivateKeyRef* out);
// Makes a random P-256 private key in the place of a damaged item of this tag (copyPrivateKey gave
// Decode): the new item is kept whole beside the old one and then takes its place in one rename, so that
// a failure at any step leaves the old file as it was. When the tag's item reads as a key by then, that
// key is given and nothing is written. NotAvailable for the Secure Enclave.
Status replaceDamagedKey(const KeyAttributes& attributes, PrivateKeyRef* out);

// The file of the item holding the key of this tag (for tests and checks of its mode).
std::optional<fs::path> keyItemPath(std::string_view applicationTag);

}  // namespace platform::keychain
