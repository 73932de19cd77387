// The update plug-in as it ships: the built TallyAtualiza.bundle loaded into the process and spoken to by
// selector, and the built application started with --page-stdio against a loopback feed server that
// serves a signed enclosure.
#include <gtest/gtest.h>

#include <regex>

#include "platform/dispatch/run_loop.hpp"
#include "platform/foundation/bundle.hpp"
#include "platform/foundation/notification_center.hpp"
#include "platform/update/feed.hpp"
#include "platform/update/notifications.hpp"
#include "tests/support/program.hpp"
#include "tests/support/test_support.hpp"
#include "tests/update/feed_server.hpp"

namespace {

namespace fs = std::filesystem;
using platform::Json;
using update_testing::Item;

const fs::path kApp = fs::path(TALLYHOP_BUILD_DIR) / "Tallyhop.app";
constexpr const char* kBuild = "202606010000";
constexpr const char* kNovo = "202609010000";
const std::string kNotas = "Novidades\n**3.0 (202609010000)\nnova\n**2.0 (202601010000)\nvelha";
const std::string kCortadas = "Novidades\n**3.0 (202609010000)\nnova";

// Serves the update 202609010000 whose enclosure is `servido`, signed over `assinado`.
void servir(update_testing::FeedServer& server, const update_testing::SigningKey& key, const std::string& servido,
            const std::string& assinado) {
  server.setFile("Tallyhop-3.zip", servido);
  server.setFeed(update_testing::feedXml(
      {Item{.version = "202512010000", .notes = "antiga"},
       Item{.version = kNovo, .notes = kNotas, .url = server.fileURL("Tallyhop-3.zip"),
            .length = std::to_string(assinado.size()), .signature = key.sign(assinado)}}));
}

TEST(BuiltBundle, LoadsAndAnswersProcurarBySelector) {
  testing_support::ScopedHome home;
  testing_support::TempDir dir;
  update_testing::FeedServer server;
  update_testing::SigningKey key;
  std::string pacote(20000, 'z');
  servir(server, key, pacote, pacote);
  platform::update::setRunningSystemVersionForTesting("12");
  platform::Bundle::setMainBundleOverride(update_testing::writeApp(dir.path(), server.feedURL(), key.publicKeyBase64(), kBuild));
  std::vector<Json> ofertas;
  auto token = platform::NotificationCenter::defaultCenter().addObserver(
      platform::update::kUpdaterDidOfferUpdateNotification, {}, platform::NotificationCenter::Delivery::PostingThread,
      [&](const platform::Notification& n) { ofertas.push_back(n.userInfo); });

  auto bundle = platform::Bundle::atPath(kApp / "Contents" / "PlugIns" / "TallyAtualiza.bundle");
  ASSERT_TRUE(bundle);
  ASSERT_TRUE(bundle->load());
  auto classe = bundle->principalClass();
  ASSERT_TRUE(classe);
  EXPECT_EQ(classe->name(), "TallyAtualiza");
  EXPECT_TRUE(classe->instancesRespondTo("procurar"));
  platform::rt::Id atualizador = classe->allocInit();
  ASSERT_TRUE(atualizador);

  // The quiet check at start offers the update as a gentle reminder, downloaded and checked.
  ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return ofertas.size() == 1; }, 20));
  EXPECT_EQ(ofertas[0]["version"], kNovo);
  EXPECT_EQ(ofertas[0]["notes"], kCortadas);
  EXPECT_EQ(ofertas[0]["downloaded"], true);
  EXPECT_EQ(ofertas[0]["shown"], false);

  // The user's command, as the application sends it.
  atualizador->perform("procurar");
  ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return ofertas.size() == 2; }, 20));
  EXPECT_EQ(ofertas[1]["shown"], true);
  EXPECT_EQ(server.feedRequests(), 2);

  platform::NotificationCenter::defaultCenter().removeObserver(token);
  platform::Bundle::setMainBundleOverride({});
  platform::update::resetRunningSystemVersionForTesting();
}

// The build number orders builds against the feed's versions and the release notes' dated headings; the
// version people see is apart from it.
TEST(BuiltBundle, EveryBundleCarriesTheTwelveDigitBuildNumber) {
  auto info = [](const fs::path& path) {
    auto bundle = platform::Bundle::atPath(path);
    EXPECT_TRUE(bundle) << path;
    return bundle ? bundle->infoDictionary() : Json::object();
  };
  auto build = platform::json::text(info(kApp), "CFBundleVersion");
  ASSERT_TRUE(build);
  EXPECT_TRUE(std::regex_match(*build, std::regex("[0-9]{12}"))) << *build;
  for (const fs::path& sub : {fs::path("PlugIns/TallyAtualiza.bundle"), fs::path("PlugIns/TallyMenuBar.bundle"),
                              fs::path("PlugIns/TallyWidget.appex"), fs::path("Helpers/Tallyhop Vídeo.app")}) {
    Json i = info(kApp / "Contents" / sub);
    EXPECT_EQ(platform::json::text(i, "CFBundleVersion"), build) << sub;
    auto shown = platform::json::text(i, "CFBundleShortVersionString");
    EXPECT_TRUE(shown && std::regex_match(*shown, std::regex("[0-9]+\\.[0-9]+\\.[0-9]+"))) << sub;
  }
  auto shown = platform::json::text(info(kApp), "CFBundleShortVersionString");
  EXPECT_TRUE(shown && std::regex_match(*shown, std::regex("[0-9]+\\.[0-9]+\\.[0-9]+")));
}

// The built application in a bundle of its own whose Info.plist points at the test's server and key, run
// with --page-stdio.
class Programa : public testing_support::Program {
 public:
  explicit Programa(const fs::path& pasta, const std::string& feed, const std::string& chave) {
    app_ = update_testing::writeApp(pasta, feed, chave, kBuild);
    fs::create_directories(app_ / "Contents" / "MacOS");
    fs::copy_file(kApp / "Contents" / "MacOS" / "Tallyhop", app_ / "Contents" / "MacOS" / "Tallyhop");
    fs::permissions(app_ / "Contents" / "MacOS" / "Tallyhop", fs::perms::owner_all);
    for (const char* d : {"Frameworks", "PlugIns", "Resources"})
      fs::create_directory_symlink(kApp / "Contents" / d, app_ / "Contents" / d);
  }

  bool iniciar(const fs::path& home) {
    return start((app_ / "Contents" / "MacOS" / "Tallyhop").string(), {.arguments = {"--page-stdio"}, .home = home.string()});
  }
  // Ends the input; the exit status once the program has ended, or -1.
  int terminar(int segundos) {
    closeInput();
    return waitForExit(segundos);
  }

 private:
  fs::path app_;
};

class ProgramaTest : public ::testing::Test {
 protected:
  testing_support::TempDir dir;
  fs::path home = dir.path() / "home";
  update_testing::FeedServer server;
  update_testing::SigningKey key;
  fs::path baixado = home / "caches" / "com.tallyhop.app" / "Updates" / "Tallyhop-3.zip";
};

TEST_F(ProgramaTest, OffersTheUpdateWithTrimmedNotesAfterCheckingItsDownload) {
  std::string pacote(300000, 'q');
  servir(server, key, pacote, pacote);
  Programa programa(dir.path(), server.feedURL(), key.publicKeyBase64());
  ASSERT_TRUE(programa.iniciar(home));
  auto linha = programa.lineWith("update", 30);
  ASSERT_TRUE(linha) << programa.errorText();
  EXPECT_EQ((*linha)["update"], (Json{{"version", kNovo}, {"displayVersion", ""}, {"notes", kCortadas},
                                      {"downloaded", true}, {"shown", false}}));
  EXPECT_EQ(testing_support::readText(baixado), pacote);
  EXPECT_EQ(fs::status(baixado.parent_path()).permissions() & fs::perms::all, fs::perms::owner_all);
  EXPECT_EQ(programa.terminar(15), 0) << programa.errorText();
}

// Notes that would make the line larger than the page channel may hold (5 MiB of quotes, doubled in
// JSON) are cut to 1 MiB: the line arrives and the page stays.
TEST_F(ProgramaTest, OverlongNotesAreCutSoTheUpdateLineArrives) {
  std::string pacote(1000, 'q');
  server.setFile("Tallyhop-3.zip", pacote);
  server.setFeed(update_testing::feedXml({Item{.version = kNovo, .notes = std::string(5u << 20, '"'),
                                               .url = server.fileURL("Tallyhop-3.zip"), .length = "1000",
                                               .signature = key.sign(pacote)}}));
  Programa programa(dir.path(), server.feedURL(), key.publicKeyBase64());
  ASSERT_TRUE(programa.iniciar(home));
  auto linha = programa.lineWith("update", 30);
  ASSERT_TRUE(linha) << programa.errorText();
  EXPECT_EQ((*linha)["update"]["notes"], std::string(1u << 20, '"'));
  EXPECT_EQ(programa.terminar(15), 0) << programa.errorText();
}

TEST_F(ProgramaTest, RefusesAndDeletesATamperedEnclosure) {
  std::string pacote(300000, 'q');
  std::string adulterado = pacote;
  adulterado[150000] = 'X';
  servir(server, key, adulterado, pacote);
  Programa programa(dir.path(), server.feedURL(), key.publicKeyBase64());
  ASSERT_TRUE(programa.iniciar(home));
  ASSERT_TRUE(programa.waitForError("download of 202609010000 refused: the signature does not match", 30))
      << programa.errorText();
  EXPECT_EQ(programa.terminar(15), 0) << programa.errorText();
  for (const auto& l : programa.seen()) EXPECT_FALSE(l.is_object() && l.contains("update")) << l.dump();
  EXPECT_FALSE(fs::exists(baixado));
  EXPECT_EQ(server.fileRequests(), 1);
}

// The user's command that finds nothing, or fails, says so on the page channel.
TEST_F(ProgramaTest, AUsersCheckThatOffersNothingIsShown) {
  server.setFeed(update_testing::feedXml({Item{.version = "202512010000", .notes = "antiga"}}));
  Programa programa(dir.path(), server.feedURL(), key.publicKeyBase64());
  ASSERT_TRUE(programa.iniciar(home));
  // The command in whichever language the menus are in; the other paths name nothing.
  auto procurar = [&] {
    for (const char* titulo : {"Procurar atualizações…", "Buscar actualizaciones…", "Check for Updates…"})
      programa.send(Json{{"menu", {"Tallyhop", titulo}}});
  };
  procurar();
  auto nada = programa.lineWith("updateCheck", 30);
  ASSERT_TRUE(nada) << testing_support::readText(dir.path() / "stderr.txt");
  EXPECT_EQ((*nada)["updateCheck"], (Json{{"found", false}}));

  server.setFeed("<html>maintenance</html>");
  procurar();
  auto falha = programa.lineWith("updateCheck", 30);
  ASSERT_TRUE(falha) << testing_support::readText(dir.path() / "stderr.txt");
  EXPECT_EQ((*falha)["updateCheck"], (Json{{"found", false}, {"error", "the feed could not be read"}}));
  EXPECT_EQ(programa.terminar(15), 0);
  // The quiet check at launch said nothing; nothing was offered.
  int linhas = 0;
  for (const auto& l : programa.seen()) {
    EXPECT_FALSE(l.is_object() && l.contains("update")) << l.dump();
    linhas += l.is_object() && l.contains("updateCheck");
  }
  EXPECT_EQ(linhas, 2);
}

}  // namespace
