#pragma once
// The update plug-in's principal class: it owns the updater controller, turns automatic downloads on,
// runs a quiet background check at most every 300 s (at start and on each activation), runs the user's
// check as soon as the updater allows one, and picks the update to offer with its release notes cut to
// what is newer than the running build.
#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/runtime/runtime.hpp"
#include "platform/update/updater.hpp"

namespace tally {

// Seconds since 1970 of the last quiet check that was started (standard user defaults).
inline constexpr const char* kTallyAtualizaUltimaProcura = "TallyAtualizaUltimaProcura";
inline constexpr double kIntervaloDaProcuraQuieta = 300;

class TallyAtualiza : public platform::rt::Object,
                      public platform::update::UpdaterDelegate,
                      public platform::update::StandardUserDriverDelegate {
 public:
  // The runtime class "TallyAtualiza" with "init" and "procurar".
  static platform::rt::ClassRef classe();
  explicit TallyAtualiza(platform::rt::ClassRef cls = nullptr);

  // The start sequence (what "init" runs).
  void iniciar();
  // The user's check.
  void procurar();

  // ---- Delegate questions
  bool supportsGentleScheduledUpdateReminders() const override { return true; }
  bool standardUserDriverShouldHandleShowingScheduledUpdate(const platform::update::FeedItem&, bool) override {
    return false;
  }
  void standardUserDriverWillHandleShowingUpdate(bool, const platform::update::FeedItem&,
                                                 const platform::update::UserUpdateState&) override {}
  std::optional<platform::update::FeedItem> bestValidUpdateInFeed(const platform::update::Feed& feed,
                                                                   platform::update::Updater& updater) override;

  // The notes without the dated sections that are not newer than the build `desde`.
  static std::string soAsQueFaltam(std::string_view notas, std::string_view desde);
  // A copy of `item` whose release notes are `para` instead of `de`, through its keyed archive.
  static std::optional<platform::update::FeedItem> trocandoNotas(const platform::update::FeedItem& item,
                                                                 const std::string& de, const std::string& para);

  // Set by iniciar and never cleared.
  std::unique_ptr<platform::update::StandardUpdaterController> controle;
  // The user asked while the updater could not check; written on the main thread, read by the observation.
  std::atomic<bool> pedido{false};
  platform::update::Updater::Observation obs;

 private:
  void procurarQuieto();
};

}  // namespace tally
