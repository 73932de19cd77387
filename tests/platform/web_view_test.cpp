// The headless web view: the state it holds and the order in which it tells its delegate and its page.
#include <string>
#include <vector>

#include "platform/dispatch/run_loop.hpp"
#include "platform/graphics/image.hpp"
#include "platform/web/web_view.hpp"
#include "tests/support/test_support.hpp"

using namespace platform;

namespace {

// Fixture whose web view starts with a 1100x720 frame; the scroll view, snapshot and pixel checks
// below rely on those numbers. loadApp loads an app address and drains the main run loop so the
// whole navigation has run before the test asserts.
class WebViewTest : public testing_support::HomeAndClockTest {
 protected:
  std::shared_ptr<WebView> web = WebView::make(ui::Rect{0, 0, 1100, 720});
  void loadApp(const std::string& path = "/") {
    web->load(appURL(path));
    // load only begins the navigation: the delegate is asked at once, but the document, commit and
    // finish arrive on the run loop, so without this drain nothing after the decision would have
    // happened yet.
    RunLoop::main().runUntilIdle();
  }
};

// Records what the web view tells its navigation delegate and its page, in one list.
class Recorder : public NavigationDelegate, public PageObserver {
 public:
  // Delegate calls and page calls go into this one list, so a test can check how the two kinds
  // interleave.
  std::vector<std::string> seen;
  // The answer given right away when decideLater is false.
  NavigationActionPolicy policy = NavigationActionPolicy::Allow;
  // When true, the decision is kept in pending and is not answered, so the test can call it later.
  bool decideLater = false;
  Decision pending;

  // Records the address first, then either answers with policy or stores the decision.
  void decidePolicyForNavigationAction(WebView&, const NavigationAction& a, Decision d) override {
    seen.push_back("decide " + a.url);
    if (decideLater)
      pending = d;
    else
      d(policy);
  }
  // The "(loading) " prefix records isLoading at the moment of the call: "(loading) start" but
  // plain "finish" shows that loading has already cleared when didFinishNavigation runs.
  void didStartProvisionalNavigation(WebView& w) override { seen.push_back(loading(w) + "start"); }
  void didCommitNavigation(WebView& w) override { seen.push_back("commit " + w.url()); }
  void didFinishNavigation(WebView& w) override { seen.push_back(loading(w) + "finish"); }
  void webContentProcessDidTerminate(WebView& w) override { seen.push_back(loading(w) + "terminated"); }
  // Lists the scripts in the order the web view hands them over; the tests below show
  // AtDocumentEnd scripts placed after the others, whatever their adding order.
  void documentDidStart(WebView&, const std::vector<UserScript>& scripts) override {
    std::string s = "document";
    for (const auto& u : scripts) s += " [" + u.source + "]";
    seen.push_back(s);
  }
  void didEvaluateScript(WebView&, const EvaluatedScript& s) override { seen.push_back("eval " + s.source); }

 private:
  static std::string loading(WebView& w) { return w.isLoading() ? "(loading) " : ""; }
};

}  // namespace

// For each row, the origin text and the app check are compared. The scheme and host are
// lowercased. User info, path, query and fragment are dropped. https's 443 is dropped while other
// ports stay. A bad port, a relative path, an empty string or a scheme starting with a digit gives
// an empty origin. Only tallyhop-app with host localhost and no port counts as the app.
TEST(WebOrigin, OriginOfAnAddress) {
  struct Row {
    const char* url;
    const char* origin;
    bool app;
  };
  const Row rows[] = {
      {"tallyhop-app://localhost/index.html", "tallyhop-app://localhost", true},
      {"TALLYHOP-APP://LocalHost", "tallyhop-app://localhost", true},
      {"tallyhop-app://localhost:8080/", "tallyhop-app://localhost:8080", false},
      {"tallyhop-app://user@localhost/x?y#z", "tallyhop-app://localhost", true},
      {"tallyhop-app://localhost.evil.example/", "tallyhop-app://localhost.evil.example", false},
      {"tallyhop://localhost/", "tallyhop://localhost", false},
      {"https://localhost:443/", "https://localhost", false},
      {"http://[::1]:8080/a", "http://[::1]:8080", false},
      {"https://example.com:99999/", "", false},
      {"https://example.com:8x/", "", false},
      {"about:blank", "about:", false},
      {"/relative/path", "", false},
      {"", "", false},
      {"1ab://localhost/", "", false},
  };
  for (const auto& r : rows) {
    // Names the failing address in the test output.
    SCOPED_TRACE(r.url);
    auto o = SecurityOrigin::of(r.url);
    EXPECT_EQ(o.toString(), r.origin);
    EXPECT_EQ(isAppOrigin(o), r.app);
  }
  EXPECT_EQ(appURL("/index.html"), "tallyhop-app://localhost/index.html");
  // A frame counts as the app's only when its main-frame flag is true and its origin is the app
  // origin.
  EXPECT_TRUE(isAppFrame({true, appOrigin()}));
  EXPECT_FALSE(isAppFrame({false, appOrigin()}));
}

// User scripts are taken when the document starts, not when load is called.
TEST_F(WebViewTest, DocumentRunsTheUserScriptsPresentWhenItStarts) {
  Recorder rec;
  web->setPageObserver(&rec);
  auto& ucc = web->userContentController();
  ucc.addUserScript({"end()", UserScriptInjectionTime::AtDocumentEnd, true});
  // With only a source, the script is listed with the non-end scripts, ahead of end().
  ucc.addUserScript({"a()"});
  ucc.addUserScript({"b()", UserScriptInjectionTime::AtDocumentStart, false});
  web->load(appURL("/"));
  // Added before the document starts: still in time for it.
  ucc.addUserScript({"c()"});
  // No document yet: load alone does not create one.
  EXPECT_EQ(web->documentCount(), 0u);
  RunLoop::main().runUntilIdle();
  // end() was added first but comes last, after a(), b() and c(), in adding order.
  EXPECT_EQ(rec.seen, (std::vector<std::string>{"document [a()] [b()] [c()] [end()]"}));
  EXPECT_EQ(web->documentCount(), 1u);
  EXPECT_EQ(web->url(), "tallyhop-app://localhost/");

  // A script added afterwards applies from the next document on.
  ucc.addUserScript({"later()"});
  // Still four: documentScripts holds the scripts taken when the current document started, so
  // later() is not among them.
  EXPECT_EQ(web->documentScripts().size(), 4u);
  web->reload();
  RunLoop::main().runUntilIdle();
  // The reload's new document takes the scripts present now, later() included, still ahead of
  // end().
  EXPECT_EQ(rec.seen.back(), "document [a()] [b()] [c()] [later()] [end()]");
  ucc.removeAllUserScripts();
  EXPECT_TRUE(ucc.userScripts().empty());
  // rec lives on the stack and dies before the fixture's web view, so the view must not keep
  // pointing at it.
  web->setPageObserver(nullptr);
}

TEST_F(WebViewTest, NavigationAsksTheDelegateThenLoadsOnTheRunLoop) {
  auto rec = std::make_shared<Recorder>();
  // The delegate is passed shared but, as checked below, is not kept alive by the view.
  web->setNavigationDelegate(rec);
  web->setPageObserver(rec.get());
  std::vector<bool> flags;
  // The observation lasts as long as obs holds it; each load reports true and then false.
  auto obs = web->observeLoading([&](bool on) { flags.push_back(on); });

  rec->policy = NavigationActionPolicy::Cancel;
  web->load("https://example.com/");
  RunLoop::main().runUntilIdle();
  // A cancelled load records only the decision: no start, no address and no loading.
  EXPECT_EQ(rec->seen, (std::vector<std::string>{"decide https://example.com/"}));
  EXPECT_TRUE(web->url().empty());
  EXPECT_FALSE(web->isLoading());

  rec->seen.clear();
  rec->policy = NavigationActionPolicy::Allow;
  web->load(appURL("/"));
  // An allowed decision sets isLoading synchronously, before the run loop turns.
  EXPECT_TRUE(web->isLoading());
  RunLoop::main().runUntilIdle();
  // Order of one load: decide, start while loading, document with its scripts, commit with the new
  // address, then finish after loading has cleared.
  EXPECT_EQ(rec->seen, (std::vector<std::string>{"decide tallyhop-app://localhost/", "(loading) start", "document",
                                                 "commit tallyhop-app://localhost/", "finish"}));
  EXPECT_EQ(flags, (std::vector<bool>{true, false}));
  EXPECT_EQ(web->mainFrameInfo().origin, appOrigin());

  // A decision given later still counts, once.
  rec->seen.clear();
  rec->decideLater = true;
  web->load(appURL("/b"));
  // While the decision is deferred the view is not loading.
  EXPECT_FALSE(web->isLoading());
  auto decide = rec->pending;
  decide(NavigationActionPolicy::Allow);
  // The second answer is ignored: documentCount goes from 1 to only 2.
  decide(NavigationActionPolicy::Allow);
  RunLoop::main().runUntilIdle();
  EXPECT_EQ(web->documentCount(), 2u);
  EXPECT_EQ(web->url(), appURL("/b"));

  // Ending the observation (by assigning another one) stops the reports; the delegate is held weakly.
  obs = web->observeLoading([](bool) {});
  rec->decideLater = false;
  web->setPageObserver(nullptr);
  std::weak_ptr<Recorder> weak = rec;
  rec.reset();
  // Expired right after reset, so the web view held no strong reference to the delegate.
  EXPECT_TRUE(weak.expired());
  loadApp("/c");
  // Four flags are true/false for "/" and true/false for "/b"; the reports for "/c" go to the new
  // no-op observer.
  EXPECT_EQ(flags.size(), 4u) << "only the first observation's reports of /b";
  EXPECT_EQ(web->url(), appURL("/c"));
}

TEST_F(WebViewTest, StoppingOrAnotherLoadDropsTheDocumentThatWasComing) {
  web->load(appURL("/first"));
  // The second load replaces the first before the run loop turns, so only one document is made.
  web->load(appURL("/second"));
  RunLoop::main().runUntilIdle();
  EXPECT_EQ(web->documentCount(), 1u);
  EXPECT_EQ(web->url(), appURL("/second"));
  web->load(appURL("/third"));
  // Stopping drops the coming "/third" document, and the address stays at "/second".
  web->stopLoading();
  RunLoop::main().runUntilIdle();
  EXPECT_FALSE(web->isLoading());
  EXPECT_EQ(web->url(), appURL("/second"));
}

TEST_F(WebViewTest, ScriptsAreRecordedInOrderAndCompletionsWaitForThePage) {
  Recorder rec;
  web->setPageObserver(&rec);
  loadApp();
  std::vector<std::string> results;
  auto record = [&](const ScriptResult& r) {
    // Writes a value as its JSON text, or an error as "error: " plus its message, with "?" when no
    // message is given.
    results.push_back(r.value ? json::dump(*r.value) : "error: " + r.error.value_or("?"));
  };
  // Without a completion, the record shows hasCompletion false.
  web->evaluateJavaScript("window.a = 1");
  auto two = web->evaluateJavaScript("2 + 2", record);
  auto three = web->evaluateJavaScript("throw 1", record);
  auto four = web->evaluateJavaScript("pending()", record);
  // Every evaluation is recorded in call order, with or without a completion.
  EXPECT_EQ(web->evaluatedSources(), (std::vector<std::string>{"window.a = 1", "2 + 2", "throw 1", "pending()"}));
  EXPECT_FALSE(web->evaluatedScripts()[0].hasCompletion);
  EXPECT_TRUE(web->evaluatedScripts()[1].hasCompletion);
  // The page observer is told of each evaluation as it is made.
  EXPECT_EQ(rec.seen.back(), "eval pending()");
  // Completions run only when the test completes or fails them.
  EXPECT_TRUE(results.empty());

  EXPECT_TRUE(web->completeEvaluation(two, Json(4)));
  // Each evaluation completes once: the second attempt returns false and the callback does not run
  // again.
  EXPECT_FALSE(web->completeEvaluation(two, Json(5)));
  EXPECT_TRUE(web->failEvaluation(three, "exception"));
  EXPECT_EQ(results, (std::vector<std::string>{"4", "error: exception"}));
  // The document goes: what still waits fails.
  loadApp("/next");
  EXPECT_EQ(results.back(), "error: the document was replaced");
  EXPECT_FALSE(web->completeEvaluation(four, Json(1)));

  web->evaluateJavaScript("x()", record);
  // Ending the process fails the waiting evaluation at once, without a run loop turn.
  web->terminateWebContentProcess();
  EXPECT_EQ(results.back(), "error: the web content process ended");
  web->setPageObserver(nullptr);
}

TEST_F(WebViewTest, EvaluatedScriptRecordKeepsTheLatest) {
  // Making ten more than the cap leaves sources "10" through cap+9: the oldest ten are dropped.
  for (std::size_t i = 0; i < WebView::kMaxEvaluatedScripts + 10; ++i) web->evaluateJavaScript(std::to_string(i));
  ASSERT_EQ(web->evaluatedScripts().size(), WebView::kMaxEvaluatedScripts);
  EXPECT_EQ(web->evaluatedScripts().front().source, "10");
  EXPECT_EQ(web->evaluatedScripts().back().source, std::to_string(WebView::kMaxEvaluatedScripts + 9));
}

// No page observer is set, so seen holds only delegate calls.
TEST_F(WebViewTest, WebContentCrashStopsLoadingAndTellsPageAndDelegate) {
  auto rec = std::make_shared<Recorder>();
  web->setNavigationDelegate(rec);
  loadApp();
  rec->seen.clear();
  web->load(appURL("/again"));
  web->terminateWebContentProcess();
  RunLoop::main().runUntilIdle();
  // "terminated" has no loading prefix: the load under way had stopped before the delegate was
  // told.
  EXPECT_EQ(rec->seen,
            (std::vector<std::string>{"decide tallyhop-app://localhost/again", "(loading) start", "terminated"}));
  EXPECT_EQ(web->documentCount(), 1u) << "the load under way died with the process";
  // No document remains after the process ends, so no document scripts remain either.
  EXPECT_TRUE(web->documentScripts().empty());
}

TEST_F(WebViewTest, ScriptMessagesReachTheirHandlerOnlyFromTheAppMainFrame) {
  auto& ucc = web->userContentController();
  std::vector<std::string> got;
  auto boot = ScriptMessageHandler::make([&](const ScriptMessage& m) {
    got.push_back(m.name + " " + json::dump(m.body) + (m.frameInfo.isMainFrame ? " main" : " sub"));
  });
  EXPECT_TRUE(ucc.addScriptMessageHandler(boot, "thBoot"));
  // A second handler under a name already taken is refused.
  EXPECT_FALSE(ucc.addScriptMessageHandler(ScriptMessageHandler::make([](auto&) {}), "thBoot"));
  EXPECT_EQ(ucc.scriptMessageHandler("thBoot"), boot) << "the first handler of a name stays";
  // A null handler is refused.
  EXPECT_FALSE(ucc.addScriptMessageHandler(nullptr, "x"));

  struct Case {
    FrameInfo frame;
    bool delivered;
  };
  // Only a main frame with exactly the app origin delivers: a subframe, another host, a port on
  // localhost or an empty origin all fail.
  const Case cases[] = {
      {{true, appOrigin()}, true},
      {{false, appOrigin()}, false},
      {{true, SecurityOrigin::of("https://evil.example")}, false},
      {{true, SecurityOrigin::of("tallyhop-app://localhost:1")}, false},
      {{true, {}}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.frame.origin.toString());
    // postMessage returns whether the handler ran.
    EXPECT_EQ(ucc.postMessage("thBoot", Json(1), c.frame), c.delivered);
  }
  EXPECT_EQ(got, (std::vector<std::string>{"thBoot 1 main"}));
  // A name with no handler is not delivered.
  EXPECT_FALSE(ucc.postMessage("unknown", Json(), {true, appOrigin()}));

  // A handler may remove itself while it runs.
  ucc.addScriptMessageHandler(ScriptMessageHandler::make([&](const ScriptMessage&) {
                                // Removing its own name during the call is allowed; the handler
                                // goes on to record "once".
                                ucc.removeScriptMessageHandler("once");
                                got.push_back("once");
                              }),
                              "once");
  EXPECT_TRUE(ucc.postMessage("once", Json(), {true, appOrigin()}));
  // The handler is gone after its first message, so this one is not delivered.
  EXPECT_FALSE(ucc.postMessage("once", Json(), {true, appOrigin()}));
  EXPECT_EQ(ucc.scriptMessageHandlerNames(), (std::vector<std::string>{"thBoot"}));

  // A web view of another page may widen the rule.
  ucc.setFrameFilter([](const FrameInfo&) { return true; });
  EXPECT_TRUE(ucc.postMessage("thBoot", Json("x"), {false, SecurityOrigin::of("https://a.example")}));
}

TEST_F(WebViewTest, PreferencesAndScrollIndicatorsAreReachableThroughTheRuntime) {
  auto prefs = web->configuration().preferences;
  // respondsTo checks selector names through the runtime.
  EXPECT_TRUE(prefs->respondsTo("setTabFocusesLinks:"));
  EXPECT_FALSE(prefs->respondsTo("_setTabsToLinks:"));
  EXPECT_FALSE(prefs->tabFocusesLinks());
  // Key-value setting goes through the same setter, so the getter then reads true.
  EXPECT_TRUE(prefs->setValueForKey("tabFocusesLinks", rt::Value(true)));
  EXPECT_TRUE(prefs->tabFocusesLinks());
  EXPECT_TRUE(prefs->javaScriptEnabled());

  auto scroll = web->scrollView();
  ASSERT_TRUE(scroll);
  EXPECT_EQ(scroll->superview(), web);
  // The scroll view sits in the web view and has its frame; setFrame on the web view resizes it
  // too.
  EXPECT_EQ(scroll->frame(), (ui::Rect{0, 0, 1100, 720}));
  web->setFrame({0, 0, 900, 640});
  EXPECT_EQ(scroll->frame(), (ui::Rect{0, 0, 900, 640}));
  EXPECT_TRUE(scroll->showsVerticalScrollIndicator());
  scroll->setShowsVerticalScrollIndicator(false);
  EXPECT_FALSE(scroll->showsVerticalScrollIndicator());
  EXPECT_TRUE(scroll->showsHorizontalScrollIndicator());

  // A replacement installed on the embedded scroll areas' class governs their setter, not the main one's.
  auto child = web->addEmbeddedScrollView();
  EXPECT_EQ(child->className(), "WKChildScrollView");
  EXPECT_EQ(child->superview(), scroll);
  auto cls = rt::lookUpClass("WKChildScrollView");
  ASSERT_TRUE(cls);
  auto previous = cls->instanceMethod("setShowsVerticalScrollIndicator:");
  ASSERT_TRUE(previous);
  // The replacement ignores its argument and calls the previous implementation with false.
  cls->replaceMethod("setShowsVerticalScrollIndicator:", [imp = previous->imp](rt::Object& self, const rt::Args&) {
    return imp(self, {rt::Value(false)});
  });
  child->setShowsVerticalScrollIndicator(true);
  EXPECT_FALSE(child->showsVerticalScrollIndicator());
  // The main scroll view is not of that class, so its setter still works.
  scroll->setShowsVerticalScrollIndicator(true);
  EXPECT_TRUE(scroll->showsVerticalScrollIndicator());
  // The class's method table is process-wide, so the original is put back for later tests.
  cls->replaceMethod("setShowsVerticalScrollIndicator:", previous->imp);
}

// Snapshot callbacks run on the run loop: both requests, including the one made before any
// provider, use the provider set by then. 1100 bytes is the frame width.
TEST_F(WebViewTest, SnapshotComesFromTheProviderOnTheRunLoop) {
  std::vector<std::string> got;
  auto record = [&](std::optional<Bytes> png) { got.push_back(png ? std::to_string(png->size()) : "none"); };
  web->takeSnapshot(record);
  web->setSnapshotProvider([](WebView& w) { return Bytes(static_cast<std::size_t>(w.frame().width), 0); });
  web->takeSnapshot(record);
  EXPECT_TRUE(got.empty());
  RunLoop::main().runUntilIdle();
  EXPECT_EQ(got, (std::vector<std::string>{"1100", "1100"})) << "the provider in place when the picture is taken";
}

namespace {

TEST_F(WebViewTest, SnapshotWithoutAProviderDrawsThePagesColours) {
  // Without a provider the picture is drawn from the web view's background and its embedded areas.
  web->setBackgroundColor(ui::Color{0.2, 0.4, 0.6, 1});
  // An area the page made is part of its picture; a view the application laid over the page is not.
  auto area = web->addEmbeddedScrollView();
  area->setFrame({0, 0, 1100, 100});
  area->setBackgroundColor(ui::Color{1, 0, 0, 1});
  auto hidden = web->addEmbeddedScrollView();
  hidden->setFrame({0, 100, 1100, 100});
  hidden->setBackgroundColor(ui::Color{1, 1, 0, 1});
  hidden->setHidden(true);
  auto cover = std::make_shared<ui::View>();
  cover->setFrame({0, 600, 1100, 120});
  cover->setBackgroundColor(ui::Color{0, 1, 0, 1});
  web->addSubview(cover);

  std::optional<Bytes> png;
  web->takeSnapshot([&](std::optional<Bytes> p) { png = std::move(p); });
  RunLoop::main().runUntilIdle();
  ASSERT_TRUE(png);
  auto image = graphics::Image::decodePNG(json::toString(*png));
  ASSERT_TRUE(image);
  EXPECT_EQ(image->pixelWidth(), 1100);
  EXPECT_EQ(image->pixelHeight(), 720);
  // Allows 0.01 per channel and needs near-full alpha.
  auto near = [](graphics::Color c, double r, double g, double b) {
    return std::abs(c.red - r) < 0.01 && std::abs(c.green - g) < 0.01 && std::abs(c.blue - b) < 0.01 && c.alpha > 0.99;
  };
  // (10,10) lies inside the red area.
  EXPECT_TRUE(near(image->pixelAt(10, 10), 1, 0, 0));
  EXPECT_TRUE(near(image->pixelAt(10, 150), 0.2, 0.4, 0.6)) << "hidden areas are not drawn";
  EXPECT_TRUE(near(image->pixelAt(10, 700), 0.2, 0.4, 0.6)) << "the cover is not the page";

  // A web view of no size has no picture.
  web->setFrame({0, 0, 0, 0});
  // Non-empty beforehand, so the check after the drain proves the callback ran with no picture.
  png = Bytes{1};
  web->takeSnapshot([&](std::optional<Bytes> p) { png = std::move(p); });
  RunLoop::main().runUntilIdle();
  EXPECT_FALSE(png);
}

}  // namespace
