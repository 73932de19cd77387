/*
 * Exercises URLSession data and download tasks end to end against a real HTTP server on the
 * loopback address, and checks the standalone isAllowedURL rule. LoopbackServer runs httplib on
 * its own thread with endpoints for streamed large bodies, redirect chains, header echo, server
 * errors and a request held until stop(). It records every requested path and the last request's
 * headers under one mutex. URLSessionTest::fetch and DownloadTest::download start a task and pump
 * the main RunLoop until the completion handler has run, then pump a little longer so a second
 * call would be counted. Tests compare what the handler received with what the server recorded.
 */
#include <httplib.h>
#include <sys/stat.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/dispatch/run_loop.hpp"
#include "platform/net/url_session.hpp"
#include "tests/support/test_support.hpp"

using namespace platform;

namespace {

// Everything one completion call delivered. calls counts completions so tests can insist on
// exactly one, and the handler overwrites onMainThread with where it actually ran.
struct Outcome {
  std::optional<std::string> body;
  std::optional<HTTPURLResponse> response;
  std::optional<URLError> error;
  bool onMainThread = true;
  int calls = 0;
};

// Byte `i` of the bodies /big/N serves.
char bigByte(std::size_t i) { return static_cast<char>((i * 2654435761u) >> 13); }

// A real HTTP server on 127.0.0.1 with a few endpoints; records what reached it.
class LoopbackServer {
 public:
  LoopbackServer() {
    // N bytes made as they are sent.
    server_.Get(R"(/big/(\d+))", [this](const httplib::Request& req, httplib::Response& res) {
      record(req);
      // The length comes from the path, so /big/N advertises exactly N bytes. Each chunk is at
      // most 64 KiB (1 << 16) and is filled from bigByte of its absolute offset, so the body can
      // be checked byte by byte without ever being built whole on the server.
      res.set_content_provider(std::stoull(req.matches[1]), "application/octet-stream",
                               [](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                 std::string chunk(std::min<std::size_t>(length, 1 << 16), '\0');
                                 for (std::size_t i = 0; i < chunk.size(); ++i) chunk[i] = bigByte(offset + i);
                                 // The result of the write is returned as the provider's result,
                                 // so a failed write ends the stream.
                                 return sink.write(chunk.data(), chunk.size());
                               });
    });
    // N redirects (each with a body of its own) before "arrived".
    server_.Get(R"(/hop/(\d+))", [this](const httplib::Request& req, httplib::Response& res) {
      record(req);
      // Each step removes one hop: /hop/2 redirects to /hop/1, then to /hop/0, which answers 200
      // "arrived". set_redirect uses its default status, which the tests expect to be 302, and the
      // extra body lets a saved redirect be recognised.
      int n = std::stoi(req.matches[1]);
      if (n == 0) return res.set_content("arrived", "text/plain");
      res.set_redirect("/hop/" + std::to_string(n - 1));
      res.set_content("redirect body", "text/plain");
    });
    server_.Get("/to", [this](const httplib::Request& req, httplib::Response& res) {
      record(req);
      // Redirects with 307 to whatever absolute URL the query names, so download tests can aim a
      // hop at other schemes, hosts or ports.
      res.set_redirect(req.get_param_value("url"), 307);
    });
    server_.Get("/echo", [this](const httplib::Request& req, httplib::Response& res) {
      record(req);
      // An absent header comes back as an empty string, so a hop that dropped Authorization shows
      // as nothing before the "|".
      res.set_content(req.get_header_value("Authorization") + "|" + req.get_header_value("X-App"), "text/plain");
    });
    server_.Get("/fail", [this](const httplib::Request& req, httplib::Response& res) {
      record(req);
      res.status = 500;
      res.set_content("boom", "text/plain");
    });
    server_.Get("/moved", [this](const httplib::Request& req, httplib::Response& res) {
      record(req);
      res.set_redirect("/echo");
    });
    server_.Get("/slow", [this](const httplib::Request& req, httplib::Response& res) {
      record(req);
      // Held until the test ends, so any client time-out fires first.
      std::unique_lock lock(m_);
      // The predicate covers spurious wake-ups and the case where stop() set release_ before this
      // wait began; otherwise the handler gives up after 20 seconds.
      released_.wait_for(lock, std::chrono::seconds(20), [&] { return release_; });
      res.set_content("late", "text/plain");
    });
    server_.set_keep_alive_max_count(1);  // one request per connection: stop() need not wait for idle ones
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::yield();
  }
  ~LoopbackServer() { stop(); }

  // Releases any held /slow handler before stopping the server, since a handler still waiting
  // would hold up the shutdown. Tests call this explicitly and the destructor calls it again; the
  // joinable check keeps the thread from being joined twice.
  void stop() {
    {
      std::lock_guard lock(m_);
      release_ = true;
    }
    released_.notify_all();
    server_.stop();
    if (thread_.joinable()) thread_.join();
  }

  // Tests take this URL before stop() to get an address on a port where nothing listens any more.
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  int port() const { return port_; }
  // Returns a copy under the lock, because handlers append from server threads while the test
  // thread reads.
  std::vector<std::string> paths() {
    std::lock_guard lock(m_);
    return paths_;
  }
  httplib::Headers lastHeaders() {
    std::lock_guard lock(m_);
    return last_;
  }

 private:
  // Called first in every handler, so a path is recorded even for a request that is later held or
  // answered with an error.
  void record(const httplib::Request& req) {
    std::lock_guard lock(m_);
    paths_.push_back(req.path);
    last_ = req.headers;
  }

  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  // Guards paths_, last_ and release_, and is the mutex that released_ waits with.
  std::mutex m_;
  std::condition_variable released_;
  bool release_ = false;
  std::vector<std::string> paths_;
  httplib::Headers last_;
};

class URLSessionTest : public testing_support::HomeAndClockTest {
 protected:
  // Runs the request and waits (real time) for its completion, counting how often it is called.
  Outcome fetch(URLRequest request, Seconds wait = 10) {
    auto out = std::make_shared<Outcome>();
    auto done = std::make_shared<std::atomic<bool>>(false);
    // The handler captures shared_ptrs rather than the stack, so a call arriving after fetch has
    // returned still writes to live memory.
    auto task = URLSession::shared().dataTask(std::move(request), [out, done](auto body, auto response, auto error) {
      out->body = std::move(body);
      out->response = std::move(response);
      out->error = std::move(error);
      out->onMainThread = isMainThread();
      ++out->calls;
      *done = true;
    });
    task->resume();
    // Fails the test if no completion arrived within wait seconds of real time.
    EXPECT_TRUE(RunLoop::main().runUntil([&] { return done->load(); }, wait));
    // A second answer would arrive by now.
    RunLoop::main().runUntil([] { return false; }, 0.1);
    // Cancelling a task that has already completed must not produce another call; the short run
    // afterwards lets such a call show up in calls.
    task->cancel();
    RunLoop::main().runUntil([] { return false; }, 0.05);
    return *out;
  }

  // Every request carries a bearer token and an app header, so tests can check what reaches the
  // server, what a cross-origin hop strips and what appears in logs. The local cache is ignored so
  // each fetch reaches the server.
  static URLRequest get(const std::string& url, Seconds timeout = 5) {
    URLRequest r;
    r.url = url;
    r.timeoutInterval = timeout;
    r.cachePolicy = URLRequest::CachePolicy::ReloadIgnoringLocalCacheData;
    r.setValue("Bearer s3cr3t-t0ken", "Authorization");
    r.setValue("tallyhop", "X-App");
    return r;
  }

  // The observer is set on the process-wide shared session, so it is cleared before the next test
  // uses that session.
  void TearDown() override {
    URLSession::shared().setRequestObserver(nullptr);
    HomeAndClockTest::TearDown();
  }

  // Constructed for each test, so each test gets a fresh port and empty records.
  LoopbackServer server;
};

TEST_F(URLSessionTest, SendsHeadersAndDeliversStatusAndBodyOnceOffTheCallingThread) {
  Outcome o = fetch(get(server.url("/echo")));
  ASSERT_FALSE(o.error) << o.error->description;
  ASSERT_TRUE(o.response);
  EXPECT_EQ(o.response->statusCode, 200);
  EXPECT_EQ(o.body, "Bearer s3cr3t-t0ken|tallyhop");
  EXPECT_EQ(o.calls, 1);
  // The handler did not run on the main thread that called resume.
  EXPECT_FALSE(o.onMainThread);
  EXPECT_EQ(server.paths(), std::vector<std::string>{"/echo"});
  // The request carried no Cookie header.
  EXPECT_FALSE(server.lastHeaders().count("Cookie"));
}

TEST_F(URLSessionTest, ServerErrorIsAnAnswerNotATransportFailure) {
  Outcome o = fetch(get(server.url("/fail")));
  EXPECT_FALSE(o.error);
  ASSERT_TRUE(o.response);
  EXPECT_EQ(o.response->statusCode, 500);
  EXPECT_EQ(o.body, "boom");
  EXPECT_EQ(o.calls, 1);
}

TEST_F(URLSessionTest, RedirectIsDeliveredNotFollowed) {
  // The session hands back the 302 and its Location header instead of following it, so only /moved
  // reaches the server.
  Outcome o = fetch(get(server.url("/moved")));
  ASSERT_TRUE(o.response);
  EXPECT_EQ(o.response->statusCode, 302);
  EXPECT_EQ(server.paths(), std::vector<std::string>{"/moved"});
  bool hasLocation = false;
  for (const auto& [k, v] : o.response->headers) hasLocation |= (k == "Location" && v == "/echo");
  EXPECT_TRUE(hasLocation);
}

TEST_F(URLSessionTest, ServerThatIsDownGivesATransportErrorAndNoResponse) {
  std::string url = server.url("/echo");
  // Stopping first leaves a URL whose port has no listener, so the connection itself fails.
  server.stop();
  Outcome o = fetch(get(url));
  ASSERT_TRUE(o.error);
  EXPECT_EQ(o.error->code, URLError::CannotConnect);
  EXPECT_FALSE(o.response);
  EXPECT_FALSE(o.body);
  EXPECT_EQ(o.calls, 1);
}

TEST_F(URLSessionTest, TimeOutShorterThanTheServersDelay) {
  auto started = std::chrono::steady_clock::now();
  // A 0.3 s timeout against a handler that holds for up to 20 s; the 5 s bound on took shows that
  // the client's timeout, not the server, ended the request.
  Outcome o = fetch(get(server.url("/slow"), 0.3));
  double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  ASSERT_TRUE(o.error);
  EXPECT_EQ(o.error->code, URLError::TimedOut);
  EXPECT_FALSE(o.response);
  EXPECT_EQ(o.calls, 1);
  EXPECT_LT(took, 5.0);
}

TEST_F(URLSessionTest, CancelEndsARunningRequestOnce) {
  std::atomic<int> calls = 0;
  std::optional<URLError> error;
  auto task = URLSession::shared().dataTask(get(server.url("/slow")), [&](auto, auto, auto e) {
    error = e;
    ++calls;
  });
  task->resume();
  // Waits until the server has the request, so the cancel hits a request in flight.
  ASSERT_TRUE(RunLoop::main().runUntil([&] { return !server.paths().empty(); }));
  task->cancel();
  // A second cancel must not produce a second completion.
  task->cancel();
  ASSERT_TRUE(RunLoop::main().runUntil([&] { return calls > 0; }));
  RunLoop::main().runUntil([] { return false; }, 0.1);
  EXPECT_EQ(calls, 1);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code, URLError::Cancelled);
}

TEST_F(URLSessionTest, RefusedRequestsFailAsTransportWithoutBeingSentAndTheTokenIsNeverLogged) {
  std::vector<std::string> observed;
  URLSession::shared().setRequestObserver([&](const URLRequest& r) { observed.push_back(r.url); });
  // Plain http to another machine, and a header trying to smuggle in a header of its own.
  URLRequest smuggled = get(server.url("/echo"));
  // A value containing CR LF would start a header line of its own if sent as is; the test expects
  // the session to refuse the request before sending.
  smuggled.setValue("x\r\nX-Evil: 1", "X-Note");
  // Three refusals: plain http to a host off this machine, a non-http scheme, and the header value
  // above. None of them reaches the server, yet the observer is called for all three.
  for (URLRequest r : {get("http://192.0.2.1/api"), get("ftp://127.0.0.1/x"), smuggled}) {
    Outcome o = fetch(r);
    ASSERT_TRUE(o.error) << r.url;
    EXPECT_EQ(o.error->code, URLError::Refused);
    EXPECT_FALSE(o.response);
    EXPECT_EQ(o.calls, 1);
    EXPECT_FALSE(o.onMainThread);
  }
  EXPECT_TRUE(server.paths().empty());
  EXPECT_EQ(observed.size(), 3u);
  // The failures so far and a transport failure: none of their log lines carries the token.
  server.stop();
  // A connection failure adds the transport error's log lines to those searched for the token.
  fetch(get(server.url("/echo")));
  EXPECT_FALSE(logs.messages().empty());
  for (const auto& line : logs.messages()) EXPECT_EQ(line.find("s3cr3t"), std::string::npos) << line;
}

TEST_F(URLSessionTest, RequestObserverSeesTheRequestAsBuilt) {
  std::vector<URLRequest> seen;
  URLSession::shared().setRequestObserver([&](const URLRequest& r) { seen.push_back(r); });
  fetch(get(server.url("/echo"), 6));
  ASSERT_EQ(seen.size(), 1u);
  // The timeout, a header looked up in lower case and the cache policy all come through to the
  // observer as get set them.
  EXPECT_EQ(seen[0].timeoutInterval, 6);
  EXPECT_EQ(seen[0].value("authorization"), "Bearer s3cr3t-t0ken");
  EXPECT_EQ(seen[0].cachePolicy, URLRequest::CachePolicy::ReloadIgnoringLocalCacheData);
}

// ---- Download tasks

struct Downloaded {
  // Path of the saved body in the test's folder, present only when the download succeeded.
  std::optional<std::filesystem::path> file;
  std::optional<HTTPURLResponse> response;
  std::optional<URLError> error;
  int calls = 0;
};

class DownloadTest : public URLSessionTest {
 protected:
  // Every download goes to the test's temporary folder; the 20 s wait leaves room for the 40 MiB
  // body to stream.
  Downloaded download(const std::string& path, DownloadOptions options) {
    options.folder = folder.path();
    auto out = std::make_shared<Downloaded>();
    auto task = URLSession::shared().downloadTask(get(server.url(path)), options, [out](auto file, auto response, auto error) {
      out->file = std::move(file);
      out->response = std::move(response);
      out->error = std::move(error);
      ++out->calls;
    });
    task->resume();
    EXPECT_TRUE(RunLoop::main().runUntil([&] { return out->calls > 0; }, 20)) << path;
    RunLoop::main().runUntil([] { return false; }, 0.05);
    return *out;
  }
  // maxBytes caps the saved body, maxRedirects is how many hops may be followed (0 keeps a
  // redirect as the answer), and the flag allows hops to plain http on this machine.
  static DownloadOptions options(std::uint64_t maxBytes, int maxRedirects = 0, bool loopbackHTTP = false) {
    DownloadOptions o;
    o.maxBytes = maxBytes;
    o.maxRedirects = maxRedirects;
    o.redirectsToLoopbackHTTP = loopbackHTTP;
    return o;
  }
  testing_support::TempDir folder;
};

TEST_F(DownloadTest, StreamsABodyPastTheDataTaskCapToAFileUnderItsOwnCap) {
  // 40 MiB plus 123 bytes: more than a data task accepts, as the fetch at the end shows, and not a
  // whole number of 64 KiB chunks.
  const std::size_t size = (40u << 20) + 123;
  Downloaded d = download("/big/" + std::to_string(size), options(size));
  ASSERT_FALSE(d.error) << d.error->description;
  ASSERT_TRUE(d.file);
  EXPECT_EQ(d.response->statusCode, 200);
  EXPECT_EQ(d.file->parent_path(), folder.path());
  struct stat st {};
  ASSERT_EQ(::stat(d.file->c_str(), &st), 0);
  // The saved file is readable and writable by its owner only.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  std::string body = testing_support::readText(*d.file);
  ASSERT_EQ(body.size(), size);
  std::size_t wrong = 0;
  // Counts mismatches instead of asserting each byte, so a bad download is reported once rather
  // than once per byte.
  for (std::size_t i = 0; i < size; ++i) wrong += body[i] != bigByte(i);
  EXPECT_EQ(wrong, 0u);
  std::filesystem::remove(*d.file);

  // One byte over the cap fails and leaves nothing behind; a data task keeps its own cap.
  Downloaded over = download("/big/" + std::to_string(size), options(size - 1));
  ASSERT_TRUE(over.error);
  EXPECT_EQ(over.error->code, URLError::TooLarge);
  EXPECT_FALSE(over.file);
  // The failed download removed its partial file.
  EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
  Outcome data = fetch(get(server.url("/big/" + std::to_string(size))));
  ASSERT_TRUE(data.error);
  EXPECT_EQ(data.error->code, URLError::TooLarge);
}

TEST_F(DownloadTest, FollowsRedirectsOnlyToAllowedAddressesAndAtMostAsOftenAsAllowed) {
  // A server started and stopped at once yields a port with no listener, for an https hop that is
  // followed and then fails to connect.
  LoopbackServer closed;
  std::string closedHttps = "https://127.0.0.1:" + std::to_string(closed.port()) + "/x";
  closed.stop();
  // Wraps a target URL as the query of /to, which answers with a 307 to it.
  auto to = [](const std::string& url) { return "/to?url=" + httplib::detail::encode_query_param(url); };
  struct Case {
    const char* name;
    std::string path;
    DownloadOptions options;
    std::optional<URLError::Code> error;  // none: "arrived"
  } cases[] = {
      {"five hops", "/hop/5", options(100, 5, true), std::nullopt},
      {"six hops", "/hop/6", options(100, 5, true), URLError::Other},
      {"loopback http when the feed is not", "/hop/1", options(100, 5, false), URLError::Refused},
      {"http to another machine", to("http://192.0.2.1/x"), options(100, 5, true), URLError::Refused},
      {"another scheme", to("ftp://127.0.0.1/x"), options(100, 5, true), URLError::Refused},
      // Followed: the failure is the connection's, not the policy's.
      {"https", to(closedHttps), options(100, 5, false), URLError::CannotConnect},
  };
  // /hop/5 makes five redirects before /hop/0 answers, so maxRedirects 5 just allows it and /hop/6
  // fails with Other. /hop/1 fails only because loopback http hops are switched off in that case.
  for (const auto& c : cases) {
    Downloaded d = download(c.path, c.options);
    EXPECT_EQ(d.calls, 1) << c.name;
    if (!c.error) {
      ASSERT_FALSE(d.error) << c.name << ": " << d.error->description;
      ASSERT_TRUE(d.file) << c.name;
      EXPECT_EQ(testing_support::readText(*d.file), "arrived") << c.name;
      EXPECT_EQ(d.response->statusCode, 200) << c.name;
      // The response describes the final hop, including its URL, not the first request.
      EXPECT_EQ(d.response->url, server.url("/hop/0")) << c.name;
      std::filesystem::remove(*d.file);
    } else {
      ASSERT_TRUE(d.error) << c.name;
      EXPECT_EQ(d.error->code, *c.error) << c.name << ": " << d.error->description;
      EXPECT_FALSE(d.file) << c.name;
    }
    // Failed cases also leave the folder empty.
    EXPECT_TRUE(std::filesystem::is_empty(folder.path())) << c.name;
  }
  // The refused hops were never asked for.
  for (const auto& p : server.paths()) EXPECT_NE(p, "/x");

  // Credentials stay with their origin: a hop to another one (here another port) goes without them.
  LoopbackServer other;
  // The same-origin hop keeps Authorization; the hop to the other server's port loses it while the
  // app header is kept.
  for (auto [target, expected] : {std::pair{server.url("/echo"), "Bearer s3cr3t-t0ken|tallyhop"},
                                  std::pair{other.url("/echo"), "|tallyhop"}}) {
    Downloaded d = download(to(target), options(100, 5, true));
    ASSERT_TRUE(d.file) << target;
    EXPECT_EQ(testing_support::readText(*d.file), expected);
    std::filesystem::remove(*d.file);
  }

  // Without redirects allowed, the redirect is the answer.
  Downloaded moved = download("/hop/1", options(100));
  ASSERT_TRUE(moved.file);
  EXPECT_EQ(moved.response->statusCode, 302);
  EXPECT_EQ(testing_support::readText(*moved.file), "redirect body");
}

// https to any host is allowed, and http only to loopback: the whole 127/8 range, the shorthand
// 127.1, localhost in any case and [::1]. Lookalike hosts with a loopback prefix, IPv4-mapped IPv6
// addresses of other machines, other schemes, a URL without a scheme, an empty host and a host
// containing a space are all refused.
TEST(URLPolicy, OnlyHttpsOrHttpToThisMachineMayCarryCredentials) {
  struct Case {
    const char* url;
    bool allowed;
  } cases[] = {
      {"https://api.tallyhop.com/api/pomodoro/widget/status", true},
      {"HTTPS://API.TALLYHOP.COM/x", true},
      {"http://127.0.0.1:8080/x", true},
      {"http://127.8.9.10/x", true},
      {"http://127.1/x", true},  // shorthand for 127.0.0.1
      {"http://localhost:3000/x", true},
      {"http://LocalHost/x", true},
      {"http://[::1]:8080/x", true},
      {"http://api.tallyhop.com/x", false},
      {"http://127.0.0.1.evil.example/x", false},
      {"http://localhost.evil.example/x", false},
      {"http://128.0.0.1/x", false},
      {"http://[::ffff:8.8.8.8]/x", false},
      {"http://10.0.0.1/x", false},
      {"ftp://127.0.0.1/x", false},
      {"file:///etc/passwd", false},
      {"127.0.0.1/x", false},
      {"https://", false},
      {"", false},
      {"https://exa mple.com/", false},
  };
  for (const auto& c : cases) EXPECT_EQ(isAllowedURL(c.url), c.allowed) << c.url;
}

}  // namespace
