// The page's window services: window colour, theme, tab, full screen through the AppKit window that
// hosts the scene (and over stand-ins that answer oddly), the page's snapshot and the camera and
// microphone status.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "app/plugins/janela.hpp"
#include "platform/foundation/defaults.hpp"
#include "platform/media/audio_session.hpp"
#include "platform/ui/application.hpp"
#include "platform/ui/desktop.hpp"
#include "platform/ui/screen.hpp"
#include "platform/ui/window.hpp"
#include "platform/web/bridge.hpp"
#include "tests/app/app_fixture.hpp"

namespace ui = platform::ui;
namespace rt = platform::rt;
namespace fs = std::filesystem;
using app_testing::AppTest;
using platform::Json;

namespace {

// Papel is the fallback window colour whenever the text gives no colour.
const ui::Color kPapel{246 / 255.0, 244 / 255.0, 234 / 255.0, 1};

ui::Color rgb(int r, int g, int b) { return ui::Color{r / 255.0, g / 255.0, b / 255.0, 1}; }

class JanelaTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    // The window state lives outside the plug-in and outlasts a test, so it is cleared at both
    // ends.
    tally::esquecerJanelaParaTestes();
  }
  void TearDown() override {
    // This drops the NSApplication class that appKit may have registered, so the next test starts
    // without an AppKit window.
    rt::unregisterClass("NSApplication");
    tally::esquecerJanelaParaTestes();
    platform::av::setAuthorizationStatusForTesting(platform::av::MediaType::Video,
                                                   platform::av::AuthorizationStatus::NotDetermined);
    platform::av::setAuthorizationStatusForTesting(platform::av::MediaType::Audio,
                                                   platform::av::AuthorizationStatus::NotDetermined);
    // The window is released before the base teardown, while the scene it was created from still
    // exists.
    janela.reset();
    AppTest::TearDown();
  }

  // The controller as the root of the key window of a connected scene.
  void carregarNaJanela() {
    carregar();
    auto cena = ui::Application::shared().connectScene();
    janela = ui::Window::create(cena);
    janela->setRootViewController(controlador);
    // Making the window key lets the theme and full-screen code find it as the key window.
    janela->makeKeyAndVisible();
  }

  const platform::CallAnswer& resposta(int id) {
    EXPECT_EQ(respostas[id].size(), 1u) << id;
    // The static empty answer lets callers keep a reference even when nothing was answered.
    static const platform::CallAnswer nenhuma{false, Json(), "unanswered", std::nullopt};
    return respostas[id].empty() ? nenhuma : respostas[id][0];
  }

  // An AppKit stand-in: NSApplication.sharedApplication with a key (or only a main) window whose
  // toggleFullScreen: flips the full-screen bit of its style mask.
  rt::Id appKit(rt::Value mascara, bool comoChave = true) {
    auto classeJanela = rt::registerClass("NSWindowTelaTeste");
    classeJanela->addProperty("styleMask");
    classeJanela->addMethod("toggleFullScreen:", [this](rt::Object& self, const rt::Args&) -> rt::Value {
      ++trocas;
      auto m = self.valueForKey("styleMask").integer().value_or(0);
      // XOR with 0x4000 flips only the full-screen bit, so each toggle changes the state and
      // `trocas` counts the toggles.
      self.setValueForKey("styleMask", rt::Value(m ^ 0x4000));
      return {};
    });
    auto w = classeJanela->alloc();
    // The mask may be any value; a text mask checks that a mask which is not an integer is
    // refused.
    w->setValueForKey("styleMask", std::move(mascara));
    auto classeApp = rt::registerClass("NSAppTelaTeste");
    classeApp->addProperty("keyWindow");
    classeApp->addProperty("mainWindow");
    auto app = classeApp->alloc();
    // comoChave picks which window property is set, so a test can leave keyWindow empty and force
    // the fallback to mainWindow.
    app->setValueForKey(comoChave ? "keyWindow" : "mainWindow", w);
    // The old class is removed first, so each call installs a fresh sharedApplication returning
    // this app.
    rt::unregisterClass("NSApplication");
    rt::registerClass("NSApplication")->addClassMethod("sharedApplication",
                                                       [app](rt::Object&, const rt::Args&) -> rt::Value { return app; });
    return w;
  }
  bool cheia(const rt::Id& w) { return (w->valueForKey("styleMask").integer().value_or(0) & 0x4000) != 0; }

  std::shared_ptr<ui::Window> janela;
  int trocas = 0;
};

TEST_F(JanelaTest, WindowColourComesFromTheTextOrIsPapel) {
  // After the first character (a '#' or any other, "ç" included) the rest is read as a hexadecimal
  // number that may carry a sign. "#FF123456" gives 12 34 56. Nine digits, a negative value, a
  // space, a non-hex letter, bad UTF-8 or an empty rest give Papel, and "#12160D" gives Papel as
  // well.
  const std::pair<const char*, ui::Color> casos[] = {
      {"#F6F4EA", kPapel},        {"#f6f4ea", kPapel},          {"#12160D", kPapel},
      {"#", kPapel},              {"", kPapel},                 {"#zz0000", kPapel},
      {"#1FF123456", kPapel},     {"#-1", kPapel},              {"# 12", kPapel},
      {"#FF0000", rgb(255, 0, 0)}, {"F6F4EA", rgb(6, 244, 234)}, {"#FF123456", rgb(0x12, 0x34, 0x56)},
      {"#+0000ff", rgb(0, 0, 255)}, {"#-0", rgb(0, 0, 0)},      {"ç00ff00", rgb(0, 255, 0)},
      {"\xff" "00ff00", kPapel},  {"#00ff\xff", kPapel},
  };
  for (const auto& [texto, cor] : casos) EXPECT_EQ(tally::corDoTexto(texto), cor) << texto;
}

TEST_F(JanelaTest, CorJanelaThemesTheWindowAndWebViewFromTheMainQueue) {
  carregarNaJanela();
  chamar("TallyNativo", "corJanela", Json{{"cor", "#102030"}}, 1);
  // The colour is applied on the main queue and the answer comes only after that, so nothing is
  // answered before rodar.
  EXPECT_TRUE(respostas[1].empty()) << "answered after the main-queue work";
  rodar();
  EXPECT_TRUE(resposta(1).resolved);
  auto cor = rgb(0x10, 0x20, 0x30);
  EXPECT_EQ(tally::corAtual(), cor);
  EXPECT_EQ(janela->backgroundColor(), cor);
  EXPECT_EQ(web()->backgroundColor(), cor);
  EXPECT_EQ(web()->underPageBackgroundColor(), cor);
  EXPECT_EQ(web()->scrollView()->backgroundColor(), cor);
  // The web view is made non-opaque so its background colour shows.
  EXPECT_FALSE(web()->isOpaque());

  // A colour that is not text reads as empty: Papel.
  chamar("TallyNativo", "corJanela", Json{{"cor", 0x102030}}, 2);
  rodar();
  EXPECT_TRUE(resposta(2).resolved);
  EXPECT_EQ(web()->backgroundColor(), kPapel);
}

TEST_F(JanelaTest, ThemeIsStoredAtOnceAndAppliedToTheKeyWindowLater) {
  // temaAtual falls back to the stored choice before any temaMac call.
  platform::UserDefaults::standard().set(tally::kChaveTemaMac, "claro");
  EXPECT_EQ(tally::temaAtual(), "claro") << "read from the stored choice";
  carregarNaJanela();

  const std::tuple<Json, const char*, ui::UserInterfaceStyle> casos[] = {
      {Json{{"tema", "escuro"}}, "escuro", ui::UserInterfaceStyle::Dark},
      {Json{{"tema", "claro"}}, "claro", ui::UserInterfaceStyle::Light},
      {Json{{"tema", "azul"}}, "azul", ui::UserInterfaceStyle::Unspecified},
      {Json{{"tema", true}}, "auto", ui::UserInterfaceStyle::Unspecified},
  };
  int id = 0;
  for (const auto& [opcoes, guardado, estilo] : casos) {
    // Every case starts from Light, so a case that should give Unspecified really changes the
    // style.
    janela->setOverrideUserInterfaceStyle(ui::UserInterfaceStyle::Light);
    chamar("TallyNativo", "temaMac", opcoes, ++id);
    EXPECT_TRUE(resposta(id).resolved) << "answered at once";
    EXPECT_EQ(platform::UserDefaults::standard().string(tally::kChaveTemaMac), guardado);
    rodar();
    EXPECT_EQ(janela->overrideUserInterfaceStyle(), estilo) << guardado;
  }
}

TEST_F(JanelaTest, AbaMacAsksForAMenuRebuildOnlyWhenTheVideoTabChanges) {
  carregar();
  int pedidos = 0;
  tally::definirPedidoDeMenus([&] { ++pedidos; });
  chamar("TallyNativo", "abaMac", Json{{"aba", "foco"}, {"video", true}}, 1);
  EXPECT_TRUE(resposta(1).resolved);
  EXPECT_EQ(tally::abaAtual(), "") << "the state changes later, on the main queue";
  rodar();
  EXPECT_EQ(tally::abaAtual(), "foco");
  EXPECT_TRUE(tally::videoNoMenu());
  EXPECT_EQ(pedidos, 1);

  // Only a change of the video flag asks for a menu rebuild; another tab with the same flag does
  // not.
  chamar("TallyNativo", "abaMac", Json{{"aba", "loja"}, {"video", true}}, 2);
  rodar();
  EXPECT_EQ(tally::abaAtual(), "loja");
  EXPECT_EQ(pedidos, 1);
  // A tab that is not text reads as "", and the missing video flag as false, which changes the
  // flag and asks again.
  chamar("TallyNativo", "abaMac", Json{{"aba", 3}}, 3);
  rodar();
  EXPECT_EQ(tally::abaAtual(), "");
  EXPECT_FALSE(tally::videoNoMenu());
  EXPECT_EQ(pedidos, 2);
}

TEST_F(JanelaTest, FullScreenWithoutAnAppKitWindowOrMaskAnswersNotOk) {
  carregar();
  chamar("TallyNativo", "telaCheiaMac", Json{{"ligar", true}}, 1);
  rodar();
  EXPECT_EQ(resposta(1).value, (Json{{"ok", false}}));
  // The window exists but its mask is not an integer, so the answer is not ok and no toggle is
  // sent.
  appKit(rt::Value("x"));
  chamar("TallyNativo", "telaCheiaMac", Json{{"ligar", true}}, 2);
  rodar();
  EXPECT_EQ(resposta(2).value, (Json{{"ok", false}}));
  EXPECT_EQ(trocas, 0);
}

TEST_F(JanelaTest, FullScreenFollowsThePageButNeverLeavesOneTheUserEntered) {
  carregar();
  rodar();
  // Mask 15 lacks the full-screen bit, and only mainWindow is set, so the fallback window is used.
  auto w = appKit(rt::Value(15), false);  // only a main window
  chamar("TallyNativo", "telaCheiaMac", Json{{"ligar", true}}, 1);
  EXPECT_TRUE(respostas[1].empty());
  rodar();
  // `antes` reports the state before the request: here not full screen.
  EXPECT_EQ(resposta(1).value, (Json{{"ok", true}, {"antes", false}}));
  EXPECT_TRUE(cheia(w));
  EXPECT_TRUE(tally::entrouEmTelaCheia());

  // Already in full screen: nothing sent.
  chamar("TallyNativo", "telaCheiaMac", Json{{"ligar", true}}, 2);
  rodar();
  EXPECT_EQ(resposta(2).value, (Json{{"ok", true}, {"antes", true}}));
  EXPECT_EQ(trocas, 1);

  // The user leaves by himself: the page hears of it, and a later request to leave sends nothing.
  w->setValueForKey("styleMask", rt::Value(15));
  platform::NotificationCenter::defaultCenter().post("NSWindowDidExitFullScreenNotification");
  rodar();
  EXPECT_FALSE(tally::entrouEmTelaCheia());
  auto avaliados = web()->evaluatedSources();
  // The page is told of the exit exactly once.
  EXPECT_EQ(std::count(avaliados.begin(), avaliados.end(), tally::kScriptJanelaNormal), 1);
  chamar("TallyNativo", "telaCheiaMac", Json{{"ligar", false}}, 3);
  rodar();
  EXPECT_EQ(resposta(3).value, (Json{{"ok", true}, {"antes", false}}));
  EXPECT_EQ(trocas, 1);

  // The user entered by himself: the page's request to leave is not obeyed.
  w->setValueForKey("styleMask", rt::Value(15 | 0x4000));
  chamar("TallyNativo", "telaCheiaMac", Json::object(), 4);
  rodar();
  EXPECT_EQ(resposta(4).value, (Json{{"ok", true}, {"antes", true}}));
  EXPECT_TRUE(cheia(w));

  // Entered on the page's request: leaving is obeyed.
  w->setValueForKey("styleMask", rt::Value(15));
  // Both requests go in before rodar; the enter is recorded as the page's own, so the leave is
  // obeyed. Counting the first toggle, that makes three.
  chamar("TallyNativo", "telaCheiaMac", Json{{"ligar", true}}, 5);
  chamar("TallyNativo", "telaCheiaMac", Json{{"ligar", false}}, 6);
  rodar();
  EXPECT_EQ(resposta(6).value, (Json{{"ok", true}, {"antes", true}}));
  EXPECT_FALSE(cheia(w));
  EXPECT_EQ(trocas, 3);
}

TEST_F(JanelaTest, FullScreenThroughTheAppKitWindowThatHostsTheScene) {
  const std::string ligada =
      "window.thCheiaNativa = true; document.documentElement.classList.toggle('th-janela-cheia', true)";
  const std::string desligada =
      "window.thCheiaNativa = false; document.documentElement.classList.toggle('th-janela-cheia', false)";
  carregarNaJanela();
  rodar();
  auto host = janela->windowScene()->hostWindow();
  ASSERT_TRUE(host);
  // The page learns the window's state when it has loaded.
  EXPECT_EQ(web()->evaluatedSources(), std::vector<std::string>{desligada});

  chamar("TallyNativo", "telaCheiaMac", Json{{"ligar", true}}, 1);
  rodar();
  EXPECT_EQ(resposta(1).value, (Json{{"ok", true}, {"antes", false}}));
  EXPECT_TRUE(host->isFullScreen());
  // In full screen the scene's frame equals the main screen's bounds.
  EXPECT_EQ(janela->windowScene()->systemFrame(), ui::Screen::main()->bounds());
  EXPECT_EQ(web()->evaluatedSources().back(), ligada);

  // The user leaves by himself: the page hears it, and a later request to leave sends nothing.
  host->toggleFullScreen();
  rodar();
  auto avaliados = web()->evaluatedSources();
  ASSERT_GE(avaliados.size(), 2u);
  // The user's exit sends the "off" state first, then kScriptJanelaNormal.
  EXPECT_EQ(std::vector<std::string>(avaliados.end() - 2, avaliados.end()),
            (std::vector<std::string>{desligada, tally::kScriptJanelaNormal}));
  EXPECT_FALSE(tally::entrouEmTelaCheia());
  chamar("TallyNativo", "telaCheiaMac", Json{{"ligar", false}}, 2);
  rodar();
  EXPECT_EQ(resposta(2).value, (Json{{"ok", true}, {"antes", false}}));
  EXPECT_FALSE(host->isFullScreen());

  // Entered and left on the page's requests; the way back restores the frame.
  ui::Rect antes = janela->windowScene()->systemFrame();
  chamar("TallyNativo", "telaCheiaMac", Json{{"ligar", true}}, 3);
  chamar("TallyNativo", "telaCheiaMac", Json{{"ligar", false}}, 4);
  rodar();
  EXPECT_EQ(resposta(4).value, (Json{{"ok", true}, {"antes", true}}));
  EXPECT_FALSE(host->isFullScreen());
  EXPECT_EQ(janela->windowScene()->systemFrame(), antes);
}

TEST_F(JanelaTest, SnapshotIsAPngOfThePageInThePrivateTemporaryFolder) {
  comRecursos();
  carregarNaJanela();
  chamar("TallyNativo", "corJanela", Json{{"cor", "#2E6B3A"}}, 1);
  // The colour call comes first so the picture is taken after the colour is applied. The name "a
  // b/c.d" becomes "abcd.png".
  chamar("TallyNativo", "fotoTela", Json{{"nome", "a b/c.d"}}, 2);
  rodar();
  const auto& r = resposta(2);
  ASSERT_TRUE(r.resolved);
  ASSERT_EQ(r.value.value("ok", false), true) << r.value.dump();
  fs::path caminho = r.value["caminho"].get<std::string>();
  EXPECT_EQ(caminho, platform::homeFolder() / "tmp" / "abcd.png");
  struct stat st{};
  ASSERT_EQ(::stat(caminho.c_str(), &st), 0);
  // The file is readable only by its owner (0600) and the folder only by its owner (0700).
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(caminho.parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // A PNG as large as the window.
  std::string png = testing_support::readText(caminho);
  ASSERT_GT(png.size(), 24u);
  EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
  // Width and height sit as big-endian 32-bit values at offsets 16 and 20 of a PNG.
  auto lado = [&](std::size_t at) {
    return (std::uint32_t(std::uint8_t(png[at])) << 24) | (std::uint32_t(std::uint8_t(png[at + 1])) << 16) |
           (std::uint32_t(std::uint8_t(png[at + 2])) << 8) | std::uint32_t(std::uint8_t(png[at + 3]));
  };
  EXPECT_EQ(lado(16), static_cast<std::uint32_t>(janela->frame().width));
  EXPECT_EQ(lado(20), static_cast<std::uint32_t>(janela->frame().height));

  // Taken again under the same name: replaced.
  chamar("TallyNativo", "fotoTela", Json{{"nome", "abcd"}}, 3);
  rodar();
  EXPECT_EQ(resposta(3).value["caminho"], caminho.string());
}

TEST_F(JanelaTest, SnapshotNamesAsLongAsAFileNameMayBe) {
  comRecursos();
  carregarNaJanela();
  // 251 bytes and ".png": the longest name a file may have.
  std::string nome = std::string(125, 'a') + std::string(63, 'b') + "\xc3\xa7" + std::string(61, 'c');
  ASSERT_EQ(nome.size(), 251u);
  chamar("TallyNativo", "fotoTela", Json{{"nome", nome}}, 1);
  chamar("TallyNativo", "fotoTela", Json{{"nome", nome}}, 2);  // and again, replacing it
  // One more byte makes 256, so the call answers not ok and leaves no file (the listing below has
  // one entry).
  chamar("TallyNativo", "fotoTela", Json{{"nome", nome + "d"}}, 3);
  rodar();
  EXPECT_EQ(resposta(1).value, (Json{{"ok", true}, {"caminho", (platform::homeFolder() / "tmp" / (nome + ".png")).string()}}));
  EXPECT_EQ(resposta(2).value, resposta(1).value);
  EXPECT_EQ(resposta(3).value, (Json{{"ok", false}}));  // longer than any file name
  std::vector<std::string> arquivos;
  for (const auto& e : fs::directory_iterator(platform::homeFolder() / "tmp")) arquivos.push_back(e.path().filename());
  EXPECT_EQ(arquivos, std::vector<std::string>{nome + ".png"});
}

TEST_F(JanelaTest, SnapshotNamesKeepLettersNumbersAndDashesOfAnyScript) {
  const std::pair<const char*, const char*> casos[] = {
      {"a b/c.d", "abcd.png"},       {"Ação-1", "Ação-1.png"}, {"!!", ".png"},
      {"../../etc/x", "etcx.png"},    {"日本_語٣", "日本語٣.png"},   {"Ac\xcc\xa7\x61\xcc\x83o", "Ac\xcc\xa7\x61\xcc\x83o.png"},
  };
  for (const auto& [nome, arquivo] : casos) EXPECT_EQ(tally::nomeDaFoto(nome), arquivo) << nome;
}

TEST_F(JanelaTest, SnapshotWithoutAWebViewOrPictureAnswersNotOk) {
  // A plug-in with no web view answers not ok at once.
  auto solto = std::make_shared<tally::TallyNativoPlugin>();
  std::vector<platform::CallAnswer> got;
  auto call = std::make_shared<platform::PluginCall>(1, "TallyNativo", "fotoTela", Json::object(),
                                                     [&](const platform::CallAnswer& a) { got.push_back(a); });
  solto->fotoTela(call);
  rodar();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].value, (Json{{"ok", false}}));

  // Loaded without a window, the web view has no size and so gives no picture.
  carregar();  // no window: a web view of no size has no picture
  chamar("TallyNativo", "fotoTela", Json::object(), 2);
  rodar();
  EXPECT_EQ(resposta(2).value, (Json{{"ok", false}}));
}

TEST_F(JanelaTest, MediaStatusIsReadWithoutAsking) {
  using S = platform::av::AuthorizationStatus;
  using platform::av::MediaType;
  carregar();
  // NotDetermined reads as "perguntar", Authorized as "sim", and Denied or Restricted as "nao".
  const std::tuple<S, S, Json> casos[] = {
      {S::NotDetermined, S::NotDetermined, Json{{"camera", "perguntar"}, {"microfone", "perguntar"}}},
      {S::Authorized, S::Denied, Json{{"camera", "sim"}, {"microfone", "nao"}}},
      {S::Restricted, S::Authorized, Json{{"camera", "nao"}, {"microfone", "sim"}}},
  };
  int id = 0;
  for (const auto& [camera, microfone, esperado] : casos) {
    platform::av::setAuthorizationStatusForTesting(MediaType::Video, camera);
    platform::av::setAuthorizationStatusForTesting(MediaType::Audio, microfone);
    chamar("TallyNativo", "midiaMac", Json::object(), ++id);
    EXPECT_EQ(resposta(id).value, esperado);
  }
}

}  // namespace
