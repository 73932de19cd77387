/*
 * Keeps the window's look and the page-driven window state, and implements the script methods that
 * change them. A single EstadoDaJanela, guarded by its mutex, holds the theme, the paper and
 * current colours, the tab, the video-menu flag, the full-screen request flag and the exit
 * observer. The getters fill their values lazily from defaults or the asset catalogue. corJanela
 * and temaMac update that state, and aplicarTema then reads it to paint the key window, its root
 * view and, for a bridge controller, the web view. telaCheiaMac reaches the AppKit window by class
 * name through the runtime, and the other methods take snapshots and report media permissions.
 */
#include "app/plugins/janela.hpp"

#include <charconv>
#include <mutex>

#include "app/plugins/nativo_plugin.hpp"
#include "platform/dispatch/queue.hpp"
#include "platform/foundation/defaults.hpp"
#include "platform/foundation/files.hpp"
#include "platform/foundation/notification_center.hpp"
#include "platform/foundation/text.hpp"
#include "platform/media/audio_session.hpp"
#include "platform/ui/application.hpp"
#include "platform/ui/bundle_resources.hpp"
#include "platform/ui/window.hpp"
#include "platform/web/bridge.hpp"
#include "platform/web/bridge_view_controller.hpp"

namespace tally {

namespace ui = platform::ui;
namespace rt = platform::rt;
using platform::Json;
using platform::PluginCallRef;

// ---- Shared state

namespace {

struct EstadoDaJanela {
  std::mutex m;
  std::optional<std::string> tema;
  std::optional<ui::Color> papel;
  std::optional<ui::Color> cor;
  std::string aba;
  bool video = false;
  bool telaCheia = false;
  bool observandoSaida = false;
  platform::NotificationCenter::Token observadorDaSaida = 0;
  std::function<void()> reconstruirMenus;
};

EstadoDaJanela& estado() {
  static auto* e = new EstadoDaJanela();
  return *e;
}

ui::Color papelComTrava(EstadoDaJanela& e) {
  // Resolved once and cached; later calls return the cached colour.
  if (!e.papel) e.papel = ui::colorNamed("Papel").value_or(ui::Color{246 / 255.0, 244 / 255.0, 234 / 255.0, 1});
  return *e.papel;
}

}  // namespace

std::string temaAtual() {
  auto& e = estado();
  std::lock_guard lock(e.m);
  // Read from defaults on first use only; afterwards definirTemaAtual changes memory alone until
  // guardarTema writes it back.
  if (!e.tema) e.tema = platform::UserDefaults::standard().string(kChaveTemaMac).value_or("auto");
  return *e.tema;
}

void definirTemaAtual(std::string tema) {
  auto& e = estado();
  std::lock_guard lock(e.m);
  e.tema = std::move(tema);
}

ui::Color corPapel() {
  auto& e = estado();
  std::lock_guard lock(e.m);
  return papelComTrava(e);
}

ui::Color corAtual() {
  auto& e = estado();
  std::lock_guard lock(e.m);
  // Until the page sets a colour, the current colour is the cached paper colour.
  if (!e.cor) e.cor = papelComTrava(e);
  return *e.cor;
}

void definirCorAtual(const ui::Color& cor) {
  auto& e = estado();
  std::lock_guard lock(e.m);
  e.cor = cor;
}

std::string abaAtual() {
  auto& e = estado();
  std::lock_guard lock(e.m);
  return e.aba;
}

bool videoNoMenu() {
  auto& e = estado();
  std::lock_guard lock(e.m);
  return e.video;
}

void definirAbaENoMenu(const std::string& aba, bool video) {
  std::function<void()> reconstruir;
  {
    auto& e = estado();
    std::lock_guard lock(e.m);
    e.aba = aba;
    // The tab is always stored; the menus are rebuilt only when the video flag actually changes.
    if (video == e.video) return;
    e.video = video;
    reconstruir = e.reconstruirMenus;
  }
  // The callback runs after the lock is released, so it can call these getters without deadlocking
  // on the non-recursive mutex.
  if (reconstruir) reconstruir();
}

void definirPedidoDeMenus(std::function<void()> reconstruir) {
  auto& e = estado();
  std::lock_guard lock(e.m);
  e.reconstruirMenus = std::move(reconstruir);
}

bool entrouEmTelaCheia() {
  auto& e = estado();
  std::lock_guard lock(e.m);
  return e.telaCheia;
}

void definirEntrouEmTelaCheia(bool on) {
  auto& e = estado();
  std::lock_guard lock(e.m);
  e.telaCheia = on;
}

void esquecerJanelaParaTestes() {
  platform::NotificationCenter::Token observador = 0;
  {
    auto& e = estado();
    std::lock_guard lock(e.m);
    e.tema.reset();
    e.papel.reset();
    e.cor.reset();
    e.aba.clear();
    e.video = false;
    e.telaCheia = false;
    e.reconstruirMenus = nullptr;
    // The next plugin's first full-screen call observes the exits anew.
    observador = std::exchange(e.observadorDaSaida, 0);
    e.observandoSaida = false;
  }
  // The observer is removed outside the lock.
  if (observador) platform::NotificationCenter::defaultCenter().removeObserver(observador);
}

// ---- Colours

namespace {

// Swift's reading of an unsigned 32-bit number in base 16: an optional "+" (or "-" for zero alone),
// then at least one hexadecimal digit and nothing else.
std::optional<std::uint32_t> hexadecimal32(std::string_view s) {
  bool negativo = false;
  // One sign is accepted; "-" passes only for zero, so "-0" gives 0 and "-1" gives none.
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negativo = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : s) {
    int d;
    if (c >= '0' && c <= '9')
      d = c - '0';
    else if (c >= 'a' && c <= 'f')
      d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
      d = c - 'A' + 10;
    else
      return std::nullopt;
    v = v * 16 + static_cast<std::uint64_t>(d);
    // Checked after each digit, so a long text fails as soon as it passes 32 bits, before the
    // 64-bit accumulator can overflow.
    if (v > 0xFFFFFFFFull) return std::nullopt;
  }
  if (negativo && v != 0) return std::nullopt;
  return static_cast<std::uint32_t>(v);
}

}  // namespace

ui::Color corDoTexto(std::string_view texto) {
  // The first character is a whole user-perceived character, whatever it is.
  std::size_t primeiro = platform::prefixOfCharacters(texto, 1).size();
  std::string_view resto = texto.substr(std::min(primeiro, texto.size()));
  // Text with nothing after its first character falls back to the paper colour.
  if (primeiro == 0 || resto.empty()) return corPapel();
  auto valor = hexadecimal32(resto);
  // 0xF6F4EA is the same colour as the paper fallback above; it and 0x12160D both map to
  // corPapel(). Any other value splits into bytes, for example "#FF8000" gives 1, 128/255 and 0.
  if (!valor || *valor == 0xF6F4EA || *valor == 0x12160D) return corPapel();
  return ui::Color{((*valor >> 16) & 0xFF) / 255.0, ((*valor >> 8) & 0xFF) / 255.0, (*valor & 0xFF) / 255.0, 1};
}

// ---- Theme

std::vector<std::shared_ptr<ui::ViewController>> raizesDasJanelasChave() {
  std::vector<std::shared_ptr<ui::ViewController>> raizes;
  for (const auto& cena : ui::Application::shared().connectedScenes()) {
    auto janelas = std::dynamic_pointer_cast<ui::WindowScene>(cena);
    if (!janelas) continue;
    auto chave = janelas->keyWindow();
    // Only scenes with a key window that has a root controller are counted.
    if (chave && chave->rootViewController()) raizes.push_back(chave->rootViewController());
  }
  return raizes;
}

void aplicarTema(const std::shared_ptr<ui::ViewController>& controlador) {
  auto alvo = controlador;
  if (!alvo) {
    auto raizes = raizesDasJanelasChave();
    if (raizes.empty()) return;
    // Without a given controller the first key window's root is used; when there is none, nothing
    // changes.
    alvo = raizes.front();
  }
  ui::Color cor = corAtual();
  std::string tema = temaAtual();
  auto vista = alvo->view();
  if (auto janela = vista->window()) {
    // Any theme other than escuro or claro follows the system.
    janela->setOverrideUserInterfaceStyle(tema == "escuro"  ? ui::UserInterfaceStyle::Dark
                                          : tema == "claro" ? ui::UserInterfaceStyle::Light
                                                            : ui::UserInterfaceStyle::Unspecified);
    janela->setBackgroundColor(cor);
  }
  vista->setBackgroundColor(cor);
  auto ponte = std::dynamic_pointer_cast<platform::BridgeViewController>(alvo);
  if (auto web = ponte ? ponte->webView() : nullptr) {
    web->setOpaque(false);
    web->setBackgroundColor(cor);
    web->setUnderPageBackgroundColor(cor);
    web->scrollView()->setBackgroundColor(cor);
  }
}

void guardarTema() {
  platform::UserDefaults::standard().set(kChaveTemaMac, temaAtual());
  // The theme is saved first, then the window is repainted on the main queue.
  platform::DispatchQueue::main().async([] { aplicarTema(nullptr); });
}

void TallyNativoPlugin::guardarTema() { tally::guardarTema(); }

// ---- AppKit by name

rt::Id janelaAppKit() {
  rt::ClassRef cls = rt::lookUpClass("NSApplication");
  if (!cls) return nullptr;
  rt::Id app = cls->valueForKey("sharedApplication").object();
  if (!app) return nullptr;
  rt::Id janela = app->valueForKey("keyWindow").object();
  // Falls back to the main window when no window is key.
  if (!janela) janela = app->valueForKey("mainWindow").object();
  return janela;
}

std::string nomeDaFoto(std::string_view nome) {
  // Only letters, digits and hyphens are kept, so "../tela 1" becomes "tela1.png" and the name
  // cannot leave the folder.
  return platform::filterCharacters(
             nome, [](const platform::CharacterKind& c) { return c.isLetter || c.isNumber || c.text == "-"; }) +
         ".png";
}

// ---- Script methods

void TallyNativoPlugin::telaCheiaMac(const PluginCallRef& call) {
  bool ligar = call->getBool("ligar").value_or(false);
  std::weak_ptr<TallyNativoPlugin> fraco = std::static_pointer_cast<TallyNativoPlugin>(shared_from_this());
  platform::DispatchQueue::main().async([fraco, call, ligar] {
    bool registrar = false;
    {
      auto& e = estado();
      std::lock_guard lock(e.m);
      // Only the first call registers the exit observer; exchange marks it as registered while the
      // lock is held.
      registrar = !std::exchange(e.observandoSaida, true);
    }
    if (registrar) {
      auto token = platform::NotificationCenter::defaultCenter().addObserver(
          "NSWindowDidExitFullScreenNotification", {}, platform::NotificationCenter::Delivery::MainQueue,
          [fraco](const platform::Notification&) {
            definirEntrouEmTelaCheia(false);
            auto plugin = fraco.lock();
            // Leaving full screen by any means clears the request flag and tells the page.
            if (auto web = plugin ? plugin->webView() : nullptr) web->evaluateJavaScript(kScriptJanelaNormal);
          });
      auto& e = estado();
      std::lock_guard lock(e.m);
      e.observadorDaSaida = token;
    }
    rt::Id janela = janelaAppKit();
    if (!janela) return static_cast<void>(call->resolve(Json{{"ok", false}}));
    auto mascara = janela->valueForKey("styleMask").integer();
    if (!mascara || *mascara < 0) return static_cast<void>(call->resolve(Json{{"ok", false}}));
    // The window counts as full screen when bit 0x4000 of styleMask is set.
    bool cheia = (static_cast<std::uint64_t>(*mascara) & 0x4000u) != 0;
    if (ligar) {
      if (!cheia) {
        // The flag is set before the toggle so that a later request to leave knows this code
        // entered full screen.
        definirEntrouEmTelaCheia(true);
        janela->perform("toggleFullScreen:", rt::Value());
      }
    } else {
      bool pedida = entrouEmTelaCheia();
      definirEntrouEmTelaCheia(false);
      // A full screen the user entered himself is never left on the page's request.
      if (cheia && pedida) janela->perform("toggleFullScreen:", rt::Value());
    }
    // antes reports the state before any toggle.
    call->resolve(Json{{"ok", true}, {"antes", cheia}});
  });
}

void TallyNativoPlugin::corJanela(const PluginCallRef& call) {
  // Parsed before the main queue; an absent cor gives the paper colour.
  ui::Color cor = corDoTexto(call->getString("cor").value_or(""));
  std::weak_ptr<TallyNativoPlugin> fraco = std::static_pointer_cast<TallyNativoPlugin>(shared_from_this());
  platform::DispatchQueue::main().async([fraco, call, cor] {
    definirCorAtual(cor);
    auto plugin = fraco.lock();
    auto ponte = plugin ? plugin->bridge() : nullptr;
    // Without a live plugin or bridge, aplicarTema falls back to the first key window.
    aplicarTema(ponte ? ponte->viewController() : nullptr);
    call->resolve();
  });
}

void TallyNativoPlugin::temaMac(const PluginCallRef& call) {
  // The call resolves before the repaint that guardarTema queues on the main queue.
  definirTemaAtual(call->getString("tema").value_or("auto"));
  tally::guardarTema();
  call->resolve();
}

void TallyNativoPlugin::abaMac(const PluginCallRef& call) {
  std::string aba = call->getString("aba").value_or("");
  bool video = call->getBool("video").value_or(false);
  // The call resolves at once, before the menu state is updated on the main queue.
  platform::DispatchQueue::main().async([aba, video] { definirAbaENoMenu(aba, video); });
  call->resolve();
}

void TallyNativoPlugin::fotoTela(const PluginCallRef& call) {
  std::string nome = nomeDaFoto(call->getString("nome").value_or("tela"));
  std::weak_ptr<TallyNativoPlugin> fraco = std::static_pointer_cast<TallyNativoPlugin>(shared_from_this());
  platform::DispatchQueue::main().async([fraco, call, nome] {
    auto plugin = fraco.lock();
    auto web = plugin ? plugin->webView() : nullptr;
    if (!web) return static_cast<void>(call->resolve(Json{{"ok", false}}));
    web->takeSnapshot([call, nome](std::optional<platform::Bytes> png) {
      auto pasta = platform::temporaryFolder();
      if (!png || png->empty() || !pasta) return static_cast<void>(call->resolve(Json{{"ok", false}}));
      platform::fs::path arquivo = *pasta / nome;
      // Written atomically with owner-only permissions, 0600.
      if (!platform::writeFileAtomically(arquivo, *png, 0600))
        return static_cast<void>(call->resolve(Json{{"ok", false}}));
      call->resolve(Json{{"ok", true}, {"caminho", arquivo.string()}});
    });
  });
}

namespace {
const char* textoDaAutorizacao(platform::av::AuthorizationStatus s) {
  using S = platform::av::AuthorizationStatus;
  switch (s) {
    case S::Restricted:
    case S::Denied:
      return "nao";
    case S::Authorized:
      return "sim";
    // Not determined, and any other status, map to perguntar.
    default:
      return "perguntar";
  }
}
}  // namespace

void TallyNativoPlugin::midiaMac(const PluginCallRef& call) {
  using platform::av::MediaType;
  call->resolve(Json{{"camera", textoDaAutorizacao(platform::av::authorizationStatus(MediaType::Video))},
                     {"microfone", textoDaAutorizacao(platform::av::authorizationStatus(MediaType::Audio))}});
}

}  // namespace tally
