#pragma once
// Stand-in for the URL loading system: data tasks over HTTP(S) with libcurl. Answers are delivered on a
// session thread, never the caller's. No redirects are followed and no cache is used. A request is refused
// (transport failure, nothing sent) unless its URL is https, or http to a loopback address.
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
  enum Code { Refused, TimedOut, CannotConnect, Cancelled, Other };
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

class URLSession {
 public:
  static URLSession& shared();
  // The completion runs exactly once, on a session thread.
  std::shared_ptr<URLSessionDataTask> dataTask(URLRequest request, DataTaskCompletion completion);

  // Tests: every request handed to resume(), as it was built (the token is in it, so never log these).
  void setRequestObserver(std::function<void(const URLRequest&)> observer);
};

// Whether a URL may carry credentials: https, or http to 127.0.0.0/8, ::1 or "localhost".
bool isAllowedURL(const std::string& url);

}  // namespace platform
