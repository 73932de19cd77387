/*
 * Stores user defaults as one file per key under folder(): "<escaped key>.json" for JSON values
 * and "<escaped key>.data" for raw bytes, each written through writeFileAtomically. For the
 * standard instance only, object() first checks the argument domain, which is parsed lazily from
 * the command line; every instance then reads the JSON file and falls back to registered in-memory
 * defaults. The typed getters coerce whatever object() returns. Writing one kind of value deletes
 * the other kind's file, so a key is backed by one file. The standard instance takes its domain
 * when it is first created.
 */
#include "platform/foundation/defaults.hpp"

#include <unistd.h>

#include <cmath>
#include <limits>

namespace platform {

namespace {
// Guards gStandardDomain, which standard() reads only once, on its first call.
std::mutex gStandardMutex;
std::string gStandardDomain = "com.tallyhop.app";

std::mutex gArgumentsMutex;
std::optional<Json> gArguments;  // none: not read yet

// Arguments are NUL-terminated, so each NUL ends one argument (an empty one is kept too); a
// trailing piece with no NUL after it is still added.
std::vector<std::string> commandLine() {
  std::vector<std::string> out;
  auto bytes = readFile("/proc/self/cmdline");
  if (!bytes) return out;
  std::string cur;
  for (char c : *bytes) {
    if (c == '\0') {
      out.push_back(std::move(cur));
      cur.clear();
    } else {
      cur.push_back(c);
    }
  }
  if (!cur.empty()) out.push_back(std::move(cur));
  return out;
}

Json argumentValue(const std::string& v) {
  if (v == "YES" || v == "true") return true;
  if (v == "NO" || v == "false") return false;
  // Only strings made of number characters are tried as JSON; one that does not parse as a number,
  // such as "1-2", stays text.
  if (!v.empty() && v.find_first_not_of("+-0123456789.eE") == std::string::npos) {
    if (auto n = json::parse(v); n && n->is_number()) {
      if (auto i = json::asInteger(*n)) return *i;
      if (auto d = json::asReal(*n)) return *d;
    }
  }
  return v;
}

// The argument domain's value for `key`, if the command line (or a test) gives one.
std::optional<Json> argument(std::string_view key) {
  std::lock_guard lock(gArgumentsMutex);
  if (!gArguments) gArguments = UserDefaults::argumentDomainFrom(commandLine());
  if (const Json* v = json::find(*gArguments, key)) return *v;
  return std::nullopt;
}

// Key names become file names: everything but [A-Za-z0-9._-] is written %XX, and a leading dot too.
std::string escapeKey(std::string_view key) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  out.reserve(key.size());
  for (std::size_t i = 0; i < key.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(key[i]);
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                 c == '-' || (c == '.' && i > 0);
    if (plain) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(hex[c >> 4]);
      out.push_back(hex[c & 15]);
    }
  }
  return out;
}
}  // namespace

UserDefaults& UserDefaults::standard() {
  // The instance is heap-allocated and never deleted, so it stays usable even while static objects
  // are being destroyed.
  static UserDefaults* instance = [] {
    std::lock_guard lock(gStandardMutex);
    return new UserDefaults(gStandardDomain);
  }();
  return *instance;
}

// Has an effect only if called before the first standard(), because the domain is read once.
void UserDefaults::setStandardDomain(std::string domain) {
  std::lock_guard lock(gStandardMutex);
  gStandardDomain = std::move(domain);
}

// Each call returns a new object: suites with the same name share their files but not their
// registered defaults.
std::shared_ptr<UserDefaults> UserDefaults::suite(std::string_view name) {
  if (!isPlainFileName(name)) return nullptr;
  return std::make_shared<UserDefaults>(std::string(name));
}

UserDefaults::UserDefaults(std::string domain) : domain_(std::move(domain)) {}

fs::path UserDefaults::folder() const { return homeFolder() / "defaults" / domain_; }

fs::path UserDefaults::fileFor(std::string_view key, bool dataFile) const {
  return folder() / (escapeKey(key) + (dataFile ? ".data" : ".json"));
}

Json UserDefaults::argumentDomainFrom(const std::vector<std::string>& args) {
  Json out = Json::object();
  // args[0] is the program and is skipped; "--x" and a lone "-" are skipped too. Example:
  // {"prog","-Debug","YES","file","-n","3"} gives {"Debug":true,"n":3}. The word after a key is
  // always taken as its value, so "-a -b" sets a to "-b"; a key at the end with nothing after it
  // is ignored, and when a key repeats, the later value wins.
  for (std::size_t i = 1; i + 1 < args.size(); ++i) {
    const std::string& a = args[i];
    if (a.size() < 2 || a[0] != '-' || a[1] == '-') continue;
    out[a.substr(1)] = argumentValue(args[i + 1]);
    ++i;
  }
  return out;
}

void UserDefaults::setArgumentDomainForTesting(const Json* values) {
  std::lock_guard lock(gArgumentsMutex);
  // A value that is not an object is treated like null: the command line is read again on the next
  // lookup.
  if (values && values->is_object())
    gArguments = *values;
  else
    gArguments.reset();
}

std::optional<Json> UserDefaults::object(std::string_view key) const {
  if (this == &standard())
    if (auto v = argument(key)) return v;
  if (auto text = readFile(fileFor(key, false))) {
    // A file that exists but does not parse falls through to the registered default, just as a
    // missing file does.
    if (auto v = json::parse(*text)) return v;
  }
  std::lock_guard lock(mutex_);
  if (const Json* v = json::find(registered_, key)) return *v;
  return std::nullopt;
}

std::optional<Bytes> UserDefaults::data(std::string_view key) const {
  auto bytes = readFile(fileFor(key, true));
  if (!bytes) return std::nullopt;
  return json::toBytes(*bytes);
}

std::optional<std::string> UserDefaults::string(std::string_view key) const {
  auto v = object(key);
  return v ? json::asText(*v) : std::nullopt;
}

bool UserDefaults::boolean(std::string_view key) const {
  auto v = object(key);
  if (!v) return false;
  if (v->is_boolean()) return v->get<bool>();
  if (auto d = json::asReal(*v)) return *d != 0;
  // For example "YES" or "1" is true, while "no", "Y" and any other text are false.
  if (auto s = json::asText(*v)) return *s == "YES" || *s == "yes" || *s == "true" || *s == "1";
  return false;
}

std::int64_t UserDefaults::integer(std::string_view key) const {
  auto v = object(key);
  if (!v) return 0;
  if (v->is_boolean()) return v->get<bool>() ? 1 : 0;
  // Exact integers are taken first so that large values do not lose precision by going through
  // double.
  if (auto i = json::asInteger(*v)) return *i;
  if (auto d = json::asReal(*v)) {
    // 2^63 and beyond, and -2^63 and below, clamp to the limits; casting a double outside
    // int64_t's range would be undefined, so 1e300 yields INT64_MAX.
    if (*d >= 9223372036854775807.0) return std::numeric_limits<std::int64_t>::max();
    if (*d <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(*d);
  }
  return 0;
}

double UserDefaults::real(std::string_view key) const {
  auto v = object(key);
  if (!v) return 0;
  if (v->is_boolean()) return v->get<bool>() ? 1 : 0;
  return json::asReal(*v).value_or(0);
}

bool UserDefaults::set(std::string_view key, const Json& value) {
  // A JSON null is stored as nothing: it removes both of the key's files.
  if (value.is_null()) return remove(key);
  fs::path dir = folder();
  if (!makePrivateFolder(dir)) return false;
  ::unlink(fileFor(key, true).c_str());
  return writeFileAtomically(fileFor(key, false), json::dump(value));
}

bool UserDefaults::setData(std::string_view key, const Bytes& value) {
  fs::path dir = folder();
  if (!makePrivateFolder(dir)) return false;
  ::unlink(fileFor(key, false).c_str());
  return writeFileAtomically(fileFor(key, true), value);
}

// A missing file is no error; this reports true in every case.
bool UserDefaults::remove(std::string_view key) {
  ::unlink(fileFor(key, false).c_str());
  ::unlink(fileFor(key, true).c_str());
  return true;
}

void UserDefaults::registerDefaults(const Json& values) {
  if (!values.is_object()) return;
  std::lock_guard lock(mutex_);
  // Later registrations overwrite earlier ones for the same key; a non-object argument is ignored.
  for (auto it = values.begin(); it != values.end(); ++it) registered_[it.key()] = it.value();
}

}  // namespace platform
