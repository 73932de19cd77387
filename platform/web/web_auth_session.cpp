/*
 * Runs sign-in sessions that complete once. start takes the process's presenter, registers the
 * session by identifier in a shared registry, and asks the presenter to show the sheet. The user's
 * outcome comes back through userReached or userCancelled, either called directly or reached by
 * takeWebAuthLine, which looks the session up by number. complete removes the session from the
 * registry and calls the completion. The line presenter turns present and dismiss into output
 * lines. The registry's mutex guards the presenter, the running map and the identifier counter.
 */
#include "platform/web/web_auth_session.hpp"

#include <map>
#include <mutex>

#include "platform/foundation/log.hpp"

namespace platform {

namespace {

const Logger& authLog() {
  static const Logger* log = new Logger("com.tallyhop.platform", "webauth");
  return *log;
}

// The registry is allocated once and never freed, so it stays usable during static destruction.
// Its running map holds the strong reference that keeps a started session alive until it
// completes.
struct Registry {
  std::mutex m;
  std::shared_ptr<WebAuthPresenter> presenter;
  std::map<std::uint64_t, std::shared_ptr<WebAuthenticationSession>> running;
  std::uint64_t next = 1;
};
Registry& registry() {
  static Registry* r = new Registry();
  return *r;
}

std::string lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// The scheme of an absolute address (before the first ":"), or empty.
std::string schemeOf(const std::string& url) {
  std::size_t colon = url.find(':');
  if (colon == std::string::npos || colon == 0) return {};
  for (std::size_t i = 0; i < colon; ++i) {
    char c = url[i];
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
              (i > 0 && ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'));
    if (!ok) return {};
  }
  return url.substr(0, colon);
}

}  // namespace

void setWebAuthPresenter(std::shared_ptr<WebAuthPresenter> presenter) {
  std::lock_guard lock(registry().m);
  registry().presenter = std::move(presenter);
}

WebAuthenticationSession::WebAuthenticationSession(std::string url, std::string scheme, Completion completion)
    : url_(std::move(url)), scheme_(std::move(scheme)), completion_(std::move(completion)) {
  std::lock_guard lock(registry().m);
  id_ = registry().next++;
}

WebAuthenticationSession::~WebAuthenticationSession() = default;

std::shared_ptr<WebAuthenticationSession> WebAuthenticationSession::make(std::string url, std::string callbackScheme,
                                                                         Completion completion) {
  return std::shared_ptr<WebAuthenticationSession>(
      new WebAuthenticationSession(std::move(url), std::move(callbackScheme), std::move(completion)));
}

bool WebAuthenticationSession::start() {
  // started_ is set only after the anchor and presenter checks pass, so a start that failed for
  // lack of either may be tried again.
  if (started_) return false;
  auto provider = provider_.lock();
  if (!provider || !provider->presentationAnchor(*this)) return false;
  std::shared_ptr<WebAuthPresenter> presenter;
  {
    std::lock_guard lock(registry().m);
    presenter = registry().presenter;
  }
  if (!presenter) {
    authLog()("no one can show a sign-in sheet");
    return false;
  }
  started_ = true;
  running_ = true;
  {
    std::lock_guard lock(registry().m);
    // The session is registered before present, so a presenter that answers at once (for example
    // through takeWebAuthLine) already finds it running.
    registry().running[id_] = shared_from_this();
  }
  if (!presenter->present(*this)) {
    running_ = false;
    std::lock_guard lock(registry().m);
    registry().running.erase(id_);
    return false;
  }
  return true;
}

void WebAuthenticationSession::cancel() {
  if (!running_) return;
  std::shared_ptr<WebAuthPresenter> presenter;
  {
    std::lock_guard lock(registry().m);
    presenter = registry().presenter;
  }
  if (presenter) presenter->dismiss(*this);
  // userCancelled still sees running_ as true here, so it completes with code 1.
  userCancelled();
}

bool WebAuthenticationSession::userReached(const std::string& url) {
  if (!running_) return false;
  // Both sides are lower-cased, so "MyApp:/done" matches the callback scheme "myapp". An address
  // without a valid scheme gives empty and never matches a non-empty scheme.
  if (lower(schemeOf(url)) != lower(scheme_)) return false;
  complete(url, std::nullopt);
  return true;
}

void WebAuthenticationSession::userCancelled() {
  if (!running_) return;
  complete(std::nullopt,
           WebAuthError{kWebAuthCanceledLogin, std::string("The operation couldn’t be completed. (") +
                                                   kWebAuthErrorDomain + " error 1.)"});
}

void WebAuthenticationSession::complete(std::optional<std::string> url, std::optional<WebAuthError> error) {
  running_ = false;
  auto keep = shared_from_this();  // the registry may hold the last reference
  {
    std::lock_guard lock(registry().m);
    registry().running.erase(id_);
  }
  // The completion is moved out and cleared before it runs, and running_ was cleared above, so a
  // second complete calls nothing.
  Completion done = std::move(completion_);
  completion_ = nullptr;
  if (done) done(url, error);
}

std::shared_ptr<WebAuthenticationSession> WebAuthenticationSession::running(std::uint64_t id) {
  std::lock_guard lock(registry().m);
  auto it = registry().running.find(id);
  return it == registry().running.end() ? nullptr : it->second;
}

// ---- The page channel's side

namespace {

class LinePresenter final : public WebAuthPresenter {
 public:
  explicit LinePresenter(std::function<void(const Json&)> write) : write_(std::move(write)) {}
  bool present(WebAuthenticationSession& s) override {
    // present always reports success: the line is written now, and the answer arrives later as an
    // input line.
    write_(Json{{"webAuth", s.identifier()}, {"url", s.url()}, {"callbackScheme", s.callbackScheme()}});
    return true;
  }
  void dismiss(WebAuthenticationSession& s) override { write_(Json{{"webAuth", s.identifier()}, {"closed", true}}); }

 private:
  std::function<void(const Json&)> write_;
};

}  // namespace

std::shared_ptr<WebAuthPresenter> makeLineWebAuthPresenter(std::function<void(const Json&)> write) {
  return std::make_shared<LinePresenter>(std::move(write));
}

bool takeWebAuthLine(const Json& line) {
  const Json* idValue = json::find(line, "webAuth");
  auto id = idValue ? json::asInteger(*idValue) : std::nullopt;
  // A missing, non-integer, zero or negative number is refused; identifiers start at 1.
  if (!id || *id <= 0) {
    authLog()("sign-in line without a session number ignored");
    return false;
  }
  auto session = WebAuthenticationSession::running(static_cast<std::uint64_t>(*id));
  if (!session) {
    authLog()("sign-in line for session " + std::to_string(*id) + ", which is not open, ignored");
    return false;
  }
  // cancel is checked before callback, so a line carrying both cancels the session.
  if (json::boolean(line, "cancel").value_or(false)) {
    session->userCancelled();
    return true;
  }
  if (auto url = json::text(line, "callback")) {
    if (session->userReached(*url)) return true;
    authLog()("sign-in session " + std::to_string(*id) + ": an address outside its callback scheme ignored");
    return false;
  }
  authLog()("sign-in line with neither \"callback\" nor \"cancel\" ignored");
  return false;
}

}  // namespace platform
