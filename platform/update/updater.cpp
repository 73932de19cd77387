#include "platform/update/updater.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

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
// How long a download may stall; it may take as long as it needs while bytes arrive.
constexpr Seconds kDownloadStallTimeout = 120;
constexpr std::size_t kMaxFileNameBytes = 128;
constexpr std::uint64_t kMaxDownloadBytes = std::uint64_t{2} << 30;
constexpr int kMaxRedirects = 5;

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

// Why the file at `path` is refused as the enclosure `e`, or none when its length and signature are right.
// The signature is checked over the file as it lies on disk, mapped rather than read into memory.
std::optional<std::string> refusal(const fs::path& path, const Enclosure& e, const Bytes& publicKey) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return std::string("it is missing");
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return std::string("it is not a regular file");
  auto size = static_cast<std::uint64_t>(st.st_size);
  if (e.length && *e.length != size)
    return "the length is " + std::to_string(size) + ", the feed says " + std::to_string(*e.length);
  if (size > kMaxDownloadBytes) return std::string("it is larger than 2 GiB");
  auto signature = decodeBase64(e.edSignature);
  if (!signature || signature->size() != 64) return std::string("the feed gives no usable signature");
  void* map = nullptr;
  if (size > 0) {
    map = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (map == MAP_FAILED) return std::string("it could not be read");
  }
  bool ok = verifyEd25519(publicKey, *signature, std::string_view(static_cast<const char*>(map), size));
  if (map) ::munmap(map, size);
  if (!ok) return std::string("the signature does not match");
  return std::nullopt;
}

// Puts the checked download `from` in place as `to` for good: to disk, then renamed, then the folder.
bool keep(const fs::path& from, const fs::path& to) {
  int fd = ::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  bool ok = ::fchmod(fd, 0600) == 0 && ::fsync(fd) == 0;
  ::close(fd);
  if (!ok || ::rename(from.c_str(), to.c_str()) != 0) return false;
  int dir = ::open(to.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return true;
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
  {
    std::lock_guard lock(m_);
    message_ = "no update";
  }
  NotificationCenter::defaultCenter().post(kUpdaterUserCheckNotification, {}, Json{{"found", false}});
}

void StandardUserDriver::showUpdaterError(const std::string& message, bool userInitiated) {
  updateLog().error("update check failed: " + message);
  if (!userInitiated) return;
  {
    std::lock_guard lock(m_);
    message_ = message;
  }
  NotificationCenter::defaultCenter().post(kUpdaterUserCheckNotification, {},
                                           Json{{"found", false}, {"error", message}});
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
  bool feedIsLoopbackHTTP = false;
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
    if (item.enclosure->length && *item.enclosure->length > kMaxDownloadBytes)
      return fail("download of " + item.version + " refused: it is larger than 2 GiB", userInitiated);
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
    DownloadOptions options;
    options.folder = downloads;
    options.maxBytes = item.enclosure->length.value_or(kMaxDownloadBytes);
    options.maxRedirects = kMaxRedirects;
    options.redirectsToLoopbackHTTP = feedIsLoopbackHTTP;
    Bytes key = publicKey;
    DispatchQueue::global().async([item = std::move(item), file, key, done, options]() mutable {
      // A download of this very enclosure kept from before is checked again, as a new one is.
      if (!refusal(file, *item.enclosure, key)) return done(std::move(item), file, std::nullopt);
      std::error_code ec;
      for (const auto& entry : fs::directory_iterator(options.folder, ec)) fs::remove_all(entry.path(), ec);
      URLRequest request;
      request.url = item.enclosure->url;
      request.timeoutInterval = kDownloadStallTimeout;
      request.cachePolicy = URLRequest::CachePolicy::ReloadIgnoringLocalCacheData;
      URLSession::shared()
          .downloadTask(std::move(request), options,
                        [item, file, key, done](std::optional<fs::path> fetched, std::optional<HTTPURLResponse> response,
                                                std::optional<URLError> error) mutable {
                          if (error && error->code == URLError::TooLarge)
                            return done(std::move(item), std::nullopt,
                                        item.enclosure->length ? "it is longer than the feed says"
                                                               : "it is larger than 2 GiB");
                          if (error || !response || !fetched)
                            return done(std::move(item), std::nullopt,
                                        "it could not be fetched" + (error ? ": " + error->description : std::string()));
                          std::error_code ec;
                          if (response->statusCode != 200) {
                            fs::remove(*fetched, ec);
                            return done(std::move(item), std::nullopt,
                                        "the server answered HTTP " + std::to_string(response->statusCode));
                          }
                          // Checked before it gets its name; the check of a large file is left off the
                          // session's queue.
                          DispatchQueue::global().async([item = std::move(item), fetched = *fetched, file, key,
                                                         done]() mutable {
                            std::error_code ec;
                            if (auto why = refusal(fetched, *item.enclosure, key)) {
                              fs::remove(fetched, ec);
                              return done(std::move(item), std::nullopt, why);
                            }
                            if (!keep(fetched, file)) {
                              fs::remove(fetched, ec);
                              return done(std::move(item), std::nullopt, "it could not be written");
                            }
                            done(std::move(item), file, std::nullopt);
                          });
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
    // Allowed and plain http: so to this machine, and a download's redirects may stay on it.
    feedIsLoopbackHTTP = url->size() >= 5 && std::equal(url->begin(), url->begin() + 5, "http:", [](char a, char b) {
                           return (a >= 'A' && a <= 'Z' ? a - 'A' + 'a' : a) == b;
                         });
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
