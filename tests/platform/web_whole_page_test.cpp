// A page that speaks for the whole document (the video-call helper's page): loads with their status,
// evaluations it answers, navigations and new windows it asks for. Over a socket pair, the test plays it.
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/dispatch/run_loop.hpp"
#include "platform/web/page_channel.hpp"
#include "tests/support/test_support.hpp"

using namespace platform;

namespace {

// Answers every request on the registered scheme with a response and no data. A URL ending in "/x"
// gets status 404 and any other URL gets 200, so the navigation test can see a failing load
// reported with its status.
struct Servidor : URLSchemeHandler {
  void startTask(WebView&, URLSchemeTask& t) override {
    t.didReceiveResponse(URLResponse{*t.requestURL(), t.requestURL()->ends_with("/x") ? 404 : 200, "HTTP/1.1", {}});
    t.didFinish();
  }
};

// Records the URL of each new window asked for and returns nullptr, so no window is ever opened;
// the tests read pedidas to see which requests reached the delegate.
struct Janelas : UIDelegate {
  std::vector<std::string> pedidas;
  std::shared_ptr<WebView> createWebView(WebView&, const WebViewConfiguration&, const NavigationAction& a) override {
    pedidas.push_back(a.url);
    return nullptr;
  }
};

class WholePageTest : public testing_support::HomeAndClockTest {
 protected:
  void SetUp() override {
    // The channel reads and writes fds[0]; the test plays the page on fds[1].
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    ::fcntl(fds[1], F_SETFL, O_NONBLOCK);
    WebViewConfiguration config;
    config.setURLSchemeHandler(std::make_shared<Servidor>(), "Tallyhop-App");
    web = WebView::make(ui::Rect{0, 0, 100, 100}, config);
    web->setUIDelegate(janelas);
  }
  void TearDown() override {
    channel.reset();
    for (int fd : fds) ::close(fd);
    HomeAndClockTest::TearDown();
  }
  // The channel is made and started before the load, so the load of /video.html is among the lines
  // the test then receives; runUntilIdle lets that load finish.
  void start(bool whole) {
    channel = std::make_unique<PageChannel>(web, fds[0], fds[0]);
    channel->setWholePage(whole);
    channel->start();
    web->load(appURL("/video.html"));
    RunLoop::main().runUntilIdle();
  }
  // Writes one JSON line as the page would, then turns the run loop five times for up to 0.02 s
  // each, so the channel can read the line and act on it before the test checks.
  void send(const Json& j) {
    std::string s = j.dump() + "\n";
    ASSERT_EQ(::write(fds[1], s.data(), s.size()), static_cast<ssize_t>(s.size()));
    for (int i = 0; i < 5; ++i) RunLoop::main().runOnce(0.02);
  }
  // Drains everything written so far from the non-blocking end; read stops at -1 once the pipe is
  // empty. A partial line stays in pending for the next call, and each complete line is parsed.
  std::vector<Json> received() {
    char buf[4096];
    ssize_t n;
    while ((n = ::read(fds[1], buf, sizeof buf)) > 0) pending.append(buf, static_cast<std::size_t>(n));
    std::vector<Json> out;
    for (std::size_t nl; (nl = pending.find('\n')) != std::string::npos; pending.erase(0, nl + 1))
      out.push_back(Json::parse(pending.substr(0, nl)));
    return out;
  }

  int fds[2] = {-1, -1};
  std::shared_ptr<WebView> web;
  std::shared_ptr<Janelas> janelas = std::make_shared<Janelas>();
  std::unique_ptr<PageChannel> channel;
  std::string pending;
};

TEST_F(WholePageTest, LoadsEvaluationsAndTheirResults) {
  start(true);
  EXPECT_EQ(received(), (std::vector<Json>{Json{{"load", "tallyhop-app://localhost/video.html"}, {"status", 200}}}));
  std::optional<ScriptResult> valor, erro;
  auto a = web->evaluateJavaScript("1 + 1", [&](const ScriptResult& r) { valor = r; });
  auto b = web->callAsyncJavaScript("return f(d)", Json{{"d", {1, 2}}}, [&](const ScriptResult& r) { erro = r; });
  // An evaluation without a completion carries no id. An async one without arguments still sends
  // args, as an empty object.
  web->callAsyncJavaScript("g()", nullptr);
  web->evaluateJavaScript("solto()");
  EXPECT_EQ(received(), (std::vector<Json>{
                            Json{{"eval", "1 + 1"}, {"id", a}},
                            Json{{"eval", "return f(d)"}, {"async", true}, {"args", {{"d", {1, 2}}}}, {"id", b}},
                            Json{{"eval", "g()"}, {"async", true}, {"args", Json::object()}},
                            Json{{"eval", "solto()"}},
                        }));
  // Results for id 999, which was never issued, and for id "a", which is not a number, are sent as
  // well; the checks below show that the two real completions are left as they were.
  send({{"result", a}, {"value", {{"v", 2}}}});
  send({{"result", b}, {"error", "ReferenceError: f"}});
  send({{"result", 999}, {"value", 1}});
  send({{"result", "a"}, {"value", 1}});
  ASSERT_TRUE(valor && valor->value);
  EXPECT_EQ(*valor->value, Json({{"v", 2}}));
  ASSERT_TRUE(erro && erro->error);
  EXPECT_EQ(*erro->error, "ReferenceError: f");
  // Without a host runtime, calls are answered as unimplemented rather than left waiting.
  send({{"call", 7}, {"plugin", "TallyNativo"}, {"method", "x"}});
  auto resposta = received();
  ASSERT_EQ(resposta.size(), 1u);
  EXPECT_EQ(resposta[0]["answer"], 7);
  EXPECT_EQ(resposta[0]["code"], "UNIMPLEMENTED");
}

TEST_F(WholePageTest, NavigationsAndNewWindowsGoThroughTheDelegates) {
  start(true);
  received();
  // A navigation naming a frame leaves the top page's URL unchanged. Only the navigation without a
  // frame loads, and its 404 is reported.
  send({{"navigate", "tallyhop-app://localhost/x"}, {"frame", "sub"}});
  EXPECT_EQ(web->url(), "tallyhop-app://localhost/video.html");
  send({{"navigate", "tallyhop-app://localhost/x"}});
  EXPECT_EQ(web->url(), "tallyhop-app://localhost/x");
  EXPECT_EQ(received(), (std::vector<Json>{Json{{"load", "tallyhop-app://localhost/x"}, {"status", 404}}}));
  send({{"window", "https://example.com/"}});
  // A window request whose value is not a string never reaches the delegate.
  send({{"window", 5}});
  EXPECT_EQ(janelas->pedidas, (std::vector<std::string>{"https://example.com/"}));
  // A page loaded from an HTML string is reported without a status.
  web->loadHTMLString("<p>oi</p>", "https://example.com/");
  RunLoop::main().runUntilIdle();
  EXPECT_EQ(received(), (std::vector<Json>{Json{{"load", "https://example.com/"}}}));
}

// With setWholePage(false), evaluations are still written to the page, but the page's result,
// navigate and window lines are ignored.
TEST_F(WholePageTest, TheApplicationsPageSeesNoneOfIt) {
  start(false);
  auto id = web->evaluateJavaScript("1", [](const ScriptResult&) {});
  EXPECT_EQ(received(), (std::vector<Json>{Json{{"eval", "1"}}}));
  send({{"result", id}, {"value", 1}});
  send({{"navigate", "tallyhop-app://localhost/x"}});
  send({{"window", "https://example.com/"}});
  EXPECT_EQ(web->url(), "tallyhop-app://localhost/video.html");
  EXPECT_TRUE(janelas->pedidas.empty());
  // An id that was never issued cannot be completed.
  EXPECT_FALSE(web->completeEvaluation(id + 1000, 1));
  EXPECT_TRUE(web->completeEvaluation(id, 1));  // still waiting: the page's result line was ignored
}

}  // namespace
