#pragma once
// The web authentication session (stand-in for the system's sign-in sheet): it opens one address and
// completes once, with the address the sheet reached under the callback scheme, or with an error (the
// user closed the sheet: code 1). Linux has no such sheet: a presenter shows it. In `--page-stdio` the
// page channel is the presenter, and the sheet and the user's outcome are one line each:
//   out  {"webAuth":ID,"url":URL,"callbackScheme":SCHEME}   the sheet opens on URL
//   out  {"webAuth":ID,"closed":true}                       the program closed the sheet
//   in   {"webAuth":ID,"callback":URL}                      the sheet reached URL (ignored unless its
//                                                            scheme is the callback scheme)
//   in   {"webAuth":ID,"cancel":true}                       the user closed the sheet
//
// Main thread; the completion runs on it, once.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/json.hpp"

namespace platform::ui {
class Window;
}

namespace platform {

class WebAuthenticationSession;

inline constexpr const char* kWebAuthErrorDomain = "com.apple.AuthenticationServices.WebAuthenticationSession";
enum WebAuthErrorCode { kWebAuthCanceledLogin = 1, kWebAuthPresentationContextNotProvided = 2 };

struct WebAuthError {
  int code = 0;
  std::string localizedDescription;
};

class WebAuthPresentationContextProvider {
 public:
  virtual ~WebAuthPresentationContextProvider() = default;
  virtual std::shared_ptr<ui::Window> presentationAnchor(WebAuthenticationSession& session) = 0;
};

// Shows sheets to the user. present gives false when it cannot show one.
class WebAuthPresenter {
 public:
  virtual ~WebAuthPresenter() = default;
  virtual bool present(WebAuthenticationSession& session) = 0;
  virtual void dismiss(WebAuthenticationSession& session) {}
};
// The process's presenter (none: no sheet can be shown, start fails).
void setWebAuthPresenter(std::shared_ptr<WebAuthPresenter> presenter);

class WebAuthenticationSession : public std::enable_shared_from_this<WebAuthenticationSession> {
 public:
  using Completion =
      std::function<void(const std::optional<std::string>& callbackURL, const std::optional<WebAuthError>& error)>;

  static std::shared_ptr<WebAuthenticationSession> make(std::string url, std::string callbackScheme,
                                                        Completion completion);
  ~WebAuthenticationSession();

  std::uint64_t identifier() const { return id_; }
  const std::string& url() const { return url_; }
  const std::string& callbackScheme() const { return scheme_; }
  bool isRunning() const { return running_; }

  void setPresentationContextProvider(std::weak_ptr<WebAuthPresentationContextProvider> p) { provider_ = std::move(p); }

  // Shows the sheet. False when the session ran before, no anchor is given or no presenter shows it. A
  // running session is kept by the process until it completes.
  bool start();
  // Closes the sheet; a running session completes with the cancelled-login error.
  void cancel();

  // The user's side. The sheet reached `url`: completes when its scheme is the callback scheme (letter
  // case aside); false otherwise, and the sheet stays.
  bool userReached(const std::string& url);
  void userCancelled();

  // A running session by identifier.
  static std::shared_ptr<WebAuthenticationSession> running(std::uint64_t id);

 private:
  WebAuthenticationSession(std::string url, std::string scheme, Completion completion);
  void complete(std::optional<std::string> url, std::optional<WebAuthError> error);

  std::uint64_t id_;
  std::string url_;
  std::string scheme_;
  Completion completion_;
  std::weak_ptr<WebAuthPresentationContextProvider> provider_;
  bool started_ = false;
  bool running_ = false;
};

// The page channel's presenter: a sheet is one output line through `write`.
std::shared_ptr<WebAuthPresenter> makeLineWebAuthPresenter(std::function<void(const Json&)> write);
// An input line {"webAuth":ID,...}; false (nothing done) when it is malformed or names no running session.
bool takeWebAuthLine(const Json& line);

}  // namespace platform
