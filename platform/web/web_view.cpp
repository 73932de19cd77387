/*
 * Implements the web view for the host runtime. A load first passes through the navigation
 * delegate's one-shot decision. beginLoad then posts a commit to the main run loop, and a newer
 * load, stopLoading or process termination cancels that commit by bumping loadGeneration_. A
 * commit fetches the document through the URL scheme handler, hands the ordered user scripts to
 * page_, and reports to the delegate. Script evaluations are recorded, passed to page_ and
 * completed later by identifier. Page messages must pass the user content controller's frame
 * filter before reaching a named handler. Origins are parsed here for that filter and for scheme
 * lookup.
 */
#include "platform/web/web_view.hpp"

#include <algorithm>
#include <atomic>
#include <cctype>

#include "platform/dispatch/run_loop.hpp"
#include "platform/foundation/dynamic_library.hpp"
#include "platform/foundation/log.hpp"

namespace platform {

namespace {
const Logger& webLog() {
  static const Logger* log = new Logger("com.tallyhop.platform", "web");
  return *log;
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool isSchemeChar(char c, bool first) {
  unsigned char u = static_cast<unsigned char>(c);
  if (std::isalpha(u)) return true;
  return !first && (std::isdigit(u) || c == '+' || c == '-' || c == '.');
}
}  // namespace

// ---- Origins

std::string SecurityOrigin::toString() const {
  // An origin without a scheme is the empty string. A scheme without a host, as from
  // "about:blank", reads "about:". Port 0 means default or none and is left out.
  if (scheme.empty()) return {};
  if (host.empty()) return scheme + ":";
  std::string s = scheme + "://" + host;
  if (port) s += ":" + std::to_string(port);
  return s;
}

SecurityOrigin SecurityOrigin::of(std::string_view url) {
  std::size_t colon = url.find(':');
  // Any URL whose scheme is not a letter followed by letters, digits, '+', '-' or '.' gives the
  // empty origin.
  if (colon == std::string_view::npos || colon == 0) return {};
  for (std::size_t i = 0; i < colon; ++i)
    if (!isSchemeChar(url[i], i == 0)) return {};
  SecurityOrigin o;
  o.scheme = lower(url.substr(0, colon));
  std::string_view rest = url.substr(colon + 1);
  if (rest.substr(0, 2) != "//") return o;
  rest.remove_prefix(2);
  std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  if (auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  std::string_view host = authority, port;
  if (!authority.empty() && authority.front() == '[') {  // IPv6 literal
    std::size_t close = authority.find(']');
    if (close == std::string_view::npos) return {};
    host = authority.substr(0, close + 1);
    std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return {};
      port = after.substr(1);
    }
  } else if (auto c = authority.find(':'); c != std::string_view::npos) {
    host = authority.substr(0, c);
    port = authority.substr(c + 1);
  }
  o.host = lower(host);
  if (!port.empty()) {
    // A port has at most five digits, so stoi cannot overflow; values from 65536 to 99999 are
    // rejected next.
    if (port.size() > 5 || !std::all_of(port.begin(), port.end(), [](char ch) { return ch >= '0' && ch <= '9'; }))
      return {};
    int p = std::stoi(std::string(port));
    if (p > 65535) return {};
    bool isDefault = (o.scheme == "http" && p == 80) || (o.scheme == "https" && p == 443);
    o.port = isDefault ? 0 : p;
  }
  return o;
}

const SecurityOrigin& appOrigin() {
  static const SecurityOrigin o{std::string(kAppScheme), std::string(kAppHost), 0};
  return o;
}

std::string appURL(std::string_view path) { return appOrigin().toString() + std::string(path); }

bool isAppOrigin(const SecurityOrigin& origin) { return origin == appOrigin(); }

// A subframe is never the app frame, even when it has the app origin.
bool isAppFrame(const FrameInfo& frame) { return frame.isMainFrame && isAppOrigin(frame.origin); }

// ---- Script messages

namespace {
class FunctionHandler final : public ScriptMessageHandler {
 public:
  explicit FunctionHandler(std::function<void(const ScriptMessage&)> f) : f_(std::move(f)) {}
  void didReceiveScriptMessage(UserContentController&, const ScriptMessage& m) override {
    if (f_) f_(m);
  }

 private:
  std::function<void(const ScriptMessage&)> f_;
};
}  // namespace

std::shared_ptr<ScriptMessageHandler> ScriptMessageHandler::make(std::function<void(const ScriptMessage&)> f) {
  return std::make_shared<FunctionHandler>(std::move(f));
}

// By default only the app's main frame may post messages.
UserContentController::UserContentController() : accepts_(isAppFrame) {}

void UserContentController::addUserScript(UserScript script) { scripts_.push_back(std::move(script)); }

void UserContentController::removeAllUserScripts() { scripts_.clear(); }

bool UserContentController::addScriptMessageHandler(std::shared_ptr<ScriptMessageHandler> handler,
                                                    const std::string& name) {
  // A name holds one handler; adding under a name already in use is refused until
  // removeScriptMessageHandler frees it.
  if (!handler || handlers_.count(name)) {
    webLog().error("script message handler \"" + name + "\" not added: " + (handler ? "name in use" : "no handler"));
    return false;
  }
  handlers_.emplace(name, std::move(handler));
  return true;
}

void UserContentController::removeScriptMessageHandler(std::string_view name) {
  if (auto it = handlers_.find(name); it != handlers_.end()) handlers_.erase(it);
}

void UserContentController::removeAllScriptMessageHandlers() { handlers_.clear(); }

std::shared_ptr<ScriptMessageHandler> UserContentController::scriptMessageHandler(std::string_view name) const {
  auto it = handlers_.find(name);
  return it == handlers_.end() ? nullptr : it->second;
}

std::vector<std::string> UserContentController::scriptMessageHandlerNames() const {
  std::vector<std::string> names;
  for (const auto& [name, h] : handlers_) names.push_back(name);
  return names;
}

bool UserContentController::postMessage(const std::string& name, Json body, const FrameInfo& frame) {
  // An empty filter, set through setFrameFilter, accepts every frame.
  if (accepts_ && !accepts_(frame)) {
    webLog()("script message \"" + name + "\" from " + (frame.isMainFrame ? "the main frame" : "a subframe") +
             " of \"" + frame.origin.toString() + "\" refused");
    return false;
  }
  auto handler = scriptMessageHandler(name);  // kept alive while it runs, even if it removes itself
  if (!handler) return false;
  handler->didReceiveScriptMessage(*this, ScriptMessage{name, std::move(body), frame});
  return true;
}

void UserContentController::setFrameFilter(std::function<bool(const FrameInfo&)> accepts) {
  accepts_ = std::move(accepts);
}

// ---- Preferences

rt::ClassRef Preferences::runtimeClass() {
  static rt::ClassRef cls = [] {
    rt::ClassRef c = rt::registerClass("WKPreferences");
    // The properties are added only when the class has no tabFocusesLinks of its own, so a class
    // already registered under this name is not given them twice.
    if (!c->hasOwnMethod("tabFocusesLinks")) {
      c->addProperty("tabFocusesLinks", rt::Value(false));
      c->addProperty("elementFullscreenEnabled", rt::Value(false));
      c->addProperty("javaScriptEnabled", rt::Value(true));
    }
    return c;
  }();
  return cls;
}

Preferences::Preferences() : rt::Object(runtimeClass()) {}

namespace {
bool readFlag(rt::Object& o, std::string_view key, bool fallback) {
  // A value that is not a boolean reads as fallback.
  return o.valueForKey(key).boolean().value_or(fallback);
}
}  // namespace

bool Preferences::tabFocusesLinks() { return readFlag(*this, "tabFocusesLinks", false); }
void Preferences::setTabFocusesLinks(bool on) { setValueForKey("tabFocusesLinks", rt::Value(on)); }
bool Preferences::elementFullscreenEnabled() { return readFlag(*this, "elementFullscreenEnabled", false); }
void Preferences::setElementFullscreenEnabled(bool on) { setValueForKey("elementFullscreenEnabled", rt::Value(on)); }
bool Preferences::javaScriptEnabled() { return readFlag(*this, "javaScriptEnabled", true); }
void Preferences::setJavaScriptEnabled(bool on) { setValueForKey("javaScriptEnabled", rt::Value(on)); }

WebViewConfiguration::WebViewConfiguration()
    : userContentController(std::make_shared<UserContentController>()), preferences(std::make_shared<Preferences>()) {}

void WebViewConfiguration::setURLSchemeHandler(std::shared_ptr<URLSchemeHandler> handler, std::string_view scheme) {
  // Keys are lower-cased, so "App" and "app" name one handler. A null handler removes the entry.
  if (handler)
    urlSchemeHandlers[lower(scheme)] = std::move(handler);
  else
    urlSchemeHandlers.erase(lower(scheme));
}

std::shared_ptr<URLSchemeHandler> WebViewConfiguration::urlSchemeHandler(std::string_view scheme) const {
  auto it = urlSchemeHandlers.find(lower(scheme));
  return it == urlSchemeHandlers.end() ? nullptr : it->second;
}

// ---- Scheme tasks

std::optional<std::string> URLResponse::header(std::string_view name) const {
  // Header names match without regard to letter case; among duplicates, the first one met in
  // headerFields wins.
  for (const auto& [k, v] : headerFields)
    if (lower(k) == lower(name)) return v;
  return std::nullopt;
}

void URLSchemeTask::didReceiveResponse(URLResponse response) {
  // Only the first response given before didFinish is kept.
  if (!finished_ && !response_) response_ = std::move(response);
}

void URLSchemeTask::didReceiveData(std::string_view bytes) {
  // Bytes that arrive before a response or after didFinish are dropped.
  if (!finished_ && response_) data_.append(bytes);
}

void URLSchemeTask::didFinish() { finished_ = true; }

// ---- Scroll views

rt::ClassRef ScrollView::runtimeClass() {
  static rt::ClassRef cls = [] {
    rt::ClassRef c = rt::registerClass("UIScrollView", ui::View::runtimeClass());
    if (!c->hasOwnMethod("showsVerticalScrollIndicator")) {
      c->addProperty("showsVerticalScrollIndicator", rt::Value(true));
      c->addProperty("showsHorizontalScrollIndicator", rt::Value(true));
    }
    return c;
  }();
  return cls;
}

rt::ClassRef ScrollView::childRuntimeClass() {
  // The child class is registered under the outer scroll view class, so it inherits the indicator
  // properties.
  static rt::ClassRef cls = rt::registerClass("WKChildScrollView", runtimeClass());
  return cls;
}

// A null class falls back to the outer scroll view class.
ScrollView::ScrollView(rt::ClassRef cls) : ui::View(cls ? std::move(cls) : runtimeClass()) {}

bool ScrollView::showsVerticalScrollIndicator() { return readFlag(*this, "showsVerticalScrollIndicator", true); }
void ScrollView::setShowsVerticalScrollIndicator(bool on) {
  perform("setShowsVerticalScrollIndicator:", rt::Value(on));
}
bool ScrollView::showsHorizontalScrollIndicator() { return readFlag(*this, "showsHorizontalScrollIndicator", true); }
void ScrollView::setShowsHorizontalScrollIndicator(bool on) {
  perform("setShowsHorizontalScrollIndicator:", rt::Value(on));
}

// ---- Loading observations

struct WebView::LoadingObservation::Registry {
  std::uint64_t nextId = 1;
  std::map<std::uint64_t, std::shared_ptr<std::function<void(bool)>>> observers;
};

WebView::LoadingObservation::LoadingObservation(LoadingObservation&& o) noexcept
    : registry_(std::move(o.registry_)), id_(o.id_) {
  // The moved-from observation holds no registry and id 0, so its destructor removes nothing.
  o.id_ = 0;
  o.registry_.reset();
}

WebView::LoadingObservation& WebView::LoadingObservation::operator=(LoadingObservation&& o) noexcept {
  if (this != &o) {
    invalidate();  // assigning a new observation ends the previous one
    registry_ = std::move(o.registry_);
    id_ = o.id_;
    o.id_ = 0;
    o.registry_.reset();
  }
  return *this;
}

WebView::LoadingObservation::~LoadingObservation() { invalidate(); }

void WebView::LoadingObservation::invalidate() {
  // The registry is held weakly, so invalidating after the web view is gone does nothing. Id 0 is
  // never handed out, so a spent observation erases nothing.
  if (auto r = registry_.lock()) r->observers.erase(id_);
  registry_.reset();
  id_ = 0;
}

bool WebView::LoadingObservation::isValid() const {
  auto r = registry_.lock();
  // Gives false after invalidate, once the web view is gone, and for a moved-from observation.
  return r && r->observers.count(id_);
}

// ---- WebView

namespace {
// WebKit's content view: the page's key presses go to it.
class ContentView final : public ui::View {
 public:
  static rt::ClassRef runtimeClass() {
    static rt::ClassRef cls = rt::registerClass("WKContentView", ui::View::runtimeClass());
    return cls;
  }
  ContentView() : ui::View(runtimeClass()) {}
  bool canBecomeFirstResponder() const override { return true; }
};
}  // namespace

rt::ClassRef WebView::runtimeClass() {
  static rt::ClassRef cls = [] {
    // WebKit's classes arrive together: once there are web views, their embedded scroll view's class
    // can be looked up by name too.
    ScrollView::childRuntimeClass();
    rt::ClassRef c = rt::registerClass("WKWebView", ui::View::runtimeClass());
    // Whether the web view paints its own background (reached by key-value coding only, as on the Mac).
    if (!c->hasOwnMethod("drawsBackground")) c->addProperty("drawsBackground", rt::Value(true));
    return c;
  }();
  return cls;
}

std::shared_ptr<WebView> WebView::make(const ui::Rect& frame, WebViewConfiguration configuration) {
  auto w = std::make_shared<WebView>(frame, std::move(configuration));
  // The hierarchy is assembled after make_shared: the scroll view goes inside the web view, and
  // the content view inside the scroll view.
  w->addSubview(w->scrollView_);
  w->scrollView_->addSubview(w->contentView_);
  return w;
}

WebView::WebView(const ui::Rect& frame, WebViewConfiguration configuration)
    : ui::View(runtimeClass()),
      configuration_(std::move(configuration)),
      scrollView_(std::make_shared<ScrollView>()),
      contentView_(std::make_shared<ContentView>()),
      loadingObservers_(std::make_shared<LoadingObservation::Registry>()) {
  // A configuration with a null controller or null preferences gets fresh ones, so later code uses
  // both without checks.
  if (!configuration_.userContentController)
    configuration_.userContentController = std::make_shared<UserContentController>();
  if (!configuration_.preferences) configuration_.preferences = std::make_shared<Preferences>();
  ui::View::setFrame(frame);
  // Both inner views span the web view's bounds, and setFrame keeps them that way.
  scrollView_->setFrame(bounds());
  contentView_->setFrame(bounds());
}

WebView::~WebView() {
  // Completions still waiting are dropped with the web view.
  pendingEvaluations_.clear();
}

void WebView::setFrame(const ui::Rect& r) {
  ui::View::setFrame(r);
  scrollView_->setFrame(bounds());
  contentView_->setFrame(bounds());
}

bool WebView::becomeFirstResponder() {
  // Focus goes to the content view when that view is in the hierarchy and accepts it; otherwise it
  // goes to the web view itself.
  if (contentView_->superview() && contentView_->becomeFirstResponder()) return true;
  return ui::View::becomeFirstResponder();
}

bool WebView::resignFirstResponder() {
  if (contentView_->isFirstResponder()) return contentView_->resignFirstResponder();
  return ui::View::resignFirstResponder();
}

bool WebView::isFirstResponder() const { return contentView_->isFirstResponder() || ui::View::isFirstResponder(); }

void WebView::load(const std::string& url) { decideThenLoad(url, std::nullopt); }

// The base URL becomes the load's URL, and html takes the place of a fetched document.
void WebView::loadHTMLString(const std::string& html, const std::string& baseURL) { decideThenLoad(baseURL, html); }

void WebView::decideThenLoad(const std::string& url, std::optional<std::string> html) {
  auto weak = std::weak_ptr<WebView>(shared<WebView>());
  auto decided = std::make_shared<std::atomic<bool>>(false);
  // decided makes the decision take effect only once, even if the delegate calls it again or from
  // another thread. The weak pointer makes a decision arriving after the web view is gone do
  // nothing, and any policy but Allow also does nothing.
  NavigationDelegate::Decision decide = [weak, url, html, decided](NavigationActionPolicy policy) {
    if (decided->exchange(true)) return;
    auto self = weak.lock();
    if (self && policy == NavigationActionPolicy::Allow) self->beginLoad(url, html);
  };
  // Without a navigation delegate the load is allowed synchronously, inside this call.
  if (auto d = navigationDelegate())
    d->decidePolicyForNavigationAction(*this, NavigationAction{url, true}, decide);
  else
    decide(NavigationActionPolicy::Allow);
}

std::shared_ptr<URLSchemeTask> WebView::fetch(const std::string& url, const std::string& method) {
  // The handler is chosen by the URL's lower-cased scheme. A URL with no valid scheme, or no
  // handler for its scheme, gives null.
  auto handler = configuration_.urlSchemeHandler(SecurityOrigin::of(url).scheme);
  if (!handler) return nullptr;
  auto task = std::make_shared<URLSchemeTask>(url, method);
  // keep holds the web view alive while the handler runs.
  auto keep = shared<WebView>();
  handler->startTask(*this, *task);
  // The task is returned as the handler left it, so a handler that answers later leaves it without
  // a response for now.
  return task;
}

void WebView::pageRequestsNavigation(const NavigationAction& action, std::function<void(bool)> done) {
  auto weak = std::weak_ptr<WebView>(shared<WebView>());
  auto decided = std::make_shared<std::atomic<bool>>(false);
  NavigationDelegate::Decision decide = [weak, action, decided, done](NavigationActionPolicy policy) {
    if (decided->exchange(true)) return;
    bool allowed = policy == NavigationActionPolicy::Allow;
    auto self = weak.lock();
    // Only a main-frame target starts a load here. done still learns whether the navigation was
    // allowed, for subframes too.
    if (self && allowed && action.targetIsMainFrame) self->beginLoad(action.url, std::nullopt);
    if (done) done(allowed);
  };
  if (auto d = navigationDelegate())
    d->decidePolicyForNavigationAction(*this, action, decide);
  else
    decide(NavigationActionPolicy::Allow);
}

bool WebView::pageRequestsNewWindow(const NavigationAction& action) {
  auto d = uiDelegate();
  auto keep = shared<WebView>();
  // The request succeeds only when the UI delegate returns a web view; without a delegate it is
  // refused.
  return d && d->createWebView(*this, configuration_, action) != nullptr;
}

void WebView::pageRequestsMediaCapture(const SecurityOrigin& origin, const FrameInfo& frame, MediaCaptureType type,
                                       std::function<void(PermissionDecision)> done) {
  auto decided = std::make_shared<std::atomic<bool>>(false);
  auto decide = [decided, done](PermissionDecision d) {
    if (decided->exchange(true)) return;
    if (done) done(d);
  };
  // Without a UI delegate the answer is Prompt, given synchronously; decided keeps any answer
  // single.
  if (auto d = uiDelegate())
    d->requestMediaCapturePermission(*this, origin, frame, type, decide);
  else
    decide(PermissionDecision::Prompt);
}

void WebView::reload() {
  // This does nothing before the first commit, because url_ is set only in commitLoad.
  if (!url_.empty()) load(url_);
}

void WebView::stopLoading() {
  // Bumping the generation makes any posted commit return without effect.
  ++loadGeneration_;
  setLoading(false);
}

void WebView::beginLoad(const std::string& url, std::optional<std::string> html) {
  // Each load takes a new generation. If load A gets 1 and load B gets 2 before the run loop
  // turns, commit 1 sees 2 and returns, so only B commits.
  std::uint64_t generation = ++loadGeneration_;
  provisionalURL_ = url;
  provisionalHTML_ = std::move(html);
  setLoading(true);
  if (auto d = navigationDelegate()) d->didStartProvisionalNavigation(*this);
  auto weak = std::weak_ptr<WebView>(shared<WebView>());
  // The commit runs later on the main run loop, so the delegate and the loading observers see
  // loading begin before any commit.
  RunLoop::main().post([weak, generation] {
    if (auto self = weak.lock()) self->commitLoad(generation);
  });
}

void WebView::commitLoad(std::uint64_t generation) {
  if (generation != loadGeneration_) return;  // stopped, replaced or the process ended
  url_ = provisionalURL_;
  documentResponse_.reset();
  // HTML loads skip the fetch. A fetched document whose handler has not responded yet leaves
  // documentResponse_ empty.
  if (!provisionalHTML_)
    if (auto task = fetch(url_); task && task->response()) documentResponse_ = task->response();
  // The generation is checked again because the scheme handler may start another load, or stop
  // this one, while fetching.
  if (generation != loadGeneration_) return;
  ++documents_;
  // Evaluations still waiting on the old document fail before the new document starts.
  failPendingEvaluations("the document was replaced");
  // The main frame runs every user script: those at document start first, then those at its end.
  documentScripts_.clear();
  // Scripts are ordered by injection time, then by the order they were added: with A(end),
  // B(start), C(start) the list is B, C, A.
  for (auto time : {UserScriptInjectionTime::AtDocumentStart, UserScriptInjectionTime::AtDocumentEnd})
    for (const auto& s : userContentController().userScripts())
      if (s.injectionTime == time) documentScripts_.push_back(s);
  auto keep = shared<WebView>();
  if (page_) page_->documentDidStart(*this, documentScripts_);
  if (auto d = navigationDelegate()) d->didCommitNavigation(*this);
  // The page or the delegate may start or stop a load during these callbacks; in that case this
  // load does not report finishing.
  if (generation != loadGeneration_) return;
  setLoading(false);
  if (auto d = navigationDelegate()) d->didFinishNavigation(*this);
}

void WebView::setLoading(bool on) {
  if (loading_ == on) return;
  loading_ = on;
  std::vector<std::shared_ptr<std::function<void(bool)>>> targets;
  // Observers are copied out first, so one that adds or ends an observation during its callback
  // does not disturb the loop. The shared_ptr keeps a removed observer's function alive until it
  // returns.
  for (const auto& [id, f] : loadingObservers_->observers) targets.push_back(f);
  for (const auto& f : targets) (*f)(on);
}

WebView::LoadingObservation WebView::observeLoading(std::function<void(bool)> changed) {
  // Identifiers start at 1 and only rise, so 0 stays free as the spent value.
  std::uint64_t id = loadingObservers_->nextId++;
  loadingObservers_->observers.emplace(id, std::make_shared<std::function<void(bool)>>(std::move(changed)));
  return LoadingObservation(loadingObservers_, id);
}

std::uint64_t WebView::evaluateJavaScript(const std::string& source,
                                          std::function<void(const ScriptResult&)> completion) {
  bool waits = static_cast<bool>(completion);
  return record(EvaluatedScript{nextEvaluationId_++, source, waits, false, nullptr}, std::move(completion));
}

std::uint64_t WebView::record(EvaluatedScript s, std::function<void(const ScriptResult&)> completion) {
  // The completion is stored before page_ hears of the script, so a page that completes it at once
  // finds it.
  if (completion) pendingEvaluations_.emplace(s.id, std::move(completion));
  evaluated_.push_back(s);
  // Only the newest kMaxEvaluatedScripts are remembered: with a cap of 3 and 4 entries, the first
  // is dropped. Pending completions are kept apart and are not trimmed.
  if (evaluated_.size() > kMaxEvaluatedScripts)
    evaluated_.erase(evaluated_.begin(), evaluated_.begin() + (evaluated_.size() - kMaxEvaluatedScripts));
  if (page_) page_->didEvaluateScript(*this, s);
  return s.id;
}

std::uint64_t WebView::callAsyncJavaScript(const std::string& body, Json arguments,
                                           std::function<void(const ScriptResult&)> completion) {
  // Arguments that are not an object become an empty object.
  if (!arguments.is_object()) arguments = Json::object();
  bool waits = static_cast<bool>(completion);
  return record(EvaluatedScript{nextEvaluationId_++, body, waits, true, std::move(arguments)}, std::move(completion));
}

std::vector<std::string> WebView::evaluatedSources() const {
  std::vector<std::string> out;
  for (const auto& s : evaluated_) out.push_back(s.source);
  return out;
}

bool WebView::completeEvaluation(std::uint64_t id, Json value) {
  auto it = pendingEvaluations_.find(id);
  if (it == pendingEvaluations_.end()) return false;
  // The entry is erased before the completion runs, so a completion that re-enters finds it gone,
  // and a second answer for the same id gives false.
  auto completion = std::move(it->second);
  pendingEvaluations_.erase(it);
  completion(ScriptResult{std::move(value), std::nullopt});
  return true;
}

bool WebView::failEvaluation(std::uint64_t id, std::string error) {
  auto it = pendingEvaluations_.find(id);
  if (it == pendingEvaluations_.end()) return false;
  auto completion = std::move(it->second);
  pendingEvaluations_.erase(it);
  completion(ScriptResult{std::nullopt, std::move(error)});
  return true;
}

void WebView::failPendingEvaluations(const std::string& error) {
  // The pending completions are taken out first, so evaluations started by a failing completion
  // are not failed with them.
  auto pending = std::move(pendingEvaluations_);
  pendingEvaluations_.clear();
  for (auto& [id, completion] : pending) completion(ScriptResult{std::nullopt, error});
}

void WebView::terminateWebContentProcess() {
  auto keep = shared<WebView>();
  // Like stopLoading, this cancels any posted commit. Scripts are then cleared, and waiting
  // evaluations fail before page_ and the delegate hear of the end.
  ++loadGeneration_;
  setLoading(false);
  documentScripts_.clear();
  failPendingEvaluations("the web content process ended");
  if (page_) page_->webContentProcessDidTerminate(*this);
  if (auto d = navigationDelegate()) d->webContentProcessDidTerminate(*this);
}

std::shared_ptr<ScrollView> WebView::addEmbeddedScrollView() {
  auto child = std::make_shared<ScrollView>(ScrollView::childRuntimeClass());
  // The child scroll view sits inside the outer one, beside the content view.
  scrollView_->addSubview(child);
  return child;
}

namespace {
// The view drawn by the graphics library, loaded only when a picture is first asked for.
std::optional<Bytes> drawnSnapshot(const WebView& view) {
  using Render = bool (*)(const ui::View*, std::string*);
  // The renderer symbol is looked up once, on the first drawn snapshot; if it is missing, every
  // later drawn snapshot gives none.
  static const Render render =
      reinterpret_cast<Render>(loadLibrarySymbol("libtallygraphics.so", "tally_render_view_png"));
  std::string png;
  // The picture's bytes come back in a string and are copied into Bytes.
  if (!render || !render(&view, &png)) return std::nullopt;
  return Bytes(png.begin(), png.end());
}
}  // namespace

void WebView::takeSnapshot(std::function<void(std::optional<Bytes>)> completion) {
  if (!completion) return;
  auto weak = std::weak_ptr<WebView>(shared<WebView>());
  // The completion always runs later, on the main run loop. A set snapshotProvider_ takes the
  // place of the drawn picture, and a web view that is gone by then gives none.
  RunLoop::main().post([weak, completion = std::move(completion)] {
    auto self = weak.lock();
    std::optional<Bytes> png;
    if (self && self->snapshotProvider_)
      png = self->snapshotProvider_(*self);
    else if (self)
      png = drawnSnapshot(*self);
    completion(std::move(png));
  });
}

}  // namespace platform
