// The host runtime: calls, events, plugin registration, and the app-origin rule.
#include <atomic>
#include <limits>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/dispatch/run_loop.hpp"
#include "platform/web/bridge.hpp"
#include "platform/web/bridge_view_controller.hpp"
#include "platform/web/plugin.hpp"
#include "tests/support/test_support.hpp"

using namespace platform;

namespace {

class WebRuntime : public testing_support::HomeAndClockTest {};

// Takes a plugin class out of the registrar again at the end of a test.
struct ScopedPluginClass {
  std::string identifier;
  // The identifier is copied into the member before `id` is moved into the registrar.
  ScopedPluginClass(std::string id, std::string jsName, PluginRegistrar::Factory f) : identifier(id) {
    PluginRegistrar::add(std::move(id), std::move(jsName), std::move(f));
  }
  ~ScopedPluginClass() { PluginRegistrar::remove(identifier); }
};

struct Answers {
  std::vector<CallAnswer> got;
  // The handler captures `this`, so an Answers must outlive every call given its handler.
  PluginCall::AnswerHandler handler() {
    return [this](const CallAnswer& a) { got.push_back(a); };
  }
};

// A plugin whose identity and table are set the way system plugins set them.
class EchoPlugin : public Plugin {
 public:
  // Constructed without a bridge, for tests that register the instance themselves.
  EchoPlugin() { init(); }
  EchoPlugin(std::weak_ptr<Bridge> b, const std::string& id, const std::string& name) : Plugin(std::move(b), id, name) {
    init();
  }
  int loads = 0;
  void load() override { ++loads; }

 private:
  // Called after the base constructor, so the identity set here replaces the identifier and name
  // the registrar passed in.
  void init() {
    setIdentity("EchoPlugin", "Echo");
    setMethods({{"echo", PluginReturnType::Promise, [](const PluginCallRef& c) { c->resolve(c->options()); }}});
  }
};

}  // namespace

// For each way of answering first, later resolve and reject return false and leave the first
// answer as it was. Each late attempt is logged once, naming plugin, method and id.
TEST_F(WebRuntime, CallIsAnsweredExactlyOnceAndALaterAnswerIsLogged) {
  struct Case {
    const char* name;
    std::function<bool(PluginCall&)> first;
    bool resolved;
    Json value;
    std::string message;
    std::optional<std::string> code;
  };
  const std::vector<Case> cases = {
      {"resolve without value", [](PluginCall& c) { return c.resolve(); }, true, Json(), "", std::nullopt},
      {"resolve with data",
       [](PluginCall& c) {
         return c.resolve(Json{{"ok", true}});
       },
       true, Json{{"ok", true}}, "", std::nullopt},
      {"reject", [](PluginCall& c) { return c.reject("sem chave"); }, false, Json(), "sem chave", std::nullopt},
      {"reject with code", [](PluginCall& c) { return c.reject("cancelado", "cancel"); }, false, Json(), "cancelado",
       "cancel"},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    // Cleared for each case, so the log counts below belong to this case only.
    logs.clear();
    Answers answers;
    PluginCall call(Json(7), "TallyNativo", "acaoFeita", Json::object(), answers.handler());
    EXPECT_TRUE(tc.first(call));
    EXPECT_TRUE(call.isAnswered());
    EXPECT_FALSE(call.resolve(Json{{"late", 1}}));
    EXPECT_FALSE(call.reject("late"));
    ASSERT_EQ(answers.got.size(), 1u);
    EXPECT_EQ(answers.got[0].resolved, tc.resolved);
    EXPECT_EQ(answers.got[0].value, tc.value);
    EXPECT_EQ(answers.got[0].message, tc.message);
    EXPECT_EQ(answers.got[0].code, tc.code);
    EXPECT_EQ(logs.count("call TallyNativo.acaoFeita (7) answered again: resolve ignored"), 1u);
    EXPECT_EQ(logs.count("call TallyNativo.acaoFeita (7) answered again: reject ignored"), 1u);
  }
}

// In each of 50 rounds, four threads race: two resolve and two reject. Exactly one returns true,
// and the handler runs once per round, 50 times in all.
TEST_F(WebRuntime, AnswersRacingFromManyThreadsGiveOneAnswer) {
  std::atomic<int> handled{0};
  for (int round = 0; round < 50; ++round) {
    auto call = std::make_shared<PluginCall>(Json(round), "P", "m", Json::object(),
                                             [&](const CallAnswer&) { handled.fetch_add(1); });
    std::atomic<int> won{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
      threads.emplace_back([&, t] {
        if (t % 2 ? call->resolve() : call->reject("x")) won.fetch_add(1);
      });
    for (auto& t : threads) t.join();
    EXPECT_EQ(won.load(), 1);
  }
  EXPECT_EQ(handled.load(), 50);
}

TEST_F(WebRuntime, TypedGettersReadOnlyTheirOwnType) {
  Json options = Json::parse(R"({"t":"texto","e":"","b":true,"i":3,"big":18446744073709551615,"f":2.0,"r":2.5,
    "o":{"k":1},"a":[1,"x"],"n":null})");
  // Added after parsing, because JSON text cannot hold infinity.
  options["inf"] = std::numeric_limits<double>::infinity();
  PluginCall call(Json("c1"), "P", "m", options, {});
  using O = std::optional<std::string>;
  // key: text, Bool, integer, number, object, list
  struct Row {
    const char* key;
    O text;
    std::optional<bool> boolean;
    std::optional<std::int64_t> integer;
    std::optional<double> number;
    std::optional<Json> object;
    std::optional<Json> list;
  };
  // Each getter returns a value only for its own type. 3 also reads as a double, 2.0 reads as the
  // integer 2 but 2.5 does not, and 18446744073709551615 is over the int64 range, so it reads only
  // as a double. Infinity, null and a missing key read as nothing everywhere, and "" is still
  // text.
  const std::vector<Row> rows = {
      {"t", "texto", {}, {}, {}, {}, {}},
      {"e", "", {}, {}, {}, {}, {}},
      {"b", {}, true, {}, {}, {}, {}},
      {"i", {}, {}, 3, 3.0, {}, {}},
      {"big", {}, {}, {}, 18446744073709551615.0, {}, {}},
      {"f", {}, {}, 2, 2.0, {}, {}},
      {"r", {}, {}, {}, 2.5, {}, {}},
      {"inf", {}, {}, {}, {}, {}, {}},
      {"o", {}, {}, {}, {}, Json{{"k", 1}}, {}},
      {"a", {}, {}, {}, {}, {}, Json::parse(R"([1,"x"])")},
      {"n", {}, {}, {}, {}, {}, {}},
      {"missing", {}, {}, {}, {}, {}, {}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.key);
    EXPECT_EQ(call.getString(r.key), r.text);
    EXPECT_EQ(call.getBool(r.key), r.boolean);
    EXPECT_EQ(call.getInt(r.key), r.integer);
    EXPECT_EQ(call.getDouble(r.key), r.number);
    EXPECT_EQ(call.getObject(r.key), r.object);
    EXPECT_EQ(call.getArray(r.key), r.list);
  }
  // Options that are not an object read as an empty one.
  PluginCall odd(Json(1), "P", "m", Json::array({1, 2}), {});
  EXPECT_TRUE(odd.options().is_object());
  EXPECT_EQ(odd.getInt("0"), std::nullopt);
}

TEST_F(WebRuntime, PlainEventsAreDroppedWithoutListenerRetainedOnesWaitForTheFirstListener) {
  EchoPlugin plugin;
  plugin.notifyListeners("telaMac", Json{{"travada", true}});
  plugin.notifyListeners("acao", Json{{"id", "a"}}, true);
  plugin.notifyListeners("acao", Json{{"id", "b"}}, true);
  // Retained events are kept per name and in order. The plain telaMac event is dropped at once.
  EXPECT_EQ(plugin.retainedEventCount("acao"), 2u);
  EXPECT_EQ(plugin.retainedEventCount("telaMac"), 0u);

  std::vector<std::string> first, second, tela;
  plugin.addEventListener("telaMac", [&](const std::string&, const Json& d) { tela.push_back(json::dump(d)); });
  EXPECT_TRUE(tela.empty()) << "a plain event sent before the listener is gone";

  // Adding the first acao listener delivers the retained events to it right away and empties the
  // store.
  auto id = plugin.addEventListener("acao", [&](const std::string& e, const Json& d) {
    EXPECT_EQ(e, "acao");
    first.push_back(d["id"]);
  });
  EXPECT_EQ(first, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(plugin.retainedEventCount("acao"), 0u);
  plugin.addEventListener("acao", [&](const std::string&, const Json& d) { second.push_back(d["id"]); });
  EXPECT_TRUE(second.empty()) << "retained events go to the first listener only";

  // With listeners, a retained event is delivered to all of them and not kept.
  plugin.notifyListeners("acao", Json{{"id", "c"}}, true);
  EXPECT_EQ(first, (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(second, (std::vector<std::string>{"c"}));
  EXPECT_EQ(plugin.retainedEventCount("acao"), 0u);

  plugin.notifyListeners("telaMac", Json{{"travada", false}});
  EXPECT_EQ(tela, (std::vector<std::string>{R"({"travada":false})"}));

  // Once every listener is gone, retention starts again.
  EXPECT_TRUE(plugin.removeEventListener(id));
  EXPECT_FALSE(plugin.removeEventListener(id));
  plugin.removeAllListeners();
  EXPECT_FALSE(plugin.hasListeners("acao"));
  plugin.notifyListeners("acao", Json{{"id", "d"}}, true);
  EXPECT_EQ(plugin.retainedEventCount("acao"), 1u);
}

TEST_F(WebRuntime, RetainedEventsAreBoundedDroppingTheOldest) {
  EchoPlugin plugin;
  // kMaxRetainedPerEvent + 5 events drop the 5 oldest, so the listener later receives 5 first and
  // kMaxRetainedPerEvent + 4 last. The "fim" events overflow too, to show the log is per event
  // name.
  for (std::size_t i = 0; i < Plugin::kMaxRetainedPerEvent + 5; ++i) plugin.notifyListeners("acao", Json(i), true);
  for (std::size_t i = 0; i < Plugin::kMaxRetainedPerEvent + 2; ++i) plugin.notifyListeners("fim", Json(i), true);
  EXPECT_EQ(plugin.retainedEventCount("acao"), Plugin::kMaxRetainedPerEvent);
  // One line per event name and overflow, not one per dropped event.
  const std::string acao = "plugin Echo: too many retained \"acao\" events, the oldest are dropped";
  EXPECT_EQ(logs.count(acao), 1u);
  EXPECT_EQ(logs.count("plugin Echo: too many retained \"fim\" events, the oldest are dropped"), 1u);
  std::vector<Json> got;
  auto id = plugin.addEventListener("acao", [&](const std::string&, const Json& d) { got.push_back(d); });
  ASSERT_EQ(got.size(), Plugin::kMaxRetainedPerEvent);
  EXPECT_EQ(got.front(), Json(5));
  EXPECT_EQ(got.back(), Json(Plugin::kMaxRetainedPerEvent + 4));
  // Handed over, then overflowing again: logged again.
  plugin.removeEventListener(id);
  // kMaxRetainedPerEvent + 1 events overflow by one, and that second overflow of the same name is
  // logged again.
  for (std::size_t i = 0; i <= Plugin::kMaxRetainedPerEvent; ++i) plugin.notifyListeners("acao", Json(i), true);
  EXPECT_EQ(logs.count(acao), 2u);
}

TEST_F(WebRuntime, ListenerMayDetachOrSendFromInsideItsOwnCall) {
  EchoPlugin plugin;
  std::vector<std::string> seen;
  std::uint64_t id = 0;
  // The listener detaches itself and notifies during its own delivery. The second "x" finds no
  // listener, and "y" has none either, so it is retained.
  id = plugin.addEventListener("x", [&](const std::string& e, const Json&) {
    seen.push_back(e);
    plugin.removeEventListener(id);
    plugin.notifyListeners("y", Json::object(), true);
  });
  plugin.notifyListeners("x", Json::object());
  plugin.notifyListeners("x", Json::object());
  EXPECT_EQ(seen, (std::vector<std::string>{"x"}));
  EXPECT_EQ(plugin.retainedEventCount("y"), 1u);
}

TEST_F(WebRuntime, RegistrarKeepsOneEntryPerIdentifierInOrder) {
  PluginRegistrar::add("TestA", "A", [](auto b, auto& id, auto& n) { return std::make_shared<EchoPlugin>(b, id, n); });
  PluginRegistrar::add("TestB", "B", [](auto b, auto& id, auto& n) { return std::make_shared<EchoPlugin>(b, id, n); });
  // Adding an identifier that already exists replaces its entry in place: TestA stays ahead of
  // TestB, now with the name A2.
  PluginRegistrar::add("TestA", "A2", [](auto b, auto& id, auto& n) { return std::make_shared<EchoPlugin>(b, id, n); });
  std::vector<std::string> mine;
  for (const auto& e : PluginRegistrar::entries())
    if (e.identifier.rfind("Test", 0) == 0) mine.push_back(e.identifier + ":" + e.jsName);
  EXPECT_EQ(mine, (std::vector<std::string>{"TestA:A2", "TestB:B"}));
  // These entries were added without ScopedPluginClass, so the test removes them itself. A second
  // remove of the same identifier returns false.
  EXPECT_TRUE(PluginRegistrar::remove("TestA"));
  EXPECT_TRUE(PluginRegistrar::remove("TestB"));
  EXPECT_FALSE(PluginRegistrar::remove("TestB"));
}

namespace {

// The kinds of method a plugin has: answering at once, later from another thread, throwing, never.
class SamplePlugin : public Plugin {
 public:
  explicit SamplePlugin(std::string jsName = "Sample") {
    setIdentity("SamplePlugin", std::move(jsName));
    setMethods({
        {"echo", PluginReturnType::Promise, [](const PluginCallRef& c) { c->resolve(c->options()); }},
        {"later", PluginReturnType::Promise,
         [this](const PluginCallRef& c) { workers.emplace_back([c] {
                                            c->resolve(Json{{"from", "worker"}});
                                          }); }},
        {"throws", PluginReturnType::Promise, [](const PluginCallRef&) { throw std::runtime_error("boom"); }},
        {"webView", PluginReturnType::Promise,
         [this](const PluginCallRef& c) {
           // Answers true only while the plugin is registered with a bridge that has a web view.
           c->resolve(Json{{"has", webView() != nullptr}});
         }},
    });
  }
  ~SamplePlugin() override {
    for (auto& t : workers) t.join();
  }
  int loads = 0;
  std::vector<std::thread> workers;
  void load() override { ++loads; }
};

class WebBridge : public testing_support::HomeAndClockTest {
 protected:
  std::shared_ptr<WebView> web = WebView::make(ui::Rect{0, 0, 800, 600});
  // The main frame of the app origin: the only frame whose calls and listeners the bridge accepts.
  FrameInfo app{true, appOrigin()};
};

}  // namespace

TEST_F(WebBridge, InstanceReplacesThePluginOfItsScriptNameAndLoadsOnce) {
  ScopedPluginClass cls("EchoPlugin", "Echo",
                        [](auto b, auto& id, auto& n) { return std::make_shared<EchoPlugin>(b, id, n); });
  // Making the bridge creates each registered class through its factory and calls load once.
  auto bridge = Bridge::make(web);
  // The runtime made the class itself, with the bridge constructor; the class's own identity counts.
  auto made = std::dynamic_pointer_cast<EchoPlugin>(bridge->plugin("Echo"));
  ASSERT_TRUE(made);
  EXPECT_EQ(made->bridge(), bridge);
  EXPECT_EQ(made->loads, 1);

  auto mine = std::make_shared<EchoPlugin>();
  // Registering the same instance twice loads it once. It takes the place of the class-made plugin
  // with the same script name, so the count stays at one.
  bridge->registerPluginInstance(mine);
  bridge->registerPluginInstance(mine);
  EXPECT_EQ(bridge->plugin("Echo"), mine);
  EXPECT_EQ(mine->loads, 1) << "load runs once per instance";
  EXPECT_EQ(bridge->plugins().size(), 1u);
  auto other = std::make_shared<SamplePlugin>();
  bridge->registerPluginInstance(other);
  EXPECT_EQ(other->loads, 1);
  EXPECT_EQ(bridge->plugins().size(), 2u);
  EXPECT_EQ(bridge->plugin("Sample"), other);
  EXPECT_EQ(bridge->plugin("Nope"), nullptr);
}

TEST_F(WebBridge, CallsGoToTheMethodOfTheirScriptNameAndAreAlwaysAnswered) {
  auto bridge = Bridge::make(web);
  auto sample = std::make_shared<SamplePlugin>();
  bridge->registerPluginInstance(sample);
  struct Case {
    const char* plugin;
    const char* method;
    bool resolved;
    std::string expected;  // resolved value, or message and code
  };
  const Case cases[] = {
      {"Sample", "echo", true, R"({"x":1})"},
      {"Sample", "webView", true, R"({"has":true})"},
      {"Sample", "missing", false, R"(method "Sample.missing" is not implemented/UNIMPLEMENTED)"},
      {"Nobody", "echo", false, R"(plugin "Nobody" is not implemented/UNIMPLEMENTED)"},
      {"Sample", "throws", false, "method failed/EXCEPTION"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.plugin) + "." + c.method);
    Answers answers;
    // Every call from the app frame returns true and gets exactly one answer. A missing method or
    // plugin is rejected with UNIMPLEMENTED, and a thrown exception with "method failed" and
    // EXCEPTION.
    EXPECT_TRUE(bridge->call(Json("id"), c.plugin, c.method, Json{{"x", 1}}, app, answers.handler()));
    ASSERT_EQ(answers.got.size(), 1u);
    EXPECT_EQ(answers.got[0].resolved, c.resolved);
    if (c.resolved)
      EXPECT_EQ(json::dump(answers.got[0].value), c.expected);
    else
      EXPECT_EQ(answers.got[0].message + "/" + answers.got[0].code.value_or(""), c.expected);
  }

  // Answered later from another thread.
  std::atomic<bool> done{false};
  Json value;
  // The answer is given on the worker thread. runUntil keeps the main loop turning for up to 10 s
  // until it arrives.
  EXPECT_TRUE(bridge->call(Json(1), "Sample", "later", Json::object(), app, [&](const CallAnswer& a) {
    value = a.value;
    done = true;
  }));
  ASSERT_TRUE(RunLoop::main().runUntil([&] { return done.load(); }, 10));
  EXPECT_EQ(value, (Json{{"from", "worker"}}));
}

TEST_F(WebBridge, CallsAndListenersCountOnlyFromTheAppMainFrame) {
  auto bridge = Bridge::make(web);
  bridge->registerPluginInstance(std::make_shared<SamplePlugin>());
  // Refused frames: a subframe, another origin, the same host under another scheme, and an empty
  // origin.
  const FrameInfo refused[] = {
      {false, appOrigin()},
      {true, SecurityOrigin::of("https://evil.example/")},
      {true, SecurityOrigin::of("tallyhop://localhost/")},
      {true, {}},
  };
  for (const auto& f : refused) {
    SCOPED_TRACE(f.origin.toString());
    Answers answers;
    // A refused call returns false and its handler is never run. addListener from the same frame
    // fails too.
    EXPECT_FALSE(bridge->call(Json(1), "Sample", "echo", Json::object(), f, answers.handler()));
    EXPECT_TRUE(answers.got.empty()) << "a refused call gets no answer";
    EXPECT_FALSE(bridge->addListener("Sample", "e", f, [](auto&, auto&) {}));
  }
  EXPECT_TRUE(logs.contains("call Sample.echo from a subframe of \"tallyhop-app://localhost\" refused"));
  // From the app frame, a listener for an unknown plugin still fails. A valid one returns an id
  // that removeListener accepts.
  EXPECT_FALSE(bridge->addListener("Nobody", "e", app, [](auto&, auto&) {}));
  auto id = bridge->addListener("Sample", "e", app, [](auto&, auto&) {});
  ASSERT_TRUE(id);
  EXPECT_TRUE(bridge->plugin("Sample")->hasListeners("e"));
  EXPECT_TRUE(bridge->removeListener("Sample", *id));
  EXPECT_FALSE(bridge->plugin("Sample")->hasListeners("e"));
}

TEST_F(WebBridge, ItsNavigationDelegateReloadsAfterTheWebContentProcessEnds) {
  auto bridge = Bridge::make(web);
  // The bridge makes itself the web view's navigation delegate.
  EXPECT_EQ(web->navigationDelegate(), bridge->navigationDelegate());
  web->userContentController().addUserScript({"first()"});
  web->load(appURL("/index.html"));
  RunLoop::main().runUntilIdle();
  web->userContentController().addUserScript({"afterCrash()"});
  // When the web content process ends, the delegate starts reloading the same URL at once. The new
  // document takes the scripts current at that time, including one added after the first load.
  web->terminateWebContentProcess();
  EXPECT_TRUE(web->isLoading());
  RunLoop::main().runUntilIdle();
  EXPECT_EQ(web->documentCount(), 2u);
  EXPECT_EQ(web->url(), appURL("/index.html"));
  EXPECT_EQ(web->documentScripts().back().source, "afterCrash()");
}

TEST_F(WebBridge, PluginLosesItsWebViewWithTheBridge) {
  auto sample = std::make_shared<SamplePlugin>();
  {
    auto bridge = Bridge::make(web);
    bridge->registerPluginInstance(sample);
    EXPECT_EQ(sample->webView(), web);
  }
  // Once the bridge is gone, the plugin reports neither bridge nor web view: it does not keep the
  // bridge alive.
  EXPECT_EQ(sample->bridge(), nullptr);
  EXPECT_EQ(sample->webView(), nullptr);
}

namespace {

// A bridge view controller the way the application subclasses it.
class HookedController : public BridgeViewController {
 public:
  std::vector<std::string> steps;
  std::shared_ptr<EchoPlugin> mine = std::make_shared<EchoPlugin>();

 protected:
  // Records its turn and changes a preference, so the test can check this runs before
  // bridgeDidLoad and that the change reaches the web view.
  WebViewConfiguration webViewConfiguration(WebViewConfiguration base) override {
    steps.push_back("configuration");
    base.preferences->setTabFocusesLinks(true);
    return base;
  }
  void bridgeDidLoad() override {
    auto b = bridge();
    auto w = webView();
    // If either is missing, a step is recorded so the test sees it, and nothing is registered.
    if (!b || !w) return steps.push_back("hook without bridge or web view");
    auto made = std::dynamic_pointer_cast<EchoPlugin>(b->plugin("Echo"));
    steps.push_back("hook: documents " + std::to_string(w->documentCount()) + ", class plugin loaded " +
                    std::to_string(made ? made->loads : -1));
    // Registering here replaces the class-made Echo plugin. The script added here is in place
    // before any document loads.
    b->registerPluginInstance(mine);
    w->userContentController().addUserScript({"window.TH_MAC = true;"});
  }
};

}  // namespace

TEST_F(WebRuntime, BridgeViewControllerRunsTheAfterLoadHookBeforeTheFirstDocument) {
  ScopedPluginClass cls("EchoPlugin", "Echo",
                        [](auto b, auto& id, auto& n) { return std::make_shared<EchoPlugin>(b, id, n); });
  auto vc = std::make_shared<HookedController>();
  // Nothing is built until view() is first asked for. That call makes the configuration, the web
  // view and the bridge, then runs bridgeDidLoad.
  EXPECT_FALSE(vc->bridge());
  auto view = vc->view();
  auto web = vc->webView();
  ASSERT_TRUE(web);
  EXPECT_EQ(view, web) << "the web view is the controller's view";
  EXPECT_EQ(vc->bridge()->webView(), web);
  EXPECT_EQ(vc->bridge()->viewController(), vc);
  // At hook time no document exists yet, and the class plugin has already been loaded once.
  EXPECT_EQ(vc->steps, (std::vector<std::string>{"configuration", "hook: documents 0, class plugin loaded 1"}));
  EXPECT_TRUE(web->configuration().preferences->tabFocusesLinks());
  EXPECT_EQ(vc->bridge()->plugin("Echo"), vc->mine);
  EXPECT_EQ(vc->mine->loads, 1);

  // The first document, at appURL("/"), loads only when the loop runs, and it carries the script
  // added in the hook.
  RunLoop::main().runUntilIdle();
  EXPECT_EQ(web->documentCount(), 1u);
  EXPECT_EQ(web->url(), appURL("/"));
  EXPECT_EQ(web->documentScripts(), (std::vector<UserScript>{{"window.TH_MAC = true;"}}));
}
