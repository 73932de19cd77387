/*
 * Locates and reads bundle directories, either with a Contents folder or flat. Bundles are
 * interned by canonical path in a process-wide map, so lookups of one directory share one object,
 * with its Info.plist read once and its library loaded once. The info dictionary supplies the
 * executable name, the identifier and the declared localizations. Preferred-localization matching
 * walks the user's languages from specific to general tags. load() opens the executable with
 * dlopen, and principalClass() then asks a factory symbol named in Info.plist for a runtime class,
 * falling back to the class named by NSPrincipalClass.
 */
#include "platform/foundation/bundle.hpp"

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <map>

#include "platform/foundation/locale.hpp"
#include "platform/foundation/log.hpp"
#include "platform/foundation/plist.hpp"

namespace platform {

namespace {

// Guards the bundle map and the main-bundle override; each Bundle's load state has a mutex of its
// own.
std::mutex gMutex;
std::map<fs::path, std::shared_ptr<Bundle>>& bundles() {
  // Never freed, so lookups during static destruction still find the map.
  static auto* m = new std::map<fs::path, std::shared_ptr<Bundle>>();
  return *m;
}
fs::path& mainOverride() {
  static auto* p = new fs::path();
  return *p;
}

// The running executable's path read from /proc; it is empty if the link cannot be read.
fs::path programPath() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::path() : exe;
}

// Accepts 1 to 200 characters: letters and underscores anywhere, digits only after the first, so
// only a symbol-shaped name reaches dlsym.
bool isCIdentifier(const std::string& s) {
  if (s.empty() || s.size() > 200) return false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || (i > 0 && c >= '0' && c <= '9');
    if (!ok) return false;
  }
  return true;
}

}  // namespace

Bundle::Bundle(fs::path path) : path_(std::move(path)) {}

std::shared_ptr<Bundle> Bundle::atPath(const fs::path& path) {
  std::error_code ec;
  // Empty paths and non-directories give null and are never cached.
  if (path.empty() || !fs::is_directory(path, ec)) return nullptr;
  fs::path key = fs::weakly_canonical(path, ec);
  // If canonicalizing fails, the path as given becomes the key, so two spellings of one directory
  // may then map to two objects.
  if (ec) key = path;
  std::lock_guard lock(gMutex);
  auto& map = bundles();
  auto it = map.find(key);
  if (it != map.end()) return it->second;
  auto b = std::make_shared<Bundle>(key);
  map.emplace(key, b);
  return b;
}

std::shared_ptr<Bundle> Bundle::main() {
  fs::path override;
  {
    std::lock_guard lock(gMutex);
    override = mainOverride();
  }
  // An override takes precedence even when it is not a directory, in which case null is returned.
  if (!override.empty()) return atPath(override);
  fs::path exe = programPath();
  fs::path dir = exe.parent_path();
  // For a program at X/Contents/MacOS/prog the bundle is X; otherwise it is the program's own
  // directory.
  if (dir.filename() == "MacOS" && dir.parent_path().filename() == "Contents")
    if (auto b = atPath(dir.parent_path().parent_path())) return b;
  if (auto b = atPath(dir)) return b;
  // Last resort: this object is not entered into the map, so each call reaching here makes a new
  // one.
  return std::make_shared<Bundle>(dir);
}

void Bundle::setMainBundleOverride(const fs::path& path) {
  std::lock_guard lock(gMutex);
  mainOverride() = path;
  // A test that rewrites a bundle's files expects them read again.
  bundles().clear();
}

fs::path Bundle::contentsPath() const {
  std::error_code ec;
  fs::path contents = path_ / "Contents";
  // A flat bundle has no Contents folder, so its root stands in.
  return fs::is_directory(contents, ec) ? contents : path_;
}

std::optional<fs::path> Bundle::executablePath() const {
  auto name = json::text(infoDictionary(), "CFBundleExecutable");
  // A missing name, or one isPlainFileName rejects, gives no path.
  if (!name || !isPlainFileName(*name)) return std::nullopt;
  fs::path inMacOS = contentsPath() / "MacOS" / *name;
  std::error_code ec;
  // Otherwise it falls back to Contents/name, or root/name for a flat bundle, without checking
  // that the file exists.
  if (fs::exists(inMacOS, ec)) return inMacOS;
  return contentsPath() / *name;
}

const Json& Bundle::infoDictionary() const {
  // Read once per Bundle object even when several threads ask, and a missing or non-object plist
  // becomes an empty object. Because bundles are interned, a fresh read needs
  // setMainBundleOverride to clear the map.
  std::call_once(infoOnce_, [this] {
    auto plist = readPropertyList(contentsPath() / "Info.plist");
    info_ = plist && plist->is_object() ? std::move(*plist) : Json::object();
  });
  return info_;
}

const Json* Bundle::objectForInfoKey(std::string_view key) const { return json::find(infoDictionary(), key); }

namespace {
// A language tag compared as the system compares localization names: lower case, "_" as "-".
std::string tagKey(std::string_view tag) {
  std::string out(tag);
  for (char& c : out) c = c == '_' ? '-' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}
}  // namespace

std::vector<std::string> Bundle::localizations() const {
  std::vector<std::string> out;
  auto add = [&](const std::string& name) {
    // Empty names and Base are skipped. A name that differs from a listed one only in case or
    // separator is dropped, so the first spelling wins.
    if (name.empty() || name == "Base") return;
    for (const auto& n : out)
      if (tagKey(n) == tagKey(name)) return;
    out.push_back(name);
  };
  // Info.plist's list comes first in its own order, then the sorted .lproj folder names, so the
  // declared localizations keep priority.
  if (const Json* list = objectForInfoKey("CFBundleLocalizations"); list && list->is_array())
    for (const auto& v : *list)
      if (v.is_string()) add(v.get<std::string>());
  std::vector<std::string> folders;
  std::error_code ec;
  for (fs::directory_iterator it(resourcePath(), ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code e;
    if (it->path().extension() == ".lproj" && it->is_directory(e)) folders.push_back(it->path().stem().string());
  }
  std::sort(folders.begin(), folders.end());
  for (const auto& f : folders) add(f);
  return out;
}

std::optional<std::string> Bundle::developmentLocalization() const {
  auto region = json::text(infoDictionary(), "CFBundleDevelopmentRegion");
  if (!region || region->empty()) return std::nullopt;
  return region;
}

std::vector<std::string> Bundle::preferredLocalizations() const {
  return preferredLocalizations(localizations(), preferredLanguages(), developmentLocalization());
}

std::vector<std::string> Bundle::preferredLocalizations(const std::vector<std::string>& localizations,
                                                        const std::vector<std::string>& languages,
                                                        const std::optional<std::string>& development) {
  auto served = [&](const std::string& key) -> const std::string* {
    for (const auto& l : localizations)
      if (tagKey(l) == key) return &l;
    return nullptr;
  };
  for (const auto& language : languages) {
    // The tag, then its more general forms: "zh-hant-tw", "zh-hant", "zh".
    for (std::string key = tagKey(language); !key.empty();) {
      if (const std::string* l = served(key)) return {*l};
      std::size_t dash = key.rfind('-');
      if (dash == std::string::npos) break;
      key.erase(dash);
    }
  }
  // When no user language matches, the development region is tried, then the first localization;
  // an empty list gives an empty result.
  if (development)
    if (const std::string* l = served(tagKey(*development))) return {*l};
  if (localizations.empty()) return {};
  return {localizations.front()};
}

std::optional<std::string> Bundle::bundleIdentifier() const {
  return json::text(infoDictionary(), "CFBundleIdentifier");
}

bool Bundle::load() {
  std::lock_guard lock(mutex_);
  // After a success, later calls return at once; after a failure, the next call tries to load
  // again.
  if (handle_) return true;
  auto exe = executablePath();
  if (!exe) return false;
  // Local binding: two plug-ins may define the same helper names without meeting.
  handle_ = ::dlopen(exe->c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle_) {
    const char* err = ::dlerror();
    Logger("com.tallyhop.platform", "bundle").debug(std::string("dlopen: ") + (err ? err : "?"));
  }
  return handle_ != nullptr;
}

bool Bundle::isLoaded() const {
  std::lock_guard lock(mutex_);
  return handle_ != nullptr;
}

rt::ClassRef Bundle::principalClass() {
  if (!load()) return nullptr;
  std::lock_guard lock(mutex_);
  // The class is resolved once per Bundle and then cached.
  if (principal_) return principal_;
  const Json& info = infoDictionary();
  if (auto factory = json::text(info, "TallyPrincipalFactory"); factory && isCIdentifier(*factory)) {
    using Factory = rt::Class* (*)();
    ::dlerror();
    auto f = reinterpret_cast<Factory>(::dlsym(handle_, factory->c_str()));
    // A null symbol, or a null class from the factory, leaves principal_ unset so the fallback
    // below is tried.
    if (f)
      if (rt::Class* made = f()) {
        // Only a class the runtime knows by its name counts.
        rt::ClassRef known = rt::lookUpClass(made->name());
        if (known.get() == made) principal_ = known;
      }
  }
  // Without a usable factory, NSPrincipalClass names the class; a missing key leaves the result
  // null.
  if (!principal_)
    if (auto name = json::text(info, "NSPrincipalClass")) principal_ = rt::lookUpClass(*name);
  return principal_;
}

}  // namespace platform
