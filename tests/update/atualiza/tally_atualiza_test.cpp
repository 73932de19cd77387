// The update plug-in's own rules: the release-note trimming, the choice of the update, the copy with new
// notes through the keyed archive, and the quiet and the user's checks on the manual clock against a
// loopback feed server.
#include <gtest/gtest.h>

#include "platform/dispatch/run_loop.hpp"
#include "platform/foundation/bundle.hpp"
#include "platform/foundation/defaults.hpp"
#include "platform/foundation/notification_center.hpp"
#include "platform/update/binary_plist.hpp"
#include "tests/support/test_support.hpp"
#include "tests/update/feed_server.hpp"
#include "update/tally_atualiza.hpp"

namespace {

using platform::update::Feed;
using platform::update::FeedItem;
using tally::TallyAtualiza;
using update_testing::Item;

constexpr const char* kBuild = "202606010000";

TEST(SoAsQueFaltam, KeepsOnlyWhatIsNewerThanTheBuild) {
  struct Case {
    const char* name;
    std::string notas, esperado;
  } cases[] = {
      {"no dated heading", "Novidades\nsem datas\n\nfim", "Novidades\nsem datas\n\nfim"},
      {"old sections, brackets turn keeping back on",
       "Intro\n**1.2 (202605010000)\nvelha a\n[ver](x)\ndepois do colchete\n**1.1 (202604010000)\nvelha b",
       "Intro\n[ver](x)\ndepois do colchete"},
      {"equal is not newer", "A\n**(202606010000)\nigual\n**(202607010000)\nnova", "A\n**(202607010000)\nnova"},
      {"** without twelve digits is an ordinary line",
       "A\n**(202605010000)\nvelha\n**negrito (12345)\nvelha tambem\n**(202607010000)\nnova",
       "A\n**(202607010000)\nnova"},
      {"thirteen digits do not match", "A\n**(2026050100001)\nB", "A\n**(2026050100001)\nB"},
      {"a heading must begin the line", "x **(202601010000)\ny", "x **(202601010000)\ny"},
      {"the first match in the line counts", "**v (202607010000) (202601010000)\nx\n**w (202601010000) (202607010000)\ny",
       "**v (202607010000) (202601010000)\nx"},
      {"four line feeds become two", "A\n\n\n\nB\n\n\nC\n\nD", "A\n\nB\n\nC\n\nD"},
      {"a final line feed gives an empty last line", "A\n**(202601010000)\nvelha\n", "A"},
      {"carriage returns stay in their lines", "A\r\n**(202601010000)\r\nvelha\r\n[x]\r\n", "A\r\n[x]\r\n"},
      {"digits of other scripts are digits",
       "A\n**(202601010000)\nvelha\n**(\u0662\u0660\u0662\u0666\u0660\u0667\u0660\u0661\u0660\u0660\u0660\u0660)\nnova",
       "A\n**(\u0662\u0660\u0662\u0666\u0660\u0667\u0660\u0661\u0660\u0660\u0660\u0660)\nnova"},
      {"empty", "", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(TallyAtualiza::soAsQueFaltam(c.notas, kBuild), c.esperado) << c.name;
}

TEST(TrocandoNotas, ReplacesEveryOccurrenceOfTheOldNotes) {
  FeedItem item;
  item.version = "202607010000";
  item.title = "velhas";  // equal to the notes: replaced as well
  item.releaseNotes = "velhas";
  item.properties = platform::Json{{"description", "velhas"}, {"outra", "velhas mas nao iguais"}};
  auto copia = TallyAtualiza::trocandoNotas(item, "velhas", "novas");
  ASSERT_TRUE(copia);
  EXPECT_EQ(copia->releaseNotes, "novas");
  EXPECT_EQ(copia->title, "novas");
  EXPECT_EQ(copia->properties["description"], "novas");
  EXPECT_EQ(copia->properties["outra"], "velhas mas nao iguais");
  EXPECT_EQ(copia->version, item.version);

  // Old notes that are not in the archive: the copy keeps its notes, so there is no copy.
  EXPECT_FALSE(TallyAtualiza::trocandoNotas(item, "outras", "novas"));
  // Nothing that a property list can hold.
  EXPECT_FALSE(TallyAtualiza::trocandoNotas(item, "velhas", std::string("com\0nul", 7)));
}

class PluginTest : public testing_support::HomeAndClockTest {
 protected:
  void SetUp() override {
    platform::update::setRunningSystemVersionForTesting("12");
    app = update_testing::writeApp(dir.path(), server.feedURL(), key.publicKeyBase64(), kBuild);
    platform::Bundle::setMainBundleOverride(app);
  }
  void TearDown() override {
    plugin.reset();
    platform::Bundle::setMainBundleOverride({});
    platform::update::resetRunningSystemVersionForTesting();
    HomeAndClockTest::TearDown();
  }

  // Made the way the application makes it: alloc and init through the runtime.
  void criar() {
    plugin = std::dynamic_pointer_cast<TallyAtualiza>(TallyAtualiza::classe()->allocInit());
    ASSERT_TRUE(plugin);
  }
  platform::update::Updater& atualizador() { return plugin->controle->updater(); }
  // The server has been asked for the feed `n` times, with the main run loop running meanwhile.
  bool pedidos(int n) {
    return platform::RunLoop::main().runUntil([&] { return server.feedRequests() >= n; }, 15);
  }
  bool terminou() {
    return platform::RunLoop::main().runUntil([&] { return atualizador().canCheckForUpdates(); }, 15);
  }
  void ativar() {
    platform::NotificationCenter::defaultCenter().post("NSApplicationDidBecomeActiveNotification");
    platform::RunLoop::main().runUntilIdle();
  }
  std::optional<double> guardada() {
    auto v = platform::UserDefaults::standard().object(tally::kTallyAtualizaUltimaProcura);
    return v ? platform::json::asReal(*v) : std::nullopt;
  }
  double agora() const { return clock.nowMs() / 1000.0; }

  std::optional<FeedItem> escolha(const std::vector<Item>& itens) {
    auto feed = platform::update::parseFeed(update_testing::feedXml(itens));
    EXPECT_TRUE(feed);
    platform::update::StandardUpdaterController controle(false, {}, {});
    TallyAtualiza p;
    return p.bestValidUpdateInFeed(*feed, controle.updater());
  }

  testing_support::TempDir dir;
  update_testing::FeedServer server;
  update_testing::SigningKey key;
  testing_support::fs::path app;
  std::shared_ptr<TallyAtualiza> plugin;
};

TEST_F(PluginTest, ChoosesTheNewestFittingUpdateWithTrimmedNotes) {
  const std::string velha = "\n**(202601010000)\nvelha";
  struct Case {
    const char* name;
    std::vector<Item> itens;
    std::optional<std::string> notas;  // of the answer; none: no answer
  } cases[] = {
      {"only deltas", {Item{.version = "202607010000", .notes = "d" + velha, .deltaFrom = kBuild}}, std::nullopt},
      {"only other systems",
       {Item{.version = "202607010000", .notes = "a" + velha, .minimumSystem = "13"},
        Item{.version = "202608010000", .notes = "b" + velha, .maximumSystem = "11"}},
       std::nullopt},
      {"nothing newer",
       {Item{.version = kBuild, .notes = "igual" + velha}, Item{.version = "202512010000", .notes = "b" + velha}},
       std::nullopt},
      {"no notes", {Item{.version = "202607010000"}}, std::nullopt},
      {"nothing to trim", {Item{.version = "202607010000", .notes = "so novidades"}}, std::nullopt},
      {"the newest",
       {Item{.version = "202607010000", .notes = "a" + velha}, Item{.version = "202609010000", .notes = "b" + velha},
        Item{.version = "202608010000", .notes = "c" + velha}},
       "b"},
      {"equal versions: the earlier",
       {Item{.version = "202607010000", .notes = "primeira" + velha},
        Item{.version = "202607010000", .notes = "segunda" + velha}},
       "primeira"},
      {"fitting systems and deltas skipped",
       {Item{.version = "202609010000", .notes = "delta" + velha, .deltaFrom = kBuild},
        Item{.version = "202607010000", .notes = "serve" + velha, .minimumSystem = "11", .maximumSystem = "12"}},
       "serve"},
  };
  for (const auto& c : cases) {
    auto r = escolha(c.itens);
    ASSERT_EQ(r.has_value(), c.notas.has_value()) << c.name;
    if (r) {
      EXPECT_EQ(r->releaseNotes, *c.notas) << c.name;
    }
  }

  // Without a build number of the main bundle there is no answer.
  testing_support::writeText(dir.path() / "Sem.app" / "Contents" / "Info.plist",
                             "<plist><dict><key>CFBundleVersion</key><integer>5</integer></dict></plist>");
  platform::Bundle::setMainBundleOverride(dir.path() / "Sem.app");
  EXPECT_FALSE(escolha({Item{.version = "202609010000", .notes = "b" + velha}}));
}

// A feed built to stall the main thread: a version text of 3.8 MB that is the newest, then thousands of
// items each compared with it. (The feed reader leaves such an item out; the choice must not stall on it
// either.)
TEST_F(PluginTest, ChoosesFromAFeedBuiltToStallTheComparison) {
  Feed feed;
  FeedItem longo;
  longo.version = "999999999999";
  for (int i = 0; i < 1900000; ++i) longo.version += ".9";
  longo.releaseNotes = "longa\n**(202601010000)\nvelha";
  feed.items.push_back(longo);
  for (int i = 0; i < 10000; ++i) {
    FeedItem item;
    item.version = "2026070" + std::to_string(10000 + i);
    item.releaseNotes = "pequena\n**(202601010000)\nvelha";
    feed.items.push_back(std::move(item));
  }
  platform::update::StandardUpdaterController controle(false, {}, {});
  TallyAtualiza p;
  auto r = p.bestValidUpdateInFeed(feed, controle.updater());
  ASSERT_TRUE(r);
  EXPECT_EQ(r->releaseNotes, "longa");
  EXPECT_TRUE(r->version == longo.version);
}

TEST_F(PluginTest, QuietCheckAtStartThenAtMostEvery300Seconds) {
  criar();
  EXPECT_TRUE(atualizador().automaticallyDownloadsUpdates());
  ASSERT_TRUE(pedidos(1));
  EXPECT_EQ(guardada(), agora());
  ASSERT_TRUE(terminou());

  clock.advance(299);
  ativar();
  EXPECT_TRUE(atualizador().canCheckForUpdates());
  clock.advance(1);
  ativar();
  ASSERT_TRUE(pedidos(2));
  EXPECT_EQ(guardada(), agora());
  ASSERT_TRUE(terminou());
  EXPECT_EQ(server.feedRequests(), 2);
}

TEST_F(PluginTest, AStoredTimeInTheFutureWaitsUntilItIs300SecondsPast) {
  double futuro = agora() + 1000;
  platform::UserDefaults::standard().set(tally::kTallyAtualizaUltimaProcura, futuro);
  criar();
  clock.advance(1299);
  ativar();
  EXPECT_EQ(server.feedRequests(), 0);
  EXPECT_EQ(guardada(), futuro);
  clock.advance(1);
  ativar();
  ASSERT_TRUE(pedidos(1));
  EXPECT_EQ(guardada(), agora());
}

TEST_F(PluginTest, ADueQuietCheckWhileBusyIsSkippedWithoutStoringTheTime) {
  server.hold();
  criar();
  ASSERT_TRUE(pedidos(1));
  double primeira = agora();
  clock.advance(300);
  ativar();
  EXPECT_EQ(guardada(), primeira);
  server.release();
  ASSERT_TRUE(terminou());
  ativar();
  ASSERT_TRUE(pedidos(2));
  EXPECT_EQ(guardada(), agora());
}

TEST_F(PluginTest, TheUsersCheckWhileBusyRunsOnceWhenTheUpdaterCanCheck) {
  server.hold();
  criar();
  ASSERT_TRUE(pedidos(1));
  for (int i = 0; i < 3; ++i) plugin->perform("procurar");
  EXPECT_TRUE(plugin->pedido);
  EXPECT_EQ(server.feedRequests(), 1);

  server.release();
  // The background check ends, the observation hands procurar to the main queue, and the user's check runs.
  ASSERT_TRUE(pedidos(2));
  ASSERT_TRUE(terminou());
  platform::RunLoop::main().runUntilIdle();
  EXPECT_FALSE(plugin->pedido);
  EXPECT_EQ(server.feedRequests(), 2);
  EXPECT_EQ(plugin->controle->userDriver().lastMessage(), "no update");

  // The property changes again while nothing is asked for: nothing more runs.
  clock.advance(300);
  ativar();
  ASSERT_TRUE(pedidos(3));
  ASSERT_TRUE(terminou());
  platform::RunLoop::main().runUntilIdle();
  EXPECT_EQ(server.feedRequests(), 3);

  // When it can check, the user's check starts at once.
  plugin->perform("procurar");
  EXPECT_FALSE(atualizador().canCheckForUpdates());
  ASSERT_TRUE(pedidos(4));
  ASSERT_TRUE(terminou());
}

// The user asks while the quiet check still waits for its feed; once that check is at its download, the
// user's check takes the download over: no second feed, no second download, and the download's failure
// is the user's outcome.
TEST_F(PluginTest, TheUsersCheckTakesOverTheQuietChecksDownload) {
  const std::size_t tamanho = 50000;
  server.setTrickledFile("Tallyhop-3.zip", tamanho);
  server.setFeed(update_testing::feedXml(
      {Item{.version = "202609010000", .url = server.fileURL("Tallyhop-3.zip"), .length = std::to_string(tamanho),
            .signature = key.sign(update_testing::madeBytes(tamanho))}}));
  server.hold();
  criar();
  ASSERT_TRUE(pedidos(1));
  plugin->perform("procurar");
  EXPECT_TRUE(plugin->pedido);

  server.release();
  ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return server.fileRequests() == 1 && !plugin->pedido; }, 15));
  EXPECT_FALSE(atualizador().canCheckForUpdates());
  // Nothing arrives for the floor's window.
  clock.advance(platform::update::kDownloadFloorWindow);
  ASSERT_TRUE(terminou());
  platform::RunLoop::main().runUntilIdle();
  EXPECT_EQ(plugin->controle->userDriver().lastMessage(),
            "download of 202609010000 refused: it could not be fetched: slower than 1024 bytes/s over 60 s");
  EXPECT_EQ(server.feedRequests(), 1);
  EXPECT_EQ(server.fileRequests(), 1);
}

}  // namespace
