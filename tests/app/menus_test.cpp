// The Mac menus: the main menu's tree per language and per update plug-in, the check marks, and what
// each command does.
#include <gtest/gtest.h>

#include "app/plugins/janela.hpp"
#include "app/plugins/nativo_plugin.hpp"
#include "app/shell/menus.hpp"
#include "app/shell/scene_delegate.hpp"
#include "platform/dispatch/run_loop.hpp"
#include "platform/foundation/defaults.hpp"
#include "platform/foundation/locale.hpp"
#include "platform/foundation/notification_center.hpp"
#include "platform/ui/menu.hpp"
#include "platform/web/bridge_view_controller.hpp"
#include "tests/app/shell_fixture.hpp"

namespace ui = platform::ui;
namespace rt = platform::rt;
using shell_testing::ShellTest;
namespace fs = std::filesystem;

namespace {

// The development region is en, and the localizations are pt, es and en. The language tests choose
// among these three.
constexpr const char* kLocalizacoes =
    "<key>CFBundleDevelopmentRegion</key><string>en</string>"
    "<key>CFBundleLocalizations</key><array><string>pt</string><string>es</string><string>en</string></array>";

// Each test starts with Portuguese preferred, a fixed Info.plist and no remembered window. It
// records every activity-action post in acoes.
class MenusTest : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    tally::esquecerJanelaParaTestes();
    // The localizations the application bundle carries.
    escreverInfo(std::string("<key>CFBundleVersion</key><string>3.1</string>") + kLocalizacoes);
    linguas({"pt-BR"});
    observador = platform::NotificationCenter::defaultCenter().addObserver(
        tally::TallyAcaoDaAtividade(), {}, platform::NotificationCenter::Delivery::PostingThread,
        [this](const platform::Notification& n) {
          auto texto = n.object.text();
          // Non-text objects are recorded as "<não texto>", so a post with the wrong type still
          // shows up.
          acoes.push_back(texto ? *texto : "<não texto>");
        });
  }
  void TearDown() override {
    platform::NotificationCenter::defaultCenter().removeObserver(observador);
    // The override points at linguasAgora, so it is cleared before the fixture, and that vector,
    // goes away.
    platform::setPreferredLanguagesOverride(nullptr);
    // Resets the shared main menu and the remembered menu language, so the next test builds from
    // scratch.
    ui::MainMenuSystem::shared().reset();
    tally::esquecerIdiomaDoMenuParaTestes();
    tally::esquecerJanelaParaTestes();
    ShellTest::TearDown();
  }
  void linguas(std::vector<std::string> l) {
    // The list is stored in the fixture and its address is passed. The override therefore stays
    // valid until TearDown clears it.
    linguasAgora = std::move(l);
    platform::setPreferredLanguagesOverride(&linguasAgora);
  }
  // Launches the delegate (which names the menus' language) and builds the main menu.
  std::shared_ptr<ui::Menu> lancar() {
    // The remembered language and the old menu are dropped first, so this launch chooses the
    // language and builds the menu anew. Logs are cleared so callers see only what follows.
    tally::esquecerIdiomaDoMenuParaTestes();
    ui::MainMenuSystem::shared().reset();
    auto& app = ui::Application::shared();
    app.setDelegate(std::dynamic_pointer_cast<tally::AppDelegate>(tally::AppDelegate::classe()->allocInit()));
    app.finishLaunching();
    logs.clear();
    return ui::MainMenuSystem::shared().menu();
  }
  static std::shared_ptr<ui::Menu> submenu(const std::shared_ptr<ui::Menu>& m, const std::string& titulo) {
    // Returns null both when no item has the title and when the item has no submenu.
    auto item = m->itemWithTitle(titulo);
    return item ? item->submenu() : nullptr;
  }
  // A menu's text after the checks a user opening it would see.
  static std::string aberto(const std::shared_ptr<ui::Menu>& m) {
    // update runs command validation, which sets the check marks shown by menuText.
    m->update();
    return ui::menuText(*m);
  }

  std::vector<std::string> linguasAgora;
  std::vector<std::string> acoes;
  platform::NotificationCenter::Token observador{};
};

// The lines of a menu's text, joined.
std::string linhas(std::initializer_list<const char*> l) {
  // For example, {"a", "b"} joins to "a\nb", with no trailing newline.
  std::string out;
  for (const char* x : l) out += (out.empty() ? "" : "\n") + std::string(x);
  return out;
}

TEST_F(MenusTest, TheWholeMainMenuInPortugueseWithTheUpdatePlugIn) {
  comAtualizador();
  // Each nesting level indents two more spaces, and empty-titled lines sit between groups. Ir has
  // no ⌘6 because the video tab is not on by default.
  EXPECT_EQ(ui::menuText(*lancar()), linhas({
                                         "  Tallyhop",
                                         "      ",
                                         "          Sobre o Tallyhop",
                                         "      ",
                                         "          Procurar atualizações…",
                                         "      ",
                                         "          Ajustes…  ⌘,",
                                         "      ",
                                         "      ",
                                         "          Ocultar Tallyhop  ⌘H",
                                         "          Ocultar Outros  ⌘H",
                                         "          Mostrar Tudo",
                                         "      ",
                                         "          Encerrar Tallyhop  ⌘Q",
                                         "  Arquivo",
                                         "      ",
                                         "          Fechar  ⌘W",
                                         "  Editar",
                                         "      ",
                                         "          Desfazer  ⌘Z",
                                         "          Refazer  ⌘Z",
                                         "      ",
                                         "          Recortar  ⌘X",
                                         "          Copiar  ⌘C",
                                         "          Colar  ⌘V",
                                         "          Apagar",
                                         "          Selecionar Tudo  ⌘A",
                                         "  Visualizar",
                                         "      Aparência",
                                         "          Automático  ⌘0",
                                         "          Claro  ⌘1",
                                         "          Escuro  ⌘2",
                                         "      ",
                                         "          Entrar em Tela Cheia  ⌘F",
                                         "  Ir",
                                         "      Início  ⌘1",
                                         "      Jardim  ⌘2",
                                         "      Foco  ⌘3",
                                         "      Juntos  ⌘4",
                                         "      Progresso  ⌘5",
                                         "      Loja  ⌘7",
                                         "      Ranking  ⌘8",
                                         "  Janela",
                                         "      ",
                                         "          Minimizar  ⌘M",
                                         "          Zoom",
                                         "      ",
                                         "          Trazer Todas para a Frente",
                                         "  Ajuda",
                                         "      Ajuda do Tallyhop",
                                     }));
  auto raiz = ui::MainMenuSystem::shared().menu();
  // The Go menu is found by its kMenuIr identifier and carries the Portuguese title.
  EXPECT_EQ(raiz->itemHoldingMenu(tally::kMenuIr)->title(), "Ir");
  // Themes with Command and Control and their property lists; tabs with Command.
  auto aparencia = submenu(submenu(raiz, "Visualizar"), "Aparência");
  ASSERT_TRUE(aparencia);
  EXPECT_TRUE(aparencia->identifier().empty());
  std::vector<std::string> temas;
  for (const auto& item : aparencia->items()) {
    EXPECT_EQ(item->modifiers(), ui::kModifierCommand | ui::kModifierControl);
    EXPECT_EQ(item->action(), "escolherTema:");
    temas.push_back(*item->representedObject().text());
  }
  EXPECT_EQ(temas, (std::vector<std::string>{"auto", "claro", "escuro"}));
  std::vector<std::string> abas;
  for (const auto& item : submenu(raiz, "Ir")->items()) {
    EXPECT_EQ(item->modifiers(), ui::kModifierCommand);
    EXPECT_EQ(item->action(), "irParaAba:");
    abas.push_back(*item->representedObject().text());
  }
  EXPECT_EQ(abas, (std::vector<std::string>{"aba:inicio", "aba:jardim", "aba:foco", "aba:juntos", "aba:progresso",
                                            "aba:loja", "aba:ranking"}));
}

struct Lingua {
  std::vector<std::string> preferidas;
  bool localizado;        // the bundle carries its localizations
  const char* aplicacao;  // the application menu's text  // the application menu's text
  const char* visualizar;
  const char* ir;
  const char* ajuda;
};

TEST_F(MenusTest, TitlesPerLanguageWithoutTheUpdatePlugIn) {
  // The first case prefers en-GB and the second es-419. The third rewrites Info.plist with no
  // localizations, so Spanish falls back to English. It is last because that rewrite stays for the
  // rest of the test.
  const Lingua casos[] = {
      {{"en-GB", "pt"},
       true,
       "      \n          About Tallyhop\n      \n          Settings…  ⌘,\n      \n      \n"
       "          Hide Tallyhop  ⌘H\n          Hide Others  ⌘H\n          Show All\n      \n          Quit Tallyhop  ⌘Q",
       "      Appearance\n          Automatic  ⌘0\n          Light  ⌘1\n          Dark  ⌘2\n      \n"
       "          Enter Full Screen  ⌘F",
       "      Home  ⌘1\n      Garden  ⌘2\n      Focus  ⌘3\n      Together  ⌘4\n      Progress  ⌘5\n      Shop  ⌘7\n"
       "      Ranking  ⌘8",
       "      Tallyhop Help"},
      {{"es-419"},
       true,
       "      \n          Acerca de Tallyhop\n      \n          Ajustes…  ⌘,\n      \n      \n"
       "          Ocultar Tallyhop  ⌘H\n          Ocultar otros  ⌘H\n          Mostrar todo\n      \n"
       "          Salir de Tallyhop  ⌘Q",
       "      Apariencia\n          Automático  ⌘0\n          Claro  ⌘1\n          Oscuro  ⌘2\n      \n"
       "          Usar pantalla completa  ⌘F",
       "      Inicio  ⌘1\n      Jardín  ⌘2\n      Foco  ⌘3\n      Juntos  ⌘4\n      Progreso  ⌘5\n      Tienda  ⌘7\n"
       "      Ranking  ⌘8",
       "      Ayuda de Tallyhop"},
      // No preferred localization at all: a bundle without any.
      {{"es"},
       false,
       "      \n          About Tallyhop\n      \n          Settings…  ⌘,\n      \n      \n"
       "          Hide Tallyhop  ⌘H\n          Hide Others  ⌘H\n          Show All\n      \n          Quit Tallyhop  ⌘Q",
       "      Appearance\n          Automatic  ⌘0\n          Light  ⌘1\n          Dark  ⌘2\n      \n"
       "          Enter Full Screen  ⌘F",
       "      Home  ⌘1\n      Garden  ⌘2\n      Focus  ⌘3\n      Together  ⌘4\n      Progress  ⌘5\n      Shop  ⌘7\n"
       "      Ranking  ⌘8",
       "      Tallyhop Help"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.preferidas.front() + (c.localizado ? "" : " without localizations"));
    if (!c.localizado) escreverInfo("<key>CFBundleVersion</key><string>3.1</string>");
    linguas(c.preferidas);
    auto raiz = lancar();
    // The seven top-level menus are Application, File, Edit, View, Go, Window and Help. The
    // indices below rely on that order.
    ASSERT_EQ(raiz->size(), 7u);
    // Application, File, Edit, View, Go, Window, Help: the menus' own lines start one level in.
    auto sub = [&](std::size_t i) {
      std::string t;
      // Lines are taken from depth 1, so each expected string starts at the submenu's own indent.
      for (const auto& l : ui::menuLines(*raiz->items()[i]->submenu(), 1)) t += (t.empty() ? "" : "\n") + l;
      return t;
    };
    EXPECT_EQ(sub(0), c.aplicacao);
    EXPECT_EQ(sub(3), c.visualizar);
    EXPECT_EQ(sub(4), c.ir);
    EXPECT_EQ(sub(6), c.ajuda);
    // The Go menu keeps kMenuIr in every language, whatever its title.
    EXPECT_EQ(raiz->items()[4]->submenu()->identifier(), tally::kMenuIr);
  }
}

TEST_F(MenusTest, TheLanguageIsTheFirstPreferredOneTheBundleCarries) {
  struct Caso {
    std::vector<std::string> preferidas;
    const char* idioma;
    const char* inicio;
  };
  // The first preferred language the bundle carries wins, not simply the first one. Region parts,
  // case and "_" versus "-" do not matter ("EN_gb" gives en). With no match or an empty list, the
  // development region en is used.
  const Caso casos[] = {
      {{"fr", "pt-BR"}, "pt", "Início"},      // the first one the bundle has, not the first one
      {{"de-AT", "es-419", "en"}, "es", "Inicio"},
      {{"EN_gb"}, "en", "Home"},
      {{"fr"}, "en", "Home"},                // none: the development region
      {{}, "en", "Home"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.preferidas.empty() ? std::string("none") : c.preferidas.front());
    linguas(c.preferidas);
    auto raiz = lancar();
    EXPECT_EQ(tally::idiomaDoMenu(), c.idioma);
    ASSERT_EQ(raiz->size(), 7u);
    EXPECT_EQ(raiz->items()[4]->submenu()->items().at(0)->title(), c.inicio);
  }

  // Localizations carried as folders of the bundle's resources count too.
  escreverInfo("<key>CFBundleVersion</key><string>3.1</string><key>CFBundleDevelopmentRegion</key><string>en</string>");
  for (const char* pasta : {"en.lproj", "es.lproj", "Base.lproj"}) fs::create_directories(app() / "Contents" / "Resources" / pasta);
  linguas({"fr", "es-MX"});
  lancar();
  EXPECT_EQ(tally::idiomaDoMenu(), "es");
  linguas({"fr"});
  lancar();
  EXPECT_EQ(tally::idiomaDoMenu(), "en");
}

// The user's languages as the environment gives them, with the application bundle's own Info.plist: a
// user whose languages the bundle does not carry, or who has none, gets English.
TEST_F(MenusTest, TheEnvironmentsLanguagesWithTheBuiltBundle) {
  // TALLYHOP_BUILD_DIR is a build-time macro. This case uses the real built Info.plist rather than
  // kLocalizacoes.
  fs::copy_file(fs::path(TALLYHOP_BUILD_DIR) / "Tallyhop.app" / "Contents" / "Info.plist",
                app() / "Contents" / "Info.plist", fs::copy_options::overwrite_existing);
  platform::Bundle::setMainBundleOverride(app());
  // A null override makes the language list come from the environment.
  platform::setPreferredLanguagesOverride(nullptr);
  // The locale variables, unset for the test and put back after it.
  struct Ambiente {
    std::vector<std::pair<std::string, std::optional<std::string>>> antes;
    // The four locale variables are saved and unset, and the destructor restores or unsets each
    // one. The environment is therefore back as it was when the test ends, even after a failed
    // assertion.
    Ambiente() {
      for (const char* v : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* valor = ::getenv(v);
        antes.emplace_back(v, valor ? std::optional<std::string>(valor) : std::nullopt);
        ::unsetenv(v);
      }
    }
    ~Ambiente() {
      for (const auto& [v, valor] : antes)
        if (valor)
          ::setenv(v.c_str(), valor->c_str(), 1);
        else
          ::unsetenv(v.c_str());
    }
  } ambiente;
  struct Caso {
    const char* language;  // null: unset
    const char* lang;
    const char* idioma;
    const char* ir;
    const char* inicio;
  };
  // C, C.UTF-8 and unmatched languages give en. LANGUAGE is a colon list searched in order:
  // "fr:pt_BR" gives pt, "en_GB:pt" gives en. An empty LANGUAGE falls through to LANG.
  const Caso casos[] = {
      {nullptr, "C", "en", "Go", "Home"},
      {nullptr, "C.UTF-8", "en", "Go", "Home"},
      {"fr", "C", "en", "Go", "Home"},
      {"zh_CN", nullptr, "en", "Go", "Home"},
      {nullptr, "fr_FR.UTF-8", "en", "Go", "Home"},
      {"fr:pt_BR", "C", "pt", "Ir", "Início"},
      {"en_GB:pt", nullptr, "en", "Go", "Home"},
      {"es_419", "C", "es", "Ir", "Inicio"},
      {nullptr, "pt_BR.UTF-8", "pt", "Ir", "Início"},
      {"", "es_ES.UTF-8", "es", "Ir", "Inicio"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(std::string("LANGUAGE=") + (c.language ? c.language : "(unset)") +
                 " LANG=" + (c.lang ? c.lang : "(unset)"));
    // Only LANGUAGE and LANG change per case. LC_ALL and LC_MESSAGES stay unset from Ambiente.
    for (auto [variavel, valor] : {std::pair{"LANGUAGE", c.language}, std::pair{"LANG", c.lang}})
      if (valor)
        ::setenv(variavel, valor, 1);
      else
        ::unsetenv(variavel);
    auto raiz = lancar();
    EXPECT_EQ(tally::linguaDoMenu(), c.idioma);
    ASSERT_EQ(raiz->size(), 7u);
    auto ir = raiz->items()[4];
    EXPECT_EQ(ir->title(), c.ir);
    EXPECT_EQ(ir->submenu()->items().at(0)->title(), c.inicio);
  }
}

TEST_F(MenusTest, TheVideoTabComesAndGoesWithARebuild) {
  auto raiz = lancar();
  EXPECT_EQ(submenu(raiz, "Ir")->itemWithTitle("Vídeo"), nullptr);
  // Turning the video tab on makes it the current tab. The menu is rebuilt on the main loop, so
  // the loop is run to idle before the menu is read again.
  tally::definirAbaENoMenu("video", true);
  platform::RunLoop::main().runUntilIdle();
  auto ir = submenu(ui::MainMenuSystem::shared().menu(), "Ir");
  ASSERT_TRUE(ir);
  EXPECT_EQ(aberto(ir), linhas({"  Início  ⌘1", "  Jardim  ⌘2", "  Foco  ⌘3", "  Juntos  ⌘4", "  Progresso  ⌘5",
                                "✓ Vídeo  ⌘6", "  Loja  ⌘7", "  Ranking  ⌘8"}));
  // Choosing the new item posts "aba:video".
  ASSERT_TRUE(ui::Menu::performItem(ui::MainMenuSystem::shared().menu()->itemAtPath({"Ir", "Vídeo"})));
  EXPECT_EQ(acoes, std::vector<std::string>{"aba:video"});

  // Gone again: Command+6 belongs to no command.
  tally::definirAbaENoMenu("loja", false);
  platform::RunLoop::main().runUntilIdle();
  ir = submenu(ui::MainMenuSystem::shared().menu(), "Ir");
  EXPECT_EQ(ui::MainMenuSystem::shared().menu()->itemAtPath({"Ir", "Vídeo"}), nullptr);
  for (const auto& item : ir->items()) EXPECT_NE(item->keyEquivalent(), "6");
}

TEST_F(MenusTest, CheckMarksFollowTheThemeAndTheTab) {
  auto raiz = lancar();
  auto aparencia = submenu(submenu(raiz, "Visualizar"), "Aparência");
  auto ir = submenu(raiz, "Ir");
  tally::definirTemaAtual("claro");
  tally::definirAbaENoMenu("jardim", false);
  // Only the current theme's item is checked, and only the current tab's item.
  EXPECT_EQ(aberto(aparencia), linhas({"  Automático  ⌘0", "✓ Claro  ⌘1", "  Escuro  ⌘2"}));
  EXPECT_EQ(aberto(ir), linhas({"  Início  ⌘1", "✓ Jardim  ⌘2", "  Foco  ⌘3", "  Juntos  ⌘4", "  Progresso  ⌘5",
                                "  Loja  ⌘7", "  Ranking  ⌘8"}));
  // A theme no command has, and no tab: nothing checked.
  tally::definirTemaAtual("sepia");
  tally::definirAbaENoMenu("", false);
  // An unknown theme and an empty tab leave every item unchecked.
  for (const auto& m : {aparencia, ir}) EXPECT_EQ(aberto(m).find("✓"), std::string::npos) << aberto(m);
  // A command without a property list is never checked.
  auto solto = std::make_shared<ui::MenuItem>("x", "escolherTema:");
  solto->setState(ui::ItemState::On);
  // Validating an item with no represented object turns an On state Off.
  ui::Application::shared().delegate()->perform("validateCommand:", rt::Value(solto));
  EXPECT_EQ(solto->state(), ui::ItemState::Off);
}

TEST_F(MenusTest, CommandsPostTheirActionOrAskTheUpdater) {
  comAtualizador();
  auto raiz = lancar();
  auto escolher = [&](std::vector<std::string> caminho) {
    auto item = raiz->itemAtPath(caminho);
    return item && ui::Menu::performItem(item);
  };
  // Foco posts "aba:foco", Ajustes posts "conta" and Help posts "guia". Procurar atualizações goes
  // to the updater instead, raising its "procuras" count to 1.
  EXPECT_TRUE(escolher({"Ir", "Foco"}));
  EXPECT_TRUE(escolher({"Tallyhop", "Ajustes…"}));
  EXPECT_TRUE(escolher({"Ajuda", "Ajuda do Tallyhop"}));
  EXPECT_EQ(acoes, (std::vector<std::string>{"aba:foco", "conta", "guia"}));
  EXPECT_TRUE(escolher({"Tallyhop", "Procurar atualizações…"}));
  EXPECT_EQ(tally::atualizador()->storedValue("procuras").integer(), 1);

  // A tab command whose property list is not text posts nothing.
  auto solto = std::make_shared<ui::MenuItem>("x", "irParaAba:");
  // A represented object of 3 is not text, so nothing is posted and acoes keeps its three entries.
  solto->setRepresentedObject(rt::Value(3));
  ui::Application::shared().sendAction("irParaAba:", nullptr, rt::Value(solto));
  EXPECT_EQ(acoes.size(), 3u);
}

TEST_F(MenusTest, TheThemeCommandNeedsTheBridgeWindow) {
  auto raiz = lancar();
  auto escuro = raiz->itemAtPath({"Visualizar", "Aparência", "Escuro"});
  ASSERT_TRUE(escuro);

  // No window at all, then a key window whose root is not the bridge view controller: nothing changes.
  EXPECT_TRUE(ui::Menu::performItem(escuro));
  auto cena = ui::Application::shared().connectScene();
  auto delegado = std::dynamic_pointer_cast<tally::SceneDelegate>(cena->delegate());
  auto web = std::dynamic_pointer_cast<platform::BridgeViewController>(delegado->window->rootViewController())->webView();
  // A key window whose root is a plain view controller is not the bridge. The theme, the stored
  // "temaMac" and the scripts evaluated in the web view all stay untouched.
  auto estranha = ui::Window::create(cena);
  estranha->setRootViewController(std::make_shared<ui::ViewController>());
  estranha->makeKey();
  auto delegadoDoApp = std::dynamic_pointer_cast<tally::AppDelegate>(ui::Application::shared().delegate());
  EXPECT_TRUE(ui::Menu::performItem(escuro));
  platform::RunLoop::main().runUntilIdle();
  EXPECT_EQ(tally::temaAtual(), "auto");
  EXPECT_FALSE(platform::UserDefaults::standard().string("temaMac"));
  for (const auto& fonte : web->evaluatedSources()) EXPECT_EQ(fonte.find("__thTema"), std::string::npos);

  // The delegate's own window comes first; with the bridge there the theme is set, stored and told.
  delegadoDoApp->window = delegado->window;
  EXPECT_TRUE(ui::Menu::performItem(escuro));
  platform::RunLoop::main().runUntilIdle();
  EXPECT_EQ(tally::temaAtual(), "escuro");
  EXPECT_EQ(platform::UserDefaults::standard().string("temaMac"), "escuro");
  EXPECT_EQ(web->evaluatedSources().back(), "window.__thTema && window.__thTema('escuro')");

  // Without it, the key window of the first scene that has one.
  delegadoDoApp->window = nullptr;
  delegado->window->makeKey();
  EXPECT_TRUE(ui::Menu::performItem(raiz->itemAtPath({"Visualizar", "Aparência", "Claro"})));
  EXPECT_EQ(tally::temaAtual(), "claro");
  EXPECT_EQ(web->evaluatedSources().back(), "window.__thTema && window.__thTema('claro')");
}

TEST_F(MenusTest, ContextMenusAreLeftAlone) {
  lancar();
  // A builder of the Context kind is passed through buildMenuWithBuilder:, and its text must be
  // unchanged afterwards.
  auto builder = std::make_shared<ui::MenuBuilder>(ui::MenuSystemKind::Context, ui::standardMainMenu("Tallyhop", "pt"));
  std::string antes = ui::menuText(*builder->root());
  ui::Application::shared().delegate()->perform("buildMenuWithBuilder:", rt::Value(builder));
  EXPECT_EQ(ui::menuText(*builder->root()), antes);
}

}  // namespace
