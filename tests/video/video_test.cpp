// The helper's Video object in process: the line protocol, opening rooms, the window, leaving, the page
// bridge, navigation and permissions, the menus and probe mode, on the manual clock.
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <cstring>
#include <functional>

#include "platform/foundation/defaults.hpp"
#include "platform/ui/menu.hpp"
#include "tests/video/video_fixture.hpp"
#include "video/protocolo.hpp"

namespace {

using namespace video_testing;
using platform::NavigationAction;
using platform::NavigationActionPolicy;
namespace ui = platform::ui;
using tally::video::Video;

// Every ready answer is exactly this line, newline included, so two answers are simply this text
// twice.
const std::string kJanelaPronta = "{\"janela\":\"pronta\"}\n";

// ---- The line protocol

TEST(ProtocoloTest, PedidosSaoClassificadosNaOrdemDasRegras) {
  using tally::video::Pedido;
  // classificar tests "fechar" first, then the presence of sala or tick with any value (null too),
  // then codigo and token as non-empty strings. An unknown acao does not stop an opening; anything
  // else is Nada.
  struct Caso {
    const char* linha;
    Pedido esperado;
  } casos[] = {
      {R"({"acao":"fechar"})", Pedido::Fechar},
      {R"({"acao":"fechar","sala":1})", Pedido::Fechar},
      {R"({"sala":null})", Pedido::Estado},
      {R"({"tick":null})", Pedido::Estado},
      {R"({"sala":1,"codigo":"a","token":"t"})", Pedido::Estado},
      {R"({"acao":"outra","codigo":"a","token":"t"})", Pedido::Abrir},
      {R"({"codigo":"a","token":""})", Pedido::Nada},
      {R"({"codigo":"a","token":5})", Pedido::Nada},
      {R"({"codigo":"","token":"t"})", Pedido::Nada},
      {R"({"acao":true})", Pedido::Nada},
  };
  for (const auto& c : casos) EXPECT_EQ(tally::video::classificar(Json::parse(c.linha)), c.esperado) << c.linha;
}

// Only listed command names are accepted, and the match is case-sensitive. "fechar" and a
// non-string cmd give none. roomId is the sala value only when that value is a string; otherwise
// it is "".
TEST(ProtocoloTest, ComandoSalaSoParaOsTrezeComandos) {
  EXPECT_EQ(*tally::video::comandoSala("estudo-ajustes", nullptr), Json::parse(R"({"sala":"estudo-ajustes","roomId":""})"));
  Json numero = 42, texto = "r1";
  EXPECT_EQ((*tally::video::comandoSala("pausar", &numero))["roomId"], "");
  EXPECT_EQ((*tally::video::comandoSala("pausar", &texto))["roomId"], "r1");
  for (const char* fora : {"fechar", "PAUSAR", "", "estudo"}) EXPECT_FALSE(tally::video::comandoSala(fora, &texto)) << fora;
  EXPECT_FALSE(tally::video::comandoSala(Json(3), &texto));
}

TEST(ProtocoloTest, ProvaSoComUmNumeroInteiro) {
  using tally::video::lerProva;
  // The whole string must be a finite number; exponents and negative values are accepted.
  EXPECT_EQ(lerProva("2.5"), 2.5);
  EXPECT_EQ(lerProva("0"), 0.0);
  EXPECT_EQ(lerProva("1e1"), 10.0);
  EXPECT_EQ(lerProva("-3"), -3.0);
  // Not finite: no delay, so no probe mode.
  for (const char* nao : {" 2.5", "2.5s", "", "2,5", "abc", "2.5 ", "nan", "inf", "-inf", "infinity", "1e400"})
    EXPECT_FALSE(lerProva(nao)) << nao;
  // Surrounding spaces or letters, a decimal comma, nan, infinities, an overflowing 1e400 and a
  // null pointer give no delay.
  EXPECT_FALSE(lerProva(nullptr));
}

// The scheme must be the lowercase "tallyhop-app" followed by "://", and the host must be exactly
// "localhost". The port may be absent or empty but otherwise must be digits only. Userinfo is
// allowed, and everything after the authority is ignored.
TEST(ProtocoloTest, OrigemDoAppEEsquemaEHostExatos) {
  struct Caso {
    const char* url;
    bool propria;
  } casos[] = {
      {"tallyhop-app://localhost/video.html", true},
      {"tallyhop-app://localhost", true},
      {"tallyhop-app://localhost:8443/video.html", true},
      {"tallyhop-app://localhost:/x?y#z", true},
      {"tallyhop-app://eu@localhost:1/x", true},
      {"tallyhop-app://localhost.example.com/", false},
      {"tallyhop-app://LOCALHOST/", false},
      {"TALLYHOP-APP://localhost/", false},
      {"tallyhop-app://localhost:80a/", false},
      {"tallyhop-app:localhost/video.html", false},
      {"tallyhop-app:///video.html", false},
      {"https://localhost/", false},
      {"tallyhop-appx://localhost/", false},
      {"", false},
  };
  for (const auto& c : casos) EXPECT_EQ(Video::propria(c.url), c.propria) << c.url;
}

TEST_F(VideoTest, AbrirSalaCarregaAPaginaComOScriptDeInicioEMostraAJanela) {
  lancar();
  // The window exists from launch but stays hidden until a room opens.
  EXPECT_FALSE(video->janela()->isVisible());
  abrirSala({{"tema", "escuro"}, {"idioma", "es-MX"}, {"titulo", "Estudo"}, {"estudo", true}});
  EXPECT_EQ(saida(), kJanelaPronta);
  EXPECT_TRUE(video->janela()->isVisible());
  EXPECT_TRUE(ui::DesktopApplication::shared().isActive());
  EXPECT_EQ(video->codigo(), "sala-1");
  EXPECT_EQ(video->idioma(), "es-MX");
  EXPECT_EQ(video->web()->url(), "tallyhop-app://localhost/video.html");
  // The document came from the file server, with the start script holding the page data.
  ASSERT_TRUE(video->web()->documentResponse());
  EXPECT_EQ(video->web()->documentResponse()->statusCode, 200);
  ASSERT_EQ(pagina.documentos.size(), 1u);
  ASSERT_EQ(pagina.documentos[0].size(), 1u);
  const std::string& fonte = pagina.documentos[0][0].source;
  // What the start function does, in this order: only on the app origin, the page global, then the
  // storage cleared before the token and the theme go in, then the languages the page sees.
  std::size_t depois = 0;
  for (const char* passo : {"if (location.protocol !== 'tallyhop-app:' || location.host !== 'localhost') return;",
                            "window.TH_VIDEO = { codigo: d.codigo, titulo: d.titulo, estudo: !!d.estudo, "
                            "cmds: ['estudo-comecar', 'estudo-ajustes'] };",
                            "try {", "localStorage.clear();", "localStorage.setItem('token', d.token);",
                            "localStorage.setItem('th_tema', d.tema);", "} catch (e) {}",
                            "Object.defineProperty(navigator, 'languages', { configurable: true, get: function () "
                            "{ return [d.idioma]; } });",
                            "Object.defineProperty(navigator, 'language', { configurable: true, get: function () "
                            "{ return d.idioma; } });"}) {
    std::size_t onde = fonte.find(passo, depois);
    ASSERT_NE(onde, std::string::npos) << passo;
    depois = onde + std::strlen(passo);
  }
  // The source must open with the function header and end with a call on the JSON data, as in
  // "...})({...});".
  EXPECT_EQ(fonte.rfind("(function (d) {", 0), 0u);
  // rfind finds the last "})(", +3 skips it, and the trailing ");" is checked and cut off, which
  // leaves just the JSON object.
  std::string dados = fonte.substr(fonte.rfind("})(") + 3);
  ASSERT_EQ(dados.substr(dados.size() - 2), ");");
  EXPECT_EQ(Json::parse(dados.substr(0, dados.size() - 2)),
            Json::parse(R"({"codigo":"sala-1","token":"tok","tema":"escuro","idioma":"es-MX","titulo":"Estudo","estudo":true})"));
}

// Only the exact string "escuro" gives the dark appearance with red 18/255. "claro", a missing
// theme and "ESCURO" all give the light one with 246/255. The language defaults to pt-BR.
TEST_F(VideoTest, OTemaDaJanelaEOIdiomaPadrao) {
  struct Caso {
    Json tema;
    const char* aparencia;
    double vermelho;
  } casos[] = {{"escuro", ui::kAppearanceDarkAqua, 18 / 255.0},
               {"claro", ui::kAppearanceAqua, 246 / 255.0},
               {nullptr, ui::kAppearanceAqua, 246 / 255.0},
               {"ESCURO", ui::kAppearanceAqua, 246 / 255.0}};
  int n = 0;
  for (const auto& c : casos) {
    // One launch serves all rows; each row opens a different room code, so each theme is applied
    // to a new room.
    if (!video) lancar();
    Json extra = Json::object();
    if (!c.tema.is_null()) extra["tema"] = c.tema;
    extra["codigo"] = "sala-" + std::to_string(++n);
    // A new room replaces the last one once the old page has left (at once: the page has no thSair).
    abrirSala(extra);
    // When a previous room is open, its thSair is completed so that the switch to the new room
    // goes ahead.
    if (auto* sair = pagina.ultimo("thSair"); sair && sair->hasCompletion) video->web()->completeEvaluation(sair->id, nullptr);
    platform::RunLoop::main().runUntilIdle();
    EXPECT_EQ(video->janela()->appearanceName(), c.aparencia) << c.tema;
    ASSERT_TRUE(video->janela()->backgroundColor());
    EXPECT_DOUBLE_EQ(video->janela()->backgroundColor()->red, c.vermelho) << c.tema;
  }
  EXPECT_EQ(video->idioma(), "pt-BR");
}

// Opening the same code again moves and shows the window and enters full screen. It does not
// reload the page or apply the new theme, which is why it stays dark.
TEST_F(VideoTest, AMesmaSalaDeNovoSoPoeEMostraAJanela) {
  lancar();
  abrirSala({{"tema", "escuro"}, {"quadro", {100, 50, 800, 600}}});
  saida();
  auto documentos = video->web()->documentCount();
  video->janela()->orderOut();
  // Placed again from the new frame and shown, in full screen when asked; the page and theme stay.
  abrirSala({{"tema", "claro"}, {"quadro", {300, 200, 900, 700}}, {"telaCheia", true}});
  EXPECT_EQ(saida(), kJanelaPronta);
  EXPECT_EQ(video->web()->documentCount(), documentos);
  EXPECT_EQ(video->janela()->appearanceName(), ui::kAppearanceDarkAqua);
  EXPECT_TRUE(video->janela()->isVisible());
  EXPECT_TRUE(video->janela()->isFullScreen());
  video->janela()->toggleFullScreen();
  // Leaving full screen brings back the frame from the second opening.
  EXPECT_EQ(video->janela()->frame(), (ui::Rect{300, 200, 900, 700}));
}

TEST_F(VideoTest, OutraSalaEsperaOThSairDaAnterior) {
  lancar();
  abrirSala();
  saida();
  abrirSala({{"codigo", "sala-2"}});
  const auto* sair = pagina.ultimo("thSair");
  ASSERT_TRUE(sair);
  // The old page's thSair runs as an async function. Until it completes, the old code stays and no
  // ready line is written.
  EXPECT_TRUE(sair->asyncFunction);
  EXPECT_EQ(video->codigo(), "sala-1");
  EXPECT_EQ(saida(), "");
  video->web()->completeEvaluation(sair->id, nullptr);
  platform::RunLoop::main().runUntilIdle();
  EXPECT_EQ(video->codigo(), "sala-2");
  EXPECT_EQ(saida(), kJanelaPronta);
}

TEST_F(VideoTest, LinhasHostisNaoDerrubamEALinhaSeguinteValeAinda) {
  lancar();
  std::string enorme(10 * 1024 * 1024, 'x');
  enviar("{\"codigo\":\"a\",\"token\":\"" + enorme + "\"}\n");
  enviar("nao json\n\n[1,2]\n\"texto\"\n{\"codigo\":\xff\xfe}\n{\"codigo\":[],\"token\":{}}\n{\"quadro\":1e400}\n");
  // The 28 bytes include a NUL just before the newline, so the line holds a NUL and is refused.
  enviar(std::string("{\"codigo\":\"a\",\"token\":\"t\"}\0\n", 28));
  EXPECT_EQ(video->codigo(), "");
  EXPECT_EQ(saida(), "");
  // A line split over chunks counts once its byte 10 arrives; two lines in one chunk both count.
  enviar("{\"codigo\":\"sala-1\",");
  EXPECT_EQ(saida(), "");
  enviar("\"token\":\"t\"}\n{\"codigo\":\"sala-1\",\"token\":\"t\"}\n");
  EXPECT_EQ(saida(), kJanelaPronta + kJanelaPronta);
}

TEST_F(VideoTest, EstadoDaSalaGuardadoEEmpurradoSoNaOrigemDoApp) {
  lancar();
  // A state of null is still stored, but with no page loaded nothing is evaluated.
  enviarLinha({{"sala", nullptr}});
  ASSERT_TRUE(video->estadoSala());
  EXPECT_TRUE(pagina.avaliados.empty());  // no page loaded yet
  abrirSala();
  // Pushed after the load finished, with the state as it came.
  const auto* empurrao = pagina.ultimo("__thSalaEstado");
  ASSERT_TRUE(empurrao);
  EXPECT_TRUE(empurrao->asyncFunction);
  // The stored state is pushed as soon as the load finishes, as argument d.
  EXPECT_EQ(empurrao->arguments, Json::parse(R"({"d":{"sala":null}})"));
  pagina.avaliados.clear();
  enviarLinha({{"tick", 7}, {"sala", {{"membros", {1, 2}}}}});
  ASSERT_TRUE(pagina.ultimo("__thSalaEstado"));
  EXPECT_EQ(pagina.ultimo("__thSalaEstado")->arguments["d"]["tick"], 7);
  // The page asks again.
  pagina.avaliados.clear();
  // A page's "estado?" pushes the latest stored state again.
  video->mensagem({{"acao", "estado?"}});
  EXPECT_TRUE(pagina.ultimo("__thSalaEstado"));
}

TEST_F(VideoTest, EstadoPedidoAntesDeQualquerEstadoNaoFazNada) {
  lancar();
  abrirSala();
  pagina.avaliados.clear();
  video->mensagem({{"acao", "estado?"}});
  // With no state ever received, "estado?" evaluates nothing.
  EXPECT_TRUE(pagina.avaliados.empty());
}

// ---- Leaving

TEST_F(VideoTest, SairSemSalaTerminaJaSemScript) {
  lancar();
  // With no room open, a close request terminates at once and runs no script.
  enviar(std::string(tally::video::kPedidoFechar) + "\n");
  EXPECT_EQ(terminou, 1);
  EXPECT_TRUE(pagina.avaliados.empty());
}

TEST_F(VideoTest, SairNumaChamadaEsperaOThSairDaPagina) {
  lancar();
  abrirSala();
  enviar(std::string(tally::video::kPedidoFechar) + "\n");
  EXPECT_EQ(terminou, 0);
  EXPECT_TRUE(video->saindo());
  // During a call, a close request only starts leaving; termination waits for the page's thSair to
  // complete.
  const auto* sair = pagina.ultimo("if (window.thSair) await window.thSair();");
  ASSERT_TRUE(sair);
  video->web()->completeEvaluation(sair->id, nullptr);
  platform::RunLoop::main().runUntilIdle();
  EXPECT_EQ(terminou, 1);
  // The 2.0 s limit that follows does nothing more.
  avancar(3);
  EXPECT_EQ(terminou, 1);
}

TEST_F(VideoTest, UmThSairQueNuncaAcabaTerminaDepoisDeDoisSegundos) {
  lancar();
  abrirSala();
  ui::DesktopApplication::shared().terminate();
  // thSair is never completed here, so the 2.0 s limit ends the app exactly when it is reached and
  // not before.
  avancar(1.9);
  EXPECT_EQ(terminou, 0);
  avancar(0.1);
  EXPECT_EQ(terminou, 1);
}

// The first request waits for a thSair that never settles; the second, whichever way it comes (the menu's
// or the system's request, the page's close, PedidoFechar), ends the helper with no time passing.
class SegundoPedidoTest : public VideoTest, public testing::WithParamInterface<int> {};

// Parameter 0 repeats the app's terminate, 1 sends the page's close message, and 2 sends the close
// line on input. avancar(0) runs the timers that are due now.
TEST_P(SegundoPedidoTest, DuranteASaidaTerminaJa) {
  lancar();
  abrirSala();
  auto& app = ui::DesktopApplication::shared();
  app.terminate();
  ASSERT_TRUE(video->saindo());
  EXPECT_EQ(terminou, 0);
  switch (GetParam()) {
    case 0: app.terminate(); break;
    case 1: video->mensagem({{"acao", "fechar"}}); break;
    case 2: enviar(std::string(tally::video::kPedidoFechar) + "\n"); break;
  }
  avancar(0);
  EXPECT_EQ(terminou, 1);
  EXPECT_TRUE(app.hasTerminated());
  EXPECT_FALSE(app.isTerminationPending());
  // The 2.0 s limit that follows does nothing more.
  avancar(2);
  EXPECT_EQ(terminou, 1);
}

INSTANTIATE_TEST_SUITE_P(TresCaminhos, SegundoPedidoTest, testing::Values(0, 1, 2));

TEST_F(VideoTest, AbrirEFecharNaMesmaLinhaFecha) {
  lancar();
  // "fechar" outranks the other fields, so no state is stored, and with no room open the app ends
  // at once.
  enviarLinha({{"acao", "fechar"}, {"sala", 1}, {"codigo", "a"}, {"token", "t"}});
  EXPECT_EQ(terminou, 1);
  EXPECT_FALSE(video->estadoSala());
}

TEST_F(VideoTest, FimDaEntradaSaiPelaMesmaPortaMasNaoNaProva) {
  lancar();
  abrirSala();
  // The unterminated line is never read, so the room stays sala-1 and end of input starts leaving
  // from it.
  enviar("{\"codigo\":\"sala-2\"");  // a last line without its byte 10 is never read
  fecharEntrada();
  EXPECT_TRUE(video->saindo());
  EXPECT_EQ(video->codigo(), "sala-1");
  // The page never answers thSair, so the 2 s fallback ends the app.
  avancar(2);
  EXPECT_EQ(terminou, 1);
}

TEST_F(VideoTest, FimDaEntradaNaProvaNaoTermina) {
  lancar(100.0);
  abrirSala();
  // In probe mode, end of input does not start leaving, even after the fallback time has passed.
  fecharEntrada();
  avancar(2);
  EXPECT_EQ(terminou, 0);
}

TEST_F(VideoTest, SemPaginaOThSairFalhaJaEOAppTermina) {
  // With no page observer behind the web view, thSair fails at once and the app terminates without
  // any time passing.
  lancar(std::nullopt, false);
  abrirSala();
  ui::DesktopApplication::shared().terminate();
  platform::RunLoop::main().runUntilIdle();
  EXPECT_EQ(terminou, 1);
}

// ---- The window

TEST_F(VideoTest, JanelaCriadaCentradaEComOQuadroGuardado) {
  // Launch makes a 1100×720 window with a 640×480 minimum. The web view is its content, with no
  // background drawn and non-persistent storage. Closing the window does not release it.
  lancar();
  auto janela = video->janela();
  EXPECT_EQ(janela->title(), "Tallyhop Vídeo");
  EXPECT_EQ(janela->minSize(), (ui::Size{640, 480}));
  EXPECT_EQ(janela->frame().width, 1100);
  EXPECT_EQ(janela->frame().height, 720);
  EXPECT_EQ(janela->contentView(), video->web());
  EXPECT_FALSE(janela->isReleasedWhenClosed());
  EXPECT_EQ(video->web()->valueForKey("drawsBackground").boolean(), false);
  EXPECT_TRUE(video->web()->configuration().nonPersistentDataStore);
  abrirSala({{"quadro", {100, 50, 800, 600}}});
  EXPECT_EQ(janela->frame(), (ui::Rect{100, 50, 800, 600}));
  // The applied frame is saved in the defaults under this key as [x, y, width, height].
  auto salvo = platform::UserDefaults::standard().object("NSWindow Frame TallyhopVideo");
  ASSERT_TRUE(salvo);
  EXPECT_EQ(*salvo, Json::parse("[100,50,800,600]"));
  // The next launch finds the frame it left.
  platform::ui::DesktopApplication::resetForTesting();
  // After the desktop is reset, a new launch reads the saved frame back.
  lancar();
  EXPECT_EQ(video->janela()->frame(), (ui::Rect{100, 50, 800, 600}));
}

TEST_F(VideoTest, QuadroForaDasRegrasDeixaAJanelaOndeEsta) {
  lancar();
  ui::Rect antes = video->janela()->frame();
  struct Caso {
    Json quadro;
    ui::Rect esperado;
  } casos[] = {
      {Json::parse("[10,10,150,600]"), antes},
      {Json::parse("[10,10,600]"), antes},
      {Json::parse("[10,10,\"800\",600]"), antes},
      {Json::parse("[90000,90000,800,600]"), antes},
      {Json::parse("[10,20,300,200]"), ui::Rect{10, 20, 640, 480}},
  };
  // The first four rows leave the window where it was: a frame that is not four numbers, one with
  // a string in it, one placed off the screens, and the 150×600 row. The last row, smaller on both
  // sides, is grown to 640×480 at its own origin.
  for (const auto& c : casos) {
    video->porSobreOApp({{"quadro", c.quadro}});
    EXPECT_EQ(video->janela()->frame(), c.esperado) << c.quadro;
  }
}

TEST_F(VideoTest, TelaCheiaDepoisDeMostrarEAClasseNaPagina) {
  lancar();
  abrirSala({{"telaCheia", true}});
  EXPECT_TRUE(video->janela()->isFullScreen());
  const auto* classe = pagina.ultimo("th-tela-cheia");
  ASSERT_TRUE(classe);
  // After the window is shown in full screen, the page's root element gets the class.
  EXPECT_EQ(classe->source, "document.documentElement.classList.toggle('th-tela-cheia', true)");
  // The same room again in full screen: nothing moves, nothing toggles.
  ui::Rect cheia = video->janela()->frame();
  abrirSala({{"telaCheia", true}, {"quadro", {0, 0, 800, 600}}});
  EXPECT_TRUE(video->janela()->isFullScreen());
  EXPECT_EQ(video->janela()->frame(), cheia);
  // Leaving full screen takes the class off again.
  video->janela()->toggleFullScreen();
  EXPECT_EQ(pagina.ultimo("th-tela-cheia")->source, "document.documentElement.classList.toggle('th-tela-cheia', false)");
}

TEST_F(VideoTest, FecharAJanelaNumaChamadaPerguntaNaLinguaDaSala) {
  lancar();
  // The room has no language, so the question comes in pt-BR.
  abrirSala();  // no idioma: pt-BR
  video->janela()->performClose();
  auto alertas = ui::Alert::shownAlerts();
  ASSERT_EQ(alertas.size(), 1u);
  EXPECT_EQ(alertas[0]->messageText, "Sair da chamada?");
  EXPECT_EQ(alertas[0]->buttons(), (std::vector<std::string>{"Sair", "Cancelar"}));
  // Button 1 is Cancelar: the window stays and no leaving starts. Button 0, Sair, starts leaving,
  // which the 2 s fallback then ends.
  alertas[0]->answer(1);
  EXPECT_TRUE(video->janela()->isVisible());
  EXPECT_EQ(terminou, 0);
  EXPECT_FALSE(video->saindo());
  video->janela()->performClose();
  ui::Alert::shownAlerts()[0]->answer(0);
  EXPECT_TRUE(video->saindo());
  avancar(2);
  EXPECT_EQ(terminou, 1);
}

TEST_F(VideoTest, FecharAJanelaSemChamadaTerminaSemPerguntar) {
  lancar();
  // Closing the window with no call open terminates without asking.
  video->janela()->performClose();
  EXPECT_TRUE(ui::Alert::shownAlerts().empty());
  EXPECT_EQ(terminou, 1);
}

// ---- The page bridge

TEST_F(VideoTest, ComandosDaPaginaSaemComoComandoSala) {
  lancar();
  abrirSala();
  saida();
  // A string sala becomes roomId, and a number becomes "". "fechar", a non-string cmd, an array
  // body and a non-string acao write nothing.
  struct Caso {
    Json corpo;
    std::string linha;
  } casos[] = {
      {{{"acao", "sala"}, {"cmd", "pausar"}, {"sala", "r1"}}, "{\"roomId\":\"r1\",\"sala\":\"pausar\"}\n"},
      {{{"acao", "sala"}, {"cmd", "estudo-ajustes"}, {"sala", 12}}, "{\"roomId\":\"\",\"sala\":\"estudo-ajustes\"}\n"},
      {{{"acao", "sala"}, {"cmd", "fechar"}, {"sala", "r1"}}, ""},
      {{{"acao", "sala"}, {"cmd", 1}}, ""},
      {Json::array({"acao", "sala"}), ""},
      {{{"acao", 5}}, ""},
  };
  for (const auto& c : casos) {
    video->mensagem(c.corpo);
    std::string linha = saida();
    // Rows expecting a line are compared as JSON, because key order in the output is not fixed.
    if (c.linha.empty())
      EXPECT_EQ(linha, "") << c.corpo;
    else
      EXPECT_EQ(Json::parse(linha), Json::parse(c.linha)) << c.corpo;
  }
}

TEST_F(VideoTest, ComandosQueTrazemOAppCedemAAtivacaoAoPaiAntes) {
  lancar();
  abrirSala();
  saida();
  auto& app = ui::DesktopApplication::shared();
  // A command that brings the app forward first yields activation to the parent process, then
  // writes its line.
  video->mensagem({{"acao", "sala"}, {"cmd", "estudo-focar"}, {"sala", "r"}});
  EXPECT_EQ(app.activationEvents(), (std::vector<std::string>{"yield " + std::to_string(::getppid())}));
  EXPECT_NE(saida(), "");
  // "voltar" activates the parent process again.
  video->mensagem({{"acao", "voltar"}});
  EXPECT_EQ(app.activationEvents().back(), "activate " + std::to_string(::getppid()));
  video->mensagem({{"acao", "sala"}, {"cmd", "pular"}});
  // "pular" adds no activation event, so the count stays at three.
  EXPECT_EQ(app.activationEvents().size(), 3u);
}

TEST_F(VideoTest, MensagensSoDaPaginaDoApp) {
  lancar();
  abrirSala();
  saida();
  auto& conteudo = video->web()->userContentController();
  Json corpo{{"acao", "sala"}, {"cmd", "pausar"}};
  // Messages are accepted only from the main frame with the app origin; another origin, or a
  // subframe of the app, is refused without output.
  EXPECT_FALSE(conteudo.postMessage("thVideo", corpo, platform::FrameInfo{true, platform::SecurityOrigin::of("https://example.com/")}));
  EXPECT_FALSE(conteudo.postMessage("thVideo", corpo, platform::FrameInfo{false, platform::appOrigin()}));
  EXPECT_EQ(saida(), "");
  EXPECT_TRUE(conteudo.postMessage("thVideo", corpo, platform::FrameInfo{true, platform::appOrigin()}));
  EXPECT_NE(saida(), "");
}

// A main frame may go anywhere on the app origin, with any port or path. http, https and mailto
// are refused and handed to the opener, while file, tel and other hosts are only refused.
// Subframes may load data, blob, about and app URLs.
TEST_F(VideoTest, RegrasDeNavegacao) {
  lancar();
  abrirSala();
  struct Caso {
    const char* url;
    bool principal;
    bool permitida;
    bool abreFora;
  } casos[] = {
      {"tallyhop-app://localhost:8443/porta.html", true, true, false},
      {"tallyhop-app://localhost/outra.html", true, true, false},
      {"https://example.org/x", true, false, true},
      {"http://example.org/x", true, false, true},
      {"mailto:a@example.org", true, false, true},
      {"file:///etc/passwd", true, false, false},
      {"tel:123", true, false, false},
      {"tallyhop-app://outro/video.html", true, false, false},
      {"data:text/html,oi", false, true, false},
      {"blob:tallyhop-app://localhost/1", false, true, false},
      {"about:blank", false, true, false},
      {"https://example.org/frame", false, false, false},
      {"", false, false, false},
      {"tallyhop-app://localhost/quadro.html", false, true, false},
  };
  for (const auto& c : casos) {
    abertos.clear();
    std::optional<bool> permitida;
    // The decision arrives through the callback, and running the loop until idle makes sure it has
    // been called.
    video->web()->pageRequestsNavigation(NavigationAction{c.url, c.principal}, [&](bool ok) { permitida = ok; });
    platform::RunLoop::main().runUntilIdle();
    ASSERT_TRUE(permitida) << c.url;
    EXPECT_EQ(*permitida, c.permitida) << c.url;
    EXPECT_EQ(abertos.size(), c.abreFora ? 1u : 0u) << c.url;
  }
  // A cancelled main-frame navigation leaves the page where it was.
  EXPECT_EQ(video->web()->url(), "tallyhop-app://localhost/outra.html");
}

// Every new-window request is refused; only mailto, of these three, is handed to the opener.
TEST_F(VideoTest, NovasJanelasVaoParaForaOuParaNenhumLugar) {
  lancar();
  abrirSala();
  EXPECT_FALSE(video->web()->pageRequestsNewWindow(NavigationAction{"mailto:a@example.org", true}));
  EXPECT_FALSE(video->web()->pageRequestsNewWindow(NavigationAction{"file:///tmp/x", true}));
  EXPECT_FALSE(video->web()->pageRequestsNewWindow(NavigationAction{"", true}));
  EXPECT_EQ(abertos, (std::vector<std::string>{"mailto:a@example.org"}));
}

// Camera and microphone are granted only to the exact app origin, and never in probe mode
// (lancar(5.0)).
TEST_F(VideoTest, CameraEMicrofoneSoParaAOrigemDoApp) {
  using platform::PermissionDecision;
  auto decidir = [&](const std::string& origem) {
    std::optional<PermissionDecision> d;
    video->web()->pageRequestsMediaCapture(platform::SecurityOrigin::of(origem), platform::FrameInfo{},
                                           platform::MediaCaptureType::CameraAndMicrophone,
                                           [&](PermissionDecision x) { d = x; });
    return d;
  };
  lancar();
  EXPECT_EQ(decidir("tallyhop-app://localhost"), PermissionDecision::Grant);
  EXPECT_EQ(decidir("https://localhost"), PermissionDecision::Deny);
  EXPECT_EQ(decidir("tallyhop-app://example.com"), PermissionDecision::Deny);
  video.reset();
  ui::DesktopApplication::resetForTesting();
  lancar(5.0);
  EXPECT_EQ(decidir("tallyhop-app://localhost"), PermissionDecision::Deny);
}

// ---- Menus

TEST_F(VideoTest, MenusNasTresLinguas) {
  // pt-PT and es give their own menus. With fr first and pt second, the menus are English, not
  // Portuguese, and an empty list gives the same English text. Top items carry no action and no
  // key, and every submenu item uses Command.
  struct Caso {
    std::vector<std::string> idiomas;
    const char* texto;
  } casos[] = {
      {{"pt-PT"},
       "  Tallyhop Vídeo\n      Ocultar o Tallyhop Vídeo  ⌘H\n      Sair da chamada  ⌘Q\n"
       "  Editar\n      Recortar  ⌘X\n      Copiar  ⌘C\n      Colar  ⌘V\n      Selecionar tudo  ⌘A\n"
       "  Janela\n      Minimizar  ⌘M\n      Fechar  ⌘W"},
      {{"es"},
       "  Tallyhop Vídeo\n      Ocultar Tallyhop Vídeo  ⌘H\n      Salir de la llamada  ⌘Q\n"
       "  Edición\n      Cortar  ⌘X\n      Copiar  ⌘C\n      Pegar  ⌘V\n      Seleccionar todo  ⌘A\n"
       "  Ventana\n      Minimizar  ⌘M\n      Cerrar  ⌘W"},
      {{"fr", "pt"},
       "  Tallyhop Vídeo\n      Hide Tallyhop Vídeo  ⌘H\n      Leave the call  ⌘Q\n"
       "  Edit\n      Cut  ⌘X\n      Copy  ⌘C\n      Paste  ⌘V\n      Select All  ⌘A\n"
       "  Window\n      Minimize  ⌘M\n      Close  ⌘W"},
      {{}, nullptr},
  };
  std::string ingles;
  for (const auto& c : casos) {
    platform::setPreferredLanguagesOverride(&c.idiomas);
    auto menu = Video::menus();
    std::string texto = ui::menuText(*menu);
    if (c.texto) {
      EXPECT_EQ(texto, c.texto);
    }
    // The English text is kept from the third row so that the fourth, empty row can be compared
    // with it.
    if (c.idiomas.size() == 2) ingles = texto;
    if (c.idiomas.empty()) {
      EXPECT_EQ(texto, ingles);
    }
    for (const auto& item : menu->items()) {
      EXPECT_TRUE(item->action().empty());
      EXPECT_TRUE(item->keyEquivalent().empty());
      for (const auto& sub : item->submenu()->items()) EXPECT_EQ(sub->modifiers(), ui::kModifierCommand);
    }
  }
}

TEST_F(VideoTest, SairDaChamadaPeloMenuPassaPeloPedidoDeTerminar) {
  std::vector<std::string> pt{"pt-BR"};
  platform::setPreferredLanguagesOverride(&pt);
  lancar();
  auto& app = ui::DesktopApplication::shared();
  // The menus are installed and their actions are routed, so the item acts as the menu does.
  app.setMainMenu(Video::menus());
  app.routeMenuActions();
  abrirSala();
  auto item = app.mainMenu()->itemAtPath({"Tallyhop Vídeo", "Sair da chamada"});
  ASSERT_TRUE(item);
  // The item goes through the app's termination request, so it starts leaving and the 2 s fallback
  // ends it.
  EXPECT_TRUE(ui::Menu::performItem(item));
  EXPECT_TRUE(video->saindo());
  avancar(2);
  EXPECT_EQ(terminou, 1);
  platform::ui::setMenuActionResolver(nullptr);
}

TEST_F(VideoTest, LinhaDeMenuDaPaginaEscolheNoMenuDoPrograma) {
  std::vector<std::string> pt{"pt-BR"};
  platform::setPreferredLanguagesOverride(&pt);
  // The shell's standard menu is set up in Portuguese, so its Quit item exists but belongs to
  // another program.
  auto& padrao = ui::MainMenuSystem::shared();
  padrao.reset();
  padrao.setAppName("Tallyhop");
  padrao.setLanguage("pt");
  testing_support::TempDir dir;
  std::string caminho = (dir.path() / "p.sock").string();
  int escuta = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  std::memcpy(a.sun_path, caminho.data(), caminho.size());
  ASSERT_EQ(::bind(escuta, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(::listen(escuta, 1), 0);
  // With a socket path, the page is whoever connects there, and the test accepts that connection
  // as the page.
  lancar(std::nullopt, true, caminho);
  int pagina = ::accept4(escuta, nullptr, nullptr, SOCK_CLOEXEC);
  ::close(escuta);
  ASSERT_GE(pagina, 0);
  auto& app = ui::DesktopApplication::shared();
  app.setMainMenu(Video::menus());
  app.routeMenuActions();
  abrirSala();
  // Each menu line is written to the page socket, then the run loop turns until the condition
  // holds or 5 s pass.
  auto linha = [&](const char* texto, const std::function<bool()>& ate) {
    std::string l = std::string(texto) + "\n";
    ASSERT_EQ(::write(pagina, l.data(), l.size()), static_cast<ssize_t>(l.size()));
    platform::RunLoop::main().runUntil(ate, 5);
  };
  // The standard menu of the shell is not this program's: its Quit is not found.
  linha(R"({"menu":["Tallyhop","Encerrar Tallyhop"]})", [&] { return logs.count("menu command not found: Tallyhop › Encerrar Tallyhop") > 0; });
  EXPECT_EQ(logs.count("menu command not found: Tallyhop › Encerrar Tallyhop"), 1u);
  EXPECT_FALSE(video->saindo());
  // The helper's own Close asks first during a call; its Leave the call leaves.
  linha(R"({"menu":["Janela","Fechar"]})", [] { return !ui::Alert::shownAlerts().empty(); });
  ASSERT_EQ(ui::Alert::shownAlerts().size(), 1u);
  EXPECT_EQ(ui::Alert::shownAlerts()[0]->messageText, "Sair da chamada?");
  ui::Alert::shownAlerts()[0]->answer(1);
  linha(R"({"menu":["Tallyhop Vídeo","Sair da chamada"]})", [&] { return video->saindo(); });
  EXPECT_TRUE(video->saindo());
  avancar(2);
  EXPECT_EQ(terminou, 1);
  ::close(pagina);
  // The resolver and the shell menu are reset here, since they outlive the fixture's teardown.
  ui::setMenuActionResolver(nullptr);
  padrao.reset();
}

// ---- Probe mode

TEST_F(VideoTest, ProvaComPaginaRegrasDeFora) {
  // Probe mode makes no main window. Instead, a 640×400 probe window is shown off screen at -8000,
  // -8000.
  lancar(0.0);
  EXPECT_FALSE(video->janela());
  ASSERT_TRUE(video->provaJanela());
  EXPECT_EQ(video->provaJanela()->frame(), (ui::Rect{-8000, -8000, 640, 400}));
  EXPECT_TRUE(video->provaJanela()->isVisible());
  abrirSala();
  // No ready line is written in probe mode.
  EXPECT_EQ(saida(), "");  // no JanelaPronta in probe mode
  // With a zero delay, the self-check starts on the first timer pass after the room opens.
  avancar(0);
  const auto* autoteste = pagina.ultimo("enumerateDevices");
  ASSERT_TRUE(autoteste);
  EXPECT_TRUE(autoteste->asyncFunction);
  video->web()->completeEvaluation(autoteste->id, "{\"origem\":\"x\"}");
  // The self-check's answer is written out unchanged, as one line.
  EXPECT_EQ(saida(), "{\"origem\":\"x\"}\n");
  // The page does what the outside test asks: both requests fall under the navigation rules.
  const auto* fora = pagina.ultimo("location.href = ");
  ASSERT_TRUE(fora);
  // The outside test has no completion; its effect is seen only through the navigation and window
  // requests that follow.
  EXPECT_FALSE(fora->hasCompletion);
  video->web()->pageRequestsNavigation(NavigationAction{"https://example.com/fora", true});
  video->web()->pageRequestsNewWindow(NavigationAction{"https://example.com/janela", true});
  // In probe mode, outside requests are recorded but never opened.
  EXPECT_TRUE(abertos.empty());
  avancar(2);
  platform::RunLoop::main().runUntilIdle();
  // After 2 s, the one-time pass lets the outside page load in the main frame.
  EXPECT_EQ(video->web()->url(), "https://example.com/");  // the one-time pass let the outside page in
  avancar(2);
  // Two seconds later, the helper reads that page's state; the answer ends the run with the
  // summary line and exit 0.
  const auto* leitura = pagina.ultimo("JSON.stringify({ origem");
  ASSERT_TRUE(leitura);
  video->web()->completeEvaluation(leitura->id, "{\"origem\":\"https://example.com/\",\"token\":null,\"TH_VIDEO\":null}");
  auto linha = Json::parse(saida());
  EXPECT_EQ(linha["ficouEm"], "tallyhop-app://localhost/video.html");
  EXPECT_EQ(linha["abririaFora"], Json::parse(R"(["https://example.com/fora","https://example.com/janela"])"));
  EXPECT_EQ(linha["outraOrigem"], "{\"origem\":\"https://example.com/\",\"token\":null,\"TH_VIDEO\":null}");
  EXPECT_EQ(saiuCom, 0);
}

TEST_F(VideoTest, ProvaComErroNoAutotesteENenhumaLeitura) {
  lancar(1.5);
  abrirSala();
  // With a 1.5 s delay, the self-check has not started at 1.4 s and starts at 1.5 s.
  avancar(1.4);
  EXPECT_FALSE(pagina.ultimo("enumerateDevices"));
  avancar(0.1);
  video->web()->failEvaluation(pagina.ultimo("enumerateDevices")->id, "Falhou \"aqui\"\nlinha");
  // A failed self-check gives an erro line whose message is escaped as a JSON string.
  EXPECT_EQ(saida(), "{\"erro\": \"Falhou \\\"aqui\\\"\\nlinha\"}\n");
  avancar(4);
  // A reading answered with a non-string value leaves outraOrigem as "?", and the run still exits
  // with 0.
  video->web()->completeEvaluation(pagina.ultimo("JSON.stringify({ origem")->id, 12);
  EXPECT_EQ(Json::parse(saida())["outraOrigem"], "?");
  EXPECT_EQ(saiuCom, 0);
}

}  // namespace
