/*
 * Makes, loads and uses P-256 private keys held as keychain items. Each key is stored as PKCS#8
 * DER under a query built from its tag, and an OpenSSL key handle is wrapped in a PrivateKey
 * through KeyAccess, the only code here that builds one or reads its handle back. copyPrivateKey
 * reads an item and accepts only a whole P-256 key. createRandomKey generates a key and, when it
 * is permanent, adds its item. replaceDamagedKey rereads the item first and writes over it only
 * when the stored bytes decode as no key. Each DER buffer holding private bytes is wiped once
 * used.
 */
#include "platform/security/device_key.hpp"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <cstring>

namespace platform::keychain {

// Owns the OpenSSL handle and frees it in its destructor, so the key lives as long as the last
// PrivateKeyRef to it.
struct PrivateKey::Impl {
  EVP_PKEY* key = nullptr;
  ~Impl() { EVP_PKEY_free(key); }
};

// A friend of PrivateKey, so only this file can wrap a handle or reach it; make takes ownership of
// `key`, and the caller must not free it afterwards.
struct KeyAccess {
  static PrivateKeyRef make(EVP_PKEY* key) {
    auto impl = std::make_unique<PrivateKey::Impl>();
    impl->key = key;
    return PrivateKeyRef(new PrivateKey(std::move(impl)));
  }
  static EVP_PKEY* key(const PrivateKey& k) { return k.impl_->key; }
};

PrivateKey::PrivateKey(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
PrivateKey::~PrivateKey() = default;

std::optional<Bytes> PrivateKey::signMessageSHA256(std::string_view message) const {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  if (!ctx) return std::nullopt;
  std::optional<Bytes> out;
  std::size_t len = 0;
  const auto* data = reinterpret_cast<const unsigned char*>(message.data());
  // A two-pass EVP_DigestSign: the first call, given no buffer, puts an upper bound in len; the
  // second writes the signature and sets len to its real size, which for a DER ECDSA signature can
  // be smaller, hence the resize. If any step fails, out stays empty, and the context is freed on
  // every path.
  if (EVP_DigestSignInit(ctx, nullptr, EVP_sha256(), nullptr, impl_->key) == 1 &&
      EVP_DigestSign(ctx, nullptr, &len, data, message.size()) == 1) {
    Bytes sig(len);
    if (EVP_DigestSign(ctx, sig.data(), &len, data, message.size()) == 1) {
      sig.resize(len);
      out = std::move(sig);
    }
  }
  EVP_MD_CTX_free(ctx);
  return out;
}

std::optional<Bytes> PrivateKey::publicKeyX963() const {
  Bytes point(65);
  std::size_t len = 0;
  // An uncompressed P-256 point is 0x04 followed by a 32-byte X and a 32-byte Y, 65 bytes in all;
  // any other length or first byte gives none.
  if (EVP_PKEY_get_octet_string_param(impl_->key, OSSL_PKEY_PARAM_ENCODED_PUBLIC_KEY, point.data(), point.size(),
                                      &len) != 1 ||
      len != 65 || point[0] != 0x04)
    return std::nullopt;
  return point;
}

namespace {

constexpr const char* kKeyClass = "keys";
constexpr const char* kKeyTypeP256 = "73";  // the system's number for elliptic-curve prime keys

// Lower-case hex, two characters per byte: the tag bytes 0x01 0xab give "01ab", so any tag bytes
// become plain text in the account.
std::string hex(std::string_view bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out.push_back(digits[c >> 4]);
    out.push_back(digits[c & 15]);
  }
  return out;
}

// The item of a key: class "keys", the key type in the service slot, the tag (as hex) as account.
Query queryFor(std::string_view tag) {
  Query q;
  q.itemClass = kKeyClass;
  // Because the service slot is always filled, the keychain reads the one file named by these
  // attributes and does not scan every item.
  q.service = kKeyTypeP256;
  q.account = hex(tag);
  return q;
}

bool isP256(EVP_PKEY* key) {
  if (!key || !EVP_PKEY_is_a(key, "EC")) return false;
  char group[64] = {};
  std::size_t len = 0;
  return EVP_PKEY_get_utf8_string_param(key, OSSL_PKEY_PARAM_GROUP_NAME, group, sizeof group, &len) == 1 &&
         std::strcmp(group, "prime256v1") == 0;
}

EVP_PKEY* decode(const Bytes& der) {
  const unsigned char* p = der.data();
  EVP_PKEY* key = d2i_AutoPrivateKey(nullptr, &p, static_cast<long>(der.size()));
  // d2i_AutoPrivateKey moves p past what it parsed; bytes left after the key, or a key of another
  // type or curve, count as damage, and the key is freed.
  if (key && (p != der.data() + der.size() || !isP256(key))) {
    EVP_PKEY_free(key);
    return nullptr;
  }
  return key;
}

std::optional<Bytes> encode(EVP_PKEY* key) {
  PKCS8_PRIV_KEY_INFO* info = EVP_PKEY2PKCS8(key);
  if (!info) return std::nullopt;
  unsigned char* der = nullptr;
  int len = i2d_PKCS8_PRIV_KEY_INFO(info, &der);
  PKCS8_PRIV_KEY_INFO_free(info);
  if (len <= 0 || !der) return std::nullopt;
  Bytes out(der, der + len);
  // i2d allocates der itself; it holds the private scalar, so it is cleared before it is freed.
  OPENSSL_clear_free(der, static_cast<std::size_t>(len));
  return out;
}

}  // namespace

Status copyPrivateKey(std::string_view applicationTag, PrivateKeyRef* out) {
  Bytes der;
  Status s = copyMatching(queryFor(applicationTag), &der);
  if (s != Success) return s;
  EVP_PKEY* key = decode(der);
  // The item bytes are wiped whether or not they decoded; a null key then becomes Decode, which
  // callers can tell apart from ItemNotFound.
  OPENSSL_cleanse(der.data(), der.size());
  if (!key) return Decode;
  if (out) *out = KeyAccess::make(key);
  return Success;
}

namespace {

// A new key and its item bytes (PKCS#8), or none.
EVP_PKEY* newKey(std::optional<Bytes>* der) {
  // der is filled only when a pointer is passed; if encoding fails, the key is freed, so a key
  // that cannot be stored is never handed out.
  EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
  if (key && der) {
    *der = encode(key);
    if (!*der) {
      EVP_PKEY_free(key);
      return nullptr;
    }
  }
  return key;
}

}  // namespace

Status createRandomKey(const KeyAttributes& attributes, PrivateKeyRef* out) {
  if (attributes.secureEnclave) return NotAvailable;
  std::optional<Bytes> der;
  EVP_PKEY* key = newKey(attributes.permanent ? &der : nullptr);
  if (!key) return IOError;
  if (attributes.permanent) {
    Status s = add(queryFor(attributes.applicationTag), *der);
    OPENSSL_cleanse(der->data(), der->size());
    if (s == DuplicateItem) {
      // Someone kept a key under this tag meanwhile: that one is the key.
      EVP_PKEY_free(key);
      return copyPrivateKey(attributes.applicationTag, out);
    }
    if (s != Success) {
      EVP_PKEY_free(key);
      return s;
    }
  }
  if (out) *out = KeyAccess::make(key);
  return Success;
}

Status replaceDamagedKey(const KeyAttributes& attributes, PrivateKeyRef* out) {
  if (attributes.secureEnclave) return NotAvailable;
  // Only an item still read as damaged is replaced: a key kept meanwhile stays, one that cannot be read
  // now may be good.
  Status now = copyPrivateKey(attributes.applicationTag, out);
  // A missing item takes the plain creation path, and so does every call for a non-permanent key,
  // which writes nothing.
  if (now == ItemNotFound || !attributes.permanent) return createRandomKey(attributes, out);
  // Success (the item reads as a key by now, already placed in out) and IOError (unreadable,
  // perhaps still good) both end here and leave the item untouched.
  if (now != Decode) return now;
  std::optional<Bytes> der;
  EVP_PKEY* key = newKey(&der);
  if (!key) return IOError;
  // The new key is handed out only after replace has written its item; on failure the key is freed
  // and the damaged file stays.
  Status s = replace(queryFor(attributes.applicationTag), *der);
  OPENSSL_cleanse(der->data(), der->size());
  if (s != Success) {
    EVP_PKEY_free(key);
    return s;
  }
  if (out) *out = KeyAccess::make(key);
  return Success;
}

std::optional<fs::path> keyItemPath(std::string_view applicationTag) { return itemPath(queryFor(applicationTag)); }

}  // namespace platform::keychain
