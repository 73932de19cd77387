/*
 * Runs HTTP(S) data and download tasks on one background thread over libcurl, which is loaded at
 * run time. resume() checks a task first: scheme and host through parseAllowed, then the syntax of
 * the method and headers. It then queues the task to the Engine, whose loop starts transfers,
 * applies cancellations, drives the multi handle and turns finished transfers into deliver()
 * calls. Completions run on a serial delegate queue. Downloads write to a temporary file under a
 * byte cap and an optional minimum-rate floor, and follow redirects one hop at a time; each hop is
 * checked again, and credential headers are dropped when the origin changes.
 */
#include "platform/net/url_session.hpp"

// The calls below go through pointers taken when the first URL is parsed (loader below).
#define CURL_DISABLE_TYPECHECK 1

#include <arpa/inet.h>
#include <curl/curl.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/dispatch/queue.hpp"
#include "platform/foundation/log.hpp"

namespace {
// libcurl and the thirty libraries it brings are loaded on the first URL, not at start: a widget request
// that never fetches does not pay their memory.
struct CurlApi {
  // True only when the library loaded and every symbol below resolved; no pointer here may be
  // called while it is false.
  bool ok = false;
  decltype(&::curl_global_init) global_init = nullptr;
  decltype(&::curl_easy_init) easy_init = nullptr;
  decltype(&::curl_easy_setopt) easy_setopt = nullptr;
  decltype(&::curl_easy_getinfo) easy_getinfo = nullptr;
  decltype(&::curl_easy_cleanup) easy_cleanup = nullptr;
  decltype(&::curl_easy_strerror) easy_strerror = nullptr;
  decltype(&::curl_free) free = nullptr;
  decltype(&::curl_multi_init) multi_init = nullptr;
  decltype(&::curl_multi_add_handle) multi_add_handle = nullptr;
  decltype(&::curl_multi_remove_handle) multi_remove_handle = nullptr;
  decltype(&::curl_multi_info_read) multi_info_read = nullptr;
  decltype(&::curl_multi_perform) multi_perform = nullptr;
  decltype(&::curl_multi_poll) multi_poll = nullptr;
  decltype(&::curl_multi_wakeup) multi_wakeup = nullptr;
  decltype(&::curl_slist_append) slist_append = nullptr;
  decltype(&::curl_slist_free_all) slist_free_all = nullptr;
  decltype(&::curl_url) url = nullptr;
  decltype(&::curl_url_cleanup) url_cleanup = nullptr;
  decltype(&::curl_url_get) url_get = nullptr;
  decltype(&::curl_url_set) url_set = nullptr;
};

const CurlApi& curlApi() {
  // A function-local static, so the load runs once, on first use. A failed load is remembered with
  // ok left false and is never tried again.
  static const CurlApi api = [] {
    CurlApi a;
    // RTLD_LOCAL keeps libcurl's symbols out of the global namespace, so these pointers are the
    // only way in.
    void* lib = ::dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
    if (!lib) return a;
    bool ok = true;
    a.global_init = reinterpret_cast<decltype(a.global_init)>(::dlsym(lib, "curl_global_init"));
    ok = ok && a.global_init;
    a.easy_init = reinterpret_cast<decltype(a.easy_init)>(::dlsym(lib, "curl_easy_init"));
    ok = ok && a.easy_init;
    a.easy_setopt = reinterpret_cast<decltype(a.easy_setopt)>(::dlsym(lib, "curl_easy_setopt"));
    ok = ok && a.easy_setopt;
    a.easy_getinfo = reinterpret_cast<decltype(a.easy_getinfo)>(::dlsym(lib, "curl_easy_getinfo"));
    ok = ok && a.easy_getinfo;
    a.easy_cleanup = reinterpret_cast<decltype(a.easy_cleanup)>(::dlsym(lib, "curl_easy_cleanup"));
    ok = ok && a.easy_cleanup;
    a.easy_strerror = reinterpret_cast<decltype(a.easy_strerror)>(::dlsym(lib, "curl_easy_strerror"));
    ok = ok && a.easy_strerror;
    a.free = reinterpret_cast<decltype(a.free)>(::dlsym(lib, "curl_free"));
    ok = ok && a.free;
    a.multi_init = reinterpret_cast<decltype(a.multi_init)>(::dlsym(lib, "curl_multi_init"));
    ok = ok && a.multi_init;
    a.multi_add_handle = reinterpret_cast<decltype(a.multi_add_handle)>(::dlsym(lib, "curl_multi_add_handle"));
    ok = ok && a.multi_add_handle;
    a.multi_remove_handle = reinterpret_cast<decltype(a.multi_remove_handle)>(::dlsym(lib, "curl_multi_remove_handle"));
    ok = ok && a.multi_remove_handle;
    a.multi_info_read = reinterpret_cast<decltype(a.multi_info_read)>(::dlsym(lib, "curl_multi_info_read"));
    ok = ok && a.multi_info_read;
    a.multi_perform = reinterpret_cast<decltype(a.multi_perform)>(::dlsym(lib, "curl_multi_perform"));
    ok = ok && a.multi_perform;
    a.multi_poll = reinterpret_cast<decltype(a.multi_poll)>(::dlsym(lib, "curl_multi_poll"));
    ok = ok && a.multi_poll;
    a.multi_wakeup = reinterpret_cast<decltype(a.multi_wakeup)>(::dlsym(lib, "curl_multi_wakeup"));
    ok = ok && a.multi_wakeup;
    a.slist_append = reinterpret_cast<decltype(a.slist_append)>(::dlsym(lib, "curl_slist_append"));
    ok = ok && a.slist_append;
    a.slist_free_all = reinterpret_cast<decltype(a.slist_free_all)>(::dlsym(lib, "curl_slist_free_all"));
    ok = ok && a.slist_free_all;
    a.url = reinterpret_cast<decltype(a.url)>(::dlsym(lib, "curl_url"));
    ok = ok && a.url;
    a.url_cleanup = reinterpret_cast<decltype(a.url_cleanup)>(::dlsym(lib, "curl_url_cleanup"));
    ok = ok && a.url_cleanup;
    a.url_get = reinterpret_cast<decltype(a.url_get)>(::dlsym(lib, "curl_url_get"));
    ok = ok && a.url_get;
    a.url_set = reinterpret_cast<decltype(a.url_set)>(::dlsym(lib, "curl_url_set"));
    ok = ok && a.url_set;
    a.ok = ok;
    return a;
  }();
  return api;
}
}  // namespace

// From here on, each curl_* name in this file calls through the loaded pointer. Every path reaches
// these calls only after parseAllowed has seen curlApi().ok, or, in the Engine constructor, after
// checking it directly.
#define curl_global_init (curlApi().global_init)
#define curl_easy_init (curlApi().easy_init)
#undef curl_easy_setopt
#define curl_easy_setopt (curlApi().easy_setopt)
#undef curl_easy_getinfo
#define curl_easy_getinfo (curlApi().easy_getinfo)
#define curl_easy_cleanup (curlApi().easy_cleanup)
#define curl_easy_strerror (curlApi().easy_strerror)
#define curl_free (curlApi().free)
#define curl_multi_init (curlApi().multi_init)
#define curl_multi_add_handle (curlApi().multi_add_handle)
#define curl_multi_remove_handle (curlApi().multi_remove_handle)
#define curl_multi_info_read (curlApi().multi_info_read)
#define curl_multi_perform (curlApi().multi_perform)
#define curl_multi_poll (curlApi().multi_poll)
#define curl_multi_wakeup (curlApi().multi_wakeup)
#define curl_slist_append (curlApi().slist_append)
#define curl_slist_free_all (curlApi().slist_free_all)
#define curl_url (curlApi().url)
#define curl_url_cleanup (curlApi().url_cleanup)
#define curl_url_get (curlApi().url_get)
#define curl_url_set (curlApi().url_set)

namespace platform {

namespace {

// An answer larger than this is a transport failure rather than a reason to exhaust memory (a download's
// cap is its own).
constexpr std::size_t kMaxBodyBytes = 32u << 20;
// Cap on the summed size of every header line of one transfer. headerBytes is never reset, so
// interim responses such as 100 Continue count toward it too.
constexpr std::size_t kMaxHeaderBytes = 256u << 10;
// Upper bound for any time-out (one day), which keeps the millisecond value in timeoutMs small.
constexpr double kMaxTimeoutSeconds = 24 * 3600.0;

const Logger& netLog() {
  // Never deleted, so logging keeps working from the detached network thread while the process
  // exits.
  static const Logger* log = new Logger("com.tallyhop.platform", "net");
  return *log;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  // Compares byte by byte through tolower in the current C locale, which suits ASCII names such as
  // schemes and header fields; strings of different lengths are unequal at once.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

struct CurlUrlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
using UrlHandle = std::unique_ptr<CURLU, CurlUrlDeleter>;

std::string urlPart(CURLU* u, CURLUPart part) {
  char* s = nullptr;
  // A failed lookup and an absent part both give an empty string. The string libcurl allocated is
  // copied, then freed with curl_free.
  if (curl_url_get(u, part, &s, 0) != CURLUE_OK || !s) return {};
  std::string out = s;
  curl_free(s);
  return out;
}

bool isLoopbackHost(std::string host) {
  if (equalsIgnoringCase(host, "localhost")) return true;
  // Brackets mark an IPv6 literal as libcurl reports it. Only the exact address ::1 counts,
  // compared byte for byte.
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
    in6_addr a6{};
    return inet_pton(AF_INET6, host.c_str(), &a6) == 1 && std::memcmp(&a6, &in6addr_loopback, sizeof a6) == 0;
  }
  in_addr a4{};
  // libcurl has already normalised numeric forms ("127.1", "0x7f000001") to dotted quads.
  return inet_pton(AF_INET, host.c_str(), &a4) == 1 && (ntohl(a4.s_addr) >> 24) == 127;
}

// The URL parsed the way libcurl will use it, when it may carry credentials; the transfer is made from
// this very parse so that the host checked is the host connected to.
UrlHandle parseAllowed(const std::string& url) {
  // Without libcurl every URL is refused, and the error is logged only once per process.
  if (!curlApi().ok) {
    static std::once_flag logged;
    std::call_once(logged, [] { netLog().error("libcurl could not be loaded: no URL is fetched"); });
    return nullptr;
  }
  static std::once_flag once;
  // The global init runs once, on the first URL that gets this far, before any handle is made.
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  // With an embedded NUL, c_str() would hand libcurl a shorter URL than the one given, so such
  // URLs are refused outright.
  if (url.find('\0') != std::string::npos) return nullptr;
  UrlHandle h(curl_url());
  if (!h || curl_url_set(h.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return nullptr;
  std::string scheme = urlPart(h.get(), CURLUPART_SCHEME);
  std::string host = urlPart(h.get(), CURLUPART_HOST);
  // A URL without a host is refused whatever its scheme.
  if (host.empty()) return nullptr;
  if (equalsIgnoringCase(scheme, "https")) return h;
  if (equalsIgnoringCase(scheme, "http") && isLoopbackHost(host)) return h;
  return nullptr;
}

// A CR, LF or NUL would end a header line early in the request, so any one of them makes the text
// unacceptable.
bool isCleanHeaderText(std::string_view s) {
  return std::none_of(s.begin(), s.end(), [](char c) { return c == '\r' || c == '\n' || c == '\0'; });
}

long timeoutMs(Seconds s) {
  // Non-finite, zero or negative intervals mean 60 seconds, and the result is at least 1 ms. So
  // 2.5 s gives 2500, and 0.0004 s rounds to 0, which becomes 1.
  if (!std::isfinite(s) || s <= 0) s = 60;
  s = std::min(s, kMaxTimeoutSeconds);
  return std::max(1L, static_cast<long>(std::lround(s * 1000.0)));
}

std::string originOf(CURLU* u) {
  std::string scheme = urlPart(u, CURLUPART_SCHEME), host = urlPart(u, CURLUPART_HOST), port;
  char* p = nullptr;
  if (curl_url_get(u, CURLUPART_PORT, &p, CURLU_DEFAULT_PORT) == CURLUE_OK && p) {
    port = p;
    curl_free(p);
  }
  std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](unsigned char c) { return std::tolower(c); });
  std::transform(host.begin(), host.end(), host.begin(), [](unsigned char c) { return std::tolower(c); });
  return scheme + "://" + host + ":" + port;
}

// A rate or a time for a message: whole numbers without a fraction.
std::string formatRate(double v) {
  char buf[32];
  // %g prints 1024 as "1024" and 0.5 as "0.5", but from a million up it uses exponent form
  // ("1e+06").
  std::snprintf(buf, sizeof buf, "%g", v);
  return buf;
}

// Only these statuses are followed as download redirects; 300 and 304, for example, are delivered
// as ordinary responses.
bool isRedirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

class Engine;

// One data or download request. enable_shared_from_this lets resume() give the engine a shared
// owner, so the task stays alive while it runs even after the caller drops it.
class Task final : public URLSessionDataTask, public std::enable_shared_from_this<Task> {
 public:
  // What a download keeps between its hops; the network thread's alone until the task is delivered.
  struct Download {
    explicit Download(DownloadOptions o) : options(std::move(o)) {}
    DownloadOptions options;
    std::string origin;  // of the request's own address
    std::filesystem::path file;
    // The temporary file's descriptor: -1 until start() makes the file, and again once it is
    // closed or handed over.
    int fd = -1;
    // Hops followed so far, counted against maxRedirects in redirect().
    int redirects = 0;
    // The floor's current window: when it began, and the bytes received in it over every hop (headers
    // and bodies). Bytes count in the window they arrive in.
    Seconds windowStart = 0;
    std::uint64_t receivedInWindow = 0;

    // The floor applies only when both the rate and the window are positive; otherwise received()
    // accepts everything without counting.
    bool hasFloor() const { return options.minimumBytesPerSecond > 0 && options.rateWindow > 0; }
    // Closes the windows that ended by `now`; false when one of them fell short of the floor.
    bool keepsFloor(Seconds now) {
      // Each elapsed window must hold rate times window bytes: at 1000 bytes/s over 5 s it needs
      // 5000. Windows end in fixed steps from windowStart, so a 12 s gap closes two windows, and
      // the second, having seen no bytes, fails.
      const double perWindow = options.minimumBytesPerSecond * options.rateWindow;
      while (now - windowStart >= options.rateWindow) {
        if (static_cast<double>(receivedInWindow) < perWindow) return false;
        windowStart += options.rateWindow;
        receivedInWindow = 0;
      }
      return true;
    }
    // Counts `n` bytes that arrived now; false when the floor was missed before them.
    bool received(std::size_t n) {
      if (!hasFloor()) return true;
      // Elapsed windows are closed before the bytes are counted, so late bytes go into the current
      // window and cannot rescue one that already fell short.
      if (!keepsFloor(clock().uptime())) return false;
      receivedInWindow += n;
      return true;
    }
  };

  Task(URLRequest r, DataTaskCompletion c) : request(std::move(r)), completion_(std::move(c)) {}
  // Only a download task has a Download and a download completion; every path tells the two kinds
  // apart by whether download is set.
  Task(URLRequest r, DownloadOptions o, DownloadTaskCompletion c)
      : request(std::move(r)), download(std::make_unique<Download>(std::move(o))), downloadCompletion_(std::move(c)) {}
  ~Task() override {
    // A task destroyed without handing over its file removes it. After a handover the path is
    // cleared and fd is -1, so nothing is removed.
    if (download) discardFile();
  }
  void resume() override;
  void cancel() override;

  // Hands the outcome to the completion once; later calls do nothing. A download hands over its file
  // only with a response and no error; otherwise the file is removed.
  void deliver(std::optional<std::string> body, std::optional<HTTPURLResponse> response, std::optional<URLError> error);

  const URLRequest request;
  // Replaced by redirect() on each hop. The easy handle uses this very parse through
  // CURLOPT_CURLU, so it has to outlive the transfer.
  UrlHandle url;  // the current hop's
  std::unique_ptr<Download> download;
  // Set by cancel() on a running task and polled by the network loop, which then delivers the
  // cancellation.
  std::atomic<bool> cancelRequested{false};

 private:
  void discardFile() {
    if (download->fd >= 0) ::close(download->fd);
    download->fd = -1;
    // Unlinks by the stored path, so a file already handed over (its path cleared) is left alone.
    if (!download->file.empty()) ::unlink(download->file.c_str());
    download->file.clear();
  }

  // Suspended until resume() or cancel(), Running while queued or transferring, Finished once
  // deliver() has taken the completion; the state only ever moves forward.
  enum State { Suspended, Running, Finished };
  std::mutex m_;
  State state_ = Suspended;
  DataTaskCompletion completion_;
  DownloadTaskCompletion downloadCompletion_;
};

// One network thread drives every transfer through a curl multi handle; completions go to a serial
// delegate queue so a slow completion never stalls the transfers (or their time-outs).
class Engine {
 public:
  static Engine& shared() {
    static Engine* e = new Engine;  // lives until the process ends; its thread is never joined
    return *e;
  }

  // The task is queued under the lock and the thread is started on first use. The wakeup makes the
  // loop pick the task up without waiting out its one-second poll.
  void add(std::shared_ptr<Task> t) {
    {
      std::lock_guard lock(m_);
      incoming_.push_back(std::move(t));
      startThreadLocked();
    }
    curl_multi_wakeup(multi_);
  }
  void wake() {
    if (multi_) curl_multi_wakeup(multi_);
  }

  void setObserver(std::function<void(const URLRequest&)> o) {
    std::lock_guard lock(m_);
    // Kept behind a shared_ptr, so observer() can hand out the current observer and callers can
    // run it outside the lock while another thread replaces it.
    observer_ = std::make_shared<std::function<void(const URLRequest&)>>(std::move(o));
  }
  std::shared_ptr<std::function<void(const URLRequest&)>> observer() {
    std::lock_guard lock(m_);
    return observer_;
  }

  // Serial, so completions run one at a time in delivery order, and never on the network thread.
  DispatchQueue delegateQueue{"com.tallyhop.urlsession.delegate"};

 private:
  struct Transfer {
    std::shared_ptr<Task> task;
    CURL* easy = nullptr;
    curl_slist* headers = nullptr;
    std::string body;
    std::vector<std::pair<std::string, std::string>> responseHeaders;
    std::size_t headerBytes = 0;
    long status = 0;  // of the response being read
    // written counts bytes put in the file. discarded counts the dropped body of a redirect that
    // will be followed, held under kMaxBodyBytes.
    std::uint64_t written = 0, discarded = 0;
    bool tooLarge = false;
    bool tooSlow = false;
    bool writeFailed = false;
    // libcurl writes its detailed message here, and finish() prefers it to curl_easy_strerror when
    // it is not empty.
    char error[CURL_ERROR_SIZE] = {};
  };

  Engine() {
    // Parsing any allowed URL runs the one-time global init before the multi handle is made. If
    // libcurl did not load, multi_ stays null.
    parseAllowed("https://localhost/");  // global init, once
    if (curlApi().ok) multi_ = curl_multi_init();
  }

  void startThreadLocked() {
    if (started_) return;
    started_ = true;
    // Detached, because the engine is never destroyed and loop() never returns.
    std::thread([this] { loop(); }).detach();
  }

  static std::size_t onBody(char* data, std::size_t size, std::size_t n, void* user) {
    auto* t = static_cast<Transfer*>(user);
    // Returning fewer bytes than given makes libcurl abort the transfer; the flag set next to each
    // such return tells finish() why.
    std::size_t len = size * n;
    if (Task::Download* d = t->task->download.get()) return onDownloadBody(t, *d, data, len);
    // With 32 MiB already buffered, any further chunk is refused and the task ends with TooLarge.
    if (t->body.size() + len > kMaxBodyBytes) {
      t->tooLarge = true;
      return 0;
    }
    t->body.append(data, len);
    return len;
  }

  // The body goes to the file, under the download's cap; the body of a redirect about to be followed
  // is dropped.
  static std::size_t onDownloadBody(Transfer* t, Task::Download& d, const char* data, std::size_t len) {
    if (!d.received(len)) {
      t->tooSlow = true;
      return 0;
    }
    // While a redirect can still be followed, a 3xx body is counted but not written, so the file
    // holds only the final hop's body.
    if (d.options.maxRedirects > 0 && isRedirect(t->status)) {
      t->discarded += len;
      if (t->discarded > kMaxBodyBytes) {
        t->tooLarge = true;
        return 0;
      }
      return len;
    }
    // The room left is maxBytes minus written, clamped at zero, so the subtraction never wraps.
    // With maxBytes 100 and written 90, a 20-byte chunk exceeds the 10 left and fails the
    // download.
    if (len > d.options.maxBytes - std::min<std::uint64_t>(t->written, d.options.maxBytes)) {
      t->tooLarge = true;
      return 0;
    }
    for (std::size_t off = 0; off < len;) {
      // Loops until the whole chunk is written, retrying after EINTR; a zero or failed write ends
      // the transfer.
      ssize_t w = ::write(d.fd, data + off, len - off);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) {
        t->writeFailed = true;
        return 0;
      }
      off += static_cast<std::size_t>(w);
    }
    t->written += len;
    return len;
  }

  static std::size_t onHeader(char* data, std::size_t size, std::size_t n, void* user) {
    auto* t = static_cast<Transfer*>(user);
    std::size_t len = size * n;
    // Header bytes count toward a download's rate floor too, so headers sent at a trickle are
    // caught as well.
    if (Task::Download* d = t->task->download.get(); d && !d->received(len)) {
      t->tooSlow = true;
      return 0;
    }
    t->headerBytes += len;
    if (t->headerBytes > kMaxHeaderBytes) {
      t->tooLarge = true;
      return 0;
    }
    std::string_view line(data, len);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    // A status line clears the collected headers and reads up to three digits after the first
    // space: "HTTP/1.1 302 Found" gives 302, "HTTP/2 200" gives 200.
    if (line.starts_with("HTTP/")) {
      t->responseHeaders.clear();  // a new response (after 100 Continue) starts over
      t->status = 0;
      if (auto sp = line.find(' '); sp != std::string_view::npos)
        for (std::size_t i = sp + 1; i < line.size() && i < sp + 4 && line[i] >= '0' && line[i] <= '9'; ++i)
          t->status = t->status * 10 + (line[i] - '0');
      return len;
    }
    auto colon = line.find(':');
    // Lines without a colon, such as the blank line that ends the headers, are skipped.
    if (colon == std::string_view::npos) return len;
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    // Names keep their case, and a repeated name is kept each time, in order.
    t->responseHeaders.emplace_back(std::string(line.substr(0, colon)), std::string(value));
    return len;
  }

  // A download's floor, window after window (libcurl's own low-speed check judges a few seconds at a
  // time, so a burst now and then would keep a trickle alive for ever). Also called while nothing arrives.
  static int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* t = static_cast<Transfer*>(user);
    Task::Download* d = t->task->download.get();
    // A non-zero return makes libcurl abort the transfer, and tooSlow turns that into TimedOut in
    // finish().
    if (!d || !d->hasFloor() || d->keepsFloor(clock().uptime())) return 0;
    t->tooSlow = true;
    return 1;
  }

  void start(std::shared_ptr<Task> task) {
    auto x = std::make_unique<Transfer>();
    x->task = std::move(task);
    const URLRequest& r = x->task->request;
    CURL* e = curl_easy_init();
    // A task that cannot get a handle is delivered an error at once and never enters active_.
    if (!e) {
      x->task->deliver(std::nullopt, std::nullopt, URLError{URLError::Other, "could not start the transfer"});
      return;
    }
    x->easy = e;
    // The file is made on the first hop only; later hops reuse it after redirect() has truncated
    // it. The floor's first window starts together with the file.
    if (Task::Download* d = x->task->download.get(); d && d->fd < 0) {
      std::string name = (d->options.folder / ".download-XXXXXX").string();
      // mkostemp fills in the XXXXXX of name in place and creates the file exclusively.
      int fd = ::mkostemp(name.data(), O_CLOEXEC);
      if (fd < 0) {
        curl_easy_cleanup(e);
        x->task->deliver(std::nullopt, std::nullopt, URLError{URLError::Other, "the download file could not be made"});
        return;
      }
      d->fd = fd;
      d->file = name;
      if (d->hasFloor()) d->windowStart = clock().uptime();
    }
    // The transfer uses the parse that parseAllowed already checked, so the host connected to is
    // the host that passed the check.
    curl_easy_setopt(e, CURLOPT_CURLU, x->task->url.get());
    // Only http and https are spoken, whatever scheme the URL parser would accept.
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    // Redirects of a download are followed hop by hop (redirect()), each one checked before it is made.
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    if (x->task->download) {
      // A large download takes as long as it takes; only a stall ends it.
      curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, 1L);
      // The stall window is the request's time-out in whole seconds, at least 1; staying under 1
      // byte/s for that long ends the download. 90 s gives 90, and 0.5 s gives 1.
      curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, std::max(1L, timeoutMs(r.timeoutInterval) / 1000));
      curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
      curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, &Engine::onProgress);
      curl_easy_setopt(e, CURLOPT_XFERINFODATA, x.get());
    } else {
      // A data task instead has one limit on the whole transfer.
      curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, timeoutMs(r.timeoutInterval));
    }
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, timeoutMs(r.timeoutInterval));
    // Plain http only ever goes to this machine: never through a proxy that would see the headers.
    if (equalsIgnoringCase(urlPart(x->task->url.get(), CURLUPART_SCHEME), "http"))
      curl_easy_setopt(e, CURLOPT_NOPROXY, "*");
    // Credentials stay with the origin they were meant for: a redirect elsewhere goes without them.
    bool elsewhere = x->task->download && originOf(x->task->url.get()) != x->task->download->origin;
    // When the hop leaves the first origin, Authorization, Cookie and Proxy-Authorization are
    // skipped; every other header is sent on each hop.
    for (const auto& [name, value] : r.headers) {
      if (elsewhere && (equalsIgnoringCase(name, "Authorization") || equalsIgnoringCase(name, "Cookie") ||
                        equalsIgnoringCase(name, "Proxy-Authorization")))
        continue;
      // An empty value is sent as "Name;", libcurl's form for a header with no value; "Name:"
      // alone would remove the header instead.
      std::string line = value.empty() ? name + ";" : name + ": " + value;
      x->headers = curl_slist_append(x->headers, line.c_str());
    }
    if (x->headers) curl_easy_setopt(e, CURLOPT_HTTPHEADER, x->headers);
    // GET and HEAD send no body. Any other method goes as a custom request; a non-empty body is
    // copied into libcurl, with its size set first so bytes after a NUL are kept.
    if (r.method == "GET") {
      curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
    } else if (r.method == "HEAD") {
      curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
    } else {
      curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, r.method.c_str());
      if (!r.body.empty()) {
        curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(r.body.size()));
        curl_easy_setopt(e, CURLOPT_COPYPOSTFIELDS, r.body.data());
      }
    }
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Engine::onBody);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, x.get());
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &Engine::onHeader);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, x.get());
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, x->error);
    curl_easy_setopt(e, CURLOPT_PRIVATE, x.get());
    // If the multi handle refuses the transfer, finish() reports the failure and frees the handle,
    // since the transfer never joins active_.
    if (curl_multi_add_handle(multi_, e) != CURLM_OK) {
      finish(std::move(x), CURLE_FAILED_INIT);
      return;
    }
    active_.push_back(std::move(x));
  }

  void finish(std::unique_ptr<Transfer> x, CURLcode code) {
    long status = 0;
    // The status of the last response, or 0 when none arrived.
    curl_easy_getinfo(x->easy, CURLINFO_RESPONSE_CODE, &status);
    auto task = x->task;
    std::optional<std::string> location;
    // Only a successful download hop, with redirects allowed and a redirect status whose target
    // libcurl can resolve, becomes a new hop. A data task's 302, for example, is delivered as a
    // response.
    if (code == CURLE_OK && task->download && task->download->options.maxRedirects > 0 && isRedirect(status)) {
      char* to = nullptr;
      if (curl_easy_getinfo(x->easy, CURLINFO_REDIRECT_URL, &to) == CURLE_OK && to && *to) location = to;
    }
    if (location) {
      curl_slist_free_all(x->headers);
      curl_easy_cleanup(x->easy);
      redirect(std::move(task), *location);
      return;
    }
    if (code == CURLE_OK) {
      HTTPURLResponse resp;
      resp.statusCode = status;
      // A download reports the URL of its final hop; a data task reports the requested URL as
      // given.
      resp.url = task->download ? urlPart(task->url.get(), CURLUPART_URL) : task->request.url;
      resp.headers = std::move(x->responseHeaders);
      // Any status, 4xx and 5xx included, is delivered as a response with no error.
      task->deliver(std::move(x->body), std::move(resp), std::nullopt);
    } else {
      URLError err;
      switch (code) {
        case CURLE_OPERATION_TIMEDOUT:
          err.code = URLError::TimedOut;
          break;
        case CURLE_COULDNT_CONNECT:
        case CURLE_COULDNT_RESOLVE_HOST:
          err.code = URLError::CannotConnect;
          break;
        default:
          err.code = URLError::Other;
          break;
      }
      // These flags override the code mapping, because aborts from the callbacks reach libcurl
      // only as generic write or callback errors. tooSlow is checked last, so it wins.
      if (x->tooLarge) err.code = URLError::TooLarge;
      if (x->tooSlow) err.code = URLError::TimedOut;
      const DownloadOptions* o = task->download ? &task->download->options : nullptr;
      // The first reason that applies wins: too large, too slow, a write failure, libcurl's error
      // buffer, then libcurl's generic message. o is set whenever tooSlow is, since only downloads
      // set that flag.
      err.description = x->tooLarge      ? "response too large"
                        : x->tooSlow     ? "slower than " + formatRate(o->minimumBytesPerSecond) + " bytes/s over " +
                                               formatRate(o->rateWindow) + " s"
                        : x->writeFailed ? "the download file could not be written"
                        : x->error[0]    ? x->error
                                         : curl_easy_strerror(code);
      netLog().info("request failed: " + err.description);
      task->deliver(std::nullopt, std::nullopt, std::move(err));
    }
    // Both the success and the error paths end here; the redirect path frees these itself before
    // returning.
    curl_slist_free_all(x->headers);
    curl_easy_cleanup(x->easy);
  }

  // The next hop of a download: to https, or to http on a loopback address when the options allow it,
  // and no more hops than they allow. Its body starts the file over.
  void redirect(std::shared_ptr<Task> task, const std::string& to) {
    Task::Download& d = *task->download;
    // The counter goes up before the check, so with maxRedirects 3 the third redirect is followed
    // and the fourth refused.
    if (++d.redirects > d.options.maxRedirects) {
      task->deliver(std::nullopt, std::nullopt, URLError{URLError::Other, "too many redirects"});
      return;
    }
    UrlHandle next = parseAllowed(to);
    // The target gets the same check as the first URL. Loopback http is then dropped unless the
    // options allow it, so without redirectsToLoopbackHTTP only https survives.
    if (next && !d.options.redirectsToLoopbackHTTP && !equalsIgnoringCase(urlPart(next.get(), CURLUPART_SCHEME), "https"))
      next.reset();
    if (!next) {
      netLog().error("redirect refused: not https, nor http to this machine");
      task->deliver(std::nullopt, std::nullopt,
                    URLError{URLError::Refused, "redirect refused: only https, or http to a loopback address"});
      return;
    }
    // The previous hop's bytes are dropped, and the next body is written from offset 0.
    if (::ftruncate(d.fd, 0) != 0 || ::lseek(d.fd, 0, SEEK_SET) != 0) {
      task->deliver(std::nullopt, std::nullopt, URLError{URLError::Other, "the download file could not be written"});
      return;
    }
    task->url = std::move(next);
    {
      std::lock_guard lock(m_);
      // Queued again like a new task, so loop() starts a fresh transfer from task->url; since fd
      // is already open, no new file is made.
      incoming_.push_back(std::move(task));
    }
    curl_multi_wakeup(multi_);
  }

  std::unique_ptr<Transfer> detach(CURL* easy) {
    // A linear search. The transfer leaves active_ and the multi handle, but its easy handle and
    // header list are not freed here; the caller must free them.
    auto it = std::find_if(active_.begin(), active_.end(), [&](const auto& t) { return t->easy == easy; });
    if (it == active_.end()) return nullptr;
    auto x = std::move(*it);
    active_.erase(it);
    curl_multi_remove_handle(multi_, easy);
    return x;
  }

  void loop() {
    for (;;) {
      // The queue is swapped out under the lock, so resume() and redirect() can add tasks while
      // this batch starts.
      std::deque<std::shared_ptr<Task>> fresh;
      {
        std::lock_guard lock(m_);
        fresh.swap(incoming_);
      }
      for (auto& t : fresh) {
        // A task cancelled before its transfer started is delivered the cancellation without
        // contacting the server.
        if (t->cancelRequested)
          t->deliver(std::nullopt, std::nullopt, URLError{URLError::Cancelled, "cancelled"});
        else
          start(std::move(t));
      }
      // i moves on only when nothing was removed, because detach() erases the current element.
      for (std::size_t i = 0; i < active_.size();) {
        if (active_[i]->task->cancelRequested) {
          auto x = detach(active_[i]->easy);
          x->task->deliver(std::nullopt, std::nullopt, URLError{URLError::Cancelled, "cancelled"});
          curl_slist_free_all(x->headers);
          curl_easy_cleanup(x->easy);
        } else {
          ++i;
        }
      }
      int running = 0;
      // Runs every ready transfer; the body, header and progress callbacks fire on this thread
      // during this call.
      curl_multi_perform(multi_, &running);
      int left = 0;
      // Each finished transfer is detached and finished. A message for a handle no longer in
      // active_ is ignored.
      while (CURLMsg* msg = curl_multi_info_read(multi_, &left)) {
        if (msg->msg != CURLMSG_DONE) continue;
        CURLcode code = msg->data.result;
        if (auto x = detach(msg->easy_handle)) finish(std::move(x), code);
      }
      // Waits for network activity, a wakeup from add(), wake() or redirect(), or one second, so
      // the loop runs at least once a second even when idle.
      curl_multi_poll(multi_, nullptr, 0, 1000, nullptr);
    }
  }

  std::mutex m_;
  std::deque<std::shared_ptr<Task>> incoming_;
  std::shared_ptr<std::function<void(const URLRequest&)>> observer_;
  // Guarded by m_, so only the first add() starts the thread.
  bool started_ = false;
  CURLM* multi_ = nullptr;
  std::vector<std::unique_ptr<Transfer>> active_;  // network thread only
};

void Task::deliver(std::optional<std::string> body, std::optional<HTTPURLResponse> response,
                   std::optional<URLError> error) {
  DataTaskCompletion c;
  DownloadTaskCompletion dc;
  {
    std::lock_guard lock(m_);
    // Both completions are taken under the lock, so when cancel() and the network thread race,
    // only the first call delivers.
    if (!completion_ && !downloadCompletion_) return;
    state_ = Finished;
    c = std::move(completion_);
    dc = std::move(downloadCompletion_);
    completion_ = nullptr;
    downloadCompletion_ = nullptr;
  }
  if (dc) {
    std::optional<std::filesystem::path> file;
    // The file is handed over whenever a response came with no error; a 404 download, for example,
    // still yields its file along with the response.
    if (!error && response && download->fd >= 0) {
      ::close(download->fd);
      download->fd = -1;
      // Moved out and cleared, so the destructor's discardFile() leaves the handed-over file in
      // place.
      file = std::move(download->file);
      download->file.clear();
    } else {
      discardFile();
    }
    // The download completion gets the path, response and error on the delegate queue; the body is
    // not passed on.
    Engine::shared().delegateQueue.async(
        [dc = std::move(dc), f = std::move(file), r = std::move(response), e = std::move(error)]() mutable {
          dc(std::move(f), std::move(r), std::move(e));
        });
    return;
  }
  if (!c) return;
  Engine::shared().delegateQueue.async(
      [c = std::move(c), b = std::move(body), r = std::move(response), e = std::move(error)]() mutable {
        c(std::move(b), std::move(r), std::move(e));
      });
}

void Task::resume() {
  {
    std::lock_guard lock(m_);
    // Only the first resume acts; resuming a running, cancelled or finished task does nothing.
    if (state_ != Suspended) return;
    state_ = Running;
  }
  Engine& engine = Engine::shared();
  // The observer sees every resumed request before any check, including requests refused below,
  // and runs on the thread that called resume().
  if (auto observer = engine.observer(); observer && *observer) (*observer)(request);
  url = parseAllowed(request.url);
  // The origin of the first address; each hop is compared with it to decide whether credentials go
  // along.
  if (url && download) download->origin = originOf(url.get());
  if (!url) {
    // Nothing is sent, and the address is not logged: it may carry secrets of its own.
    netLog().error("request refused: not https, nor http to this machine");
    deliver(std::nullopt, std::nullopt, URLError{URLError::Refused, "only https, or http to a loopback address"});
    return;
  }
  // The method must be non-empty and all upper-case letters: "GET" passes, while "get", "GET " and
  // "M-SEARCH" fail.
  bool methodOk = !request.method.empty() && std::all_of(request.method.begin(), request.method.end(), [](char c) {
    return std::isupper(static_cast<unsigned char>(c));
  });
  // Header names must be non-empty and free of colons, and no name or value may hold CR, LF or
  // NUL; a value "a\r\nHost: b" is refused.
  bool headersOk = std::all_of(request.headers.begin(), request.headers.end(), [](const auto& h) {
    return !h.first.empty() && isCleanHeaderText(h.first) && isCleanHeaderText(h.second) &&
           h.first.find(':') == std::string::npos;
  });
  if (!methodOk || !headersOk) {
    // A line break in a header (a token from outside, say) would let it add headers of its own.
    netLog().error("request refused: malformed method or header");
    deliver(std::nullopt, std::nullopt, URLError{URLError::Refused, "malformed method or header"});
    return;
  }
  engine.add(shared_from_this());
}

void Task::cancel() {
  {
    std::lock_guard lock(m_);
    if (state_ == Finished) return;
    if (state_ == Suspended) {
      // A suspended task becomes Running so that a later resume() does nothing, and is then
      // delivered its cancellation directly.
      state_ = Running;  // deliver() below finishes it
    } else {
      cancelRequested = true;
    }
  }
  // A running task is cancelled by the network thread on its next pass; the wakeup makes that pass
  // come at once.
  if (cancelRequested) {
    Engine::shared().wake();
    return;
  }
  deliver(std::nullopt, std::nullopt, URLError{URLError::Cancelled, "cancelled"});
}

}  // namespace

std::optional<std::string> URLRequest::value(const std::string& header) const {
  // The first header whose name matches without regard to case wins; nullopt when there is none.
  for (const auto& [name, v] : headers)
    if (equalsIgnoringCase(name, header)) return v;
  return std::nullopt;
}

URLSession& URLSession::shared() {
  static URLSession* s = new URLSession;
  return *s;
}

std::shared_ptr<URLSessionDataTask> URLSession::dataTask(URLRequest request, DataTaskCompletion completion) {
  // Tasks start suspended, and nothing is sent until resume().
  return std::make_shared<Task>(std::move(request), std::move(completion));
}

std::shared_ptr<URLSessionDataTask> URLSession::downloadTask(URLRequest request, DownloadOptions options,
                                                             DownloadTaskCompletion completion) {
  return std::make_shared<Task>(std::move(request), std::move(options), std::move(completion));
}

// Replaces any earlier observer; tasks resumed from then on report to the new one.
void URLSession::setRequestObserver(std::function<void(const URLRequest&)> observer) {
  Engine::shared().setObserver(std::move(observer));
}

// The same scheme and host check that resume() makes. It loads libcurl on first use and is false
// whenever libcurl cannot be loaded.
bool isAllowedURL(const std::string& url) { return parseAllowed(url) != nullptr; }

}  // namespace platform
