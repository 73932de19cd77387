/*
 * Repairs keyboard focus and the title bar on the Mac by reaching AppKit through the runtime.
 * devolverTeclado first makes the AppKit window that hosts the scene's window key, then on a later
 * main-queue turn calls focoNaPagina. focoNaPagina probes the current first responder with an
 * action added at runtime, and gives the web view first responder only when nothing outside it
 * holds focus. reporBarra walks the AppKit windows that host UIKit windows and restores
 * transparent, title-less, full-size title bars. The probe's result lives in one process-wide weak
 * slot, shared by the probe method and primeiroAchado.
 */
#include "app/shell/teclado.hpp"

#include <vector>

#include "app/shell/ganchos.hpp"
#include "app/shell/scene_delegate.hpp"
#include "platform/dispatch/queue.hpp"
#include "platform/foundation/log.hpp"
#include "platform/ui/application.hpp"
#include "platform/web/bridge_view_controller.hpp"
#include "widgetdata/armazem.hpp"

namespace tally {

namespace ui = platform::ui;
namespace rt = platform::rt;

namespace {

// The probe's result slot is allocated once and never deleted, so it stays usable whatever the
// order of static destruction. It is held weakly, so the probe never keeps a responder alive.
std::weak_ptr<ui::Responder>& achado() {
  static auto* a = new std::weak_ptr<ui::Responder>();
  return *a;
}

// The probe's method, added once to every responder.
void instalarAcharPrimeiro() {
  // The static initialiser runs the lambda once per process, so repeated calls never add the
  // method twice.
  static const bool feito = [] {
    ui::Responder::runtimeClass()->addMethod("tallyAcharPrimeiro", [](rt::Object& self, const rt::Args&) -> rt::Value {
      // The responder that receives the action stores itself here. A receiver that is not a
      // Responder casts to null and leaves the slot empty.
      achado() = std::dynamic_pointer_cast<ui::Responder>(self.self());
      return {};
    });
    return true;
  }();
  (void)feito;
}

std::string nomeDaClasse(const rt::Id& objeto, const char* nenhum) { return objeto ? objeto->className() : nenhum; }

// A key-value read as a list whose elements are all objects; none otherwise.
std::optional<std::vector<rt::Id>> listaDeObjetos(const rt::Value& valor) {
  // A value that is not a list gives none. So does a single non-object element: it does not give a
  // shorter list, so [window, 3] gives none.
  const rt::Value::List* lista = valor.list();
  if (!lista) return std::nullopt;
  std::vector<rt::Id> objetos;
  for (const auto& v : *lista) {
    rt::Id o = v.object();
    if (!o) return std::nullopt;
    objetos.push_back(std::move(o));
  }
  return objetos;
}

std::optional<std::vector<rt::Id>> janelasAppKit(const rt::Id& app) {
  // A null application, when AppKit is absent, gives none rather than an empty list.
  return app ? listaDeObjetos(app->valueForKey("windows")) : std::nullopt;
}

// The AppKit window whose "uiWindows" (a list of UIKit windows) holds `janela`.
rt::Id janelaQueHospeda(const std::vector<rt::Id>& janelas, const ui::Window& janela) {
  for (const auto& w : janelas) {
    if (!w->respondsTo("uiWindows")) continue;
    auto hospedadas = listaDeObjetos(w->valueForKey("uiWindows"));
    if (!hospedadas) continue;
    // A window qualifies only if every hosted element is a UIKit window and one of them is this
    // exact object, compared by address.
    bool todasUIKit = true, contem = false;
    for (const auto& h : *hospedadas) {
      if (!std::dynamic_pointer_cast<ui::Window>(h)) todasUIKit = false;
      if (h.get() == &janela) contem = true;
    }
    if (todasUIKit && contem) return w;
  }
  return nullptr;
}

std::optional<std::uint64_t> mascaraDe(const rt::Value& valor) {
  const platform::Json* j = valor.json();
  if (!j) return std::nullopt;
  // The style mask may come as an unsigned JSON number or as a signed integer. A negative or
  // non-numeric value gives none, and reporBarra then skips that window.
  if (j->is_number_unsigned()) return j->get<std::uint64_t>();
  auto i = valor.integer();
  if (!i || *i < 0) return std::nullopt;
  return static_cast<std::uint64_t>(*i);
}

const char* simNao(bool b) { return b ? "true" : "false"; }

}  // namespace

std::shared_ptr<ui::Responder> primeiroAchado() { return achado().lock(); }

rt::Id aplicacaoAppKit() {
  rt::ClassRef cls = rt::lookUpClass("NSApplication");
  if (!cls) return nullptr;
  return cls->valueForKey("sharedApplication").object();
}

// ---- Key window

void chaveNoAppKit(const std::shared_ptr<ui::Window>& janela, const std::optional<std::string>& motivo) {
  rt::Id app = aplicacaoAppKit();
  auto janelas = janelasAppKit(app);
  rt::Id nsJanela = janelas && janela ? janelaQueHospeda(*janelas, *janela) : nullptr;
  if (!nsJanela) {
    if (motivo) logNativo()("teclado(" + *motivo + "): NSWindow da cena não achado");
    return;
  }
  rt::Id antes = app->valueForKey("keyWindow").object();
  // If the hosting window is already key, nothing is changed. Its AppKit first responder is logged
  // only when a reason was given.
  if (antes == nsJanela) {
    if (motivo)
      logNativo()("teclado(" + *motivo + "): chave ok, 1º do AppKit " +
                  nomeDaClasse(nsJanela->valueForKey("firstResponder").object(), "nenhuma"));
    return;
  }
  nsJanela->perform("makeKeyWindow");
  // The change is checked by reading keyWindow again after makeKeyWindow. Without a reason, the
  // log names the cause "clique".
  bool devolvida = app->valueForKey("keyWindow").object() == nsJanela;
  logNativo()("teclado(" + motivo.value_or("clique") + "): chave estava em " + nomeDaClasse(antes, "nenhuma") +
              " → " + (devolvida ? "devolvida" : "falhou") + "; 1º do AppKit " +
              nomeDaClasse(nsJanela->valueForKey("firstResponder").object(), "nenhuma"));
}

void SceneDelegate::devolverTeclado(const std::string& motivo) {
  // Runs only while the application is active; in any other state it does nothing.
  if (ui::Application::shared().state() != ui::ApplicationState::Active) return;
  chaveNoAppKit(window, motivo);
  // The focus step runs on a later main-queue turn, after the key-window change. The weak pointer
  // lets a delegate released in the meantime skip it.
  std::weak_ptr<SceneDelegate> fraco = shared<SceneDelegate>();
  platform::DispatchQueue::main().async([fraco] {
    if (auto self = fraco.lock()) self->focoNaPagina();
  });
}

// ---- First responder

void SceneDelegate::focoNaPagina() {
  auto raiz = window ? std::dynamic_pointer_cast<platform::BridgeViewController>(window->rootViewController()) : nullptr;
  auto web = raiz ? raiz->webView() : nullptr;
  if (!web) return;
  auto janelaDaWeb = web->window();
  // Focus is given back only when the web view's own window is key, so it is never pulled from
  // another window.
  if (!janelaDaWeb || !janelaDaWeb->isKeyWindow()) return;

  instalarAcharPrimeiro();
  // The slot is cleared before the probe, so a result from an earlier probe is not taken for the
  // current first responder. If no responder answers, encontrado stays empty.
  achado().reset();
  ui::Application::shared().sendActionToFirstResponder("tallyAcharPrimeiro");
  auto encontrado = primeiroAchado();

  // A first responder that is a view outside the web view keeps focus. A non-view responder, or
  // none at all, does not stop the handoff.
  if (auto vista = std::dynamic_pointer_cast<ui::View>(encontrado); vista && !vista->isDescendantOf(*web)) return;
  // A scroll-view subview that is already first responder also ends the step, since the page
  // already has the keyboard.
  if (auto rolagem = web->scrollView())
    for (const auto& sub : rolagem->subviews())
      if (sub->isFirstResponder()) return;
  bool ok = web->becomeFirstResponder();
  logNativo()("teclado: devolvido à página (antes: " + nomeDaClasse(encontrado, "ninguém") + ", ok: " + simNao(ok) + ")");
}

// ---- Title bar

void reporBarra(const std::optional<std::string>& motivo) {
  auto janelas = janelasAppKit(aplicacaoAppKit());
  if (!janelas) return;
  for (const auto& w : *janelas) {
    if (!w->respondsTo("setTitlebarAppearsTransparent:") || !w->respondsTo("uiWindows")) continue;
    bool transparente = w->valueForKey("titlebarAppearsTransparent").boolean().value_or(false);
    bool oculto = w->valueForKey("titleVisibility").integer() == kTituloOculto;
    auto mascara = mascaraDe(w->valueForKey("styleMask"));
    if (!mascara) continue;
    // A window already in all three states is skipped, so repeated calls write and log only on
    // change. For example, mask 0x8001 with a hidden, transparent title is skipped, while mask 0x1
    // becomes 0x8001.
    if (oculto && transparente && (*mascara & kMascaraConteudoInteiro)) continue;
    w->setValueForKey("titlebarAppearsTransparent", true);
    w->setValueForKey("titleVisibility", kTituloOculto);
    w->setValueForKey("styleMask", rt::Value(*mascara | kMascaraConteudoInteiro));
    if (motivo)
      logNativo()("barra: reposta (" + *motivo + "): transparente=" + simNao(transparente) +
                  " mascara=" + std::to_string(*mascara));
  }
}

// ---- Click recogniser

rt::ClassRef TallyToqueTeclado::classe() {
  static rt::ClassRef cls = rt::registerClass("TallyToqueTeclado", ui::GestureRecognizer::runtimeClass());
  return cls;
}

// The class is registered under its own name on first use. No touches are delayed or cancelled, so
// the page receives the click unchanged.
TallyToqueTeclado::TallyToqueTeclado() : ui::GestureRecognizer({}, classe()) {
  setCancelsTouchesInView(false);
  setDelaysTouchesBegan(false);
  setDelaysTouchesEnded(false);
}

void TallyToqueTeclado::touchesBegan(ui::Point) {
  if (acao) acao();
  // Failing right after the action means the recogniser never recognises, so each touch only
  // triggers acao.
  setState(State::Failed);
}

std::shared_ptr<ui::GestureRecognizer> criarToqueTeclado(std::function<void()> acao) {
  auto toque = std::make_shared<TallyToqueTeclado>();
  toque->acao = std::move(acao);
  return toque;
}

}  // namespace tally
