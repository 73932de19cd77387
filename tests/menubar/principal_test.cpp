// The principal class: start-up, state intake, display options, actions and screen events.
#include "menubar/cabecalho_menu.hpp"
#include "menubar/desenho.hpp"
#include "platform/foundation/text.hpp"
#include "platform/graphics/canvas.hpp"
#include "platform/ui/workspace.hpp"
#include "tests/menubar/fixture.hpp"

namespace menubar_testing {
namespace {

namespace gfx = platform::graphics;
using platform::UserDefaults;

// A data URL of a small PNG.
std::string pngUrl(int lado, gfx::Color cor) {
  gfx::Canvas c({double(lado), double(lado)});
  c.fillRect({0, 0, double(lado), double(lado)}, cor);
  auto png = c.makeImage().encodePNG();
  // Base64 encoding: each group of three bytes gives 24 bits, read as four 6-bit indexes into abc.
  // A short final group is padded with '=': a lone byte b gives abc[b >> 2], abc[(b & 3) << 4] and
  // "==".
  static const char* abc = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  const std::string& s = *png;
  for (std::size_t i = 0; i < s.size(); i += 3) {
    unsigned n = static_cast<unsigned char>(s[i]) << 16;
    if (i + 1 < s.size()) n |= static_cast<unsigned char>(s[i + 1]) << 8;
    if (i + 2 < s.size()) n |= static_cast<unsigned char>(s[i + 2]);
    out += abc[(n >> 18) & 63];
    out += abc[(n >> 12) & 63];
    out += i + 1 < s.size() ? abc[(n >> 6) & 63] : '=';
    out += i + 2 < s.size() ? abc[n & 63] : '=';
  }
  return "data:image/png;base64," + out;
}

TEST_F(BarraTest, StartUpRegistersDefaultsAndShowsTheDisplayOnlyAfterInitReturns) {
  iniciar();
  auto& d = UserDefaults::standard();
  // All four display options read true through registered defaults alone.
  for (const char* k : {"macBarra", "macBarraTempo", "macNotch", "macNotchSempre"}) EXPECT_TRUE(d.boolean(k)) << k;
  // Registered, not stored.
  EXPECT_FALSE(std::filesystem::exists(d.folder() / "macBarra.json"));
  EXPECT_TRUE(ui::StatusBar::system().items().empty());
  EXPECT_FALSE(barra->notch);
  // Until the main queue runs, neither the status item nor the notch panel exists.
  rodar();
  ASSERT_EQ(ui::StatusBar::system().items().size(), 1u);
  EXPECT_EQ(barra->item, ui::StatusBar::system().items()[0]);
  ASSERT_TRUE(barra->notch);
  // The notch panel is visible in an idle, signed-in state even when the application lacks focus.
  EXPECT_TRUE(barra->notch->isVisible()) << "idle and signed in, with the notch shown even without focus";
  EXPECT_FALSE(barra->relogio);
}

TEST_F(BarraTest, IntakeReplacesTheStateWholeOnTheMainQueue) {
  iniciar();
  rodar();
  // A focus phase ending one minute from now.
  barra->atualizar(platform::rt::Value(Json{{"fase", "foco"}, {"fim", agora() + 60000}, {"streak", 3}}));
  EXPECT_TRUE(barra->est().empty()) << "nothing changes before the main queue runs";
  rodar();
  EXPECT_TRUE(barra->ativo());
  EXPECT_TRUE(barra->relogio);

  // The new dictionary replaces the old one entirely: fase and fim disappear, so the clock goes
  // away.
  estado({{"idioma", "pt"}, {"semConta", true}});
  EXPECT_EQ(barra->est(), (Json{{"idioma", "pt"}, {"semConta", true}}));
  EXPECT_FALSE(barra->relogio);
  EXPECT_FALSE(barra->notch->isVisible()) << "signed out";

  // What is not a dictionary changes nothing.
  for (const Json& ruim : {Json("x"), Json::array({1, 2}), Json(3), Json()}) {
    barra->atualizar(platform::rt::Value(ruim));
    rodar();
    EXPECT_EQ(barra->est(), (Json{{"idioma", "pt"}, {"semConta", true}}));
  }
  // An empty Value is ignored as well.
  barra->atualizar(platform::rt::Value());
  rodar();
  EXPECT_EQ(barra->est(), (Json{{"idioma", "pt"}, {"semConta", true}}));
}

TEST_F(BarraTest, ThePlantPictureIsDecodedOnlyWhenItsTextChanges) {
  iniciar();
  std::string verde = pngUrl(4, {0, 1, 0, 1});
  estado({{"fase", "foco"}, {"plantaPng", verde}});
  ASSERT_TRUE(barra->planta_());
  // The picture text is taken out of the state once decoded.
  EXPECT_FALSE(barra->est().contains("plantaPng"));
  auto primeira = *barra->planta_();
  EXPECT_EQ(primeira->size.width, 4);

  estado({{"fase", "foco"}, {"plantaPng", verde}});
  EXPECT_EQ(*barra->planta_(), primeira) << "same text: not decoded again";
  estado({{"fase", "foco"}});
  EXPECT_EQ(*barra->planta_(), primeira) << "no picture key keeps the picture";
  estado({{"fase", "foco"}, {"plantaPng", 12}});
  EXPECT_EQ(*barra->planta_(), primeira) << "a picture that is not text keeps it too";

  // Before each bad text, a good picture is set, so a missing picture afterwards proves the bad
  // text cleared it. plantaSrc still records the bad text.
  const std::string ruins[] = {"", "data:image/png,semBase64", "data:image/png;base64,AAA\nA", "data:;base64,AAAA",
                               "base64,!!!!"};
  for (const auto& r : ruins) {
    estado({{"plantaPng", verde}});
    estado({{"plantaPng", r}});
    EXPECT_FALSE(barra->planta_()) << r;
    EXPECT_EQ(barra->plantaSrc, r);
  }
  // Any media type: only what follows "base64," counts.
  estado({{"plantaPng", "xyz" + verde.substr(verde.find("base64,"))}});
  EXPECT_TRUE(barra->planta_());
}

TEST_F(BarraTest, DisplayOptionsAreStoredAndAnsweredBeforeTheDisplayFollows) {
  iniciar();
  rodar();
  Json todos{{"macBarra", true}, {"macNotch", true}, {"macBarraTempo", true}, {"macNotchSempre", true}};
  // An empty dictionary, values that are not booleans, and input that is not a dictionary all
  // store nothing and answer the four current values.
  EXPECT_EQ(barra->opcoes(platform::rt::Value(Json::object())), todos);
  EXPECT_EQ(barra->opcoes(platform::rt::Value(Json{{"barra", "sim"}, {"notch", 2}})), todos);
  EXPECT_EQ(barra->opcoes(platform::rt::Value(Json("x"))), todos);
  EXPECT_FALSE(std::filesystem::exists(UserDefaults::standard().folder() / "macBarra.json"));

  // Only booleans under "barra" and "notch" are taken, as macBarra and macNotch; unknown keys are
  // ignored. The answer lists macBarra first.
  Json resposta = barra->opcoes(platform::rt::Value(Json{{"barra", false}, {"notch", false}, {"outra", 1}}));
  EXPECT_EQ(resposta, (Json{{"macBarra", false}, {"macNotch", false}, {"macBarraTempo", true}, {"macNotchSempre", true}}));
  EXPECT_EQ(resposta.begin().key(), "macBarra");
  ASSERT_TRUE(barra->item) << "the display follows on the main queue";
  rodar();
  // Running the queue removes the status item and hides the notch panel.
  EXPECT_FALSE(barra->item);
  EXPECT_TRUE(ui::StatusBar::system().items().empty());
  EXPECT_FALSE(barra->notch->isVisible());

  barra->opcoes(platform::rt::Value(Json{{"barra", true}}));
  rodar();
  EXPECT_TRUE(barra->item);
}

TEST_F(BarraTest, ActionsArePostedOrDroppedByTheRules) {
  std::vector<Json> postadas;
  observar("TallyAcaoDaAtividade", postadas);
  iniciar();
  struct Caso {
    Json est;
    const char* acao;
    bool passa;
  };
  // "pular" passes only during a break; every other listed action passes during focus.
  const Caso casos[] = {
      {{{"fase", "foco"}}, "pular", false},
      {Json::object(), "pular", false},
      {{{"fase", "pausa"}}, "pular", true},
      {{{"fase", "foco"}}, "comecar", true},
      {{{"fase", "foco"}}, "encerrar", true},
      {{{"fase", "foco"}}, "sons", true},
  };
  for (const auto& c : casos) {
    barra->setEst(c.est);
    postadas.clear();
    barra->enviar(c.acao);
    EXPECT_EQ(postadas.size(), c.passa ? 1u : 0u) << c.acao << " " << c.est;
    if (c.passa && !postadas.empty()) {
      EXPECT_EQ(postadas[0], c.acao);
    }
  }

  // A room guest: the clock's actions are the host's.
  barra->setEst({{"fase", "pausa"}, {"emSala", true}});
  postadas.clear();
  for (const char* a : {"pausar", "retomar", "pular", "encerrar", "comecar", "sons", "notif", "guia", "tema:escuro",
                        "aba:jardim"})
    barra->enviar(a);
  EXPECT_EQ(postadas, (std::vector<Json>{"sons", "notif", "guia", "tema:escuro", "aba:jardim"}));

  // Pause and resume carry when and that the user asked.
  barra->setEst({{"fase", "foco"}});
  postadas.clear();
  barra->enviar("pausar");
  barra->enviar("retomar");
  ASSERT_EQ(postadas.size(), 2u);
  // "pausar" becomes an object with explicito set and em equal to the current test time; "retomar"
  // carries a float time as well.
  EXPECT_EQ(postadas[0], (Json{{"acao", "pausar"}, {"explicito", true}, {"em", agora()}}));
  EXPECT_EQ(postadas[1]["acao"], "retomar");
  EXPECT_TRUE(postadas[1]["em"].is_number_float());
}

TEST_F(BarraTest, SimulationModeKeepsTheSampleAndOnlyLogsActions) {
  UserDefaults::standard().set("macSimular", true);
  std::vector<Json> postadas;
  observar("TallyAcaoDaAtividade", postadas);
  iniciar();
  // Simulation starts from a sample: focus at 18:42 with a streak of 88 and no plant picture.
  EXPECT_EQ(barra->fase(), "foco");
  EXPECT_EQ(barra->tempoTxt(), "18:42");
  EXPECT_EQ(barra->num("streak"), 88);
  EXPECT_FALSE(barra->planta_());
  estado({{"semConta", true}});
  EXPECT_EQ(barra->fase(), "foco") << "incoming states are ignored";
  barra->enviar("pausar");
  EXPECT_TRUE(postadas.empty());
  // Actions are only logged, never posted.
  EXPECT_TRUE(logs.contains("[TallyMenuBar] simulado: ação pausar"));

  // Switched off at run time: intake and actions are live again.
  UserDefaults::standard().set("macSimular", false);
  // The flag is read again on each intake, so states apply again once it is turned off.
  estado({{"semConta", true}});
  EXPECT_TRUE(barra->semConta());
}

TEST_F(BarraTest, SimulationModeShowsTheTestPlantPicture) {
  gfx::Canvas c({3, 5});
  std::filesystem::path arquivo = home.path() / "planta.png";
  ASSERT_TRUE(c.makeImage().writePNG(arquivo));
  UserDefaults::standard().set("macSimular", true);
  // The picture is loaded from the file path; plantaSrc stays empty because it came from no state
  // text.
  UserDefaults::standard().set("macPlantaTeste", arquivo.string());
  iniciar();
  ASSERT_TRUE(barra->planta_());
  EXPECT_EQ((*barra->planta_())->size.height, 5);
  EXPECT_EQ(barra->plantaSrc, "");

  // Started again with a missing file, there is no picture at all.
  barra.reset();
  UserDefaults::standard().set("macPlantaTeste", (home.path() / "nada.png").string());
  iniciar();
  EXPECT_FALSE(barra->planta_());
}

TEST_F(BarraTest, ScreenSleepWakeAndLockArePostedEveryTime) {
  std::vector<Json> postadas;
  observar("TallyTelaMac", postadas);
  iniciar();
  auto& ws = ui::Workspace::shared().notificationCenter();
  auto& dist = ui::distributedNotificationCenter();
  dist.post("com.apple.screenIsLocked");
  ws.post(ui::kWorkspaceScreensDidSleepNotification);
  ws.post(ui::kWorkspaceWillSleepNotification);
  ws.post(ui::kWorkspaceDidWakeNotification);
  ws.post(ui::kWorkspaceScreensDidWakeNotification);
  dist.post("com.apple.screenIsUnlocked");
  dist.post("com.apple.outraCoisa");
  // Lock and sleep notifications post true; wake and unlock post false; an unknown distributed
  // name posts nothing. Repeated values are each posted.
  EXPECT_EQ(postadas, (std::vector<Json>{true, true, true, false, false, false}));

  // A screen change before the panel exists does nothing.
  platform::NotificationCenter::defaultCenter().post(ui::kApplicationDidChangeScreenParametersNotification);
  // Before the queue has run there is no panel, and the screen change creates none.
  EXPECT_FALSE(barra->notch);
}

TEST_F(BarraTest, VideoRequestsGoToTheLauncher) {
  iniciar();
  // The test program's own bundle holds no helper.
  EXPECT_EQ(barra->abrirVideo(platform::rt::Value(Json{{"codigo", "c"}, {"token", "t"}})),
            (Json{{"ok", false}, {"erro", "sem-auxiliar"}}));
  // A request that is an empty dictionary or not a dictionary is refused with "dados".
  for (const Json& pedido : {Json::object(), Json("x")})
    EXPECT_EQ(barra->abrirVideo(platform::rt::Value(pedido)), (Json{{"ok", false}, {"erro", "dados"}}));
}

TEST_F(BarraTest, AnyStateDictionaryIsReadWithoutFailing) {
  iniciar();
  Json fundo = Json::array();
  // An array nested 300 levels deep.
  for (int i = 0; i < 300; ++i) fundo = Json::array({fundo});
  std::string ruim = "\xff\xfe\xc3";
  const Json estados[] = {
      {{"fase", ruim}, {"fim", 1e308}, {"inicio", -1e308}, {"resto", 1.5e19}, {"total", 1e-308}},
      {{"fase", fundo}, {"pausado", fundo}, {"outro", Json::object()}, {"anfitriao", 3}, {"outroTxt", ruim}},
      {{"fase", "foco"}, {"livre", true}, {"inicio", 1e30}, {"ciclos", 1e300}, {"ciclo", -1e300}, {"hojeMin", 1e300}},
      {{"outro", true}, {"outroFim", -1e308}, {"outroLivre", 1}, {"outroInicio", 1e308}, {"focoMin", -1e308}},
      {{"fase", "pausa"}, {"emSala", true}, {"anfitriao", ruim}, {"metaMin", 9.9e18}, {"hojeMin", -9.9e18}},
  };
  // The test only needs every reader and the header drawing to finish without failing, whatever
  // the values.
  for (const auto& e : estados) {
    estado(e);
    barra->tempoTxt();
    barra->linhaFase();
    barra->hojeTxt();
    barra->apoio();
    barra->progresso();
    barra->tique();
    // A 300 × 102 canvas at scale 2.
    gfx::Canvas c({300, 102}, 2);
    tally::menubar::Contexto cx{c};
    tally::menubar::CabecalhoMenu(barra).desenhar(cx);
  }
  SUCCEED();
}

}  // namespace
}  // namespace menubar_testing
