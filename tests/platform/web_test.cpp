// The host runtime: calls, events, plugin registration, and the app-origin rule.
#include <atomic>
#include <limits>
#include <thread>
#include <vector>

#include "platform/web/plugin.hpp"
#include "tests/support/test_support.hpp"

using namespace platform;

namespace {

class WebRuntime : public testing_support::HomeAndClockTest {};

struct Answers {
  std::vector<CallAnswer> got;
  PluginCall::AnswerHandler handler() {
    return [this](const CallAnswer& a) { got.push_back(a); };
  }
};

// A plugin whose identity and table are set the way system plugins set them.
class EchoPlugin : public Plugin {
 public:
  EchoPlugin() { init(); }
  EchoPlugin(std::weak_ptr<Bridge> b, const std::string& id, const std::string& name) : Plugin(std::move(b), id, name) {
    init();
  }
  int loads = 0;
  void load() override { ++loads; }

 private:
  void init() {
    setIdentity("EchoPlugin", "Echo");
    setMethods({{"echo", PluginReturnType::Promise, [](const PluginCallRef& c) { c->resolve(c->options()); }}});
  }
};

}  // namespace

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
      {"resolve with data", [](PluginCall& c) { return c.resolve(Json{{"ok", true}}); }, true, Json{{"ok", true}}, "",
       std::nullopt},
      {"reject", [](PluginCall& c) { return c.reject("sem chave"); }, false, Json(), "sem chave", std::nullopt},
      {"reject with code", [](PluginCall& c) { return c.reject("cancelado", "cancel"); }, false, Json(), "cancelado",
       "cancel"},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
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
  EXPECT_EQ(plugin.retainedEventCount("acao"), 2u);
  EXPECT_EQ(plugin.retainedEventCount("telaMac"), 0u);

  std::vector<std::string> first, second, tela;
  plugin.addEventListener("telaMac", [&](const std::string&, const Json& d) { tela.push_back(json::dump(d)); });
  EXPECT_TRUE(tela.empty()) << "a plain event sent before the listener is gone";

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
  for (std::size_t i = 0; i < Plugin::kMaxRetainedPerEvent + 5; ++i) plugin.notifyListeners("acao", Json(i), true);
  EXPECT_EQ(plugin.retainedEventCount("acao"), Plugin::kMaxRetainedPerEvent);
  std::vector<Json> got;
  plugin.addEventListener("acao", [&](const std::string&, const Json& d) { got.push_back(d); });
  ASSERT_EQ(got.size(), Plugin::kMaxRetainedPerEvent);
  EXPECT_EQ(got.front(), Json(5));
  EXPECT_EQ(got.back(), Json(Plugin::kMaxRetainedPerEvent + 4));
}

TEST_F(WebRuntime, ListenerMayDetachOrSendFromInsideItsOwnCall) {
  EchoPlugin plugin;
  std::vector<std::string> seen;
  std::uint64_t id = 0;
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
  PluginRegistrar::add("TestA", "A2", [](auto b, auto& id, auto& n) { return std::make_shared<EchoPlugin>(b, id, n); });
  std::vector<std::string> mine;
  for (const auto& e : PluginRegistrar::entries())
    if (e.identifier.rfind("Test", 0) == 0) mine.push_back(e.identifier + ":" + e.jsName);
  EXPECT_EQ(mine, (std::vector<std::string>{"TestA:A2", "TestB:B"}));
  EXPECT_TRUE(PluginRegistrar::remove("TestA"));
  EXPECT_TRUE(PluginRegistrar::remove("TestB"));
  EXPECT_FALSE(PluginRegistrar::remove("TestB"));
}
