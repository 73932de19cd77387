#pragma once
// Bundles: a folder laid out as <Name>.app|.bundle|.appex/Contents/{Info.plist, MacOS/<executable>,
// PlugIns/, Resources/}. The main bundle is found from the running program's own path inside
// .../Contents/MacOS/. A plug-in bundle's executable is a shared object, loaded with dlopen; its principal
// class comes from the extern "C" factory that Info.plist names under "TallyPrincipalFactory":
//
//   extern "C" platform::rt::Class* TallyMenuBarPrincipal();   // registers the class, returns it
//
// or, without a factory, from the runtime class named by "NSPrincipalClass" once the object is loaded.
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/files.hpp"
#include "platform/foundation/json.hpp"
#include "platform/runtime/runtime.hpp"

namespace platform {

class Bundle {
 public:
  // The running program's bundle: the folder above Contents/MacOS/ when the program lies there, else the
  // program's own folder.
  static std::shared_ptr<Bundle> main();
  // Tests: the main bundle at `path` for the whole process (empty path: back to the program's own).
  static void setMainBundleOverride(const fs::path& path);
  // The bundle at `path`, or none when it is not a folder. One object per path.
  static std::shared_ptr<Bundle> atPath(const fs::path& path);

  const fs::path& bundlePath() const { return path_; }
  // "<bundle>/Contents" when the bundle has one, else the bundle folder itself.
  fs::path contentsPath() const;
  fs::path builtInPlugInsPath() const { return contentsPath() / "PlugIns"; }
  fs::path resourcePath() const { return contentsPath() / "Resources"; }
  // Contents/MacOS/<CFBundleExecutable>; none without that key or with a name that is not a plain file name.
  std::optional<fs::path> executablePath() const;

  // Contents/Info.plist as read the first time it was asked for (an empty object when missing or unreadable).
  const Json& infoDictionary() const;
  const Json* objectForInfoKey(std::string_view key) const;
  std::optional<std::string> bundleIdentifier() const;

  // The localizations the bundle carries: those Info.plist lists under CFBundleLocalizations, then the
  // <name>.lproj folders of Resources (Base excluded), each once, in that order.
  std::vector<std::string> localizations() const;
  // CFBundleDevelopmentRegion; none when it is missing or empty.
  std::optional<std::string> developmentLocalization() const;
  // Of the bundle's localizations, the one for the user's preferred languages (preferredLanguages()).
  std::vector<std::string> preferredLocalizations() const;
  // The first preferred language that one of `localizations` serves, the language itself or a more
  // general form of it ("pt-BR" is served by "pt-BR", else by "pt"); without any, the development
  // localization when it is among them, else the first of them. At most one element; empty only when
  // there are no localizations. Tags compare without regard to case and to "-" or "_".
  static std::vector<std::string> preferredLocalizations(const std::vector<std::string>& localizations,
                                                         const std::vector<std::string>& languages,
                                                         const std::optional<std::string>& development);

  // Loads the executable into the process (once; plug-ins stay loaded for the life of the process).
  bool load();
  bool isLoaded() const;
  // The principal class (loading first); none when it cannot be made.
  rt::ClassRef principalClass();

  explicit Bundle(fs::path path);

 private:
  fs::path path_;
  mutable std::once_flag infoOnce_;
  mutable Json info_;
  mutable std::mutex mutex_;
  void* handle_ = nullptr;
  rt::ClassRef principal_;
};

}  // namespace platform
