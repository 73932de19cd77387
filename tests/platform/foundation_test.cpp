/*
 * Checks the foundation layer: typed JSON reads and parse limits, atomic file writes, private
 * container folders, the sweep of stale temporary files, per-key defaults files, locale tags, log
 * capture, and the signal state of programs this process starts. Tests that touch disk take a
 * fresh ScopedHome, whose root holds a "home" folder beside whatever the test writes. Tests that
 * change process-wide state either run in a forked child that reports through its exit status, or
 * restore what they changed before returning.
 */
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <thread>

#include "platform/dispatch/run_loop.hpp"
#include "platform/foundation/defaults.hpp"
#include "platform/foundation/files.hpp"
#include "platform/foundation/json.hpp"
#include "platform/foundation/locale.hpp"
#include "platform/foundation/log.hpp"
#include "platform/foundation/process.hpp"
#include "platform/ui/workspace.hpp"
#include "tests/support/test_support.hpp"

using namespace platform;
using testing_support::ScopedHome;

TEST(Json, TypedReadsTreatWrongTypesAsNone) {
  Json o = Json::parse(R"({"i":3,"f":3.0,"h":3.5,"big":1e30,"u":18446744073709551615,"neg":-9223372036854775808,
                           "s":"x","b":true,"n":null,"a":[1],"o":{}})");
  EXPECT_EQ(json::integer(o, "i"), 3);
  // Integer reads accept a double only when it is whole and fits. 3.0 gives 3, while 3.5, 1e30 and
  // the largest unsigned 64-bit value all give none.
  EXPECT_EQ(json::integer(o, "f"), 3);
  EXPECT_EQ(json::integer(o, "h"), std::nullopt);
  EXPECT_EQ(json::integer(o, "big"), std::nullopt);
  EXPECT_EQ(json::integer(o, "u"), std::nullopt);
  // -2^63 is exactly the smallest signed 64-bit value, so it still fits.
  EXPECT_EQ(json::integer(o, "neg"), INT64_MIN);
  EXPECT_EQ(json::integer(o, "s"), std::nullopt);
  EXPECT_EQ(json::integer(o, "b"), std::nullopt);
  EXPECT_EQ(json::real(o, "h"), 3.5);
  EXPECT_EQ(json::real(o, "b"), std::nullopt);
  EXPECT_EQ(json::boolean(o, "b"), true);
  EXPECT_EQ(json::boolean(o, "i"), std::nullopt);
  EXPECT_EQ(json::text(o, "s"), "x");
  EXPECT_EQ(json::text(o, "n"), std::nullopt);
  EXPECT_EQ(json::text(o, "missing"), std::nullopt);
  EXPECT_NE(json::array(o, "a"), nullptr);
  EXPECT_EQ(json::array(o, "o"), nullptr);
  // Asking a non-object for a key gives none instead of failing.
  EXPECT_EQ(json::text(Json::array(), "s"), std::nullopt);
  // NaN and infinity never count as real numbers.
  EXPECT_EQ(json::asReal(Json(NAN)), std::nullopt);
  EXPECT_EQ(json::asReal(Json(INFINITY)), std::nullopt);
}

TEST(Json, ParseRefusesMalformedAndTooDeepInput) {
  EXPECT_FALSE(json::parse("{"));
  EXPECT_FALSE(json::parse("NaN"));
  // With the default depth limit, 1000 nested arrays are refused and 100 are accepted.
  EXPECT_FALSE(json::parse(std::string(1000, '[') + std::string(1000, ']')));
  EXPECT_TRUE(json::parse(std::string(100, '[') + std::string(100, ']')));
  // Passing 0 as the limit turns the depth check off.
  EXPECT_TRUE(json::parse(std::string(1000, '[') + std::string(1000, ']'), 0));
  // The invalid byte 0xff is written out as the UTF-8 bytes of U+FFFD.
  EXPECT_EQ(json::dump(Json("a\xff")), "\"a\xEF\xBF\xBD\"");
  // Why a parse failed.
  struct Case {
    std::string text;
    json::ParseError why;
  };
  // The 300-deep case trips TooDeep only because the loop below passes a limit of 256. The last
  // case shows that a lone surrogate written as an escape is accepted, unlike the raw bytes of
  // one.
  const Case cases[] = {
      {"{\"a\":1", json::ParseError::Malformed},
      {"{\"a\":\"\xc3\x28\"}", json::ParseError::InvalidUtf8},
      {"{\"a\":\"\xed\xa0\x80\"}", json::ParseError::InvalidUtf8},  // a surrogate written raw
      {"{\"a\":\"\xe2\x82\"}", json::ParseError::InvalidUtf8},
      {std::string(300, '[') + std::string(300, ']'), json::ParseError::TooDeep},
      {"{\"a\":\"\\ud800\"}", json::ParseError::None},
  };
  for (const auto& c : cases) {
    // Preset to Malformed, so a successful parse must itself write None.
    json::ParseError why = json::ParseError::Malformed;
    auto got = json::parse(c.text, 256, &why);
    EXPECT_EQ(why, c.why) << c.text;
    EXPECT_EQ(got.has_value(), c.why == json::ParseError::None) << c.text;
  }
}

TEST(Json, LoneSurrogateEscapesReadAsReplacementCharacters) {
  // A lone high or low surrogate escape becomes U+FFFD, and a well-formed pair after it still
  // decodes to its one character. An escaped backslash followed by ud800 stays as that literal
  // text.
  const std::pair<std::string, std::string> cases[] = {
      {R"("\ud800")", "\uFFFD"},
      {R"("a\uDBFFb")", "a\uFFFDb"},
      {R"("\udc00\ud83d\ude00")", "\uFFFD\U0001F600"},
      {R"("\ud83d\ud83d\ude00")", "\uFFFD\U0001F600"},
      {R"("\ud800\n")", "\uFFFD\n"},
      {R"("\\ud800")", "\\ud800"},
      {R"("x\ud800)", ""},  // still broken: no repair makes it valid
  };
  for (const auto& [text, expected] : cases) {
    auto got = json::parse(text);
    // An empty expectation marks input that must still fail to parse.
    if (expected.empty()) {
      EXPECT_FALSE(got) << text;
      continue;
    }
    ASSERT_TRUE(got) << text;
    EXPECT_EQ(*got, Json(expected)) << text;
  }
}

TEST(Files, AtomicReplaceNeverShowsAPartialFile) {
  ScopedHome home;
  fs::path file = home.path() / "f.json";
  // The two contents differ in length, so a torn read, whether cut short or mixed, can equal
  // neither.
  const std::string a(200000, 'a'), b(300000, 'b');
  ASSERT_TRUE(writeFileAtomically(file, a));
  std::atomic<bool> stop{false};
  std::atomic<int> bad{0};
  std::thread reader([&] {
    while (!stop) {
      auto got = readFile(file);
      if (!got || (*got != a && *got != b)) ++bad;
    }
  });
  for (int i = 0; i < 60; ++i) ASSERT_TRUE(writeFileAtomically(file, i % 2 ? a : b));
  stop = true;
  reader.join();
  EXPECT_EQ(bad, 0);
  // No temporary files are left behind.
  int entries = 0;
  // Everything except the fixture's "home" folder is counted, so only f.json should remain.
  for (auto& e : fs::directory_iterator(home.path())) entries += e.path().filename() != "home";
  EXPECT_EQ(entries, 1);
}

TEST(Files, NamesUpToTheLongestAFileMayHave) {
  ScopedHome home;
  // 255 bytes is the longest file name; the temporary name beside it must fit as well.
  const std::string names[] = {std::string(236, 'a'), std::string(237, 'b'), std::string(255, 'c')};
  for (const auto& name : names) {
    SCOPED_TRACE(name.size());
    EXPECT_TRUE(writeFileAtomically(home.path() / name, "x"));
    EXPECT_TRUE(writeFileAtomically(home.path() / name, "yz"));
    EXPECT_EQ(readFile(home.path() / name), "yz");
  }
  // 256 bytes is over the limit, so the write fails and leaves no file behind, which keeps the
  // count below at three.
  EXPECT_FALSE(writeFileAtomically(home.path() / std::string(256, 'g'), "x"));
  // Nothing but those files is left.
  int entries = 0;
  for (auto& e : fs::directory_iterator(home.path())) entries += e.path().filename() != "home";
  EXPECT_EQ(entries, 3);
}

TEST(Files, ContainerIsPrivateAndRefusesEscapingIds) {
  ScopedHome home;
  auto dir = containerForGroup("Z7W3Q9K2R5.com.tallyhop");
  ASSERT_TRUE(dir);
  EXPECT_EQ(*dir, home.path() / "home" / "group" / "Z7W3Q9K2R5.com.tallyhop");
  EXPECT_EQ(fs::status(*dir).permissions() & fs::perms::all, fs::perms::owner_all);
  EXPECT_EQ(fs::status(home.path() / "home").permissions() & fs::perms::all, fs::perms::owner_all);
  // Ids that would climb out of the group folder or name a subfolder are refused.
  EXPECT_FALSE(containerForGroup(".."));
  EXPECT_FALSE(containerForGroup("a/b"));
  EXPECT_FALSE(readFile(home.path() / "nope"));
  EXPECT_FALSE(readFile(home.path()));  // a folder is not a file
}

TEST(Files, OnlyRegularFilesAreReadAndANamedPipeDoesNotHang) {
  ScopedHome home;
  fs::path pipe = home.path() / "widget.json";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  EXPECT_FALSE(readFile(pipe));  // returns at once: nobody ever writes to it
  fs::path real = home.path() / "real.json";
  testing_support::writeText(real, "{}");
  fs::create_symlink(real, home.path() / "link.json");
  // A symbolic link is refused even when it points at a regular file that reads fine on its own.
  EXPECT_FALSE(readFile(home.path() / "link.json"));
  EXPECT_EQ(readFile(real), "{}");
}

TEST(Files, StaleTemporaryFilesAreSweptOthersKept) {
  ScopedHome home;
  fs::path root = home.path() / "home";
  // Two minutes back is old enough to count as stale; the case table marks which files get this
  // time.
  auto old = fs::file_time_type::clock::now() - std::chrono::minutes(2);
  struct Case {
    fs::path path;
    bool stale;
    bool swept;
  };
  // Only hidden names of the form .<name>.<digits>.tmp inside the keychain, group or defaults
  // folders are swept, and only when stale. A missing number, a non-digit one, a fresh time or a
  // folder outside those three keeps the file.
  const Case cases[] = {
      {root / "keychain" / ".new.123456.tmp", true, true},
      {root / "group" / "G" / ".widget.json.99.tmp", true, true},
      {root / "defaults" / "com.tallyhop.app" / ".x.json.7.tmp", true, true},
      {root / "defaults" / "com.tallyhop.app" / ".x.json.8.tmp", false, false},  // a writer still at work
      {root / "group" / "G" / "widget.json", true, false},
      {root / "group" / "G" / ".widget.json.tmp", true, false},
      {root / "group" / "G" / ".widget.json.1a.tmp", true, false},
      {root / "other" / ".x.json.7.tmp", true, false},  // not a folder of ours
  };
  for (const auto& c : cases) {
    fs::create_directories(c.path.parent_path());
    testing_support::writeText(c.path, "old token");
    if (c.stale) fs::last_write_time(c.path, old);
  }
  EXPECT_EQ(sweepOwnStaleTemporaryFiles(), 3u);
  for (const auto& c : cases) EXPECT_EQ(fs::exists(c.path), !c.swept) << c.path;
}

TEST(Files, ContainerIsAbsentWhenItCannotBeMade) {
  ScopedHome home;
  testing_support::writeText(home.path() / "home" / "group", "a file where the folder should be");
  // A plain file sits where the group folder would be made, so the call gives nothing instead of a
  // path.
  EXPECT_FALSE(containerForGroup("Z7W3Q9K2R5.com.tallyhop"));
}

TEST(Defaults, KeysAreSeparateFilesAndKeepTheirKinds) {
  ScopedHome home;
  auto suite = UserDefaults::suite("Z7W3Q9K2R5.com.tallyhop");
  ASSERT_TRUE(suite);
  EXPECT_FALSE(UserDefaults::suite("../x"));
  // Each key lives in its own file in the suite's folder. JSON values and data values are separate
  // kinds, and reading a key as the other kind gives nothing.
  suite->set("tallyFilaAcoes", Json::array({{{"id", "a"}, {"em", 1.5}}}));
  suite->setData("widget", Bytes{'{', '}', 0, 0xff});
  EXPECT_EQ(suite->object("tallyFilaAcoes")->at(0).at("em"), 1.5);
  EXPECT_EQ(suite->data("widget"), (Bytes{'{', '}', 0, 0xff}));
  EXPECT_FALSE(suite->object("widget"));  // a data value is not a JSON value
  EXPECT_FALSE(suite->data("tallyFilaAcoes"));
  // Setting a JSON value over a data key replaces it, so the data read now fails.
  suite->set("widget", Json("text now"));
  EXPECT_FALSE(suite->data("widget"));
  // A change of kind whose write fails keeps the old value.
  suite->setData("kind", Bytes{1});
  fs::create_directory(suite->folder() / "kind.json");  // the new file cannot be put in place
  EXPECT_FALSE(suite->set("kind", Json(2)));
  EXPECT_EQ(suite->data("kind"), Bytes{1});
  fs::remove(suite->folder() / "kind.json");
  suite->set("../escape", true);
  EXPECT_TRUE(suite->boolean("../escape"));
  // The leading dot and the slash of "../escape" are written as percent codes in the file name, so
  // the file stays inside the folder.
  EXPECT_TRUE(fs::exists(suite->folder() / "%2E.%2Fescape.json"));
  suite->remove("tallyFilaAcoes");
  EXPECT_FALSE(suite->object("tallyFilaAcoes"));
}

TEST(Defaults, TypedReadsAndRegisteredDefaults) {
  ScopedHome home;
  UserDefaults d("test.domain");
  d.registerDefaults({{"macBarra", true}, {"n", 4}});
  // Registered values answer only until the key is set.
  EXPECT_TRUE(d.boolean("macBarra"));
  d.set("macBarra", false);
  EXPECT_FALSE(d.boolean("macBarra"));
  EXPECT_EQ(d.integer("n"), 4);
  d.set("n", 2.9);
  // Integer reads of a stored real truncate (2.9 gives 2) and clamp (1e300 gives INT64_MAX).
  EXPECT_EQ(d.integer("n"), 2);
  d.set("n", 1e300);
  EXPECT_EQ(d.integer("n"), INT64_MAX);
  EXPECT_EQ(d.real("absent"), 0);
  EXPECT_FALSE(d.string("n"));
}

TEST(Defaults, TwoProcessesWritingDifferentKeysKeepBoth) {
  ScopedHome home;
  UserDefaults d("shared.domain");
  // This key is set before the children start and is never written by them, so it must survive
  // their writes.
  d.set("warm", 1);
  std::vector<pid_t> kids;
  for (int k = 0; k < 2; ++k) {
    pid_t pid = fork();
    if (pid == 0) {
      UserDefaults mine("shared.domain");
      for (int i = 0; i < 50; ++i) mine.set("k" + std::to_string(k), i);
      // _exit ends the child here, before it can return into the test framework or run exit
      // handlers inherited from the parent.
      _exit(0);
    }
    kids.push_back(pid);
  }
  for (pid_t p : kids) waitpid(p, nullptr, 0);
  // Each child's last write was 49, and neither child's writes wiped out the other's key.
  EXPECT_EQ(d.integer("k0"), 49);
  EXPECT_EQ(d.integer("k1"), 49);
  EXPECT_EQ(d.integer("warm"), 1);
}

TEST(Locale, TagsFromLocaleNames) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {{"pt_BR.UTF-8", "pt-BR"}, {"es_ES@euro", "es-ES"}, {"en", "en"}, {"C", ""}, {"POSIX", ""},
               {"C.UTF-8", ""},          {"", ""}};
  // The encoding and the @-modifier are dropped and the underscore becomes a hyphen. C, POSIX,
  // C.UTF-8 and empty names give no tag.
  for (auto& c : cases) EXPECT_EQ(languageTagFromLocale(c.in), c.out) << c.in;
}

TEST(Locale, EnvironmentOrder) {
  // Runs in a child so the test process's environment stays as it was.
  pid_t pid = fork();
  if (pid == 0) {
    setenv("LANGUAGE", "fr_FR:C:pt_BR", 1);
    setenv("LC_ALL", "", 1);
    setenv("LC_MESSAGES", "es_ES.UTF-8", 1);
    setenv("LANG", "de_DE.UTF-8", 1);
    // LANGUAGE's list comes first, with its C entry skipped. The empty LC_ALL is passed over and
    // LC_MESSAGES adds es-ES, while LANG's de-DE is left out.
    auto l = preferredLanguages();
    bool ok = l == std::vector<std::string>{"fr-FR", "pt-BR", "es-ES"};
    unsetenv("LANGUAGE");
    setenv("LC_MESSAGES", "POSIX", 1);
    // With LANGUAGE gone, LC_MESSAGES set to POSIX yields no languages, and LANG still adds
    // nothing.
    ok = ok && preferredLanguages().empty();
    _exit(ok ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(Log, CaptureSeesEveryLoggerAndThread) {
  LogCapture cap;
  Logger log("com.tallyhop.app", "nativo");
  log("widget: resumo → HTTP 200");
  std::thread([&] { log.error("de outra linha"); }).join();
  logPlain("[TallyMenuBar] x");
  auto lines = cap.lines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].subsystem, "com.tallyhop.app");
  EXPECT_EQ(lines[0].category, "nativo");
  EXPECT_EQ(lines[1].level, LogLevel::Error);
  EXPECT_TRUE(cap.contains("[TallyMenuBar] x"));
}

// A program this process starts, as a helper or as the outside-address opener, handles the signals the
// default way and blocks none, although this process ignores SIGPIPE and the starting thread blocks
// SIGUSR1 (the browser an opener starts would otherwise keep them). The helper reads its own state; the
// opener is a shell script, which keeps what it inherits ignored but unblocks everything itself.
TEST(Processes, ProgramsStartedGetDefaultSignalsAndNothingBlocked) {
  testing_support::TempDir dir;
  auto record = dir.path() / "signals.txt";
  // The script is named xdg-open and its folder goes first on PATH, so the opener runs it. It
  // writes to a temporary name and then renames it, so the poll below never reads a half-written
  // record.
  auto script = dir.path() / "xdg-open";
  testing_support::writeText(script, "#!/bin/sh\ngrep -E '^Sig(Blk|Ign)' /proc/self/status > '" + record.string() +
                                         ".tmp' && mv '" + record.string() + ".tmp' '" + record.string() + "'\n");
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
  ::setenv("PATH", (dir.path().string() + ":" + path).c_str(), 1);
  // The previous SIGPIPE action and signal mask are kept so both can be restored after the loop.
  struct sigaction ignore {}, before {};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGPIPE, &ignore, &before);
  sigset_t usr1, mask;
  sigemptyset(&usr1);
  sigaddset(&usr1, SIGUSR1);
  ::pthread_sigmask(SIG_BLOCK, &usr1, &mask);

  std::shared_ptr<Task> task;
  struct Starter {
    const char* name;
    std::function<std::string()> run;  // what the started program saw
  };
  std::vector<Starter> starters = {
      {"helper",
       [&] {
         task = Task::make();
         task->executablePath = "/bin/grep";
         task->arguments = {"-E", "^Sig(Blk|Ign)", "/proc/self/status"};
         task->standardOutput = Pipe::make();
         // An empty result on failure makes the sscanf assertion below fail, with the starter's
         // name in the message.
         if (!task->standardOutput || !task->launch()) return std::string();
         auto out = task->standardOutput->reading;
         std::string got;
         // Polls up to 1000 times at 10 ms each, about 10 s. An empty chunk means the output has
         // ended; no chunk means nothing has arrived yet.
         for (int i = 0; i < 1000; ++i) {
           auto chunk = out->readAvailable();
           if (chunk && chunk->empty()) break;
           if (chunk) got += *chunk;
           else ::poll(nullptr, 0, 10);
         }
         return got;
       }},
      {"opener",
       [&] {
         if (!ui::openWithDefaultApplication("https://example.org/")) return std::string();
         std::string got;
         for (int i = 0; i < 1000 && got.empty(); ++i) {
           if (std::filesystem::exists(record)) got = testing_support::readText(record);
           if (got.empty()) ::poll(nullptr, 0, 10);
         }
         return got;
       }},
  };
  for (const auto& s : starters) {
    std::string got = s.run();
    unsigned long long blocked = ~0ull, ignored = ~0ull;
    ASSERT_EQ(std::sscanf(got.c_str(), "SigBlk:\t%llx\nSigIgn:\t%llx", &blocked, &ignored), 2) << s.name << ": " << got;
    EXPECT_EQ(blocked, 0u) << s.name;
    // None of the standard signals (the C library's own two real-time signals are its business).
    EXPECT_EQ(ignored & 0x7fffffffull, 0u) << s.name << ": " << got;
  }
  ::pthread_sigmask(SIG_SETMASK, &mask, nullptr);
  ::sigaction(SIGPIPE, &before, nullptr);
  ::setenv("PATH", path.c_str(), 1);
  // The helper must have exited before the test ends; the loop then runs until idle, so work
  // queued by the helper's exit is handled here.
  RunLoop::main().runUntil([&] { return !task->isRunning(); }, 10);
  RunLoop::main().runUntilIdle();
}
