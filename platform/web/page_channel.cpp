/*
 * Carries a web view's page over two file descriptors as JSON lines. State reads input on the main
 * run loop, cuts it into lines and hands each object, by the first key it recognises, to the
 * bridge, the web view or the caller's hooks. Answers, events, evaluations and user scripts go
 * back through a queued LineWriter. Callbacks reach State only through weak pointers, so they do
 * nothing once it is gone. start() makes State the web view's page observer and starts reading
 * once a document exists; the end of input arms the finishAfterInput timer, which fires when every
 * outstanding call is answered or when the limit passes.
 */
#include "platform/web/page_channel.hpp"

#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <utility>

#include "platform/dispatch/run_loop.hpp"
#include "platform/foundation/line_writer.hpp"
#include "platform/foundation/log.hpp"
#include "platform/foundation/text.hpp"
#include "platform/ui/menu.hpp"
#include "platform/web/web_auth_session.hpp"

namespace platform {

namespace {
const Logger& channelLog() {
  // Allocated once and never deleted, so logging keeps working while statics are destroyed.
  static const Logger* log = new Logger("com.tallyhop.platform", "page");
  return *log;
}

// An empty text also counts as blank.
bool blank(std::string_view s) { return s.find_first_not_of(" \t\r") == std::string_view::npos; }

// A call's identifier: a text or an integer, handed back as it came.
bool usableId(const Json* id) { return id && (id->is_string() || json::asInteger(*id).has_value()); }
}  // namespace

// Shared by the PageChannel and, through weak pointers, by the run-loop source, timers, answer
// handlers and listeners.
struct PageChannel::State : PageObserver, std::enable_shared_from_this<PageChannel::State> {
  std::shared_ptr<Bridge> bridge;
  std::shared_ptr<WebView> ownWebView;  // without a bridge
  // The descriptors are borrowed: nothing here closes them.
  int inFd;
  int outFd;
  Hooks hooks;
  bool wholePage = false;

  // Main thread.
  bool started = false;
  // Id of the run-loop source reading inFd; 0 means not reading, which also makes feed() stop
  // partway through a chunk.
  int sourceId = 0;
  // The partial line carried over from one read to the next.
  std::string buffer;
  // Set while the rest of an overlong line is skipped up to its newline.
  bool discarding = false;
  // One entry per (plugin, event) pair, so a repeated listen line adds nothing; the ids let stop()
  // detach the listeners.
  std::map<std::pair<std::string, std::string>, std::uint64_t> listening;
  // Makes the cap be logged only once.
  bool listenersCapped = false;

  // Any thread.
  std::atomic<bool> ended{false};
  // Calls accepted and not yet answered; increased on the main thread, decreased by answer
  // handlers on any thread.
  std::atomic<std::size_t> outstanding{0};
  // The page's output: queued, so a page that stops reading never holds the main thread.
  std::shared_ptr<LineWriter> out;
  // Guards finish, finishTimer and the decision to fire.
  std::mutex finishMutex;
  std::function<void()> finish;
  Seconds finishLimit = 5;
  TimerRef finishTimer;
  // Makes fire() post finish at most once, whether the timer or the last answer gets there first.
  std::atomic<bool> finished{false};

  State(std::shared_ptr<Bridge> b, int in, int outDescriptor, Hooks h)
      : bridge(std::move(b)),
        inFd(in),
        outFd(outDescriptor),
        hooks(std::move(h)),
        out(LineWriter::make(outDescriptor, LineWriter::Descriptor::Shared)) {}

  std::shared_ptr<WebView> webView() const { return bridge ? bridge->webView() : ownWebView; }
  FrameInfo frame() const {
    auto w = webView();
    return w ? w->mainFrameInfo() : FrameInfo{true, {}};
  }

  // False when the line is larger than the page's output lets wait (it is dropped and logged).
  bool write(const Json& j) {
    // Only TooLarge counts as a failure; any other send result returns true.
    std::string line = json::dump(j);
    line.push_back('\n');
    return out->send(line) != LineWriter::Sent::TooLarge;
  }

  // Main thread, once: the page stopped taking lines or went away. That is the end of the page, as when
  // a web content process ends.
  void outputGone(const std::string& why) {
    channelLog()("page output closed: " + why);
    // When the pageGone hook is set, it replaces ending the content process.
    if (hooks.pageGone) {
      hooks.pageGone();
    } else if (auto w = webView()) {
      w->terminateWebContentProcess();
    }
  }

  // ---- PageObserver
  void documentDidStart(WebView& w, const std::vector<UserScript>& scripts) override {
    // The load line comes before the user-script lines of the new document.
    if (wholePage) {
      Json load{{"load", w.url()}};
      if (const auto& r = w.documentResponse()) load["status"] = r->statusCode;
      write(load);
    }
    for (const auto& s : scripts) write(Json{{"userScript", s.source}});
    // Reading begins at the first document after start(); later documents find the source already
    // added.
    if (started && !sourceId) addSource();
  }
  void didEvaluateScript(WebView&, const EvaluatedScript& s) override {
    Json out{{"eval", s.source}};
    // Outside a whole page, only the script text is sent, without async, args or id.
    if (wholePage) {
      if (s.asyncFunction) {
        out["async"] = true;
        out["args"] = s.arguments.is_object() ? s.arguments : Json::object();
      }
      if (s.hasCompletion) out["id"] = s.id;
    }
    write(out);
  }

  // ---- Input
  void addSource() {
    // After the end of input, the descriptor is never watched again.
    if (ended) return;
    std::weak_ptr<State> weak = weak_from_this();
    sourceId = RunLoop::main().addSource(inFd, POLLIN, [weak](short revents) {
      if (auto s = weak.lock()) s->readable();
    });
  }

  void removeSource() {
    if (sourceId) RunLoop::main().removeSource(sourceId);
    sourceId = 0;
  }

  void readable() {
    // A 64 KiB stack buffer; a longer line arrives over several reads and collects in buffer.
    char chunk[64 * 1024];
    ssize_t n = ::read(inFd, chunk, sizeof chunk);
    if (n > 0) {
      feed(std::string_view(chunk, static_cast<std::size_t>(n)));
      return;
    }
    // Interrupted or would-block reads wait for the next readiness; only end of file (0) or
    // another error ends input.
    if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) return;
    if (n < 0) channelLog()(std::string("page input failed: ") + std::strerror(errno));
    // A last line with no newline is still handled, unless it was being skipped.
    if (!discarding && !blank(buffer)) line(std::exchange(buffer, {}));
    endInput();
  }

  void feed(std::string_view data) {
    auto keep = shared_from_this();  // a line may stop the channel
    // sourceId is checked on each turn, so after stop() the rest of the chunk is dropped.
    while (!data.empty() && sourceId) {
      std::size_t nl = data.find('\n');
      std::string_view part = data.substr(0, nl);
      if (!discarding) {
        // Example: with a buffer of 8 MiB minus 10 bytes, a 20-byte part goes over kMaxLineBytes,
        // so the whole line is dropped, not cut short, and the rest up to its newline is skipped.
        if (buffer.size() + part.size() > kMaxLineBytes) {
          channelLog()("page line longer than " + std::to_string(kMaxLineBytes) + " bytes ignored");
          buffer.clear();
          discarding = true;
        } else {
          buffer.append(part);
        }
      }
      // No newline yet: the part waits in buffer for the next read.
      if (nl == std::string_view::npos) return;
      data.remove_prefix(nl + 1);
      // The newline ends the skipped line, so the next line is read normally.
      if (discarding)
        discarding = false;
      else
        line(std::exchange(buffer, {}));
    }
  }

  void ignored(const char* why) { channelLog()(std::string("page line ignored: ") + why); }

  void line(std::string text) {
    // Accepts CRLF line endings.
    if (!text.empty() && text.back() == '\r') text.pop_back();
    if (blank(text)) return;
    json::ParseError why;
    auto parsed = json::parse(text, 256, &why);
    if (!parsed) return ignored(json::describe(why));
    if (!parsed->is_object()) return ignored("not a JSON object");
    const Json& o = *parsed;
    // Keys are checked in this order, so an object that has both call and listen is handled as a
    // call.
    if (o.contains("call")) return call(o);
    if (o.contains("listen")) return listen(o);
    if (o.contains("message")) return message(o);
    if (o.contains("push")) return push(o);
    if (o.contains("notify")) return notify(o);
    if (o.contains("open")) return open(o);
    if (o.contains("menu")) return menu(o);
    if (o.contains("webAuth")) return static_cast<void>(takeWebAuthLine(o));
    // These three kinds are taken only after setWholePage(true); otherwise they are logged as
    // unknown.
    if (wholePage) {
      if (o.contains("result")) return result(o);
      if (o.contains("navigate")) return navigate(o);
      if (o.contains("window")) return newWindow(o);
    }
    ignored("unknown kind");
  }

  void call(const Json& o) {
    const Json* id = json::find(o, "call");
    auto plugin = json::text(o, "plugin");
    auto method = json::text(o, "method");
    const Json* options = json::find(o, "options");
    // With no usable id there is nothing to answer, so the line is only logged.
    if (!usableId(id)) return ignored("call without a text or integer id");
    // With an id the page waits for an answer, so a call that cannot be made is rejected, not dropped.
    if (!plugin || !method) return badCall(*id, "call without a text plugin and method");
    // Options that are missing or null become an empty object.
    if (options && !options->is_object() && !options->is_null()) return badCall(*id, "call options not an object");
    Json answerId = *id;
    std::weak_ptr<State> weak = weak_from_this();
    // Counted before the call is made, because the answer handler may run and decrease the count
    // before bridge->call returns.
    outstanding.fetch_add(1);
    // Without a bridge the call is still answered, with the same code the bridge gives for an
    // unknown plugin.
    if (!bridge) {
      CallAnswer none;
      none.resolved = false;
      none.message = "no plugins here";
      none.code = "UNIMPLEMENTED";
      return answered(answerId, none);
    }
    bool accepted =
        bridge && bridge->call(answerId, *plugin, *method, options && options->is_object() ? *options : Json::object(),
                               frame(), [weak, answerId](const CallAnswer& a) {
                                 if (auto s = weak.lock()) s->answered(answerId, a);
                               });
    // A refused call never gets an answer, so its count is taken back here.
    if (!accepted) callDone();
  }

  void badCall(const Json& id, const std::string& why) {
    channelLog()("page call rejected: " + why);
    reject(id, why, kBadCallCode);
  }

  // A rejection repeats the call's id: one whose id alone is too large for the page leaves the call
  // unanswered, which is logged.
  void reject(const Json& id, const std::string& why, const std::string& code) {
    if (!write(Json{{"answer", id}, {"reject", why}, {"code", code}}))
      channelLog()("page call left unanswered: its id is too large for the page");
  }

  void answered(const Json& id, const CallAnswer& a) {
    Json out{{"answer", id}};
    if (a.resolved) {
      out["resolve"] = a.value;
    } else {
      out["reject"] = a.message;
      if (a.code) out["code"] = *a.code;
    }
    // An answer too large to write still ends the call for the page that waits for it.
    if (!write(out)) reject(id, "answer too large for the page", kTooLargeCode);
    // The call counts as answered even when neither the answer nor the rejection could be written.
    callDone();
  }

  void callDone() {
    // Only the answer that brings the count to zero after the end of input posts the check, so
    // checkFinished runs on the main run loop whatever thread answered.
    if (outstanding.fetch_sub(1) == 1 && ended) {
      std::weak_ptr<State> weak = weak_from_this();
      RunLoop::main().post([weak] {
        if (auto s = weak.lock()) s->checkFinished();
      });
    }
  }

  void listen(const Json& o) {
    auto event = json::text(o, "listen");
    auto plugin = json::text(o, "plugin");
    if (!event || !plugin) return ignored("listen without event or plugin");
    auto key = std::make_pair(*plugin, *event);
    // A repeated listen line for the same pair is dropped without a log.
    if (listening.count(key)) return;
    // Example: with 1000 pairs listening, a new pair is ignored while the existing ones keep
    // delivering.
    if (listening.size() >= kMaxListeners) {
      if (!listenersCapped) channelLog()("page listeners capped at " + std::to_string(kMaxListeners) + ": further listen lines ignored");
      listenersCapped = true;
      return;
    }
    std::weak_ptr<State> weak = weak_from_this();
    std::string pluginName = *plugin;
    auto id = bridge ? bridge->addListener(*plugin, *event, frame(),
                                           [weak, pluginName](const std::string& e, const Json& data) {
                                             if (auto s = weak.lock())
                                               s->write(Json{{"event", e}, {"plugin", pluginName}, {"data", data}});
                                           })
                     : std::nullopt;
    // When addListener refuses (wrong frame or unknown plugin), nothing is recorded, so a later
    // listen line can try again.
    if (id) listening.emplace(key, *id);
  }

  void message(const Json& o) {
    auto name = json::text(o, "message");
    if (!name) return ignored("message without a handler name");
    const Json* body = json::find(o, "body");
    auto w = webView();
    // An undelivered message is logged only at debug level; the page gets no reply.
    if (!w || !w->userContentController().postMessage(*name, body ? *body : Json(), frame()))
      channelLog().debug("script message \"" + *name + "\" not delivered");
  }

  void push(const Json& o) {
    const Json* payload = json::object(o, "push");
    if (!payload) return ignored("push payload not an object");
    if (hooks.push)
      hooks.push(*payload);
    else
      channelLog()("push from the page channel: nobody takes it");
  }

  void notify(const Json& o) {
    auto name = json::text(o, "notify");
    // An empty name counts as missing.
    if (!name || name->empty()) return ignored("notify without a name");
    const Json* object = json::find(o, "object");
    if (hooks.notify)
      hooks.notify(*name, object ? *object : Json());
    else
      channelLog()("notification from the page channel: nobody takes it");
  }

  void open(const Json& o) {
    auto url = json::text(o, "open");
    if (!url || url->empty()) return ignored("open without a URL");
    if (hooks.open)
      hooks.open(*url);
    else
      channelLog()("URL from the page channel: nobody takes it");
  }

  // ---- The whole page
  void result(const Json& o) {
    auto id = json::integer(o, "result");
    auto w = webView();
    // A zero or negative id is refused, as is a missing one.
    if (!id || *id <= 0 || !w) return ignored("result without an evaluation id");
    auto error = json::text(o, "error");
    const Json* value = json::find(o, "value");
    // An error text, when present, wins over value; a missing value completes the evaluation with
    // null.
    bool known = error ? w->failEvaluation(static_cast<std::uint64_t>(*id), *error)
                       : w->completeEvaluation(static_cast<std::uint64_t>(*id), value ? *value : Json());
    if (!known) channelLog().debug("result of an evaluation nobody waits for");
  }

  void navigate(const Json& o) {
    auto url = json::text(o, "navigate");
    auto w = webView();
    if (!url || !w) return ignored("navigate without an address");
    auto frameName = json::text(o, "frame");
    // The second field is false only for frame "sub"; any other or missing frame counts as the
    // main frame.
    w->pageRequestsNavigation(NavigationAction{*url, !(frameName && *frameName == "sub")});
  }

  void newWindow(const Json& o) {
    auto url = json::text(o, "window");
    auto w = webView();
    if (!url || !w) return ignored("window without an address");
    w->pageRequestsNewWindow(NavigationAction{*url, true});
  }

  // A main-menu command chosen by its path of titles, validated and sent as a click sends it.
  void menu(const Json& o) {
    const Json* path = json::array(o, "menu");
    std::vector<std::string> titles;
    if (path)
      for (const auto& t : *path) {
        // One entry that is not a text rejects the whole path.
        if (!t.is_string()) return ignored("menu path not a list of texts");
        titles.push_back(t.get<std::string>());
      }
    if (titles.empty()) return ignored("menu path not a list of texts");
    std::string shown;
    // Example: ["File","Export"] is logged as "File › Export", cut to 200 characters.
    for (const auto& t : titles) shown += (shown.empty() ? "" : " › ") + t;
    shown = prefixOfCharacters(shown, 200);
    // Uses the hook's menu when the hook is set, otherwise the shared menu system's.
    auto main = hooks.mainMenu ? hooks.mainMenu() : ui::MainMenuSystem::shared().menu();
    auto item = main ? main->itemAtPath(titles) : nullptr;
    if (!item)
      channelLog()("menu command not found: " + shown);
    else if (!ui::Menu::performItem(item))
      channelLog()("menu command not performed (disabled, a submenu or unanswered): " + shown);
  }

  // ---- End of input
  void endInput() {
    // exchange makes the end of input take effect once, however many times it is reached.
    if (ended.exchange(true)) return;
    removeSource();
    channelLog().info("page input ended");
    if (hooks.endOfInput) hooks.endOfInput();
    // arm() returns early until finishAfterInput has set finish, so the timer starts at whichever
    // comes later: the end of input or finishAfterInput.
    arm();
  }

  void arm() {
    {
      std::lock_guard lock(finishMutex);
      // Arms at most once, and only when there is both a finish action and an end of input.
      if (!finish || !ended || finishTimer) return;
      std::weak_ptr<State> weak = weak_from_this();
      finishTimer = RunLoop::main().postAfter(finishLimit, [weak] {
        if (auto s = weak.lock()) s->fire();
      });
    }
    // Called outside the lock, because fire() takes it; this finishes at once when no call is
    // outstanding.
    checkFinished();
  }

  void checkFinished() {
    if (ended && outstanding.load() == 0) fire();
  }

  void fire() {
    std::function<void()> done;
    {
      std::lock_guard lock(finishMutex);
      // finished is shared by the timer path and the last-answer path, so done is posted only
      // once.
      if (!finish || finished.exchange(true)) return;
      done = finish;
      if (finishTimer) finishTimer->invalidate();
    }
    // done runs later on the main run loop, outside the lock.
    RunLoop::main().post(std::move(done));
  }

  void stop() {
    removeSource();
    started = false;
    // Clears the observer only if it is still this State, leaving any other observer in place.
    if (auto w = webView(); w && w->pageObserver() == this) w->setPageObserver(nullptr);
    for (const auto& [key, id] : listening)
      if (bridge) bridge->removeListener(key.first, id);
    listening.clear();
    std::lock_guard lock(finishMutex);
    // stop() only cancels the finish timer; it never runs the finish action.
    if (finishTimer) finishTimer->invalidate();
  }
};

PageChannel::PageChannel(std::shared_ptr<Bridge> bridge, int inFd, int outFd, Hooks hooks)
    : state_(std::make_shared<State>(std::move(bridge), inFd, outFd, std::move(hooks))) {}

PageChannel::PageChannel(std::shared_ptr<WebView> webView, int inFd, int outFd, Hooks hooks)
    : state_(std::make_shared<State>(nullptr, inFd, outFd, std::move(hooks))) {
  state_->ownWebView = std::move(webView);
}

// Callbacks that run afterwards do nothing once the last shared pointer to State has gone.
PageChannel::~PageChannel() { state_->stop(); }

void PageChannel::start() {
  // A second start() does nothing.
  if (state_->started) return;
  state_->started = true;
  state_->out->setGoneHandler([weak = std::weak_ptr<State>(state_)](const std::string& why) {
    if (auto s = weak.lock()) s->outputGone(why);
  });
  // The sign-in sheets of this process show themselves on the page's output.
  setWebAuthPresenter(makeLineWebAuthPresenter([weak = std::weak_ptr<State>(state_)](const Json& line) {
    if (auto s = weak.lock()) s->write(line);
  }));
  auto w = state_->webView();
  // With no web view at all, reading starts at once.
  if (!w) {
    state_->addSource();
    return;
  }
  w->setPageObserver(state_.get());
  // With no document yet, documentDidStart adds the source when the first document starts.
  if (w->documentCount() > 0) {
    for (const auto& s : w->documentScripts()) state_->write(Json{{"userScript", s.source}});
    state_->addSource();
  }
}

void PageChannel::stop() { state_->stop(); }

void PageChannel::setWholePage(bool on) { state_->wholePage = on; }
void PageChannel::send(const Json& line) { state_->write(line); }

std::size_t PageChannel::outstandingCalls() const { return state_->outstanding.load(); }
bool PageChannel::reachedEndOfInput() const { return state_->ended.load(); }
bool PageChannel::outputClosed() const { return state_->out->isGone(); }

// Setting done after finish has already fired has no effect, since finished stays set.
void PageChannel::finishAfterInput(Seconds limit, std::function<void()> done) {
  {
    std::lock_guard lock(state_->finishMutex);
    state_->finish = std::move(done);
    state_->finishLimit = limit;
  }
  state_->arm();
}

}  // namespace platform
