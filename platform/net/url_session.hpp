#pragma once
// Stand-in for the URL loading system: data and download tasks over HTTP(S) with libcurl. Answers are
// delivered on a session thread, never the caller's. Data tasks follow no redirects, and no cache is used.
// A request is refused (transport failure, nothing sent) unless its URL is https, or http to a loopback
// address.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/dispatch/clock.hpp"

namespace platform {

struct URLRequest {
  enum class CachePolicy { UseProtocolCachePolicy, ReloadIgnoringLocalCacheData };
  std::string url;
  std::string method = "GET";
  std::vector<std::pair<std::string, std::string>> headers;
  Seconds timeoutInterval = 60;
  CachePolicy cachePolicy = CachePolicy::UseProtocolCachePolicy;
  std::string body;

  void setValue(std::string value, std::string header) { headers.emplace_back(std::move(header), std::move(value)); }
  std::optional<std::string> value(const std::string& header) const;  // case-insensitive
};

struct HTTPURLResponse {
  long statusCode = 0;
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
};

struct URLError {
  enum Code { Refused, TimedOut, CannotConnect, Cancelled, TooLarge, Other };
  Code code = Other;
  std::string description;
};

// body, response (none when no HTTP response arrived), error (none on a completed exchange).
using DataTaskCompletion =
    std::function<void(std::optional<std::string> body, std::optional<HTTPURLResponse> response,
                       std::optional<URLError> error)>;

class URLSessionDataTask {
 public:
  virtual ~URLSessionDataTask() = default;
  virtual void resume() = 0;
  virtual void cancel() = 0;
};

// A download task writes the body to a file of its own instead of memory.
struct DownloadOptions {
  std::filesystem::path folder;  // the file is made here (owner-only, a temporary name)
  std::uint64_t maxBytes = 0;    // a longer body fails the task ("response too large")
  // Redirects followed; each hop must go to https, or to http on a loopback address when
  // redirectsToLoopbackHTTP. One more than this fails the task. With 0 a redirect is the answer.
  int maxRedirects = 0;
  bool redirectsToLoopbackHTTP = false;
  // The slowest a download may be: it fails (TimedOut) when fewer than minimumBytesPerSecond x rateWindow
  // bytes arrive in a rateWindow, counted window after window from its start on the process clock (so
  // no trickle holds it longer than its size allows). 0 in either: no floor.
  double minimumBytesPerSecond = 0;
  Seconds rateWindow = 0;
};

// file (none unless the exchange completed), response (of the last hop), error. The file belongs to the
// completion, which moves or removes it; on failure the task has removed it already.
using DownloadTaskCompletion =
    std::function<void(std::optional<std::filesystem::path> file, std::optional<HTTPURLResponse> response,
                       std::optional<URLError> error)>;

class URLSession {
 public:
  static URLSession& shared();
  // The completion runs exactly once, on a session thread.
  std::shared_ptr<URLSessionDataTask> dataTask(URLRequest request, DataTaskCompletion completion);
  // The same for a download; the request's time-out is the longest the transfer may stall, not its
  // whole length. Resume and cancel as for a data task.
  std::shared_ptr<URLSessionDataTask> downloadTask(URLRequest request, DownloadOptions options,
                                                   DownloadTaskCompletion completion);

  // Tests: every request handed to resume(), as it was built (the token is in it, so never log these).
  void setRequestObserver(std::function<void(const URLRequest&)> observer);
};

// Whether a URL may carry credentials: https, or http to 127.0.0.0/8, ::1 or "localhost".
bool isAllowedURL(const std::string& url);

}  // namespace platform
