#include "platform/update/updater.hpp"

#include <algorithm>
#include <vector>

#include "platform/dispatch/queue.hpp"
#include "platform/foundation/bundle.hpp"
#include "platform/foundation/log.hpp"
#include "platform/foundation/notification_center.hpp"
#include "platform/foundation/text.hpp"
#include "platform/net/url_session.hpp"
#include "platform/ui/application.hpp"
#include "platform/update/notifications.hpp"
#include "platform/update/signature.hpp"
#include "platform/update/version_comparator.hpp"

namespace platform::update {

namespace {

constexpr Seconds kFeedTimeout = 30;
constexpr Seconds kDownloadTimeout = 600;
constexpr std::size_t kMaxFileNameBytes = 128;

const Logger& updateLog() {
  static const Logger* log = new Logger("com.tallyhop.platform", "update");
  return *log;
}

std::string hostVersion() {
  auto main = Bundle::main();
  if (!main) return {};
  return json::text(main->infoDictionary(), "CFBundleVersion").value_or("");
}

// The enclosure's file name: the last segment of the address's path when it is a plain, short name of
// letters, digits, '.', '-' and '_' (not starting with '.'), else "update".
std::string fileNameFor(const std::string& url) {
  std::string_view u = url;
  if (auto scheme = u.find("://"); scheme != std::string_view::npos) {
    u.remove_prefix(scheme + 3);
    std::size_t slash = u.find('/');
    u = slash == std::string_view::npos ? std::string_view() : u.substr(slash);
  }
  u = u.substr(0, u.find_first_of("?#"));
  std::string_view name = u.substr(u.rfind('/') == std::string_view::npos ? 0 : u.rfind('/') + 1);
  bool ok = !name.empty() && name.size() <= kMaxFileNameBytes && name.front() != '.' &&
            std::all_of(name.begin(), name.end(), [](char c) {
              return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                     c == '-' || c == '_';
            });
  return ok ? std::string(name) : "update";
}

// Why a downloaded enclosure is refused, or none when its length and signature are right.
std::optional<std::string> refusal(std::string_view bytes, const Enclosure& e, const Bytes& publicKey) {
  if (e.length && *e.length != bytes.size())
    return "the length is " + std::to_string(bytes.size()) + ", the feed says " + std::to_string(*e.length);
  auto signature = decodeBase64(e.edSignature);
  if (!signature || signature->size() != 64) return std::string("the feed gives no usable signature");
  if (!verifyEd25519(publicKey, *signature, bytes)) return std::string("the signature does not match");
  return std::nullopt;
}

Json offerInfo(const StandardUserDriver::Offer& o) {
  return Json{{"version", o.update.version},
              {"displayVersion", o.update.displayVersion},
              {"notes", o.update.releaseNotes ? Json(*o.update.releaseNotes) : Json()},
              {"downloaded", o.file.has_value()},
              {"shown", o.shown}};
}

}  // namespace

// ---- Headless user interface

std::optional<StandardUserDriver::Offer> StandardUserDriver::offeredUpdate() const {
  std::lock_guard lock(m_);
  return offer_;
}

std::optional<std::string> StandardUserDriver::lastMessage() const {
  std::lock_guard lock(m_);
  return message_;
}

void StandardUserDriver::showUpdateFound(Offer offer) {
  Json info = offerInfo(offer);
  updateLog()("update offered: " + offer.update.version + (offer.file ? " (downloaded and checked)" : "") +
              (offer.shown ? "" : " (gentle reminder)"));
  {
    std::lock_guard lock(m_);
    offer_ = std::move(offer);
    message_.reset();
  }
  NotificationCenter::defaultCenter().post(kUpdaterDidOfferUpdateNotification, {}, std::move(info));
}

void StandardUserDriver::showUpdateNotFound() {
  updateLog()("no update available");
  std::lock_guard lock(m_);
  message_ = "no update";
}

void StandardUserDriver::showUpdaterError(const std::string& message, bool userInitiated) {
  updateLog().error("update check failed: " + message);
  std::lock_guard lock(m_);
  if (userInitiated) message_ = message;
}

// ---- Updater

struct Updater::State : std::enable_shared_from_this<Updater::State> {
  std::weak_ptr<UpdaterDelegate> delegate;
  std::weak_ptr<StandardUserDriverDelegate> driverDelegate;
  std::shared_ptr<StandardUserDriver> driver;
  Updater* updater = nullptr;  // main thread; none once the updater is gone

  std::atomic<bool> started{false};
  std::atomic<bool> busy{false};
  std::atomic<bool> automaticDownloads{false};
  // Set once at start (main thread), read-only afterwards.
  std::string feedURL;
  Bytes publicKey;
  fs::path downloads;

  std::mutex observersMutex;
  std::vector<std::weak_ptr<std::function<void(bool)>>> observers;

  bool canCheck() const { return started && !busy; }

  void changed(bool before) {
    bool now = canCheck();
    if (now == before) return;
    std::vector<std::shared_ptr<std::function<void(bool)>>> live;
    {
      std::lock_guard lock(observersMutex);
      std::erase_if(observers, [](const auto& w) { return w.expired(); });
      for (const auto& w : observers)
        if (auto f = w.lock()) live.push_back(std::move(f));
    }
    for (const auto& f : live) (*f)(now);
  }

  void setBusy(bool b) {
    bool before = canCheck();
    busy = b;
    changed(before);
  }

  // Main thread.
  void check(bool userInitiated) {
    if (!canCheck()) return;
    setBusy(true);
    URLRequest request;
    request.url = feedURL;
    request.timeoutInterval = kFeedTimeout;
    request.cachePolicy = URLRequest::CachePolicy::ReloadIgnoringLocalCacheData;
    std::weak_ptr<State> weak = weak_from_this();
    URLSession::shared()
        .dataTask(std::move(request),
                  [weak, userInitiated](std::optional<std::string> body, std::optional<HTTPURLResponse> response,
                                        std::optional<URLError> error) {
                    DispatchQueue::main().async([weak, userInitiated, body = std::move(body), response, error] {
                      if (auto s = weak.lock()) s->feedArrived(userInitiated, body, response, error);
                    });
                  })
        ->resume();
  }

  void fail(const std::string& message, bool userInitiated) {
    driver->showUpdaterError(message, userInitiated);
    setBusy(false);
  }

  void feedArrived(bool userInitiated, const std::optional<std::string>& body,
                   const std::optional<HTTPURLResponse>& response, const std::optional<URLError>& error) {
    if (error || !response || !body)
      return fail("the feed could not be fetched" + (error ? ": " + error->description : std::string()), userInitiated);
    if (response->statusCode != 200)
      return fail("the feed answered HTTP " + std::to_string(response->statusCode), userInitiated);
    auto feed = parseFeed(*body);
    if (!feed) return fail("the feed could not be read", userInitiated);
    std::optional<FeedItem> best;
    if (auto d = delegate.lock(); d && updater) best = d->bestValidUpdateInFeed(*feed, *updater);
    if (!best) best = newestValidUpdate(*feed);
    if (!best) {
      if (userInitiated) driver->showUpdateNotFound();
      setBusy(false);
      return;
    }
    if (!automaticDownloads) return offer(std::move(*best), userInitiated, std::nullopt);
    download(std::move(*best), userInitiated);
  }

  // The updater's own choice: the newest item that is no delta, fits the system and is newer than the
  // running build (the earlier of equal versions).
  static std::optional<FeedItem> newestValidUpdate(const Feed& feed) {
    const auto& cmp = VersionComparator::standard();
    std::string host = hostVersion();
    const FeedItem* best = nullptr;
    for (const auto& item : feed.items) {
      if (item.isDeltaUpdate() || !item.minimumSystemVersionIsOK() || !item.maximumSystemVersionIsOK()) continue;
      if (cmp.compareVersion(item.version, host) != ComparisonResult::Descending) continue;
      if (!best || cmp.compareVersion(best->version, item.version) == ComparisonResult::Ascending) best = &item;
    }
    return best ? std::optional<FeedItem>(*best) : std::nullopt;
  }

  void download(FeedItem item, bool userInitiated) {
    if (!item.enclosure || item.enclosure->url.empty())
      return fail("the update " + item.version + " has no enclosure", userInitiated);
    if (!makePrivateFolder(downloads)) return fail("the download folder cannot be made", userInitiated);
    std::error_code ec;
    fs::permissions(downloads, fs::perms::owner_all, fs::perm_options::replace, ec);
    fs::path file = downloads / fileNameFor(item.enclosure->url);
    std::weak_ptr<State> weak = weak_from_this();
    auto done = [weak, userInitiated](FeedItem item, std::optional<fs::path> file, std::optional<std::string> why) {
      DispatchQueue::main().async([weak, userInitiated, item = std::move(item), file, why] {
        auto s = weak.lock();
        if (!s) return;
        if (why) return s->fail("download of " + item.version + " refused: " + *why, userInitiated);
        s->offer(item, userInitiated, file);
      });
    };
    Bytes key = publicKey;
    DispatchQueue::global().async([item = std::move(item), file, key, done, folder = downloads]() mutable {
      // A download already checked for this very enclosure is kept.
      if (auto kept = readFile(file, 64u << 20); kept && !refusal(*kept, *item.enclosure, key))
        return done(std::move(item), file, std::nullopt);
      std::error_code ec;
      for (const auto& entry : fs::directory_iterator(folder, ec)) fs::remove_all(entry.path(), ec);
      URLRequest request;
      request.url = item.enclosure->url;
      request.timeoutInterval = kDownloadTimeout;
      request.cachePolicy = URLRequest::CachePolicy::ReloadIgnoringLocalCacheData;
      URLSession::shared()
          .dataTask(std::move(request),
                    [item, file, key, done](std::optional<std::string> body, std::optional<HTTPURLResponse> response,
                                            std::optional<URLError> error) mutable {
                      if (error || !response || !body)
                        return done(std::move(item), std::nullopt,
                                    "it could not be fetched" + (error ? ": " + error->description : std::string()));
                      if (response->statusCode != 200)
                        return done(std::move(item), std::nullopt,
                                    "the server answered HTTP " + std::to_string(response->statusCode));
                      if (!writeFileAtomically(file, *body, 0600))
                        return done(std::move(item), std::nullopt, "it could not be written");
                      if (auto why = refusal(*body, *item.enclosure, key)) {
                        std::error_code ec;
                        fs::remove(file, ec);
                        return done(std::move(item), std::nullopt, why);
                      }
                      done(std::move(item), file, std::nullopt);
                    })
          ->resume();
    });
  }

  void offer(FeedItem item, bool userInitiated, std::optional<fs::path> file) {
    UserUpdateState state{file ? UpdateStage::Downloaded : UpdateStage::NotDownloaded, userInitiated};
    bool handle = true;
    auto d = driverDelegate.lock();
    if (!userInitiated && d && d->supportsGentleScheduledUpdateReminders()) {
      bool immediateFocus = ui::Application::shared().state() == ui::ApplicationState::Active;
      handle = d->standardUserDriverShouldHandleShowingScheduledUpdate(item, immediateFocus);
    }
    if (d) d->standardUserDriverWillHandleShowingUpdate(handle, item, state);
    driver->showUpdateFound(StandardUserDriver::Offer{std::move(item), state, handle, std::move(file)});
    setBusy(false);
  }

  bool start() {
    if (started) return true;
    auto main = Bundle::main();
    Json info = main ? main->infoDictionary() : Json::object();
    auto url = json::text(info, kFeedURLKey);
    auto key = json::text(info, kPublicKeyKey);
    if (!url || url->empty() || !isAllowedURL(*url)) {
      updateLog().error("updater not started: no usable UpdateFeedURL (https, or http to this machine)");
      return false;
    }
    auto decoded = key ? decodeBase64(*key) : std::nullopt;
    if (!decoded || decoded->size() != 32) {
      updateLog().error("updater not started: UpdatePublicKey is not a Base64 Ed25519 public key");
      return false;
    }
    std::string identifier = json::text(info, "CFBundleIdentifier").value_or("");
    if (!isPlainFileName(identifier)) identifier = "unknown";
    feedURL = *url;
    publicKey = std::move(*decoded);
    downloads = homeFolder() / "caches" / identifier / "Updates";
    bool before = canCheck();
    started = true;
    changed(before);
    return true;
  }
};

Updater::~Updater() { state_->updater = nullptr; }

bool Updater::automaticallyDownloadsUpdates() const { return state_->automaticDownloads; }
void Updater::setAutomaticallyDownloadsUpdates(bool on) { state_->automaticDownloads = on; }
bool Updater::canCheckForUpdates() const { return state_->canCheck(); }

Updater::Observation Updater::observeCanCheckForUpdates(std::function<void(bool)> onChange) {
  auto f = std::make_shared<std::function<void(bool)>>(std::move(onChange));
  std::lock_guard lock(state_->observersMutex);
  state_->observers.push_back(f);
  return f;
}

void Updater::checkForUpdates() { state_->check(true); }
void Updater::checkForUpdatesInBackground() { state_->check(false); }

fs::path Updater::downloadsFolder() const { return state_->downloads; }

// ---- Controller

StandardUpdaterController::StandardUpdaterController(bool startUpdater, std::weak_ptr<UpdaterDelegate> updaterDelegate,
                                                     std::weak_ptr<StandardUserDriverDelegate> userDriverDelegate)
    : driver_(std::make_shared<StandardUserDriver>()) {
  auto state = std::make_shared<Updater::State>();
  state->delegate = std::move(updaterDelegate);
  state->driverDelegate = std::move(userDriverDelegate);
  state->driver = driver_;
  updater_.reset(new Updater(state));
  state->updater = updater_.get();
  if (startUpdater) this->startUpdater();
}

StandardUpdaterController::~StandardUpdaterController() = default;

bool StandardUpdaterController::startUpdater() { return updater_->state_->start(); }

void StandardUpdaterController::checkForUpdates(const rt::Value&) { updater_->checkForUpdates(); }

}  // namespace platform::update
