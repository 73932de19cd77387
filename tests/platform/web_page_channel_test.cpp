// The page channel over a socket pair: the test plays the page, one JSON object per line.
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>
#include <thread>
#include <vector>

#include "platform/dispatch/run_loop.hpp"
#include "platform/ui/application.hpp"
#include "platform/ui/menu.hpp"
#include "platform/web/page_channel.hpp"
#include "tests/support/test_support.hpp"

using namespace platform;

namespace {

// Plays the native side. "keep" stores the call unanswered so a test can answer it later, and
// "bytes" resolves with n 'b's to build answers of a chosen size.
class SamplePlugin : public Plugin {
 public:
  SamplePlugin() {
    setIdentity("SamplePlugin", "Sample");
    setMethods({
        {"echo", PluginReturnType::Promise, [](const PluginCallRef& c) { c->resolve(c->options()); }},
        {"nothing", PluginReturnType::Promise, [](const PluginCallRef& c) { c->resolve(); }},
        {"refuse", PluginReturnType::Promise, [](const PluginCallRef& c) { c->reject("sem chave"); }},
        {"keep", PluginReturnType::Promise, [this](const PluginCallRef& c) { kept.push_back(c); }},
        {"bytes", PluginReturnType::Promise,
         [](const PluginCallRef& c) { c->resolve(Json{{"v", std::string(c->getInt("n").value_or(0), 'b')}}); }},
        {"later", PluginReturnType::Promise,
         [this](const PluginCallRef& c) { worker = std::thread([c] {
                                            c->resolve(Json{{"t", "worker"}});
                                          }); }},
    });
  }
  // Joining here lets the worker's resolve finish before the plugin goes away.
  ~SamplePlugin() override {
    if (worker.joinable()) worker.join();
  }
  std::vector<PluginCallRef> kept;
  std::thread worker;
};

class PageChannelTest : public testing_support::HomeAndClockTest {
 protected:
  void SetUp() override {
    // fds[0] is the native end handed to the channel and fds[1] is the page end the test uses. The
    // page end is made non-blocking, so received() can drain it and send() sees EAGAIN when the
    // socket is full.
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    ::fcntl(page(), F_SETFL, O_NONBLOCK);
    // The plugin and user script are in place before the first load, so the first document carries
    // the script and the channel reports it as a userScript line.
    bridge->registerPluginInstance(sample);
    web->userContentController().addUserScript({"window.TH_MAC = true;"});
    web->load(appURL("/"));
  }
  void TearDown() override {
    // The channel goes first, so it stops using the native descriptor before that descriptor is
    // closed. Descriptors a test has already closed are set to -1 and skipped.
    channel.reset();
    for (int fd : fds)
      if (fd >= 0) ::close(fd);
    HomeAndClockTest::TearDown();
  }
  int native() const { return fds[0]; }
  int page() const { return fds[1]; }

  void start(PageChannel::Hooks hooks = {}) {
    // One descriptor serves both for reading the page's lines and for writing to it.
    channel = std::make_unique<PageChannel>(bridge, native(), native(), std::move(hooks));
    channel->start();
    // Lets the channel write what it owes at once, such as the scripts of a document already
    // shown, before the test sends anything.
    RunLoop::main().runUntilIdle();
  }
  void send(const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
      ssize_t n = ::write(page(), text.data() + done, text.size() - done);
      // When the socket is full, waits up to 1 s for room and tries the rest again. Any other
      // failure, or a write of zero bytes, fails the test.
      if (n < 0 && errno == EAGAIN) {
        pollfd p{page(), POLLOUT, 0};
        ::poll(&p, 1, 1000);
        continue;
      }
      ASSERT_GT(n, 0);
      done += static_cast<std::size_t>(n);
    }
  }
  // Everything the native side has written so far, line by line.
  std::vector<std::string> received() {
    char buf[4096];
    // read stops with -1 and EAGAIN once the page end is empty. A partial line stays in `pending`
    // until its newline arrives.
    ssize_t n;
    while ((n = ::read(page(), buf, sizeof buf)) > 0) pending.append(buf, static_cast<std::size_t>(n));
    // Lines build up across calls, so the result is the total so far, which waitForLines compares
    // with a total count.
    for (std::size_t nl; (nl = pending.find('\n')) != std::string::npos; pending.erase(0, nl + 1))
      lines.push_back(pending.substr(0, nl));
    return lines;
  }
  // Runs the main loop until the native side has written `count` lines in all.
  std::vector<std::string> waitForLines(std::size_t count) {
    // Gives up after 5 s and returns whatever arrived, so the caller's checks catch any shortfall.
    RunLoop::main().runUntil([&] { return received().size() >= count; }, 5);
    return received();
  }
  // Lets the channel read what was sent, and what that caused.
  void settle() {
    // Five turns of at most 0.02 s each: enough for a line that should not appear to have had its
    // chance to appear.
    for (int i = 0; i < 5; ++i) RunLoop::main().runOnce(0.02);
  }

  int fds[2] = {-1, -1};
  std::shared_ptr<WebView> web = WebView::make(ui::Rect{0, 0, 800, 600});
  std::shared_ptr<Bridge> bridge = Bridge::make(web);
  std::shared_ptr<SamplePlugin> sample = std::make_shared<SamplePlugin>();
  std::unique_ptr<PageChannel> channel;
  std::string pending;
  std::vector<std::string> lines;
};

}  // namespace

// Answers keep the id's own type: the text id "n" comes back as text, and resolve() without a
// value gives null. An unknown plugin is answered with UNIMPLEMENTED, not left open.
TEST_F(PageChannelTest, CallsAreAnsweredAndTheDocumentsScriptsShown) {
  start();
  send(R"({"call":1,"plugin":"Sample","method":"echo","options":{"a":[1,"b"]}})"
       "\n"
       R"({"call":"n","plugin":"Sample","method":"nothing"})"
       "\n"
       R"({"call":3,"plugin":"Sample","method":"refuse","options":{}})"
       "\n"
       R"({"call":4,"plugin":"Nobody","method":"x"})"
       "\n");
  web->evaluateJavaScript("window.__thTema && window.__thTema('escuro')");
  // The eval line comes before the answers because evaluateJavaScript writes at once, while the
  // calls are read only when the loop runs. The userScript line comes first, from start().
  auto got = waitForLines(6);
  const std::vector<std::string> expected = {
      R"({"userScript":"window.TH_MAC = true;"})",
      R"j({"eval":"window.__thTema && window.__thTema('escuro')"})j",
      R"({"answer":1,"resolve":{"a":[1,"b"]}})",
      R"({"answer":"n","resolve":null})",
      R"({"answer":3,"reject":"sem chave"})",
      R"({"answer":4,"code":"UNIMPLEMENTED","reject":"plugin \"Nobody\" is not implemented"})",
  };
  EXPECT_EQ(got, expected);
  // Each call read has been answered, so none is outstanding.
  EXPECT_EQ(channel->outstandingCalls(), 0u);

  // Answered later, from another thread; a reload shows the scripts again.
  send(R"({"call":5,"plugin":"Sample","method":"later"})"
       "\n");
  // The worker's answer is written from its own thread and arrives as the seventh line. The
  // reload's new document then adds the eighth.
  got = waitForLines(7);
  EXPECT_EQ(got.back(), R"({"answer":5,"resolve":{"t":"worker"}})");
  web->reload();
  got = waitForLines(8);
  EXPECT_EQ(got.back(), R"({"userScript":"window.TH_MAC = true;"})");
}

// The first document has loaded before the channel exists. start() still sends that document's
// scripts, once.
TEST_F(PageChannelTest, StartedAfterTheFirstDocumentShowsItsScripts) {
  RunLoop::main().runUntilIdle();
  ASSERT_EQ(web->documentCount(), 1u);
  start();
  EXPECT_EQ(waitForLines(1), (std::vector<std::string>{R"({"userScript":"window.TH_MAC = true;"})"}));
  send(R"({"call":1,"plugin":"Sample","method":"nothing"})"
       "\n");
  EXPECT_EQ(waitForLines(2).back(), R"({"answer":1,"resolve":null})");
}

TEST_F(PageChannelTest, RetainedEventWaitsForTheListenerPlainOneDoesNot) {
  start();
  // The third argument makes the event retained. It is kept until the page listens, while the
  // plain event sent next is dropped because nobody listens yet.
  sample->notifyListeners("acao", Json{{"id", "a"}, {"em", 1.7e12}}, true);
  sample->notifyListeners("telaMac", Json{{"travada", true}});
  send(R"({"listen":"telaMac","plugin":"Sample"})"
       "\n"
       R"({"listen":"acao","plugin":"Sample"})"
       "\n"
       R"({"listen":"acao","plugin":"Sample"})"
       "\n");
  // Only the retained acao event follows the userScript line. Keys come out sorted, and 1.7e12 is
  // written as 1700000000000.0.
  auto got = waitForLines(2);
  settle();
  EXPECT_EQ(received(), (std::vector<std::string>{
                            R"({"userScript":"window.TH_MAC = true;"})",
                            R"({"data":{"em":1700000000000.0,"id":"a"},"event":"acao","plugin":"Sample"})",
                        }));
  // The duplicate listen line added no second listener, so each of these events reaches the page
  // exactly once.
  sample->notifyListeners("acao", Json{{"acao", "pular"}}, true);
  sample->notifyListeners("telaMac", Json{{"travada", false}});
  got = waitForLines(4);
  settle();
  EXPECT_EQ(received().size(), 4u) << "one listener per plugin and event";
  EXPECT_EQ(got[2], R"({"data":{"acao":"pular"},"event":"acao","plugin":"Sample"})");
  EXPECT_EQ(got[3], R"({"data":{"travada":false},"event":"telaMac","plugin":"Sample"})");

  // The channel's listeners go with it.
  channel.reset();
  // Destroying the channel removes the listeners it added to the plugin.
  EXPECT_FALSE(sample->hasListeners("acao"));
}

TEST_F(PageChannelTest, MalformedLinesAreIgnoredAndReadingGoesOn) {
  start();
  // Each is skipped: not JSON, not an object, a call id that is neither text nor an integer, a
  // call with no id, and kinds with wrong-typed or unknown fields. The last one breaks only
  // because of its \x01\xff bytes, which make it invalid UTF-8.
  const std::vector<std::string> bad = {
      "not json",
      "[1,2]",
      R"("text")",
      R"({"call":1.5,"plugin":"Sample","method":"echo"})",
      R"({"call":{"id":1},"plugin":"Sample","method":"echo"})",
      R"({"plugin":"Sample","method":"echo"})",
      R"({"listen":1,"plugin":"Sample"})",
      R"({"message":5})",
      R"({"push":"x"})",
      R"({"notify":""})",
      R"({"something":"else"})",
      "   ",
      "",
      std::string(R"({"call":8,"plugin":"Sample","method":"echo","options":{"a":1})") + "\x01\xff}",
  };
  for (const auto& line : bad) send(line + "\n");
  // An over-long line is dropped whole, up to its end; the next line counts again.
  std::atomic<bool> sent{false};
  // Written from another thread while the main loop runs. The line is bigger than the socket
  // holds, so send() must wait until the channel reads, and the channel reads only on the main
  // loop.
  std::thread big([&] {
    send(R"({"call":9,"plugin":"Sample","method":"echo","options":{"s":")");
    // The x's alone fill kMaxLineBytes, so the head and tail push the line over the limit. Call 9
    // is therefore never answered, and the log names the limit as 8388608.
    send(std::string(PageChannel::kMaxLineBytes, 'x'));
    send("\"}}\n");
    sent = true;
  });
  RunLoop::main().runUntil([&] { return sent.load(); }, 30);
  big.join();
  // A line in two pieces, with a CR LF ending, and an integer id written as 2.0.
  send(R"({"call":2.0,"plugin":"Sample",)");
  // The channel must keep the first half until the rest arrives. The CR before the LF is not part
  // of the line, and the id 2.0 is taken as an integer but echoed as written.
  settle();
  send(R"("method":"echo","options":{"ok":true}})"
       "\r\n");
  auto got = waitForLines(2);
  settle();
  // Only call 2 is answered: the malformed lines, call 8 and the over-long call 9 produce nothing
  // on the page.
  EXPECT_EQ(received(), (std::vector<std::string>{R"({"userScript":"window.TH_MAC = true;"})",
                                                  R"({"answer":2.0,"resolve":{"ok":true}})"}));
  // Each kind of unreadable line says what it is.
  EXPECT_TRUE(logs.contains("page line ignored: not valid JSON"));
  EXPECT_TRUE(logs.contains("page line ignored: invalid UTF-8"));
  EXPECT_TRUE(logs.contains("page line ignored: not a JSON object"));
  EXPECT_TRUE(logs.contains("page line ignored: call without a text or integer id"));
  EXPECT_TRUE(logs.contains("page line longer than 8388608 bytes ignored"));
  EXPECT_EQ(channel->outstandingCalls(), 0u);
}

TEST_F(PageChannelTest, EveryCallLineWithAnIdIsAnsweredEvenWhenItCannotBeMade) {
  start();
  // 300 nested empty lists, deeper than the reader accepts. The fourth line is this alone, and
  // call 9 hides it inside its options.
  const std::string deep = std::string(300, '[') + std::string(300, ']');
  send(R"({"call":7,"method":"echo"})"
       "\n"
       R"({"call":"x","plugin":5,"method":"echo"})"
       "\n"
       R"({"call":8,"plugin":"Sample","method":"echo","options":[1]})"
       "\n" +
       deep + "\n" + R"({"call":9,"plugin":"Sample","method":"echo","options":{"d":)" + deep + "}}\n");
  auto got = waitForLines(4);
  settle();
  // Lines that parse as a call with an id are rejected with BAD_CALL and that id: no text plugin
  // or method, or options that are not an object. The too-deep lines cannot be read as a call at
  // all, so even call 9 gets nothing, only two log lines.
  EXPECT_EQ(received(),
            (std::vector<std::string>{
                R"({"userScript":"window.TH_MAC = true;"})",
                R"({"answer":7,"code":"BAD_CALL","reject":"call without a text plugin and method"})",
                R"({"answer":"x","code":"BAD_CALL","reject":"call without a text plugin and method"})",
                R"({"answer":8,"code":"BAD_CALL","reject":"call options not an object"})",
            }));
  EXPECT_EQ(logs.count("page line ignored: nesting too deep"), 2u);
  EXPECT_EQ(channel->outstandingCalls(), 0u);
}

TEST_F(PageChannelTest, LoneSurrogateEscapesReadAsReplacementCharacters) {
  start();
  // What JSON.stringify gives for a text cut inside an emoji, next to escapes that must stay as they are.
  send(R"({"call":1,"plugin":"Sample","method":"echo","options":{"cut":"ab\ud83d","low":"\udc00z",)"
       R"("pair":"\ud83d\ude00","high2":"\uD800\uD800","slash":"\\ud800"}})"
       "\n");
  auto got = waitForLines(2);
  ASSERT_EQ(got.size(), 2u);
  auto answer = json::parse(got[1]);
  ASSERT_TRUE(answer);
  EXPECT_EQ((*answer)["resolve"], (Json{{"cut", "ab\uFFFD"},
                                       {"low", "\uFFFDz"},
                                       {"pair", "\U0001F600"},
                                       {"high2", "\uFFFD\uFFFD"},
                                       {"slash", "\\ud800"}}));
}

TEST_F(PageChannelTest, ListenersAreCapped) {
  start();
  std::string lines;
  // Counts i from 0 to kMaxListeners + 1, so two listen lines go past the cap and show that the
  // cap is logged only once.
  for (std::size_t i = 0; i <= PageChannel::kMaxListeners + 1; ++i)
    lines += R"({"listen":"e)" + std::to_string(i) + R"(","plugin":"Sample"})" + "\n";
  send(lines);
  const std::string capped = "page listeners capped at 1000: further listen lines ignored";
  RunLoop::main().runUntil([&] { return logs.contains(capped); }, 5);
  settle();
  // Listeners e0 to e(kMaxListeners - 1) were added, and e(kMaxListeners) onward were not. The log
  // text gives the cap as 1000.
  EXPECT_TRUE(sample->hasListeners("e" + std::to_string(PageChannel::kMaxListeners - 1)));
  EXPECT_FALSE(sample->hasListeners("e" + std::to_string(PageChannel::kMaxListeners)));
  EXPECT_EQ(logs.count(capped), 1u);
}

TEST_F(PageChannelTest, MessagesPushesAndNotificationsGoWhereTheyBelong) {
  std::vector<std::string> got;
  // A page message line reaches the handler registered under its name, with its body or null. The
  // handler is added before start, so it exists when the lines are read.
  web->userContentController().addScriptMessageHandler(
      ScriptMessageHandler::make([&](const ScriptMessage& m) { got.push_back(m.name + " " + json::dump(m.body)); }),
      "thBoot");
  PageChannel::Hooks hooks;
  hooks.push = [&](const Json& p) { got.push_back("push " + json::dump(p)); };
  hooks.notify = [&](const std::string& n, const Json& o) { got.push_back("notify " + n + " " + json::dump(o)); };
  hooks.open = [&](const std::string& url) { got.push_back("open " + url); };
  start(std::move(hooks));
  // The unknown message name and the open line with a number are dropped. The others go to their
  // hook in order: push, notify with its object or null, and open.
  send(R"({"message":"thBoot","body":{"pronto":1}})"
       "\n"
       R"({"message":"thBoot"})"
       "\n"
       R"({"message":"unknown","body":1})"
       "\n"
       R"({"push":{"th":"widget"}})"
       "\n"
       R"({"notify":"TallyTelaMac","object":true})"
       "\n"
       R"({"notify":"tallyWidgetServidor"})"
       "\n"
       R"({"open":7})"
       "\n"
       R"({"open":"tallyhop://foco?x=1"})"
       "\n");
  // Waits for six records; the two dropped lines add none.
  RunLoop::main().runUntil([&] { return got.size() >= 6; }, 5);
  EXPECT_EQ(got, (std::vector<std::string>{"thBoot {\"pronto\":1}", "thBoot null", "push {\"th\":\"widget\"}",
                                           "notify TallyTelaMac true", "notify tallyWidgetServidor null",
                                           "open tallyhop://foco?x=1"}));
}

TEST_F(PageChannelTest, MenuLinesChooseAMainMenuCommandByItsPathOfTitles) {
  // A delegate that answers About only.
  auto cls = rt::registerClass("MenuLineDelegate", ui::ApplicationDelegate::runtimeClass());
  cls->setFactory([](const rt::ClassRef& c) { return std::make_shared<ui::ApplicationDelegate>(c); });
  int abouts = 0;
  cls->addMethod("orderFrontStandardAboutPanel:", [&](rt::Object&, const rt::Args&) -> rt::Value {
    ++abouts;
    return {};
  });
  // Shared application and menu state is reset and given a name and language, so the title path
  // "Tallyhop › About Tallyhop" exists.
  ui::Application::resetForTesting();
  ui::Application::shared().setDelegate(std::dynamic_pointer_cast<ui::ApplicationDelegate>(cls->alloc()));
  auto& menus = ui::MainMenuSystem::shared();
  menus.reset();
  menus.setAppName("Tallyhop");
  menus.setLanguage("en");
  start();
  send(R"({"menu":["Tallyhop","About Tallyhop"]})"
       "\n"
       R"({"menu":["Tallyhop","Nope"]})"
       "\n"
       R"({"menu":["Edit","Copy"]})"
       "\n"
       R"({"menu":["Edit","Find"]})"
       "\n"
       R"({"menu":["Edit",3]})"
       "\n"
       R"({"menu":[]})"
       "\n"
       R"({"menu":"Edit"})"
       "\n");
  // Each menu path is looked up by its titles: About runs once, an unknown title is logged as not
  // found, and Copy and Find exist but are logged as not performed. The three lines whose path is
  // not a non-empty list of texts are ignored and logged.
  settle();
  EXPECT_EQ(abouts, 1);
  auto logged = logs.messages();
  for (const char* line : {"menu command not found: Tallyhop › Nope",
                           "menu command not performed (disabled, a submenu or unanswered): Edit › Copy",
                           "menu command not performed (disabled, a submenu or unanswered): Edit › Find"})
    EXPECT_EQ(logs.count(line), 1u) << line;
  EXPECT_EQ(logs.count("page line ignored: menu path not a list of texts"), 3u);
  // Menu lines send nothing back: each received line is a userScript line.
  for (const auto& line : received()) EXPECT_EQ(line.rfind("{\"userScript\"", 0), 0u) << line;
  // Shared menu, application and class state is restored for the tests that follow.
  menus.reset();
  ui::Application::resetForTesting();
  rt::unregisterClass("MenuLineDelegate");
}

TEST_F(PageChannelTest, NothingCountsOnceThePageHasLeftTheAppOrigin) {
  std::vector<std::string> got;
  web->userContentController().addScriptMessageHandler(
      ScriptMessageHandler::make([&](const ScriptMessage& m) { got.push_back(m.name); }), "thBoot");
  start();
  // The channel stays open, but the shown document now has another origin.
  web->load("https://evil.example/");
  RunLoop::main().runUntilIdle();
  send(R"({"call":1,"plugin":"Sample","method":"echo"})"
       "\n"
       R"({"message":"thBoot","body":1})"
       "\n"
       R"({"listen":"acao","plugin":"Sample"})"
       "\n");
  settle();
  // The call, message and listen lines were all refused: no answer, no handler call, no listener.
  // Only the userScript lines of the two documents arrived.
  EXPECT_EQ(received().size(), 2u) << "the two documents' scripts only";
  EXPECT_TRUE(got.empty());
  EXPECT_FALSE(sample->hasListeners("acao"));
  EXPECT_EQ(channel->outstandingCalls(), 0u);
}

TEST_F(PageChannelTest, EndOfInputFinishesOnceEveryCallReadIsAnswered) {
  int ended = 0, finished = 0;
  PageChannel::Hooks hooks;
  hooks.endOfInput = [&] { ++ended; };
  start(std::move(hooks));
  // The callback is set before input ends. It runs once every call already read has been answered,
  // or when 5 s have passed, whichever comes first.
  channel->finishAfterInput(5.0, [&] { ++finished; });
  // The last line has no newline: it still counts.
  send(R"({"call":1,"plugin":"Sample","method":"keep"})"
       "\n"
       R"({"call":2,"plugin":"Sample","method":"keep"})");
  ::shutdown(page(), SHUT_WR);
  // Shutting down the write half gives the channel end of input, while the page end can still read
  // answers. The second call had no newline, yet it was read.
  RunLoop::main().runUntil([&] { return channel->reachedEndOfInput(); }, 5);
  EXPECT_EQ(ended, 1);
  ASSERT_EQ(sample->kept.size(), 2u);
  EXPECT_EQ(channel->outstandingCalls(), 2u);
  sample->kept[0]->resolve();
  // After one answer and 4 s of the test clock, with the limit at 5 s, one call is still open, so
  // nothing has finished.
  clock.advance(4.0);
  EXPECT_EQ(finished, 0);
  sample->kept[1]->reject("x", "c");
  // The last rejection lets the finish run on the next loop turn. Moving the clock past the limit
  // later does not run it again.
  RunLoop::main().runUntilIdle();
  EXPECT_EQ(finished, 1);
  clock.advance(10);
  EXPECT_EQ(finished, 1) << "once only";
  EXPECT_EQ(waitForLines(3).back(), R"({"answer":2,"code":"c","reject":"x"})");
}

TEST_F(PageChannelTest, EndOfInputFinishesAtTheLimitWhenACallIsNeverAnswered) {
  start();
  send(R"({"call":1,"plugin":"Sample","method":"keep"})"
       "\n");
  ::shutdown(page(), SHUT_WR);
  RunLoop::main().runUntil([&] { return channel->reachedEndOfInput(); }, 5);
  int finished = 0;
  // Set after end of input has been reached. The 5 s limit counts from here: at 4.9 s nothing has
  // finished, and at 5.1 s the unanswered call no longer holds it back.
  channel->finishAfterInput(5.0, [&] { ++finished; });
  clock.advance(4.9);
  EXPECT_EQ(finished, 0);
  clock.advance(0.2);
  EXPECT_EQ(finished, 1);
  // An answer after the finish sends its line but does not run the callback again.
  sample->kept[0]->resolve();
  RunLoop::main().runUntilIdle();
  EXPECT_EQ(finished, 1);
}

TEST_F(PageChannelTest, EndOfInputWithNothingOutstandingFinishesAtOnce) {
  start();
  int finished = 0;
  channel->finishAfterInput(5.0, [&] { ++finished; });
  ::shutdown(page(), SHUT_WR);
  // With no call outstanding, the finish runs as soon as end of input is read, long before the
  // limit.
  RunLoop::main().runUntil([&] { return finished == 1; }, 5);
  EXPECT_EQ(finished, 1);
}

// A page that went away, or stops taking lines for 2 s, has ended: as when a web content process ends
// (the host runtime loads the page again).
TEST_F(PageChannelTest, AReaderThatWentAwayEndsTheOutputNotTheProcess) {
  start();
  ::close(fds[1]);
  // Both evaluations write to a peer that has gone. The test process survives them, and the close
  // is logged once, with its cause, not once per write.
  fds[1] = -1;
  web->evaluateJavaScript("a()");
  web->evaluateJavaScript("b()");
  // The output counts as closed straight after the writes, before the loop runs. The loop then
  // reloads the page, as after a web content process ends.
  EXPECT_TRUE(channel->outputClosed());
  RunLoop::main().runUntilIdle();
  EXPECT_EQ(logs.count("page output closed: Broken pipe"), 1u);
  EXPECT_EQ(logs.count("web content process ended: reloading " + appURL("/")), 1u);
}

// One line larger than the output lets wait is not written and does not end the page: an answer that large
// is the call's short rejection, any other line is dropped and logged.
TEST_F(PageChannelTest, ALineOverTheCapIsDroppedAndAnAnswerThatLargeRejected) {
  start();
  std::size_t before = received().size();
  // With n = kMaxLineBytes the answer line is the 'b's plus {"answer":1,"resolve":{"v":""}} (31
  // bytes) and its newline: over + 32 in all. The eval line adds {"eval":""} (11 bytes) and a
  // newline: over + 12.
  std::size_t over = PageChannel::kMaxLineBytes;  // with the answer's own text, just over the cap
  send(R"({"call":1,"plugin":"Sample","method":"bytes","options":{"n":)" + std::to_string(over) + "}}\n" +
       R"({"call":2,"plugin":"Sample","method":"bytes","options":{"n":3}})" "\n");
  auto got = waitForLines(before + 2);
  web->evaluateJavaScript(std::string(over, 'e'));
  web->evaluateJavaScript("small()");
  got = waitForLines(before + 3);
  ASSERT_EQ(got.size(), before + 3);
  // Call 1 gets a short TOO_LARGE rejection in place of its answer. Call 2 is answered normally,
  // the oversize eval is dropped, and small() is still written, so the output stays open.
  EXPECT_EQ(json::parse(got[before]), (Json{{"answer", 1}, {"reject", "answer too large for the page"}, {"code", "TOO_LARGE"}}));
  EXPECT_EQ(json::parse(got[before + 1]), (Json{{"answer", 2}, {"resolve", {{"v", "bbb"}}}}));
  EXPECT_EQ(json::parse(got[before + 2]), (Json{{"eval", "small()"}}));
  EXPECT_FALSE(channel->outputClosed());
  EXPECT_EQ(logs.count("line of " + std::to_string(over + 32) + " bytes not written: more than the " +
                       std::to_string(over) + " bytes a peer may have waiting"), 1u);
  EXPECT_EQ(logs.count("line of " + std::to_string(over + 12) + " bytes not written: more than the " +
                       std::to_string(over) + " bytes a peer may have waiting"), 1u);
}

// A rejection repeats the call's id: a call whose id alone makes its rejection too large gets no answer,
// and that is logged; the page stays and its next call is answered.
TEST_F(PageChannelTest, ACallWhoseRejectionIsTooLargeIsLeftUnansweredAndLogged) {
  start();
  std::size_t before = received().size();
  const std::size_t cap = PageChannel::kMaxLineBytes;
  // Each line just fits the input: a large answer (rejected TOO_LARGE) and a call without a method
  // (rejected BAD_CALL), each rejection over the cap by its own text.
  const std::string tooLarge[] = {R"(","plugin":"Sample","method":"bytes","options":{"n":100}})", R"("})"};
  // Each line is exactly `cap` bytes before its newline: head, 'i's, tail. Because the text id
  // nearly fills the cap, any rejection that repeats it is over the cap too.
  std::string text;
  for (const std::string& tail : tooLarge) {
    std::string head = R"({"call":")";
    text += head + std::string(cap - head.size() - tail.size(), 'i') + tail + "\n";
  }
  text += R"({"call":3,"plugin":"Sample","method":"bytes","options":{"n":3}})" "\n";
  std::atomic<bool> sent{false};
  // Another thread again, because two lines of `cap` bytes are more than the socket holds.
  std::thread writer([&] {
    send(text);
    sent = true;
  });
  RunLoop::main().runUntil([&] { return sent.load(); }, 20);
  writer.join();
  auto got = waitForLines(before + 1);
  settle();
  got = received();
  // Only call 3 is answered; the two huge-id calls are logged as unanswered.
  ASSERT_EQ(got.size(), before + 1);
  EXPECT_EQ(json::parse(got[before]), (Json{{"answer", 3}, {"resolve", {{"v", "bbb"}}}}));
  EXPECT_FALSE(channel->outputClosed());
  EXPECT_EQ(logs.count("page call left unanswered: its id is too large for the page"), 2u);
  // No over-long input was logged, so a line of exactly kMaxLineBytes before its newline is
  // accepted.
  EXPECT_EQ(logs.count("page line longer than " + std::to_string(cap) + " bytes ignored"), 0u);
}

TEST_F(PageChannelTest, APageThatStopsReadingNeverHoldsTheLoopAndEndsAfterTwoSeconds) {
  start();
  // Far more than the socket holds, from the main thread and from another: nothing waits for the page.
  std::string big(300 * 1024, 'x');
  // Five 300 KiB evaluations plus one send from another thread: each returns without waiting for
  // the page, and the output stays open.
  for (int i = 0; i < 5; ++i) web->evaluateJavaScript(big);
  std::thread([&] { channel->send(Json{{"update", big}}); }).join();
  EXPECT_FALSE(channel->outputClosed());
  // Measured on the test clock from when the page stopped taking data: at 1.9 s the output is
  // still open, and at 2.0 s it closes and the page reloads.
  clock.advance(1.9);
  EXPECT_FALSE(channel->outputClosed());
  clock.advance(0.1);
  EXPECT_TRUE(channel->outputClosed());
  EXPECT_EQ(logs.count("page output closed: took nothing for 2 s"), 1u);
  EXPECT_EQ(logs.count("web content process ended: reloading " + appURL("/")), 1u);
  // What the page had taken is whole lines, then at most the start of one; nothing after it.
  std::string taken;
  char buf[65536];
  for (ssize_t n; (n = ::read(page(), buf, sizeof buf)) > 0;) taken.append(buf, static_cast<std::size_t>(n));
  std::size_t last = taken.rfind('\n');
  ASSERT_NE(last, std::string::npos);
  // Every line up to the last newline parses as JSON, so the only cut line is the trailing one the
  // page had not finished taking.
  for (std::size_t at = 0, nl; (nl = taken.find('\n', at)) != std::string::npos && nl <= last; at = nl + 1)
    EXPECT_TRUE(platform::json::parse(std::string_view(taken).substr(at, nl - at))) << "line at " << at;
}
