// The status menu: whole menus compared as text for each state and language, and what its items do.
#include "menubar/cabecalho_menu.hpp"
#include "platform/ui/application.hpp"
#include "platform/ui/menu.hpp"
#include "platform/ui/workspace.hpp"
#include "tests/menubar/fixture.hpp"

namespace menubar_testing {
namespace {

using platform::UserDefaults;

class MenuTest : public BarraTest {
 protected:
  void SetUp() override {
    BarraTest::SetUp();
    iniciar();
    rodar();
  }
  // The menu as the user opens it.
  std::shared_ptr<ui::Menu> abrir() {
    auto menu = barra->item->menu();
    menu->open();
    return menu;
  }
  // Renders the opened menu as text. The header is a custom view, so it is written as "[cabeçalho]
  // " plus the phase line the header shows.
  std::string texto() {
    auto menu = abrir();
    std::string t = ui::menuText(*menu, [this](const ui::MenuItem&) { return "[cabeçalho] " + barra->linhaFase(); });
    menu->close();
    return t;
  }
};

// Everything from the appearance submenu down to Quit is the same for every signed-in state; only
// the part above it changes.
const char* const kFimEs = R"(  Apariencia  ‹11×11›
    ✓ Automática
      Clara
      Oscura
  Configuración  ‹11×11›
    ✓ Mostrar el tiempo en la barra de menús
    ✓ Mostrar en el notch
    ✓ Notch también sin foco
    ———
    ✓ Sonidos activados
    ✓ Notificaciones
———
  Abrir Tallyhop  ‹12×11›
  Abrir Jardín  ‹11×11›
  Abrir Juntos  ‹14×11›
———
  Acerca de Tallyhop  ‹11×11›
  Ayuda de Tallyhop  ‹11×11›
———
  Salir de Tallyhop  ‹11×11›  ⌘Q)";

const char* const kFimEn = R"(  Appearance  ‹11×11›
    ✓ Automatic
      Light
      Dark
  Settings  ‹11×11›
    ✓ Show time in the menu bar
    ✓ Show in the notch
    ✓ Notch even with no focus
    ———
    ✓ Sounds on
    ✓ Notifications
———
  Open Tallyhop  ‹12×11›
  Open Garden  ‹11×11›
  Open Together  ‹14×11›
———
  About Tallyhop  ‹11×11›
  Tallyhop Help  ‹11×11›
———
  Quit Tallyhop  ‹11×11›  ⌘Q)";

TEST_F(MenuTest, EachStateGivesItsMenuInEachLanguage) {
  // t is taken once, so every row's end time is measured from the same instant.
  const double t = agora();
  struct Estado {
    const char* nome;
    Json est;
    const char *pt, *es, *en;  // the lines above the appearance submenu
  };
  // Each row gives the state and the lines above the appearance submenu in pt, es and en. Times
  // follow from the millisecond offsets: 1122000 is 18:42, 252000 is 04:12, and a stopwatch
  // started 61.9 s ago shows 01:01. hojeMin 90 against metaMin 360 reads 1h 30 of 6h.
  const Estado estados[] = {
      {"idle", Json::object(),
       "[cabeçalho] Nenhum foco agora\n———\n  Começar foco · 25 min  ‹9×11›\n———\n",
       "[cabeçalho] Ningún foco ahora\n———\n  Empezar foco · 25 min  ‹9×11›\n———\n",
       "[cabeçalho] No focus running\n———\n  Start focus · 25 min  ‹9×11›\n———\n"},
      {"running",
       {{"fase", "foco"}, {"fim", t + 1122000}, {"ciclo", 1}, {"ciclos", 4}, {"hojeMin", 90}, {"metaMin", 360},
        {"streak", 3}},
       "[cabeçalho] Foco · 18:42 · termina às 22:32\n———\n  Pausar  ‹9×11›\n  Pular fase  ‹10×11›  (texto)\n———\n"
       "  Hoje 1h 30 de 6h  ·  Zurod 3 dias  ‹11×11›\n———\n",
       "[cabeçalho] Foco · 18:42 · termina a las 22:32\n———\n  Pausar  ‹9×11›\n  Saltar fase  ‹10×11›  (texto)\n———\n"
       "  Hoy 1h 30 de 6h  ·  Zurod 3 días  ‹11×11›\n———\n",
       "[cabeçalho] Focus · 18:42 · ends at 22:32\n———\n  Pause  ‹9×11›\n  Skip phase  ‹10×11›  (texto)\n———\n"
       "  Today 1h 30 of 6h  ·  Zurod 3 days  ‹11×11›\n———\n"},
      {"paused", {{"fase", "foco"}, {"pausado", true}, {"resto", 1122}},
       "[cabeçalho] Foco · Pausado · 18:42\n———\n  Continuar  ‹9×11›\n  Pular fase  ‹10×11›  (texto)\n———\n",
       "[cabeçalho] Foco · En pausa · 18:42\n———\n  Continuar  ‹9×11›\n  Saltar fase  ‹10×11›  (texto)\n———\n",
       "[cabeçalho] Focus · Paused · 18:42\n———\n  Resume  ‹9×11›\n  Skip phase  ‹10×11›  (texto)\n———\n"},
      {"break", {{"fase", "pausa"}, {"fim", t + 252000}, {"streak", 1}},
       "[cabeçalho] Pausa · 04:12 · termina às 22:17\n———\n  Pausar  ‹9×11›\n  Pular pausa  ‹10×11›\n———\n"
       "  Zurod 1 dia  ‹11×11›\n———\n",
       "[cabeçalho] Pausa · 04:12 · termina a las 22:17\n———\n  Pausar  ‹9×11›\n  Saltar pausa  ‹10×11›\n———\n"
       "  Zurod 1 día  ‹11×11›\n———\n",
       "[cabeçalho] Break · 04:12 · ends at 22:17\n———\n  Pause  ‹9×11›\n  Skip break  ‹10×11›\n———\n"
       "  Zurod 1 day  ‹11×11›\n———\n"},
      {"stopwatch", {{"fase", "foco"}, {"livre", true}, {"inicio", t - 61900}},
       "[cabeçalho] Cronômetro · 01:01\n———\n  Pausar  ‹9×11›\n———\n",
       "[cabeçalho] Cronómetro · 01:01\n———\n  Pausar  ‹9×11›\n———\n",
       "[cabeçalho] Stopwatch · 01:01\n———\n  Pause  ‹9×11›\n———\n"},
      // A guest gets no session action and no separator for it.
      {"guest", {{"fase", "foco"}, {"fim", t + 1122000}, {"emSala", true}, {"anfitriao", "Zorvela"}, {"hojeMin", 30}},
       "[cabeçalho] Foco · 18:42 · Sala de Zorvela · o anfitrião controla o tempo\n———\n  Hoje 30 min  ‹11×11›\n———\n",
       "[cabeçalho] Foco · 18:42 · Sala de Zorvela · el anfitrión controla el tiempo\n———\n  Hoy 30 min  ‹11×11›\n———\n",
       "[cabeçalho] Focus · 18:42 · Zorvela's room · the host controls the clock\n———\n  Today 30 min  ‹11×11›\n———\n"},
      {"host",
       {{"fase", "foco"}, {"fim", t + 1122000}, {"emSala", true}, {"ehAnfitriao", true}, {"anfitriao", "Quilbrano"}},
       "[cabeçalho] Foco · 18:42 · termina às 22:32\n———\n  Pausar  ‹9×11›\n  Pular fase  ‹10×11›  (texto)\n———\n",
       "[cabeçalho] Foco · 18:42 · termina a las 22:32\n———\n  Pausar  ‹9×11›\n  Saltar fase  ‹10×11›  (texto)\n———\n",
       "[cabeçalho] Focus · 18:42 · ends at 22:32\n———\n  Pause  ‹9×11›\n  Skip phase  ‹10×11›  (texto)\n———\n"},
      // A room member with nothing running still starts a focus, and keeps its separator.
      {"idle room member", {{"emSala", true}},
       "[cabeçalho] Nenhum foco agora\n———\n  Começar foco · 25 min  ‹9×11›\n———\n",
       "[cabeçalho] Ningún foco ahora\n———\n  Empezar foco · 25 min  ‹9×11›\n———\n",
       "[cabeçalho] No focus running\n———\n  Start focus · 25 min  ‹9×11›\n———\n"},
      {"elsewhere", {{"outro", true}, {"outroFim", t + 1077000}},
       "[cabeçalho] Rodando em outro aparelho · 17:57\n———\n  Continuar aqui  ‹9×11›\n———\n",
       "[cabeçalho] Corriendo en otro dispositivo · 17:57\n———\n  Seguir acá  ‹9×11›\n———\n",
       "[cabeçalho] Running on another device · 17:57\n———\n  Continue here  ‹9×11›\n———\n"},
      {"elsewhere in a room", {{"outro", true}, {"outroSala", true}, {"outroTxt", "Sala de Zorvela · Pausado"},
                               {"outroPausado", true}, {"outroResto", 1259}},
       "[cabeçalho] Sala de Zorvela · Pausado · 20:59\n———\n  Entrar na sala aqui  ‹9×11›\n———\n",
       "[cabeçalho] Sala de Zorvela · Pausado · 20:59\n———\n  Entrar a la sala acá  ‹9×11›\n———\n",
       "[cabeçalho] Sala de Zorvela · Pausado · 20:59\n———\n  Join the room here  ‹9×11›\n———\n"},
  };
  for (const auto& e : estados) {
    // The state is applied after each language switch, so every pass rebuilds the menu in that
    // language.
    for (auto [idioma, topo, fim] : {std::tuple{"pt", e.pt, kFimPt}, {"es", e.es, kFimEs}, {"en", e.en, kFimEn}}) {
      T::definirIdiomaParaTestes(idioma);
      estado(e.est);
      EXPECT_EQ(texto(), std::string(topo) + fim) << e.nome << " " << idioma;
    }
  }
  // Signed out, the menu keeps only sign-in, about, help and quit, with no session, stats or
  // settings lines.
  const std::pair<const char*, const char*> semConta[] = {
      {"pt", "  Entrar no Tallyhop  ‹11×11›\n———\n  Sobre o Tallyhop  ‹11×11›\n  Ajuda do Tallyhop  ‹11×11›\n———\n"
             "  Sair do Tallyhop  ‹11×11›  ⌘Q"},
      {"es", "  Entrar a Tallyhop  ‹11×11›\n———\n  Acerca de Tallyhop  ‹11×11›\n  Ayuda de Tallyhop  ‹11×11›\n———\n"
             "  Salir de Tallyhop  ‹11×11›  ⌘Q"},
      {"en", "  Sign in to Tallyhop  ‹11×11›\n———\n  About Tallyhop  ‹11×11›\n  Tallyhop Help  ‹11×11›\n———\n"
             "  Quit Tallyhop  ‹11×11›  ⌘Q"},
  };
  for (auto [idioma, esperado] : semConta) {
    T::definirIdiomaParaTestes(idioma);
    // The state asks for pt, yet each expected text follows the language set just before, so the
    // app language wins over the state's idioma field.
    estado({{"idioma", "pt"}, {"semConta", true}, {"fase", "foco"}});
    EXPECT_EQ(texto(), esperado) << idioma;
    EXPECT_FALSE(barra->cabecalho) << "no header when signed out";
  }
  // Restores Portuguese, the language the later tests use to look items up.
  T::definirIdiomaParaTestes("pt");
}

TEST_F(MenuTest, SettingsAndAppearanceFollowTheDefaultsAndTheScreens) {
  // Opens the menu and keeps 9 lines. Counting back from Quit, end - 19 is the first theme choice
  // and end - 10 stops before Notifications, so the Appearance title and Notifications are left
  // out.
  auto linhas = [this] {
    auto menu = abrir();
    auto l = ui::menuLines(*menu);
    menu->close();
    return std::vector<std::string>(l.end() - 19, l.end() - 10);
  };
  // Only a notched screen is present. With the time-in-bar default off, that item shows unchecked
  // and carries the same (texto) mark as the skip item, which cannot be chosen during focus.
  ui::Screen::setScreens({telaComNotch()});
  UserDefaults::standard().set("macBarraTempo", false);
  UserDefaults::standard().set("temaMac", "claro");
  EXPECT_EQ(linhas(), (std::vector<std::string>{"      Automática", "    ✓ Clara", "      Escura", "  Configurações  ‹11×11›",
                                                "      Mostrar o tempo na barra de menus  (texto)", "    ✓ Mostrar no notch",
                                                "    ✓ Notch também sem foco", "    ———", "    ✓ Sons ligados"}));
  UserDefaults::standard().set("macNotch", false);
  // An unknown theme value checks none of the three choices, and sons false unchecks Sounds. With
  // the notch off, the time-in-bar item loses the mark and the notch-without-focus item gains it.
  UserDefaults::standard().set("temaMac", "roxo");
  estado({{"sons", false}, {"notif", "x"}});
  EXPECT_EQ(linhas(), (std::vector<std::string>{"      Automática", "      Clara", "      Escura", "  Configurações  ‹11×11›",
                                                "      Mostrar o tempo na barra de menus", "      Mostrar no notch",
                                                "    ✓ Notch também sem foco  (texto)", "    ———", "      Sons ligados"}));
}

TEST_F(MenuTest, ItemsSendTheirActionsAndToggleSettings) {
  std::vector<Json> postadas;
  observar("TallyAcaoDaAtividade", postadas);
  // Looks an item up by its titles along the submenu path and performs it. It returns false when
  // the item is missing or performing it fails, as for a disabled item.
  auto escolher = [this](std::vector<std::string> caminho) {
    auto menu = barra->item->menu();
    auto item = menu->itemAtPath(caminho);
    EXPECT_TRUE(item) << caminho.back();
    bool ok = item && ui::Menu::performItem(item);
    menu->close();
    return ok;
  };
  estado({{"fase", "pausa"}, {"fim", agora() + 60000}});
  EXPECT_TRUE(escolher({"Pular pausa"}));
  EXPECT_TRUE(escolher({"Pausar"}));
  EXPECT_TRUE(escolher({"Abrir Jardim"}));
  EXPECT_TRUE(escolher({"Aparência", "Escura"}));
  EXPECT_TRUE(escolher({"Ajuda do Tallyhop"}));
  // Five choices give five posts. Skip posts a bare string, pause posts an object with an acao
  // field, and tab, theme and help post plain strings.
  ASSERT_EQ(postadas.size(), 5u);
  EXPECT_EQ(postadas[0], "pular");
  EXPECT_EQ(postadas[1]["acao"], "pausar");
  EXPECT_EQ(postadas[2], "aba:jardim");
  EXPECT_EQ(postadas[3], "tema:escuro");
  EXPECT_EQ(postadas[4], "guia");

  // The skip item is disabled during focus.
  estado({{"fase", "foco"}, {"fim", agora() + 60000}});
  EXPECT_FALSE(escolher({"Pular fase"}));

  // Another device's session: activates the application and opens its focus tab.
  estado({{"outro", true}});
  postadas.clear();
  EXPECT_TRUE(escolher({"Continuar aqui"}));
  EXPECT_EQ(postadas, (std::vector<Json>{"aba:foco"}));
  // Continuing here also activates the application, which is why the test resets it at the end.
  EXPECT_EQ(ui::Application::shared().state(), ui::ApplicationState::Active);

  // The about item opens the standard about panel and posts nothing; the count shows it ran once.
  int sobre = ui::standardAboutPanelCount();
  EXPECT_TRUE(escolher({"Sobre o Tallyhop"}));
  EXPECT_EQ(ui::standardAboutPanelCount(), sobre + 1);

  // Sounds flip at once in the state, so reopening shows the new value before the page answers.
  postadas.clear();
  EXPECT_TRUE(escolher({"Configurações", "Sons ligados"}));
  EXPECT_EQ(postadas, (std::vector<Json>{"sons"}));
  EXPECT_EQ(barra->est()["sons"], false);
  // The second choice flips it back, so each pick toggles from the value the state now holds.
  EXPECT_TRUE(escolher({"Configurações", "Sons ligados"}));
  EXPECT_EQ(barra->est()["sons"], true);

  // A setting is written and the display follows at once.
  EXPECT_TRUE(escolher({"Configurações", "Mostrar no notch"}));
  EXPECT_FALSE(UserDefaults::standard().boolean("macNotch"));
  EXPECT_FALSE(barra->notch->isVisible());
  // Clears the activation left by the earlier choices so it does not carry into later tests.
  ui::Application::resetForTesting();
}

TEST_F(MenuTest, ShortcutsIntoTheApplicationBringItForward) {
  std::vector<Json> postadas;
  observar("TallyAcaoDaAtividade", postadas);
  estado({{"hojeMin", 90}, {"streak", 3}});
  // Each row gives an item title and what it posts. Opening the app and About post nothing, yet
  // every item, those two included, must leave the application active.
  const std::pair<const char*, std::vector<Json>> casos[] = {
      {"Abrir Tallyhop", {}},
      {"Abrir Jardim", {"aba:jardim"}},
      {"Abrir Juntos", {"aba:juntos"}},
      {"Hoje 1h 30  ·  Zurod 3 dias", {"aba:progresso"}},
      {"Ajuda do Tallyhop", {"guia"}},
      {"Sobre o Tallyhop", {}},
  };
  for (const auto& [titulo, enviadas] : casos) {
    // Reset before each item so the active state checked below comes from that item alone.
    ui::Application::resetForTesting();
    postadas.clear();
    auto menu = barra->item->menu();
    auto item = menu->itemAtPath({titulo});
    ASSERT_TRUE(item) << titulo;
    EXPECT_TRUE(ui::Menu::performItem(item)) << titulo;
    menu->close();
    EXPECT_EQ(ui::Application::shared().state(), ui::ApplicationState::Active) << titulo;
    EXPECT_EQ(postadas, enviadas) << titulo;
  }
  ui::Application::resetForTesting();
}

TEST_F(MenuTest, ItemsWhoseObjectIsNoTextDoNothing) {
  std::vector<Json> postadas;
  observar("TallyAcaoDaAtividade", postadas);
  // A bare item whose selector is tocou:. Its represented object is swapped below between a JSON
  // object and a number.
  auto item = std::make_shared<ui::MenuItem>("x", "tocou:");
  // Each of the four action selectors is called three ways: with an item holding a JSON object,
  // with an item holding a number, and with a plain string instead of an item. None carries text,
  // so nothing is posted.
  for (const char* sel : {"tocou:", "trocou:", "escolheuTema:", "irAba:"}) {
    item->setRepresentedObject(platform::rt::Value(Json{{"a", 1}}));
    barra->perform(sel, platform::rt::Value(item));
    item->setRepresentedObject(platform::rt::Value(3));
    barra->perform(sel, platform::rt::Value(item));
    barra->perform(sel, platform::rt::Value(Json("pausar")));
  }
  EXPECT_TRUE(postadas.empty());
}

TEST_F(MenuTest, TodayAndStreakItem) {
  estado({{"hojeMin", 90}, {"metaMin", 360}, {"streak", 3}});
  auto item = abrir()->itemAtPath({"Hoje 1h 30 de 6h  ·  Zurod 3 dias"});
  ASSERT_TRUE(item);
  // The attributed title puts an object-replacement character before the streak part, where the
  // flame goes. Its spacing differs from the plain title used to find the item.
  EXPECT_EQ(item->attributedTitle(), "Hoje 1h 30 de 6h   \uFFFC Zurod 3 dias");
  EXPECT_TRUE(item->attributedTitleContent());
  // The item sends irAba: with "progresso", which the shortcut test shows posting aba:progresso.
  EXPECT_EQ(item->representedObject(), platform::rt::Value("progresso"));
  EXPECT_EQ(item->action(), "irAba:");

  // Streak alone: the plain title with the flame; streaks that do not fit count as none.
  const std::pair<Json, std::optional<std::string>> casos[] = {
      {{{"streak", 3}}, "Zurod 3 dias"},
      {{{"streak", 0.9}}, std::nullopt},
      {{{"streak", 1e300}}, std::nullopt},
      {{{"streak", "5"}}, std::nullopt},
  };
  for (const auto& [est, titulo] : casos) {
    estado(est);
    auto menu = abrir();
    auto linhas = ui::menuLines(*menu);
    menu->close();
    EXPECT_EQ(linhas[4], titulo ? "  " + *titulo + "  ‹11×11›" : "  Aparência  ‹11×11›") << est;
  }
}

TEST_F(MenuTest, TheHeaderLivesWhileTheMenuIsOpen) {
  estado({{"fase", "foco"}, {"fim", agora() + 60000}});
  auto menu = abrir();
  ASSERT_TRUE(barra->cabecalho);
  EXPECT_EQ(menu->items()[0]->view(), barra->cabecalho);
  // The header view is 300 by 102 points and gives its phase line to accessibility.
  EXPECT_EQ(barra->cabecalho->frame().width, 300);
  EXPECT_EQ(barra->cabecalho->frame().height, 102);
  EXPECT_EQ(barra->cabecalho->accessibilityLabel(), barra->linhaFase());
  auto cab = barra->cabecalho;
  int pedidos = cab->pedidosDeDesenho;
  // One second moves the displayed time, so the open header asks for at least one redraw.
  clock.advance(1.0);
  EXPECT_GT(cab->pedidosDeDesenho, pedidos) << "the ticking time redraws the open header";
  // A pause keeps the time text, so no tick redraws: the state update itself does.
  const std::string tempo = barra->tempoTxt();
  pedidos = cab->pedidosDeDesenho;
  // Pausing with exactly the seconds left keeps the time text unchanged, which isolates the one
  // redraw the state update requests.
  estado({{"fase", "foco"}, {"pausado", true}, {"resto", barra->segundos()}});
  EXPECT_EQ(barra->tempoTxt(), tempo);
  EXPECT_EQ(cab->pedidosDeDesenho, pedidos + 1);
  menu->close();
  // Closing the menu drops the header, so no header outlives the open menu.
  EXPECT_FALSE(barra->cabecalho);
  menu->open();
  EXPECT_NE(barra->cabecalho, cab) << "a new header at each opening";
  menu->close();
}

}  // namespace
}  // namespace menubar_testing
