#pragma once
// Our software-update framework: a standard updater controller that owns an updater and a headless
// standard user interface. The updater reads its settings from the main bundle's Info.plist
// ("UpdateFeedURL": the feed's address, https or http to a loopback address; "UpdatePublicKey": the
// Base64 Ed25519 public key that signs the enclosures), fetches the feed over the URL session, lets its
// delegate choose the update to offer (else takes the newest valid one itself), and, when automatic
// downloads are on, streams the enclosure into a private cache folder (at most the feed's declared length,
// and never more than 2 GiB; its address and up to 5 redirects each to https, or to http on this machine
// when the feed is there; no slower than the download floor) and checks its length and signature before
// the file takes its name. An item without a usable signature is refused before anything is fetched. A
// file kept from before is checked again. Nothing downloaded is ever run or installed: an offered update
// is held by the user interface, logged and posted, and so is the end of a user's check that offers
// nothing (notifications.hpp).
//
// The download folder is the updater's own: a real folder of this user, owner-only; any other thing
// there (a link, another owner's folder, a file) fails the download and nothing in it is touched. Only
// the updater's own files in it are ever removed: its temporary downloads (also when it starts, after a
// run that was killed) and the enclosures it named.
//
// Threads: call from the main thread. Feed, choice and offer run on the main queue; downloads and their
// checks on the URL session's and global threads. The can-check observation runs on whichever thread
// changes it.
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/foundation/files.hpp"
#include "platform/runtime/runtime.hpp"
#include "platform/update/feed.hpp"

namespace platform::update {

class Updater;

inline constexpr const char* kFeedURLKey = "UpdateFeedURL";
inline constexpr const char* kPublicKeyKey = "UpdatePublicKey";

// The download floor: a download that brings fewer than this many bytes a second over a window of this
// length ends with an error, as one that stalls does.
inline constexpr double kDownloadFloorBytesPerSecond = 1024;
inline constexpr double kDownloadFloorWindow = 60;
// Whether an enclosure may be fetched from `url` for the feed at `feedURL` (the rule of the download's
// redirects): https, or http to this machine when the feed is there too.
bool isAllowedEnclosureURL(const std::string& url, const std::string& feedURL);

// Tests: another floor for the downloads started from now on (the constants above put it back).
void setDownloadFloorForTesting(double bytesPerSecond, double windowSeconds);

enum class UpdateStage { NotDownloaded, Downloaded };
struct UserUpdateState {
  UpdateStage stage = UpdateStage::NotDownloaded;
  bool userInitiated = false;
};

class UpdaterDelegate {
 public:
  virtual ~UpdaterDelegate() = default;
  // The update to offer from the feed; none leaves the choice to the updater.
  virtual std::optional<FeedItem> bestValidUpdateInFeed(const Feed& feed, Updater& updater) { return std::nullopt; }
};

class StandardUserDriverDelegate {
 public:
  virtual ~StandardUserDriverDelegate() = default;
  virtual bool supportsGentleScheduledUpdateReminders() const { return false; }
  // Asked for updates found by a background check when gentle reminders are supported.
  virtual bool standardUserDriverShouldHandleShowingScheduledUpdate(const FeedItem& update, bool immediateFocus) {
    return true;
  }
  virtual void standardUserDriverWillHandleShowingUpdate(bool handleShowingUpdate, const FeedItem& update,
                                                         const UserUpdateState& state) {}
};

// The headless standard user interface: it holds what it would show.
class StandardUserDriver {
 public:
  struct Offer {
    FeedItem update;
    UserUpdateState state;
    bool shown = false;              // false: left to the application as a gentle reminder
    std::optional<fs::path> file;    // the checked download, when there is one
  };
  std::optional<Offer> offeredUpdate() const;
  // The last check's outcome in words ("no update", an error), for a user-initiated check.
  std::optional<std::string> lastMessage() const;

  void showUpdateFound(Offer offer);
  void showUpdateNotFound();
  void showUpdaterError(const std::string& message, bool userInitiated);

 private:
  mutable std::mutex m_;
  std::optional<Offer> offer_;
  std::optional<std::string> message_;
};

class Updater {
 public:
  ~Updater();
  Updater(const Updater&) = delete;
  Updater& operator=(const Updater&) = delete;

  bool automaticallyDownloadsUpdates() const;
  void setAutomaticallyDownloadsUpdates(bool on);

  // Whether a check may start now: the updater has started and no check is running, or a quiet check is
  // at its download, which a user-initiated check then takes over (it reports that download's outcome as
  // its own). Any thread.
  bool canCheckForUpdates() const;
  // Calls `onChange` with the new value whenever it changes (not at registration), on the thread that
  // changed it, while the returned token lives.
  using Observation = std::shared_ptr<void>;
  Observation observeCanCheckForUpdates(std::function<void(bool canCheck)> onChange);

  // A user-initiated check and a background check; nothing happens when a check cannot start now. A
  // user-initiated check while a quiet check downloads takes that check over; a background check then
  // does nothing. A download of an enclosure that failed less than a minute ago is not started again:
  // the check ends with that failure.
  void checkForUpdates();
  void checkForUpdatesInBackground();

  // The private folder (0700) the enclosures are downloaded into.
  fs::path downloadsFolder() const;

  struct State;

 private:
  friend class StandardUpdaterController;
  explicit Updater(std::shared_ptr<State> s) : state_(std::move(s)) {}
  std::shared_ptr<State> state_;
};

class StandardUpdaterController {
 public:
  // Delegates are held weakly. With `startUpdater` the updater starts at once.
  StandardUpdaterController(bool startUpdater, std::weak_ptr<UpdaterDelegate> updaterDelegate,
                            std::weak_ptr<StandardUserDriverDelegate> userDriverDelegate);
  ~StandardUpdaterController();

  Updater& updater() { return *updater_; }
  StandardUserDriver& userDriver() { return *driver_; }
  // Reads the settings and makes checks possible; a missing or unusable setting is logged and the updater
  // stays unable to check. Once.
  bool startUpdater();
  // The menu action: a user-initiated check (the sender is not used).
  void checkForUpdates(const rt::Value& sender);

 private:
  std::shared_ptr<StandardUserDriver> driver_;
  std::unique_ptr<Updater> updater_;
};

}  // namespace platform::update
