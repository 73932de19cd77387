/*
 * The video-call helper's delegate: it reads JSON lines from the plug-in on standard input, opens
 * the room page in a web view and writes window and room-command lines back. A room is opened by
 * injecting a start script with the room's data, loading the app origin's page and showing the
 * window; leaving runs the page's own exit hook before the application terminates. The navigation,
 * new-window and media-permission callbacks keep the page on the app origin and send other links
 * to the system. In probe mode the window is off screen, nothing outside is opened, and a timed
 * probe writes its results and exits.
 */
#include "video/video.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <locale.h>

#include "platform/dispatch/run_loop.hpp"
#include "platform/foundation/bundle.hpp"
#include "platform/foundation/locale.hpp"
#include "platform/foundation/log.hpp"
#include "platform/ui/screen.hpp"
#include "platform/ui/workspace.hpp"
#include "video/arquivos.hpp"
#include "video/protocolo.hpp"

namespace tally::video {

namespace ui = platform::ui;
namespace json = platform::json;
using platform::RunLoop;

namespace {

// Seconds granted to the page's exit hook before leaving or switching rooms goes on anyway.
constexpr double kLimiteDaSaida = 2.0;
// The longest probe delay, about 31 years.
constexpr double kMaiorProva = 1e9;

// Prepended to the room data as a JSON argument; it returns at once on any page not on the app
// origin, so the token and room data are only stored there. localStorage is cleared first so
// nothing from an earlier room remains.
const char kFuncaoDeInicio[] =
    "(function (d) {\n"
    "  if (location.protocol !== 'tallyhop-app:' || location.host !== 'localhost') return;\n"
    "  window.TH_VIDEO = { codigo: d.codigo, titulo: d.titulo, estudo: !!d.estudo,"
    " cmds: ['estudo-comecar', 'estudo-ajustes'] };\n"
    "  try {\n"
    "    localStorage.clear();\n"
    "    localStorage.setItem('token', d.token);\n"
    "    localStorage.setItem('th_tema', d.tema);\n"
    "  } catch (e) {}\n"
    "  Object.defineProperty(navigator, 'languages', { configurable: true, get: function () { return [d.idioma]; } });\n"
    "  Object.defineProperty(navigator, 'language', { configurable: true, get: function () { return d.idioma; } });\n"
    "})(";

// substr clamps at the string's end, so a string shorter than the prefix simply compares unequal.
bool comeca(std::string_view s, std::string_view prefixo) { return s.substr(0, prefixo.size()) == prefixo; }

std::string primeiroIdioma() {
  auto idiomas = platform::preferredLanguages();
  return idiomas.empty() ? "en" : idiomas.front();
}

// Components from 0 to 255, fully opaque: cor(18, 22, 13) is the dark background.
ui::Color cor(int r, int g, int b) { return ui::Color{r / 255.0, g / 255.0, b / 255.0, 1}; }

// The process that launched the helper, looked up as a running application; none when it is not
// one.
std::optional<ui::DesktopApplication::RunningApplication> pai() {
  return ui::DesktopApplication::runningApplication(::getppid());
}

}  // namespace

// Parsed in the C locale so "2.5" means two and a half whatever the user's locale. Examples: "5"
// gives 5, " 5" and "5s" give none, "1e400" gives none, and a null or empty value gives none.
std::optional<double> lerProva(const char* valor) {
  if (!valor || !*valor) return std::nullopt;
  static locale_t c = ::newlocale(LC_NUMERIC_MASK, "C", nullptr);
  char* fim = nullptr;
  errno = 0;
  double n = c ? ::strtod_l(valor, &fim, c) : std::strtod(valor, &fim);
  if (fim == valor || *fim != '\0') return std::nullopt;
  // strtod itself skips leading white space; the whole value must be the number.
  if (std::isspace(static_cast<unsigned char>(valor[0]))) return std::nullopt;
  // A number that is not finite (inf, nan, or too large for a double, as 1e400) is no delay: as absent.
  if (!std::isfinite(n)) return std::nullopt;
  return n;
}

// Each setting comes from the environment; an unset TH_VIDEO_RAIZ or page socket leaves the field
// empty, and an empty page socket counts as unset.
Video::Ligacoes Video::Ligacoes::doAmbiente() {
  Ligacoes l;
  l.prova = lerProva(std::getenv("TH_VIDEO_PROVA"));
  if (const char* r = std::getenv("TH_VIDEO_RAIZ")) l.raiz = r;
  if (const char* s = std::getenv("TALLYHOP_PAGE_SOCKET"); s && *s) l.socketDaPagina = s;
  return l;
}

// Always owned by a shared_ptr, which weak_from_this and shared_from_this in the callbacks rely
// on.
std::shared_ptr<Video> Video::criar(Ligacoes ligacoes) { return std::make_shared<Video>(std::move(ligacoes)); }

// idioma_ starts as the first preferred language and is replaced by each room request's "idioma".
Video::Video(Ligacoes ligacoes)
    : ligacoes_(std::move(ligacoes)),
      prova_(ligacoes_.prova),
      idioma_(primeiroIdioma()),
      saida_(platform::LineWriter::make(ligacoes_.saida, platform::LineWriter::Descriptor::Shared)) {
  // Defaults are filled in only when the Ligacoes did not supply them.
  if (!ligacoes_.abrirNoSistema) ligacoes_.abrirNoSistema = [](const std::string& url) {
      ui::openWithDefaultApplication(url);
    };
  if (!ligacoes_.encerrar) ligacoes_.encerrar = [](int status) {
      // Queued output is flushed before exit, so a probe's lines are not lost to the exit.
      platform::LineWriter::drainAll(true);  // the probe's results first
      std::exit(status);
    };
}

std::string Video::origem() { return platform::appURL("/video.html"); }

bool Video::propria(std::string_view url) {
  // Scheme and host only, each compared exactly as written; a port or user information plays no part.
  std::size_t doisPontos = url.find(':');
  if (doisPontos == std::string_view::npos || url.substr(0, doisPontos) != platform::kAppScheme) return false;
  std::string_view resto = url.substr(doisPontos + 1);
  if (resto.substr(0, 2) != "//") return false;  // no host at all
  resto.remove_prefix(2);
  std::string_view autoridade = resto.substr(0, resto.find_first_of("/?#"));
  // The last '@' separates user information, so "a@b@host" still yields "host".
  if (auto arroba = autoridade.rfind('@'); arroba != std::string_view::npos) autoridade.remove_prefix(arroba + 1);
  std::string_view host = autoridade, porta;
  if (auto c = autoridade.find(':'); c != std::string_view::npos) {
    host = autoridade.substr(0, c);
    porta = autoridade.substr(c + 1);
  }
  // A port that is not a number is no address at all.
  for (char ch : porta)
    if (ch < '0' || ch > '9') return false;
  return host == platform::kAppHost;
}

// Returns one of the arguments by reference, so the result lives only as long as the caller's
// strings do.
const std::string& Video::t(const std::string& pt, const std::string& es, const std::string& en) const {
  if (comeca(idioma_, "pt")) return pt;
  if (comeca(idioma_, "es")) return es;
  return en;
}

// ---- Launch

void Video::applicationDidFinishLaunching(ui::DesktopApplication& app) {
  // The served folder: TH_VIDEO_RAIZ, else the main application's Contents/Resources/public.
  if (ligacoes_.raiz)
    raiz_ = *ligacoes_.raiz;
  else
    raiz_ = platform::Bundle::main()->bundlePath().parent_path().parent_path() / "Resources" / "public";

  platform::WebViewConfiguration config;
  // A non-persistent store gives each launch an empty localStorage and cookies.
  config.nonPersistentDataStore = true;
  // Every request of the app scheme is answered from the served folder, so the page and its files
  // come only from raiz_.
  config.setURLSchemeHandler(std::make_shared<Arquivos>(raiz_), platform::kAppScheme);
  std::weak_ptr<Video> fraco = weak_from_this();
  // Messages posted to "thVideo" by the page reach mensagem; the weak reference drops any that
  // arrive after the helper is gone.
  config.userContentController->addScriptMessageHandler(
      platform::ScriptMessageHandler::make([fraco](const platform::ScriptMessage& m) {
        if (auto v = fraco.lock()) v->mensagem(m.body);
      }),
      "thVideo");
  config.mediaPlaybackRequiresUserAction = false;
  config.preferences->setElementFullscreenEnabled(true);
  // The picture-in-picture preference is set only when the preferences object responds to it.
  if (config.preferences->respondsTo("_setAllowsPictureInPictureMediaPlayback:"))
    config.preferences->setValueForKey("allowsPictureInPictureMediaPlayback", platform::rt::Value(true));

  web_ = platform::WebView::make(ui::Rect{0, 0, 1100, 720}, std::move(config));
  web_->setUIDelegate(fraco);
  web_->setNavigationDelegate(fraco);
  web_->setValueForKey("drawsBackground", platform::rt::Value(false));

  // A normal run gets a titled window that is kept when closed and remembers its frame; a probe
  // gets a borderless one far off screen, so the page still renders without being seen.
  if (!prova_) {
    using namespace ui::window_style;
    janela_ = ui::DesktopWindow::make(web_->frame(), kTitled | kClosable | kMiniaturizable | kResizable);
    janela_->setTitle("Tallyhop Vídeo");
    janela_->setMinSize(ui::Size{640, 480});
    janela_->setContentView(web_);
    janela_->setDelegate(fraco);
    janela_->setReleasedWhenClosed(false);
    janela_->center();
    janela_->setFrameAutosaveName("TallyhopVideo");
  } else {
    provaJanela_ = ui::DesktopWindow::make(ui::Rect{-8000, -8000, 640, 400}, ui::window_style::kBorderless);
    provaJanela_->setContentView(web_);
    provaJanela_->orderFrontRegardless();
  }

  // The page socket is connected before standard input is read, so the channel exists before any
  // room request opens a page.
  if (ligacoes_.socketDaPagina) ligarPagina(*ligacoes_.socketDaPagina);
  lerEntrada();
}

void Video::lerEntrada() {
  std::weak_ptr<Video> fraco = weak_from_this();
  int fd = ligacoes_.entrada;
  // Up to 64 KiB per wake. A read of 0 bytes, or an error other than an interruption or an empty
  // non-blocking read, is passed on as an empty view, which ler takes as the end of input.
  fonteEntrada_ = RunLoop::main().addSource(fd, POLLIN, [fraco, fd](short) {
    auto v = fraco.lock();
    if (!v) return;
    char bloco[64 * 1024];
    ssize_t n = ::read(fd, bloco, sizeof bloco);
    if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) return;
    v->ler(n > 0 ? std::string_view(bloco, static_cast<std::size_t>(n)) : std::string_view());
  });
}

// ---- The line protocol

void Video::ler(std::string_view bytes) {
  // After the end of input, any further bytes are ignored.
  if (fimDaEntrada_) return;
  if (bytes.empty()) {
    fimDaEntrada_ = true;
    if (fonteEntrada_) RunLoop::main().removeSource(fonteEntrada_);
    fonteEntrada_ = 0;
    resto_.clear();
    // The plug-in has gone (the main application quit or dropped us): leave the call and end, as any
    // other way out. A probe run goes on to its own end.
    if (!prova_) ui::DesktopApplication::shared().terminate();
    return;
  }
  // Keeps the helper alive while the lines are handled, since a handled line can lead to
  // termination and release the last owner.
  auto manter = shared_from_this();
  // resto_ keeps a partial line between reads; each complete line that parses as a JSON object
  // goes to abrir, any other line is skipped.
  resto_.feed(bytes, [this](std::string_view linha) {
    if (ui::DesktopApplication::shared().hasTerminated()) return;  // lines after the end are not read
    if (auto objeto = platform::parseObjectLine(linha)) abrir(*objeto);
  });
}

// Requests for the room already open only reposition and show the window; a different room first
// leaves the current call, then opens the new one; with no room open it opens directly.
void Video::abrir(const Json& o) {
  switch (classificar(o)) {
    case Pedido::Fechar:
      ui::DesktopApplication::shared().terminate();
      return;
    case Pedido::Estado:
      estadoSala_ = o;
      empurrarSala();
      return;
    case Pedido::Abrir: {
      std::string codigo = *json::text(o, "codigo");
      if (codigo == codigo_) {
        porSobreOApp(o);
        mostrar();
      } else if (!codigo_.empty()) {
        // The new request is copied into the continuation, so it is still available after the exit
        // hook or its 2 s limit.
        std::weak_ptr<Video> fraco = weak_from_this();
        sairDaChamada([fraco, o] {
          if (auto v = fraco.lock()) v->abrirSala(o);
        });
      } else {
        abrirSala(o);
      }
      return;
    }
    case Pedido::Nada:
      return;
  }
}

void Video::escreverLinha(std::string_view linha) {
  std::string tudo(linha);
  tudo.push_back('\n');
  // Queued: a plug-in that stops reading never holds the helper. One that went away, or takes nothing for
  // 2 s, loses the line and every later one; the helper goes on.
  saida_->send(tudo);
}

void Video::escrever(const Json& objeto) { escreverLinha(json::dump(objeto)); }

// ---- Opening a room

void Video::abrirSala(const Json& pedido) {
  // abrir has already checked that "codigo" and "token" are non-empty text, so these dereferences
  // hold.
  codigo_ = *json::text(pedido, "codigo");
  std::string tema = json::text(pedido, "tema").value_or("claro");
  idioma_ = json::text(pedido, "idioma").value_or("pt-BR");
  if (janela_) {
    bool escuro = tema == "escuro";
    janela_->setAppearanceName(escuro ? ui::kAppearanceDarkAqua : ui::kAppearanceAqua);
    janela_->setBackgroundColor(escuro ? cor(18, 22, 13) : cor(246, 244, 234));
  }
  Json dados{{"codigo", codigo_},
             {"token", *json::text(pedido, "token")},
             {"tema", tema},
             {"idioma", idioma_},
             {"titulo", json::text(pedido, "titulo").value_or("")},
             {"estudo", json::boolean(pedido, "estudo").value_or(false)}};
  auto& conteudo = web_->userContentController();
  // Earlier rooms' start scripts are removed, so only the current room's data is injected.
  conteudo.removeAllUserScripts();
  conteudo.addUserScript(platform::UserScript{std::string(kFuncaoDeInicio) + json::dump(dados) + ");",
                                              platform::UserScriptInjectionTime::AtDocumentStart, true});
  // The injected script runs at document start of this load, before the page's own code reads the
  // token.
  web_->load(origem());
  porSobreOApp(pedido);
  mostrar();
  if (prova_) {
    std::weak_ptr<Video> fraco = weak_from_this();
    // A negative delay is already due; a huge one is capped.
    double espera = std::isnan(*prova_) ? 0.0 : std::clamp(*prova_, 0.0, kMaiorProva);
    // The probe starts on a timer counted from this room's opening: a NaN or negative delay runs
    // on the next turn, and one above kMaiorProva waits kMaiorProva seconds.
    RunLoop::main().postAfter(espera, [fraco] {
      if (auto v = fraco.lock()) v->sondar();
    });
  }
}

// Skipped while in full screen, where a frame change would be ignored or undo the mode.
void Video::porSobreOApp(const Json& pedido) {
  if (!janela_ || janela_->isFullScreen()) return;
  const Json* quadro = json::array(pedido, "quadro");
  if (quadro && quadro->size() == 4) {
    double v[4];
    bool numeros = true;
    for (std::size_t i = 0; i < 4 && numeros; ++i) {
      auto n = json::asReal((*quadro)[i]);
      numeros = n.has_value();
      if (n) v[i] = *n;
    }
    // "quadro" is [x, y, width, height]; a size under 200 is ignored and a valid one is raised to
    // the window's minimum. Example: [100, 100, 300, 250] becomes a 640 by 480 frame at 100, 100,
    // applied only when it meets some screen.
    if (numeros && v[2] >= 200 && v[3] >= 200) {
      ui::Rect r{v[0], v[1], std::max(v[2], janela_->minSize().width), std::max(v[3], janela_->minSize().height)};
      for (const auto& tela : ui::Screen::screens()) {
        if (tela->bounds().intersects(r)) {
          janela_->setFrame(r);
          break;
        }
      }
    }
  }
  if (json::boolean(pedido, "telaCheia") == true) {
    std::weak_ptr<ui::DesktopWindow> fraca = janela_;
    // Posted to the next turn, after the frame change and showing; it toggles only when the window
    // is not already in full screen.
    RunLoop::main().post([fraca] {
      auto j = fraca.lock();
      if (j && !j->isFullScreen()) j->toggleFullScreen();
    });
  }
}

// Without a window, as in a probe, nothing is shown and no ready line is written.
void Video::mostrar() {
  if (!janela_) return;
  janela_->makeKeyAndOrderFront();
  ui::DesktopApplication::shared().activate(true);
  if (!prova_) escreverLinha(kJanelaPronta);
}

// Adds or removes the page's full-screen class, only on an app-origin page.
void Video::avisarTelaCheia(bool on) {
  if (!web_ || !propria(web_->url())) return;
  web_->evaluateJavaScript(std::string("document.documentElement.classList.toggle('th-tela-cheia', ") +
                           (on ? "true" : "false") + ")");
}

void Video::windowWillEnterFullScreen(ui::DesktopWindow&) { avisarTelaCheia(true); }
void Video::windowWillExitFullScreen(ui::DesktopWindow&) { avisarTelaCheia(false); }

// Always returns false: the window is never closed by itself, only by terminating the application,
// which leaves the call first. With a room open and not leaving, the user is asked first.
bool Video::windowShouldClose(ui::DesktopWindow& w) {
  auto& app = ui::DesktopApplication::shared();
  if (!saindo_ && !codigo_.empty() && !prova_) {
    auto alerta = ui::Alert::make();
    alerta->messageText = t("Sair da chamada?", "¿Salir de la llamada?", "Leave the call?");
    alerta->addButton(t("Sair", "Salir", "Leave"));
    alerta->addButton(t("Cancelar", "Cancelar", "Cancel"));
    alerta->beginSheetModal(janela_, [](int resposta) {
      if (resposta == ui::Alert::kFirstButtonReturn) ui::DesktopApplication::shared().terminate();
    });
  } else {
    app.terminate();
  }
  return false;
}

// ---- Leaving

void Video::sairDaChamada(std::function<void()> continuacao) {
  // The continuation runs exactly once, on whichever comes first: the page's thSair finishing (or
  // failing) or the kLimiteDaSaida timer.
  auto feito = std::make_shared<bool>(false);
  auto uma = [feito, continuacao = std::move(continuacao)] {
    if (*feito) return;
    *feito = true;
    if (continuacao) continuacao();
  };
  chamar("if (window.thSair) await window.thSair();", Json::object(),
         [uma](const platform::ScriptResult&) { uma(); });
  RunLoop::main().postAfter(kLimiteDaSaida, uma);
}

// The first terminate with a room open answers Later, leaves the call and then lets termination go
// on; saindo_ makes any later request answer Now.
ui::TerminateReply Video::applicationShouldTerminate(ui::DesktopApplication& app) {
  if (saindo_ || codigo_.empty()) return ui::TerminateReply::Now;
  saindo_ = true;
  sairDaChamada([] { ui::DesktopApplication::shared().replyToApplicationShouldTerminate(true); });
  return ui::TerminateReply::Later;
}

// ---- The page

void Video::avaliar(const std::string& fonte, std::function<void(const platform::ScriptResult&)> feito) {
  // Without a page observer the callback is answered with an error on the next turn, and the
  // script still runs without one.
  if (!web_->pageObserver()) {
    // No page behind the web view: nothing will ever answer.
    RunLoop::main().post([feito] { feito(platform::ScriptResult{std::nullopt, "no page attached"}); });
    web_->evaluateJavaScript(fonte);
    return;
  }
  web_->evaluateJavaScript(fonte, std::move(feito));
}

void Video::chamar(const std::string& corpo, Json argumentos,
                   std::function<void(const platform::ScriptResult&)> feito) {
  if (!web_->pageObserver()) {
    RunLoop::main().post([feito] { feito(platform::ScriptResult{std::nullopt, "no page attached"}); });
    web_->callAsyncJavaScript(corpo, std::move(argumentos));
    return;
  }
  web_->callAsyncJavaScript(corpo, std::move(argumentos), std::move(feito));
}

// Sends the latest room state only when one has arrived and the web view shows an app-origin page;
// the page's handler is called only if it exists.
void Video::empurrarSala() {
  if (!estadoSala_ || !web_ || !propria(web_->url())) return;
  web_->callAsyncJavaScript("window.__thSalaEstado && window.__thSalaEstado(d)", Json{{"d", *estadoSala_}});
}

// Yields activation to the launching application; with ativar set it also activates it.
void Video::entregarAoPai(bool ativar) {
  auto p = pai();
  if (!p) return;
  auto& app = ui::DesktopApplication::shared();
  app.yieldActivation(*p);
  if (ativar) app.activateOther(*p, false);
}

// Page messages without text "acao" are ignored. "sala" messages are relayed only for the known
// commands, and the three of trazApp also yield activation to the parent first, without activating
// it.
void Video::mensagem(const Json& corpo) {
  if (!corpo.is_object()) return;
  auto acao = json::text(corpo, "acao");
  if (!acao) return;
  if (*acao == "fechar") {
    saindo_ = true;
    ui::DesktopApplication::shared().terminate();
  } else if (*acao == "estado?") {
    empurrarSala();
  } else if (*acao == "voltar") {
    entregarAoPai(true);
  } else if (*acao == "sala") {
    const Json* cmd = json::find(corpo, "cmd");
    auto linha = cmd ? comandoSala(*cmd, json::find(corpo, "sala")) : std::nullopt;
    if (!linha) return;
    if (trazApp(cmd->get_ref<const std::string&>())) entregarAoPai(false);
    escrever(*linha);
  }
}

// The room state and the full-screen class are applied again after every finished navigation,
// since a new page starts without them.
void Video::didFinishNavigation(platform::WebView&) {
  empurrarSala();
  avisarTelaCheia(janela_ && janela_->isFullScreen());
}

// App-origin URLs load anywhere. Other main-frame navigations are opened outside and cancelled,
// except the one navigation liberarUmaVez_ allows. Subframes may load only about, blob and data
// URLs.
void Video::decidePolicyForNavigationAction(platform::WebView&, const platform::NavigationAction& action,
                                            Decision decision) {
  using platform::NavigationActionPolicy;
  if (propria(action.url)) return decision(NavigationActionPolicy::Allow);
  if (action.targetIsMainFrame) {
    if (liberarUmaVez_) {
      liberarUmaVez_ = false;
      return decision(NavigationActionPolicy::Allow);
    }
    abrirFora(action.url);
    return decision(NavigationActionPolicy::Cancel);
  }
  auto esquema = platform::SecurityOrigin::of(action.url).scheme;
  bool permitido = esquema == "about" || esquema == "blob" || esquema == "data";
  decision(permitido ? NavigationActionPolicy::Allow : NavigationActionPolicy::Cancel);
}

// Returning no view means window.open never creates a second web view; its URL goes to abrirFora
// instead.
std::shared_ptr<platform::WebView> Video::createWebView(platform::WebView&, const platform::WebViewConfiguration&,
                                                       const platform::NavigationAction& action) {
  abrirFora(action.url);
  return nullptr;
}

void Video::abrirFora(const std::string& url) {
  if (url.empty()) return;
  auto esquema = platform::SecurityOrigin::of(url).scheme;
  // Only web and mail links leave the helper; any other scheme is dropped. In a probe run they are
  // recorded in fora_ instead of being opened.
  if (esquema != "https" && esquema != "http" && esquema != "mailto") return;
  if (prova_)
    fora_.push_back(url);
  else
    ligacoes_.abrirNoSistema(url);
}

void Video::requestMediaCapturePermission(platform::WebView&, const platform::SecurityOrigin& origin,
                                          const platform::FrameInfo&, platform::MediaCaptureType,
                                          std::function<void(platform::PermissionDecision)> decision) {
  using platform::PermissionDecision;
  // Camera and microphone are granted only to the app origin, and never in a probe run.
  bool daApp = origin.scheme == platform::kAppScheme && origin.host == platform::kAppHost;
  decision(!prova_ && daApp ? PermissionDecision::Grant : PermissionDecision::Deny);
}

// ---- The page behind the headless web view

void Video::ligarPagina(const std::string& caminho) {
  sockaddr_un endereco{};
  // The zero-filled address keeps its last byte as the terminator, so the path must be shorter
  // than sun_path and hold no NUL.
  if (caminho.size() >= sizeof endereco.sun_path || caminho.find('\0') != std::string::npos) {
    platform::logPlain("[TallyhopVideo] TALLYHOP_PAGE_SOCKET: caminho longo demais");
    return;
  }
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return;
  endereco.sun_family = AF_UNIX;
  std::memcpy(endereco.sun_path, caminho.data(), caminho.size());
  if (::connect(fd, reinterpret_cast<sockaddr*>(&endereco), sizeof endereco) != 0) {
    platform::logPlain("[TallyhopVideo] TALLYHOP_PAGE_SOCKET: sem página em " + caminho + ": " + std::strerror(errno));
    ::close(fd);
    return;
  }
  // The same descriptor serves as both the channel's input and its output.
  socketPagina_ = fd;
  platform::PageChannel::Hooks ganchos;
  std::weak_ptr<Video> fraco = weak_from_this();
  // The page went away, or stopped taking lines: as when a web content process ends, what was waiting
  // for it fails.
  auto fim = [fraco] {
    // Posted to the main loop; it stops the channel once and ends the web content process, so
    // callbacks still waiting on the page fail.
    RunLoop::main().post([fraco] {
      auto v = fraco.lock();
      if (!v || !v->pagina_) return;
      v->pagina_->stop();
      v->web_->terminateWebContentProcess();
    });
  };
  ganchos.mainMenu = [] { return ui::DesktopApplication::shared().mainMenu(); };
  ganchos.endOfInput = fim;
  ganchos.pageGone = fim;
  pagina_ = std::make_unique<platform::PageChannel>(web_, fd, fd, std::move(ganchos));
  pagina_->setWholePage(true);
  pagina_->start();
}

}  // namespace tally::video
