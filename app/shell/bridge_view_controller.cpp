/*
 * Sets up the web-hosting view controller: registers the three plugins, paints the background,
 * hides scroll indicators and covers the page until it starts. It wraps the navigation delegate so
 * a crashed page process leaves a marker for the next load. It injects start-up globals and tab
 * focus, then keeps the page told about full screen through notifications and load ends. Helpers
 * read window, screen and provisioning data by name through the runtime and fall back to nullopt,
 * 0 or "producao" when anything is missing.
 */
#include "app/shell/bridge_view_controller.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <mutex>

#include "app/plugins/nativo_plugin.hpp"
#include "app/plugins/som_plugin.hpp"
#include "app/plugins/tela_acesa_plugin.hpp"
#include "platform/dispatch/clock.hpp"
#include "platform/dispatch/queue.hpp"
#include "platform/foundation/bundle.hpp"
#include "platform/foundation/log.hpp"
#include "platform/foundation/notification_center.hpp"
#include "platform/foundation/plist.hpp"
#include "platform/ui/application.hpp"
#include "platform/ui/bundle_resources.hpp"
#include "widgetdata/armazem.hpp"

namespace tally {

namespace ui = platform::ui;
namespace rt = platform::rt;
using platform::Json;

// ---- TallyBootHandler

void TallyBootHandler::didReceiveScriptMessage(platform::UserContentController&, const platform::ScriptMessage&) {
  // Any message on "thBoot" removes the cover.
  removerCapa();
}

// The cover is held weakly and reset, so the second call (message or 6 s timer) does nothing.
void TallyBootHandler::removerCapa() {
  if (auto v = capa.lock()) v->removeFromSuperview();
  capa.reset();
}

// ---- TallyVigiaQueda

void TallyVigiaQueda::decidePolicyForNavigationAction(platform::WebView& webView,
                                                      const platform::NavigationAction& action, Decision decision) {
  // With no wrapped delegate, the base class still answers the decision.
  if (original)
    original->decidePolicyForNavigationAction(webView, action, std::move(decision));
  else
    NavigationDelegate::decidePolicyForNavigationAction(webView, action, std::move(decision));
}

void TallyVigiaQueda::didStartProvisionalNavigation(platform::WebView& webView) {
  if (original) original->didStartProvisionalNavigation(webView);
}

void TallyVigiaQueda::didCommitNavigation(platform::WebView& webView) {
  if (original) original->didCommitNavigation(webView);
}

void TallyVigiaQueda::didFinishNavigation(platform::WebView& webView) {
  if (original) original->didFinishNavigation(webView);
}

void TallyVigiaQueda::webContentProcessDidTerminate(platform::WebView& webView) {
  logNativo()("processo da página caiu: recarga sem a tela de abertura");
  // The marker script is added before the wrapped delegate is told of the crash.
  if (aoCair) aoCair();
  if (original) original->webContentProcessDidTerminate(webView);
}

// ---- TallyBridgeViewController

rt::ClassRef TallyBridgeViewController::classe() {
  static rt::ClassRef cls =
      rt::registerClass("TallyBridgeViewController", platform::BridgeViewController::runtimeClass());
  return cls;
}

TallyBridgeViewController::TallyBridgeViewController(rt::ClassRef cls)
    : platform::BridgeViewController(cls ? std::move(cls) : classe()) {}

namespace {

platform::UserScript scriptNoInicio(std::string fonte) {
  // Injected at document start, so the values exist before page scripts run.
  return platform::UserScript{std::move(fonte), platform::UserScriptInjectionTime::AtDocumentStart, true};
}

bool temAtualizadorNoPacote() {
  auto principal = platform::Bundle::main();
  std::string pasta = principal ? principal->builtInPlugInsPath().string() : std::string();
  if (pasta.empty()) pasta = "/-";
  std::error_code ec;
  return platform::fs::exists(pasta + "/TallyAtualiza.bundle", ec);
}

}  // namespace

void TallyBridgeViewController::bridgeDidLoad() {
  logNativo()("registrando TallyNativo");
  if (auto b = bridge()) b->registerPluginInstance(std::make_shared<TallyNativoPlugin>());
  if (auto b = bridge()) b->registerPluginInstance(std::make_shared<TallyTelaAcesaPlugin>());
  // The host here makes no plugin by itself, so the sound plugin is registered with the other two.
  if (auto b = bridge()) b->registerPluginInstance(std::make_shared<TallySomPlugin>());

  // The same colour goes behind the web view, its scroll view and the root view; the web view is
  // made non-opaque so it shows.
  std::optional<ui::Color> papel = ui::colorNamed("Papel");
  if (auto w = webView()) {
    w->setOpaque(false);
    w->setBackgroundColor(papel);
    w->scrollView()->setBackgroundColor(papel);
  }
  view()->setBackgroundColor(papel);

  if (auto w = webView()) {
    w->scrollView()->setShowsVerticalScrollIndicator(false);
    w->scrollView()->setShowsHorizontalScrollIndicator(false);
  }
  // Also covers the inner scroll views that WebKit makes later.
  manterIndicadoresOcultos();

  // Launch cover, until the page says it has started or 6 s have passed.
  auto storyboard = ui::Storyboard::named("LaunchScreen");
  // No initial view means no cover and no timer.
  auto inicial = storyboard ? storyboard->instantiateInitialViewController() : nullptr;
  if (auto capa = inicial ? inicial->view() : nullptr) {
    auto raiz = view();
    capa->setFrame(raiz->bounds());
    capa->setAutoresizingMask(ui::View::kFlexibleWidth | ui::View::kFlexibleHeight);
    raiz->addSubview(capa);
    auto boot = std::make_shared<TallyBootHandler>(capa);
    if (auto w = webView()) w->userContentController().addScriptMessageHandler(boot, "thBoot");
    // The block holds the handler, so the cover comes off after 6 s even if the page never speaks.
    platform::DispatchQueue::main().asyncAfter(6.0, [boot] { boot->removerCapa(); });
  }

  // Only an existing navigation delegate is wrapped; all navigation still reaches it.
  if (auto w = webView(); w && w->navigationDelegate()) {
    std::weak_ptr<platform::WebView> fraca = w;
    vigiaQueda = std::make_shared<TallyVigiaQueda>(w->navigationDelegate(), [fraca] {
      auto web = fraca.lock();
      if (!web) return;
      // Pages loaded after a crash see TH_PROCESSO_CAIU as the crash time in ms; the web view is
      // held weakly.
      auto agora = static_cast<std::int64_t>(platform::nowMs());
      web->userContentController().addUserScript(
          scriptNoInicio("window.TH_PROCESSO_CAIU = " + std::to_string(agora) + ";"));
    });
    w->setNavigationDelegate(vigiaQueda);
  }

  if (auto w = webView())
    w->userContentController().addUserScript(scriptNoInicio("window.TH_APS = '" + ambientePush() + "';"));

  bool foraDaLoja = temAtualizadorNoPacote();
  if (auto w = webView()) {
    // decimalComFracao keeps the notch height a numeric literal such as "0.0" or "32.0".
    w->userContentController().addUserScript(scriptNoInicio(
        std::string("window.TH_MAC = true; window.TH_MAC_FORA_DA_LOJA = ") + (foraDaLoja ? "true" : "false") +
        "; window.TH_MAC_NOTCH = " + decimalComFracao(alturaDoNotch()) +
        "; document.documentElement.classList.add('th-mac');"));
  }

  // The scroll view's top edge effect exists only on the Mac's newest system releases; Linux has none.

  iniciarVigiaWebKit();

  if (auto w = webView()) {
    auto prefs = w->configuration().preferences;
    // The public key is preferred; the underscored setter is performed directly only if key-value
    // coding fails.
    if (prefs && prefs->respondsTo("setTabFocusesLinks:")) {
      prefs->setValueForKey("tabFocusesLinks", rt::Value(true));
    } else if (prefs && prefs->respondsTo("_setTabsToLinks:")) {
      // Key-value coding also finds the underscored setter.
      if (!prefs->setValueForKey("tabsToLinks", rt::Value(true))) prefs->perform("_setTabsToLinks:", rt::Value(true));
    }
  }

  auto& centro = platform::NotificationCenter::defaultCenter();
  using Delivery = platform::NotificationCenter::Delivery;
  // The observers hold the controller and run on the main queue.
  auto eu = shared<TallyBridgeViewController>();
  centro.addObserver<TallyBridgeViewController>(
      "NSWindowDidEnterFullScreenNotification", {}, Delivery::MainQueue, eu,
      [](TallyBridgeViewController& self, const platform::Notification&) { self.avisarTelaCheia(true); });
  centro.addObserver<TallyBridgeViewController>(
      "NSWindowDidExitFullScreenNotification", {}, Delivery::MainQueue, eu,
      [](TallyBridgeViewController& self, const platform::Notification&) { self.avisarTelaCheia(false); });

  if (auto w = webView()) {
    std::weak_ptr<TallyBridgeViewController> fraco = eu;
    cargaObs = w->observeLoading([fraco](bool carregando) {
      // Only the end of a load re-checks, so a freshly loaded page gets the current state.
      if (carregando) return;
      platform::DispatchQueue::main().async([fraco] {
        if (auto self = fraco.lock()) self->avisarTelaCheia(std::nullopt);
      });
    });
  } else {
    cargaObs = {};
  }

  centro.addObserver<TallyBridgeViewController>(
      ui::kApplicationDidBecomeActiveNotification, {}, Delivery::MainQueue, eu,
      [](TallyBridgeViewController& self, const platform::Notification&) { self.avisarTelaCheia(std::nullopt); });
}

void TallyBridgeViewController::avisarTelaCheia(std::optional<bool> ligada) {
  // An unknown state, even after asking telaCheiaAgora, sends nothing; otherwise the flag and the
  // th-janela-cheia class get the same value.
  if (!ligada) ligada = telaCheiaAgora();
  if (!ligada) return;
  auto w = webView();
  if (!w) return;
  std::string b = *ligada ? "true" : "false";
  w->evaluateJavaScript("window.thCheiaNativa = " + b +
                        "; document.documentElement.classList.toggle('th-janela-cheia', " + b + ")");
}

// ---- AppKit by name

std::optional<bool> telaCheiaAgora() {
  // Nullopt when the class is missing, the windows are not a list, any element is not an object or
  // no window gives a style mask.
  rt::ClassRef app = rt::lookUpClass("NSApplication");
  if (!app) return std::nullopt;
  rt::Value janelas = app->valueForKeyPath("sharedApplication.windows");
  const rt::Value::List* lista = janelas.list();
  if (!lista) return std::nullopt;
  for (const auto& j : *lista)
    if (!j.object()) return std::nullopt;
  bool algumaMascara = false, cheia = false;
  for (const auto& j : *lista) {
    rt::Id janela = j.object();
    if (!janela->respondsTo("styleMask")) continue;
    auto mascara = janela->valueForKey("styleMask").integer();
    if (!mascara) continue;
    algumaMascara = true;
    // Any window with bit 0x4000 set makes the result true.
    if (static_cast<std::uint64_t>(*mascara) & 0x4000u) cheia = true;
  }
  if (!algumaMascara) return std::nullopt;
  return cheia;
}

// Takes the first of four numbers from either a JSON array or a runtime list; any missing or
// non-numeric value gives 0.
double alturaDoNotch() {
  rt::ClassRef tela = rt::lookUpClass("NSScreen");
  if (!tela) return 0;
  rt::Id principal = tela->valueForKey("mainScreen").object();
  if (!principal || !principal->respondsTo("safeAreaInsets")) return 0;
  rt::Value insets = principal->valueForKey("safeAreaInsets");
  // Four numbers: top, left, bottom, right.
  if (const Json* j = insets.json(); j && j->is_array() && j->size() == 4) {
    for (const auto& n : *j)
      if (!platform::json::asReal(n)) return 0;
    return *platform::json::asReal((*j)[0]);
  }
  if (const rt::Value::List* l = insets.list(); l && l->size() == 4) {
    for (const auto& n : *l)
      if (!n.real()) return 0;
    return *(*l)[0].real();
  }
  return 0;
}

std::string decimalComFracao(double valor) {
  // Non-finite values print as "0.0"; "32" gets ".0", while "24.5" and "1e+20" stay as they are.
  if (!std::isfinite(valor)) valor = 0;
  char buf[64];
  auto [fim, erro] = std::to_chars(buf, buf + sizeof buf, valor);
  if (erro != std::errc()) return "0.0";
  std::string texto(buf, fim);
  if (texto.find_first_of(".e") == std::string::npos) texto += ".0";
  return texto;
}

namespace {
// Only the addresses serve, as association keys; the values are never read.
const char kChaveVertical = 0;
const char kChaveHorizontal = 0;
}  // namespace

// Main thread, once per process; the flag is set only after the class is found, so calls before it
// exists retry.
void manterIndicadoresOcultos() {
  static bool feito = false;  // main thread
  if (feito) return;
  rt::ClassRef cls = rt::lookUpClass("WKChildScrollView");
  if (!cls) return;
  feito = true;
  const std::pair<const char*, const void*> alvos[] = {{"setShowsVerticalScrollIndicator:", &kChaveVertical},
                                                       {"setShowsHorizontalScrollIndicator:", &kChaveHorizontal}};
  for (const auto& [seletor, chave] : alvos) {
    auto metodo = cls->instanceMethod(seletor);
    if (!metodo || !metodo->imp) continue;
    rt::Imp anterior = metodo->imp;
    const void* k = chave;
    // A hide call marks the object and forwards false; a show call forwards the negation of that
    // mark, so an object once hidden this way stays hidden.
    rt::Imp troca = [anterior, k](rt::Object& self, const rt::Args& args) -> rt::Value {
      bool mostrar = !args.empty() && args[0].boolean().value_or(false);
      if (mostrar) return anterior(self, {rt::Value(!self.associated(k))});
      self.setAssociated(k, rt::Value(true));
      return anterior(self, {rt::Value(false)});
    };
    // Adding puts an override on the class when the method is inherited; otherwise the class's own
    // one is replaced.
    if (!cls->addMethod(seletor, troca, metodo->types)) cls->replaceMethod(seletor, troca, metodo->types);
  }
}

// ---- Push environment

std::string ambienteDoPerfil(const platform::fs::path& perfil) {
  // Every failed step answers "producao".
  const std::string producao = "producao";
  auto bytes = platform::readFile(perfil);
  if (!bytes) return producao;
  // Only the text from "<?xml" through "</plist>" is parsed.
  std::size_t inicio = bytes->find("<?xml");
  if (inicio == std::string::npos) return producao;
  static constexpr std::string_view kFim = "</plist>";
  std::size_t fim = bytes->find(kFim, inicio);
  if (fim == std::string::npos) return producao;
  auto lista = platform::parsePropertyList(std::string_view(*bytes).substr(inicio, fim + kFim.size() - inicio));
  if (!lista || !lista->is_object()) return producao;
  const Json* direitos = platform::json::object(*lista, "Entitlements");
  if (!direitos) return producao;
  const Json* v = platform::json::find(*direitos, "aps-environment");
  // Either key form counts; "development" maps to "sandbox", any other value to "producao".
  if (!v) v = platform::json::find(*direitos, "com.apple.developer.aps-environment");
  if (!v) return producao;
  return platform::json::asText(*v) == "development" ? "sandbox" : producao;
}

const std::string& ambientePush() {
  static std::once_flag uma;
  static std::string* valor = nullptr;
  // Read once per process into a string that is never freed; no main bundle gives "producao".
  std::call_once(uma, [] {
    auto principal = platform::Bundle::main();
    valor = new std::string(
        principal ? ambienteDoPerfil(principal->bundlePath() / "Contents" / "embedded.provisionprofile") : "producao");
  });
  return *valor;
}

}  // namespace tally
