#pragma once
// The headless web view. It holds exactly the state that native code reads and writes: configuration
// and preferences, user scripts, script message handlers, the scripts evaluated in the page, the
// navigation delegate, the loading flag, the scroll view with its indicators and the background
// colours. Nothing renders: a page (a test, or the page channel) watches the web view and speaks for
// the document.
//
// The app origin: the host runtime serves the web application under the custom scheme "tallyhop-app"
// on the host "localhost", without a port (tallyhop-app://localhost/). It is not the "tallyhop" scheme
// of the application's own links. Calls and script messages are accepted only from the main frame at
// this origin.
//
// Main thread only.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/foundation/json.hpp"
#include "platform/ui/view.hpp"

namespace platform {

class WebView;

// ---- Origins and frames

struct SecurityOrigin {
  std::string scheme;  // lower case
  std::string host;    // lower case
  int port = 0;        // 0: none given
  bool operator==(const SecurityOrigin&) const = default;
  // "scheme://host[:port]"; an origin without a host gives "scheme:".
  std::string toString() const;
  // The origin of an address: scheme and authority only; an address without a scheme gives an empty
  // origin, which never matches the app origin.
  static SecurityOrigin of(std::string_view url);
};

inline constexpr std::string_view kAppScheme = "tallyhop-app";
inline constexpr std::string_view kAppHost = "localhost";
const SecurityOrigin& appOrigin();
// The address of `path` (which starts with "/") on the app origin.
std::string appURL(std::string_view path = "/");
bool isAppOrigin(const SecurityOrigin& origin);

struct FrameInfo {
  bool isMainFrame = true;
  SecurityOrigin origin;
};
// The main frame at the app origin: the only frame whose calls and messages count.
bool isAppFrame(const FrameInfo& frame);

// ---- User scripts and script messages

enum class UserScriptInjectionTime { AtDocumentStart, AtDocumentEnd };

struct UserScript {
  std::string source;
  UserScriptInjectionTime injectionTime = UserScriptInjectionTime::AtDocumentStart;
  bool forMainFrameOnly = true;
  bool operator==(const UserScript&) const = default;
};

struct ScriptMessage {
  std::string name;
  Json body;
  FrameInfo frameInfo;
};

class UserContentController;

class ScriptMessageHandler {
 public:
  virtual ~ScriptMessageHandler() = default;
  virtual void didReceiveScriptMessage(UserContentController& controller, const ScriptMessage& message) = 0;
  // A handler made of a closure.
  static std::shared_ptr<ScriptMessageHandler> make(std::function<void(const ScriptMessage&)> f);
};

// Holds its handlers strongly (a handler that refers back to its owner should do so weakly).
class UserContentController {
 public:
  UserContentController();

  void addUserScript(UserScript script);
  void removeAllUserScripts();
  const std::vector<UserScript>& userScripts() const { return scripts_; }

  // False when the name is already taken; the handler registered first stays.
  bool addScriptMessageHandler(std::shared_ptr<ScriptMessageHandler> handler, const std::string& name);
  void removeScriptMessageHandler(std::string_view name);
  void removeAllScriptMessageHandlers();
  std::shared_ptr<ScriptMessageHandler> scriptMessageHandler(std::string_view name) const;
  std::vector<std::string> scriptMessageHandlerNames() const;

  // The page posts `body` to the handler `name` from `frame`. Delivered (true) only when a handler of
  // that name exists and the frame is accepted; refused frames are logged.
  bool postMessage(const std::string& name, Json body, const FrameInfo& frame);
  // Which frames may post; by default the main frame at the app origin.
  void setFrameFilter(std::function<bool(const FrameInfo&)> accepts);

 private:
  std::vector<UserScript> scripts_;
  std::map<std::string, std::shared_ptr<ScriptMessageHandler>, std::less<>> handlers_;
  std::function<bool(const FrameInfo&)> accepts_;
};

// ---- Configuration

// Reached by key-value coding too (runtime class "WKPreferences"): the keys "tabFocusesLinks",
// "elementFullscreenEnabled" and "javaScriptEnabled".
class Preferences : public rt::Object {
 public:
  static rt::ClassRef runtimeClass();
  Preferences();
  bool tabFocusesLinks();
  void setTabFocusesLinks(bool on);
  bool elementFullscreenEnabled();
  void setElementFullscreenEnabled(bool on);
  bool javaScriptEnabled();
  void setJavaScriptEnabled(bool on);
};

// ---- URL scheme handlers

// A response as the handler gives it: the status, the version and the header fields, in order.
struct URLResponse {
  std::string url;
  int statusCode = 200;
  std::string httpVersion = "HTTP/1.1";
  std::vector<std::pair<std::string, std::string>> headerFields;
  std::optional<std::string> header(std::string_view name) const;
};

// One request of a custom scheme, answered by its handler: a response, the bytes, then the end.
class URLSchemeTask {
 public:
  explicit URLSchemeTask(std::optional<std::string> url, std::string method = "GET")
      : url_(std::move(url)), method_(std::move(method)) {}
  // The request's address; none for a request without one.
  const std::optional<std::string>& requestURL() const { return url_; }
  const std::string& requestMethod() const { return method_; }

  void didReceiveResponse(URLResponse response);
  void didReceiveData(std::string_view bytes);
  void didFinish();

  const std::optional<URLResponse>& response() const { return response_; }
  const std::string& data() const { return data_; }
  bool isFinished() const { return finished_; }

 private:
  std::optional<std::string> url_;
  std::string method_;
  std::optional<URLResponse> response_;
  std::string data_;
  bool finished_ = false;
};

class URLSchemeHandler {
 public:
  virtual ~URLSchemeHandler() = default;
  virtual void startTask(WebView& webView, URLSchemeTask& task) = 0;
  virtual void stopTask(WebView& webView, URLSchemeTask& task) {}
};

struct WebViewConfiguration {
  WebViewConfiguration();
  std::shared_ptr<UserContentController> userContentController;
  std::shared_ptr<Preferences> preferences;
  // A data store that keeps nothing (cookies, storage, caches) beyond the web view's process.
  bool nonPersistentDataStore = false;
  // Whether media waits for a user action before it plays.
  bool mediaPlaybackRequiresUserAction = true;
  // Handlers of custom schemes, by lower-case scheme.
  std::map<std::string, std::shared_ptr<URLSchemeHandler>, std::less<>> urlSchemeHandlers;
  void setURLSchemeHandler(std::shared_ptr<URLSchemeHandler> handler, std::string_view scheme);
  std::shared_ptr<URLSchemeHandler> urlSchemeHandler(std::string_view scheme) const;
};

// ---- Navigation

struct NavigationAction {
  std::string url;
  bool targetIsMainFrame = true;
};
enum class NavigationActionPolicy { Cancel, Allow };

// The web view holds its navigation delegate weakly. Every callback has a default, so a delegate (or a
// proxy that passes calls on) implements only what it needs.
class NavigationDelegate {
 public:
  using Decision = std::function<void(NavigationActionPolicy)>;
  virtual ~NavigationDelegate() = default;
  // `decision` must be called once (later calls are ignored); by default navigations are allowed.
  virtual void decidePolicyForNavigationAction(WebView& webView, const NavigationAction& action, Decision decision) {
    decision(NavigationActionPolicy::Allow);
  }
  virtual void didStartProvisionalNavigation(WebView& webView) {}
  virtual void didCommitNavigation(WebView& webView) {}
  virtual void didFinishNavigation(WebView& webView) {}
  // The web content process ended (crashed or was killed); the page is gone until a reload.
  virtual void webContentProcessDidTerminate(WebView& webView) {}
};

// ---- Interface delegate: new windows and camera and microphone

enum class MediaCaptureType { Camera, Microphone, CameraAndMicrophone };
enum class PermissionDecision { Prompt, Grant, Deny };

// Held weakly by the web view, like the navigation delegate.
class UIDelegate {
 public:
  virtual ~UIDelegate() = default;
  // The page asks for a new window; none: no window is made.
  virtual std::shared_ptr<WebView> createWebView(WebView& webView, const WebViewConfiguration& configuration,
                                                 const NavigationAction& action) {
    return nullptr;
  }
  // `decision` must be called once; by default the user is asked.
  virtual void requestMediaCapturePermission(WebView& webView, const SecurityOrigin& origin, const FrameInfo& frame,
                                             MediaCaptureType type, std::function<void(PermissionDecision)> decision) {
    decision(PermissionDecision::Prompt);
  }
};

// ---- Scroll views

// A scroll view with its indicator flags (runtime class "UIScrollView", keys
// "showsVerticalScrollIndicator" and "showsHorizontalScrollIndicator", both true at first). The setters
// go through the runtime, so an implementation replaced there applies to them.
class ScrollView : public ui::View {
 public:
  static rt::ClassRef runtimeClass();
  // The embedded scroll areas that the page makes inside the web view ("WKChildScrollView").
  static rt::ClassRef childRuntimeClass();
  explicit ScrollView(rt::ClassRef cls = nullptr);
  bool showsVerticalScrollIndicator();
  void setShowsVerticalScrollIndicator(bool on);
  bool showsHorizontalScrollIndicator();
  void setShowsHorizontalScrollIndicator(bool on);
};

// ---- The web view

struct EvaluatedScript {
  std::uint64_t id = 0;
  std::string source;
  bool hasCompletion = false;
  // Run as the body of an asynchronous function whose named arguments are the keys of `arguments`.
  bool asyncFunction = false;
  Json arguments;  // null when none
};

// Result of an evaluation: a value, or an error message.
struct ScriptResult {
  std::optional<Json> value;
  std::optional<std::string> error;
};

// What stands for the document: told when a document starts (with the user scripts it runs), when a
// script is evaluated, and when the web content process ends.
class PageObserver {
 public:
  virtual ~PageObserver() = default;
  virtual void documentDidStart(WebView& webView, const std::vector<UserScript>& scripts) {}
  virtual void didEvaluateScript(WebView& webView, const EvaluatedScript& script) {}
  virtual void webContentProcessDidTerminate(WebView& webView) {}
};

class WebView : public ui::View {
 public:
  // Evaluated scripts kept for inspection; older ones are forgotten.
  static constexpr std::size_t kMaxEvaluatedScripts = 1000;

  static rt::ClassRef runtimeClass();
  // A web view with its scroll view as a subview filling it.
  static std::shared_ptr<WebView> make(const ui::Rect& frame, WebViewConfiguration configuration = {});
  WebView(const ui::Rect& frame, WebViewConfiguration configuration);
  ~WebView() override;

  const WebViewConfiguration& configuration() const { return configuration_; }
  UserContentController& userContentController() const { return *configuration_.userContentController; }
  std::shared_ptr<ScrollView> scrollView() const { return scrollView_; }
  // The page's content view ("WKContentView"), a subview of the scroll view. As in WebKit it is what
  // holds the keyboard for the page: the web view passes becoming (and resigning) first responder on to
  // it, and counts as first responder while it is.
  std::shared_ptr<ui::View> contentView() const { return contentView_; }
  void setFrame(const ui::Rect& r) override;
  // It takes key presses for the page.
  bool canBecomeFirstResponder() const override { return true; }
  bool becomeFirstResponder() override;
  bool resignFirstResponder() override;
  bool isFirstResponder() const override;

  // Background colours (the background colour itself is the view's).
  bool isOpaque() const { return opaque_; }
  void setOpaque(bool on) { opaque_ = on; }
  const std::optional<ui::Color>& underPageBackgroundColor() const { return underPage_; }
  void setUnderPageBackgroundColor(std::optional<ui::Color> c) { underPage_ = c; }

  // ---- Navigation
  std::shared_ptr<NavigationDelegate> navigationDelegate() const { return navigationDelegate_.lock(); }
  void setNavigationDelegate(std::weak_ptr<NavigationDelegate> delegate) { navigationDelegate_ = std::move(delegate); }
  std::shared_ptr<UIDelegate> uiDelegate() const { return uiDelegate_.lock(); }
  void setUIDelegate(std::weak_ptr<UIDelegate> delegate) { uiDelegate_ = std::move(delegate); }
  // Asks the delegate, then loads: loading at once, the document starts on the main run loop (it runs
  // the user scripts present then), then loading ends and the navigation finishes.
  void load(const std::string& url);
  // Loads `html` as a document whose address is `baseURL`, through the same navigation decision.
  void loadHTMLString(const std::string& html, const std::string& baseURL);
  void reload();
  void stopLoading();
  // The response of the scheme handler that gave the current document (none for another document).
  const std::optional<URLResponse>& documentResponse() const { return documentResponse_; }
  // Asks the handler of the address's scheme, as the page's requests do; none without a handler.
  std::shared_ptr<URLSchemeTask> fetch(const std::string& url, const std::string& method = "GET");
  // The address of the current document (empty before the first one).
  const std::string& url() const { return url_; }
  bool isLoading() const { return loading_; }
  // Documents started so far, and the user scripts the current one ran.
  std::uint64_t documentCount() const { return documents_; }
  const std::vector<UserScript>& documentScripts() const { return documentScripts_; }
  FrameInfo mainFrameInfo() const { return FrameInfo{true, SecurityOrigin::of(url_)}; }

  // Observation of the loading flag: each change is reported until the observation ends (destroyed or
  // invalidated).
  class LoadingObservation {
   public:
    LoadingObservation() = default;
    LoadingObservation(LoadingObservation&&) noexcept;
    LoadingObservation& operator=(LoadingObservation&&) noexcept;
    ~LoadingObservation();
    void invalidate();
    bool isValid() const;

   private:
    friend class WebView;
    struct Registry;
    LoadingObservation(std::weak_ptr<Registry> r, std::uint64_t id) : registry_(std::move(r)), id_(id) {}
    std::weak_ptr<Registry> registry_;
    std::uint64_t id_ = 0;
  };
  [[nodiscard]] LoadingObservation observeLoading(std::function<void(bool isLoading)> changed);

  // ---- Scripts
  // Recorded in order and shown to the page observer; `completion` waits for the page's result
  // (completeEvaluation / failEvaluation) and fails when the document goes.
  std::uint64_t evaluateJavaScript(const std::string& source, std::function<void(const ScriptResult&)> completion = {});
  // `body` run as an asynchronous function with the keys of `arguments` (an object) as its arguments,
  // in the main frame; the completion gets what its promise settles to.
  std::uint64_t callAsyncJavaScript(const std::string& body, Json arguments,
                                    std::function<void(const ScriptResult&)> completion = {});
  const std::vector<EvaluatedScript>& evaluatedScripts() const { return evaluated_; }
  std::vector<std::string> evaluatedSources() const;
  bool completeEvaluation(std::uint64_t id, Json value);
  bool failEvaluation(std::uint64_t id, std::string error);

  // ---- The page
  void setPageObserver(PageObserver* observer) { page_ = observer; }
  PageObserver* pageObserver() const { return page_; }
  // What the page itself asks for: a navigation (a link, location, a form, a frame's address), which
  // the navigation delegate decides and which loads a new document when it is the main frame's;
  // `done` gets whether it was allowed.
  void pageRequestsNavigation(const NavigationAction& action, std::function<void(bool allowed)> done = {});
  // window.open or a link to a new window: the interface delegate is asked; whether a window was made.
  bool pageRequestsNewWindow(const NavigationAction& action);
  // getUserMedia: the interface delegate decides (without one the user would be asked).
  void pageRequestsMediaCapture(const SecurityOrigin& origin, const FrameInfo& frame, MediaCaptureType type,
                                std::function<void(PermissionDecision)> done);
  // The web content process ends: loading stops, pending evaluations fail, the page observer and the
  // navigation delegate are told.
  void terminateWebContentProcess();
  // An embedded scroll area of the page ("WKChildScrollView"), added inside the scroll view.
  std::shared_ptr<ScrollView> addEmbeddedScrollView();

  // ---- Snapshots: a picture of the visible page as PNG bytes, or none. Delivered on the main run
  // loop; without a provider the view is drawn (its colours; there is no page to draw).
  using SnapshotProvider = std::function<std::optional<Bytes>(WebView&)>;
  void setSnapshotProvider(SnapshotProvider provider) { snapshotProvider_ = std::move(provider); }
  void takeSnapshot(std::function<void(std::optional<Bytes> png)> completion);

 private:
  void decideThenLoad(const std::string& url, std::optional<std::string> html);
  void beginLoad(const std::string& url, std::optional<std::string> html);
  void commitLoad(std::uint64_t generation);
  void setLoading(bool on);
  std::uint64_t record(EvaluatedScript script, std::function<void(const ScriptResult&)> completion);
  void failPendingEvaluations(const std::string& error);

  WebViewConfiguration configuration_;
  std::shared_ptr<ScrollView> scrollView_;
  std::shared_ptr<ui::View> contentView_;
  bool opaque_ = true;
  std::optional<ui::Color> underPage_;
  std::weak_ptr<NavigationDelegate> navigationDelegate_;
  std::weak_ptr<UIDelegate> uiDelegate_;
  std::optional<std::string> provisionalHTML_;
  std::optional<URLResponse> documentResponse_;
  std::string url_;
  std::string provisionalURL_;
  bool loading_ = false;
  std::uint64_t loadGeneration_ = 0;
  std::uint64_t documents_ = 0;
  std::vector<UserScript> documentScripts_;
  std::shared_ptr<LoadingObservation::Registry> loadingObservers_;
  std::vector<EvaluatedScript> evaluated_;
  std::uint64_t nextEvaluationId_ = 1;
  std::map<std::uint64_t, std::function<void(const ScriptResult&)>> pendingEvaluations_;
  PageObserver* page_ = nullptr;
  SnapshotProvider snapshotProvider_;
};

}  // namespace platform
