#include "platform/update/updater.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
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
// How long a download may stall outright; the floor below ends a trickle too.
constexpr Seconds kDownloadStallTimeout = 120;
constexpr std::size_t kMaxFileNameBytes = 128;
constexpr std::uint64_t kMaxDownloadBytes = std::uint64_t{2} << 30;
constexpr int kMaxRedirects = 5;
// A download of an enclosure that has just failed is not started again for this long.
constexpr Seconds kRetryPause = 60;
// The notes an offer carries: well under what one line to the page may hold, even with each byte
// escaped in JSON.
constexpr std::size_t kMaxOfferedNotesBytes = 1u << 20;

// Names of the updater's own files in its download folder, besides the enclosures: the URL session's
// temporary downloads, and the list of the enclosures it named (one a line) with its temporary name.
constexpr std::string_view kTemporaryPrefix = ".download-";
constexpr std::size_t kTemporaryNameBytes = 16;  // the prefix and six characters of mkstemp
constexpr const char* kRecordName = ".enclosures";
constexpr const char* kRecordTemporaryName = ".enclosures-new";

struct DownloadFloor {
  std::atomic<double> bytesPerSecond{kDownloadFloorBytesPerSecond};
  std::atomic<double> window{kDownloadFloorWindow};
};
DownloadFloor& downloadFloor() {
  static DownloadFloor floor;
  return floor;
}

const Logger& updateLog() {
  static const Logger* log = new Logger("com.tallyhop.platform", "update");
  return *log;
}

std::string hostVersion() {
  auto main = Bundle::main();
  if (!main) return {};
  return json::text(main->infoDictionary(), "CFBundleVersion").value_or("");
}

// A plain, short name of letters, digits, '.', '-' and '_', not starting with '.'.
bool isEnclosureName(std::string_view name) {
  return !name.empty() && name.size() <= kMaxFileNameBytes && name.front() != '.' &&
         std::all_of(name.begin(), name.end(), [](char c) {
           return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                  c == '-' || c == '_';
         });
}

// The enclosure's file name: the last segment of the address's path when it is an enclosure name, else
// "update".
std::string fileNameFor(const std::string& url) {
  std::string_view u = url;
  if (auto scheme = u.find("://"); scheme != std::string_view::npos) {
    u.remove_prefix(scheme + 3);
    std::size_t slash = u.find('/');
    u = slash == std::string_view::npos ? std::string_view() : u.substr(slash);
  }
  u = u.substr(0, u.find_first_of("?#"));
  std::string_view name = u.substr(u.rfind('/') == std::string_view::npos ? 0 : u.rfind('/') + 1);
  return isEnclosureName(name) ? std::string(name) : "update";
}

bool startsWithIgnoringCase(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), s.begin(), [](char a, char b) {
           return a == (b >= 'A' && b <= 'Z' ? b - 'A' + 'a' : b);
         });
}

// ---- The download folder

// The download folder opened for use: a real directory of this user, made when missing (with `create`),
// owner-only. Otherwise -1 and why (empty when the folder is just missing); nothing in it is touched.
int openOwnFolder(const fs::path& dir, bool create, std::string& why) {
  const std::string named = "the download folder " + dir.string();
  if (create && (!makePrivateFolder(dir.parent_path()) || (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST))) {
    why = named + " cannot be made";
    return -1;
  }
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    int error = errno;
    struct stat st {};
    if (error == ENOENT && !create) return -1;
    if (::lstat(dir.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
      why = named + " is a symbolic link, not a folder of its own";
    else if (error == ENOTDIR)
      why = named + " is not a folder";
    else
      why = named + " cannot be opened";
    return -1;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode)) {
    why = named + " is not a folder";
  } else if (st.st_uid != ::geteuid()) {
    why = named + " belongs to another user";
  } else if ((st.st_mode & 07777) != 0700 && ::fchmod(fd, 0700) != 0) {
    why = named + " cannot be made private";
  } else {
    return fd;
  }
  ::close(fd);
  return -1;
}

// The names in the folder `dir` (an open descriptor, left open) that `wanted` picks.
std::vector<std::string> namesIn(int dir, const std::function<bool(std::string_view)>& wanted) {
  std::vector<std::string> out;
  int copy = ::dup(dir);
  if (copy < 0) return out;
  DIR* d = ::fdopendir(copy);
  if (!d) {
    ::close(copy);
    return out;
  }
  ::rewinddir(d);
  while (const dirent* e = ::readdir(d))
    if (wanted(e->d_name)) out.emplace_back(e->d_name);
  ::closedir(d);
  return out;
}

// Removes the temporary files a download left behind (a run that was killed leaves them). Only files:
// unlinkat without AT_REMOVEDIR leaves a folder of such a name alone.
void sweepTemporaries(int dir) {
  for (const auto& name : namesIn(dir, [](std::string_view n) {
         return (n.starts_with(kTemporaryPrefix) && n.size() == kTemporaryNameBytes) || n == kRecordTemporaryName;
       }))
    ::unlinkat(dir, name.c_str(), 0);
}

// The enclosures the updater named in the folder.
std::vector<std::string> readRecord(int dir) {
  std::vector<std::string> names;
  int fd = ::openat(dir, kRecordName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return names;
  std::string text;
  char buf[4096];
  for (ssize_t n; text.size() < (64u << 10) && (n = ::read(fd, buf, sizeof buf)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    text.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  // A name counts with its line's end only: the record's last line may be cut where the read stopped.
  for (std::size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos;) {
    std::string_view name = std::string_view(text).substr(start, end - start);
    if (isEnclosureName(name) && std::find(names.begin(), names.end(), name) == names.end()) names.emplace_back(name);
    start = end + 1;
  }
  return names;
}

bool writeRecord(int dir, const std::vector<std::string>& names) {
  std::string text;
  for (const auto& n : names) text += n + "\n";
  // Whatever lies at the temporary name is not opened (a pipe there would hold the write for good): it
  // goes, and the new record is made afresh.
  ::unlinkat(dir, kRecordTemporaryName, 0);
  int fd = ::openat(dir, kRecordTemporaryName, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  bool ok = true;
  for (std::size_t off = 0; ok && off < text.size();) {
    ssize_t w = ::write(fd, text.data() + off, text.size() - off);
    if (w < 0 && errno == EINTR) continue;
    ok = w > 0;
    if (ok) off += static_cast<std::size_t>(w);
  }
  ok = ::fsync(fd) == 0 && ok;
  ::close(fd);
  if (!ok || ::renameat(dir, kRecordTemporaryName, dir, kRecordName) != 0) {
    ::unlinkat(dir, kRecordTemporaryName, 0);
    return false;
  }
  return true;
}

// Before a download: removes what the updater left in its folder (its temporary files and the
// enclosures it named, no other entry) and empties the record; the reason when it cannot. The new
// enclosure is named only once it is kept: a download refused leaves a file of that name alone.
std::optional<std::string> clearFolder(const fs::path& dir) {
  std::string why;
  int fd = openOwnFolder(dir, true, why);
  if (fd < 0) return why;
  sweepTemporaries(fd);
  for (const auto& name : readRecord(fd)) ::unlinkat(fd, name.c_str(), 0);
  bool ok = writeRecord(fd, {});
  ::close(fd);
  if (!ok) return "the download folder " + dir.string() + " cannot be written";
  return std::nullopt;
}

// A checked enclosure kept under `name`, downloaded now or found from before, is the updater's own from
// now on.
void recordKept(const fs::path& dir, const std::string& name) {
  std::string why;
  int fd = openOwnFolder(dir, false, why);
  if (fd < 0) return;
  auto names = readRecord(fd);
  if (std::find(names.begin(), names.end(), name) == names.end()) {
    names.push_back(name);
    writeRecord(fd, names);
  }
  ::close(fd);
}

// The notes an offer carries: at most kMaxOfferedNotesBytes, cut at the end of the last whole line that
// fits, or at the start of a character when that would drop more than half of what fits.
std::string offeredNotes(const std::string& notes) {
  if (notes.size() <= kMaxOfferedNotesBytes) return notes;
  std::string_view head(notes.data(), kMaxOfferedNotesBytes);
  if (std::size_t nl = head.rfind('\n'); nl != std::string_view::npos && nl >= kMaxOfferedNotesBytes / 2)
    return std::string(head.substr(0, nl));
  std::size_t end = kMaxOfferedNotesBytes;
  // Back over continuation bytes (10xxxxxx) to the lead byte of the character the cap splits.
  while (end > 0 && (static_cast<unsigned char>(notes[end]) & 0xC0) == 0x80) --end;
  return notes.substr(0, end);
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
              {"notes", o.update.releaseNotes ? Json(offeredNotes(*o.update.releaseNotes)) : Json()},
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
  std::atomic<bool> busy{false};         // a check runs
  std::atomic<bool> userCheck{false};    // ... and it is the user's (or the user took it over)
  std::atomic<bool> downloading{false};  // ... and it is past its feed, at its download
  std::atomic<bool> automaticDownloads{false};
  // Set once at start (main thread), read-only afterwards.
  std::string feedURL;
  bool feedIsLoopbackHTTP = false;
  Bytes publicKey;
  fs::path downloads;

  std::mutex observersMutex;
  std::vector<std::weak_ptr<std::function<void(bool)>>> observers;

  // The last download that failed (main thread): not started again before kRetryPause has passed.
  struct Failure {
    std::string url;
    Seconds at = 0;
    std::string message;
  };
  std::optional<Failure> lastFailure;

  // A user's check may start while a quiet check downloads: it takes that download over.
  bool canCheck() const { return started && (!busy || (downloading && !userCheck)); }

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

  void setBusy(bool b, bool user = false) {
    bool before = canCheck();
    busy = b;
    userCheck = b && user;
    downloading = false;
    changed(before);
  }

  void setDownloading() {
    bool before = canCheck();
    downloading = true;
    changed(before);
  }

  // Main thread.
  void check(bool userInitiated) {
    if (!canCheck()) return;
    if (busy) {
      // A quiet check's download runs: the user's check waits for it and reports its outcome, instead
      // of fetching the feed again (and the same download after it).
      if (!userInitiated) return;
      bool before = canCheck();
      userCheck = true;
      updateLog()("the user's check takes over the download of the quiet check");
      changed(before);
      return;
    }
    setBusy(true, userInitiated);
    URLRequest request;
    request.url = feedURL;
    request.timeoutInterval = kFeedTimeout;
    request.cachePolicy = URLRequest::CachePolicy::ReloadIgnoringLocalCacheData;
    std::weak_ptr<State> weak = weak_from_this();
    URLSession::shared()
        .dataTask(std::move(request),
                  [weak](std::optional<std::string> body, std::optional<HTTPURLResponse> response,
                         std::optional<URLError> error) {
                    DispatchQueue::main().async([weak, body = std::move(body), response, error] {
                      if (auto s = weak.lock()) s->feedArrived(body, response, error);
                    });
                  })
        ->resume();
  }

  // The check's outcomes (main thread); whether it is the user's is read as it ends.
  void fail(const std::string& message) {
    driver->showUpdaterError(message, userCheck);
    setBusy(false);
  }

  void feedArrived(const std::optional<std::string>& body, const std::optional<HTTPURLResponse>& response,
                   const std::optional<URLError>& error) {
    if (error || !response || !body)
      return fail("the feed could not be fetched" + (error ? ": " + error->description : std::string()));
    if (response->statusCode != 200) return fail("the feed answered HTTP " + std::to_string(response->statusCode));
    auto feed = parseFeed(*body);
    if (!feed) return fail("the feed could not be read");
    std::optional<FeedItem> best;
    if (auto d = delegate.lock(); d && updater) best = d->bestValidUpdateInFeed(*feed, *updater);
    if (!best) best = newestValidUpdate(*feed);
    if (!best) {
      if (userCheck) driver->showUpdateNotFound();
      setBusy(false);
      return;
    }
    if (!automaticDownloads) return offer(std::move(*best), std::nullopt);
    download(std::move(*best));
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

  static std::string refused(const FeedItem& item, const std::string& why) {
    return "download of " + item.version + " refused: " + why;
  }

  // Everything that can refuse the item is checked before a byte of its enclosure is fetched.
  void download(FeedItem item) {
    if (!item.enclosure || item.enclosure->url.empty()) return fail("the update " + item.version + " has no enclosure");
    const Enclosure& e = *item.enclosure;
    if (e.length && *e.length > kMaxDownloadBytes) return fail(refused(item, "it is larger than 2 GiB"));
    auto signature = decodeBase64(e.edSignature);
    if (!signature || signature->size() != 64) return fail(refused(item, "the feed gives no usable signature"));
    if (!isAllowedEnclosureURL(e.url, feedURL))
      return fail(refused(item, "its address is not https (nor http to this machine, with a feed there)"));
    if (lastFailure && lastFailure->url == e.url && clock().uptime() - lastFailure->at < kRetryPause)
      return fail(lastFailure->message);
    std::string why;
    int folder = openOwnFolder(downloads, true, why);
    if (folder < 0) return fail(why);
    ::close(folder);
    setDownloading();

    std::string name = fileNameFor(e.url);
    fs::path file = downloads / name;
    std::weak_ptr<State> weak = weak_from_this();
    auto done = [weak](FeedItem item, std::optional<fs::path> file, std::optional<std::string> message) {
      DispatchQueue::main().async([weak, item = std::move(item), file, message] {
        auto s = weak.lock();
        if (!s) return;
        if (message) {
          s->lastFailure = Failure{item.enclosure->url, clock().uptime(), *message};
          return s->fail(*message);
        }
        s->lastFailure.reset();
        s->offer(item, file);
      });
    };
    DownloadOptions options;
    options.folder = downloads;
    options.maxBytes = e.length.value_or(kMaxDownloadBytes);
    options.maxRedirects = kMaxRedirects;
    options.redirectsToLoopbackHTTP = feedIsLoopbackHTTP;
    options.minimumBytesPerSecond = downloadFloor().bytesPerSecond;
    options.rateWindow = downloadFloor().window;
    Bytes key = publicKey;
    DispatchQueue::global().async([item = std::move(item), name, file, key, done, options]() mutable {
      // A download of this very enclosure kept from before is checked again, as a new one is.
      if (!refusal(file, *item.enclosure, key)) {
        recordKept(options.folder, name);
        return done(std::move(item), file, std::nullopt);
      }
      if (auto why = clearFolder(options.folder)) return done(std::move(item), std::nullopt, std::move(why));
      URLRequest request;
      request.url = item.enclosure->url;
      request.timeoutInterval = kDownloadStallTimeout;
      request.cachePolicy = URLRequest::CachePolicy::ReloadIgnoringLocalCacheData;
      URLSession::shared()
          .downloadTask(std::move(request), options,
                        [item, file, key, done](std::optional<fs::path> fetched, std::optional<HTTPURLResponse> response,
                                                std::optional<URLError> error) mutable {
                          std::optional<std::string> message;
                          if (error && error->code == URLError::TooLarge)
                            message = refused(item, item.enclosure->length ? "it is longer than the feed says"
                                                                           : "it is larger than 2 GiB");
                          else if (error || !response || !fetched)
                            message = refused(item, "it could not be fetched" +
                                                        (error ? ": " + error->description : std::string()));
                          else if (response->statusCode != 200)
                            message = refused(item, "the server answered HTTP " + std::to_string(response->statusCode));
                          if (message) {
                            std::error_code ec;
                            if (fetched) fs::remove(*fetched, ec);
                            return done(std::move(item), std::nullopt, std::move(message));
                          }
                          // Checked before it gets its name; the check of a large file is left off the
                          // session's queue.
                          DispatchQueue::global().async([item = std::move(item), fetched = *fetched, file, key,
                                                         done]() mutable {
                            std::error_code ec;
                            std::optional<std::string> why = refusal(fetched, *item.enclosure, key);
                            if (!why && !keep(fetched, file)) why = "it could not be written";
                            if (why) {
                              fs::remove(fetched, ec);
                              std::string message = refused(item, *why);
                              return done(std::move(item), std::nullopt, std::move(message));
                            }
                            recordKept(file.parent_path(), file.filename().string());
                            done(std::move(item), file, std::nullopt);
                          });
                        })
          ->resume();
    });
  }

  void offer(FeedItem item, std::optional<fs::path> file) {
    UserUpdateState state{file ? UpdateStage::Downloaded : UpdateStage::NotDownloaded, userCheck};
    bool handle = true;
    auto d = driverDelegate.lock();
    if (!state.userInitiated && d && d->supportsGentleScheduledUpdateReminders()) {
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
    feedIsLoopbackHTTP = startsWithIgnoringCase(*url, "http:");
    publicKey = std::move(*decoded);
    downloads = homeFolder() / "caches" / identifier / "Updates";
    // What a download killed with its run left behind goes now, not only before the next download.
    std::string why;
    if (int folder = openOwnFolder(downloads, false, why); folder >= 0) {
      sweepTemporaries(folder);
      ::close(folder);
    } else if (!why.empty()) {
      updateLog().error("download folder not swept: " + why);
    }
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

bool isAllowedEnclosureURL(const std::string& url, const std::string& feedURL) {
  // Allowed and plain http: so to this machine.
  bool loopbackHTTP = startsWithIgnoringCase(url, "http:") && isAllowedURL(url);
  return startsWithIgnoringCase(url, "https:") ? isAllowedURL(url)
                                               : loopbackHTTP && startsWithIgnoringCase(feedURL, "http:") &&
                                                     isAllowedURL(feedURL);
}

void setDownloadFloorForTesting(double bytesPerSecond, Seconds window) {
  downloadFloor().bytesPerSecond = bytesPerSecond;
  downloadFloor().window = window;
}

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
