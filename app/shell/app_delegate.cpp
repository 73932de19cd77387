/*
 * Holds the launch-wide values that several threads read under gMutex: the update plug-in
 * instance, the action hook, the widget action and the silent-push refresh function. Each is kept
 * on the heap and never deleted. AppDelegate runs the launch steps in a fixed order, picks the
 * scene class and turns remote-notification results into notification-center posts. A widget push
 * starts the refresh function and hands its result back on the main queue.
 */
#include "app/shell/app_delegate.hpp"

#include <mutex>

#include "app/plugins/acoes_widget.hpp"
#include "app/shell/menus.hpp"
#include "app/shell/scene_delegate.hpp"
#include "platform/dispatch/queue.hpp"
#include "platform/foundation/bundle.hpp"
#include "platform/foundation/defaults.hpp"
#include "platform/foundation/log.hpp"
#include "platform/foundation/notification_center.hpp"
#include "platform/runtime/process_info.hpp"
#include "platform/ui/widget_center.hpp"
#include "widgetdata/armazem.hpp"
#include "widgetdata/servidor.hpp"

namespace tally {

namespace ui = platform::ui;
namespace rt = platform::rt;

namespace {

// Guards the updater pointer, the hook, the widget action and the refresh function; it is never
// held across a call to any of them.
std::mutex gMutex;

// Replacing the whole struct resets the once flag and the instance together.
struct Atualizador {
  std::once_flag once;
  rt::Id instancia;
};
std::shared_ptr<Atualizador>& atualizadorGlobal() {
  // Created with new and never deleted, so the value outlives static destruction.
  static auto* a = new std::shared_ptr<Atualizador>(std::make_shared<Atualizador>());
  return *a;
}

AcaoNativa& hook() {
  static auto* h = new AcaoNativa();
  return *h;
}
// Starts out as agendarAcaoNoWidget.
AcaoNativa& acaoDoWidgetGlobal() {
  static auto* h = new AcaoNativa(agendarAcaoNoWidget);
  return *h;
}
AtualizarDoServidor& atualizacaoGlobal() {
  static auto* f = new AtualizarDoServidor();
  return *f;
}

// Null at each failed step: no main bundle, empty plug-ins path, no TallyAtualiza.bundle, a failed
// load, or a principal class missing or not under the root class.
rt::Id procurarAtualizador() {
  auto main = platform::Bundle::main();
  if (!main) return nullptr;
  platform::fs::path caminho = main->builtInPlugInsPath();
  if (caminho.empty()) return nullptr;
  caminho /= "TallyAtualiza.bundle";
  std::error_code ec;
  if (!platform::fs::exists(caminho, ec)) return nullptr;
  auto bundle = platform::Bundle::atPath(caminho);
  if (!bundle || !bundle->load()) return nullptr;
  rt::ClassRef principal = bundle->principalClass();
  if (!principal || !principal->isSubclassOf(*rt::rootClass())) return nullptr;
  return principal->allocInit();
}

}  // namespace

// ---- Module-wide values

rt::Id carregarAtualizador() {
  // The pointer is copied under the lock and call_once runs outside it, so a slow bundle load does
  // not hold gMutex, and a reset for tests does not disturb a caller holding the old struct.
  std::shared_ptr<Atualizador> a;
  {
    std::lock_guard lock(gMutex);
    a = atualizadorGlobal();
  }
  // A failed search also counts: the instance stays null until esquecerAtualizadorParaTestes.
  std::call_once(a->once, [a] { a->instancia = procurarAtualizador(); });
  return a->instancia;
}

rt::Id atualizador() { return carregarAtualizador(); }

void esquecerAtualizadorParaTestes() {
  std::lock_guard lock(gMutex);
  atualizadorGlobal() = std::make_shared<Atualizador>();
}

// Returns a copy, so callers invoke it without holding the lock.
AcaoNativa acaoNativa() {
  std::lock_guard lock(gMutex);
  return hook();
}

void definirAcaoNativa(AcaoNativa handler) {
  std::lock_guard lock(gMutex);
  hook() = std::move(handler);
}

void definirAcaoDoWidget(AcaoNativa handler) {
  std::lock_guard lock(gMutex);
  acaoDoWidgetGlobal() = std::move(handler);
}

AcaoNativa acaoDoWidget() {
  std::lock_guard lock(gMutex);
  return acaoDoWidgetGlobal();
}

void definirAtualizacaoDoServidor(AtualizarDoServidor f) {
  std::lock_guard lock(gMutex);
  atualizacaoGlobal() = std::move(f);
}

const std::string& tallyWidgetServidor() {
  static const std::string* nome = new std::string("tallyWidgetServidor");
  return *nome;
}

void recarregarWidgets() { platform::reloadAllWidgetTimelines(); }

// ---- Launch steps

void consertarPrimeiroClique() {
  // The implementation answers true for any argument; "B@:@" is the runtime encoding of a bool
  // return with self, selector and one object.
  const std::string seletor = "acceptsFirstMouse:";
  rt::Imp imp = [](rt::Object&, const rt::Args&) -> rt::Value { return true; };
  for (const char* nome : kClassesDoPrimeiroClique) {
    rt::ClassRef cls = rt::lookUpClass(nome);
    if (!cls) {
      logNativo()(std::string("primeiro clique: sem ") + nome);
      continue;
    }
    std::string resultado;
    // Adding fails when the class already has the method, and then it is replaced; the outcome is
    // logged per class.
    if (cls->addMethod(seletor, imp, "B@:@"))
      resultado = "acrescentado";
    else
      resultado = cls->replaceMethod(seletor, imp, "B@:@") ? "trocado" : "falhou";
    logNativo()(std::string("primeiro clique: ") + nome + " " + resultado);
  }
}

namespace {

void desligarTerminacaoAutomatica() {
  const std::string seletor = "disableAutomaticTermination:";
  rt::Id info = rt::processInfo();
  // The call is made only when the process info object responds to the selector.
  bool responde = info && info->respondsTo(seletor);
  if (responde) info->perform(seletor, rt::Value(kMotivoSemTerminacao));
  logNativo()(std::string("terminação automática desligada: ") + (responde ? "true" : "false"));
}

}  // namespace

void conferirVersaoDosWidgets() {
  // Empty when there is no main bundle or no CFBundleVersion; an unchanged stored value skips both
  // reloads.
  std::string versao;
  if (auto main = platform::Bundle::main())
    versao = platform::json::text(main->infoDictionary(), "CFBundleVersion").value_or("");
  auto& defaults = platform::UserDefaults::standard();
  auto guardada = defaults.string(kChaveVersaoDosWidgets);
  if (guardada && *guardada == versao) return;
  defaults.set(kChaveVersaoDosWidgets, versao);
  platform::reloadAllWidgetTimelines();
  platform::DispatchQueue::main().asyncAfter(5.0, [] { recarregarWidgets(); });
}

// ---- AppDelegate

rt::ClassRef AppDelegate::classe() {
  // Registered once on first call, with its factory and menus.
  static rt::ClassRef cls = [] {
    auto c = rt::registerClass("AppDelegate", ui::ApplicationDelegate::runtimeClass());
    c->setFactory([](const rt::ClassRef& self) { return std::make_shared<AppDelegate>(self); });
    registrarMenus(c);
    return c;
  }();
  return cls;
}

AppDelegate::AppDelegate(rt::ClassRef cls) : ui::ApplicationDelegate(cls ? std::move(cls) : classe()) {}

bool AppDelegate::didFinishLaunching(ui::Application&, const platform::Json&) {
  ligarMenus();
  carregarAtualizador();
  consertarPrimeiroClique();
  desligarTerminacaoAutomatica();
  // Copies the widget action into the hook at launch; a later definirAcaoDoWidget leaves the hook
  // unchanged.
  definirAcaoNativa(acaoDoWidget());
  conferirVersaoDosWidgets();
  return true;
}

ui::SceneConfiguration AppDelegate::configurationForConnecting(ui::Application&, const ui::SceneSession& session,
                                                               const ui::ConnectionOptions&) {
  return ui::SceneConfiguration{"Default Configuration", session.role(), SceneDelegate::classe()};
}

void AppDelegate::didRegisterForRemoteNotifications(ui::Application&, const platform::Bytes& deviceToken) {
  // The token is wrapped as JSON binary.
  platform::NotificationCenter::defaultCenter().post(kHostDidRegisterForRemoteNotifications,
                                                     rt::Value(platform::Json::binary(deviceToken)));
}

void AppDelegate::didFailToRegisterForRemoteNotifications(ui::Application&, const std::string& error) {
  platform::NotificationCenter::defaultCenter().post(kHostDidFailToRegisterForRemoteNotifications, rt::Value(error));
}

void AppDelegate::didReceiveRemoteNotification(ui::Application&, const platform::Json& userInfo,
                                               std::function<void(ui::BackgroundFetchResult)> completion) {
  // A missing "th" also fails the comparison, so anything but "widget" answers NoData at once.
  if (platform::json::text(userInfo, "th") != "widget") {
    completion(ui::BackgroundFetchResult::NoData);
    return;
  }
  AtualizarDoServidor atualizar;
  {
    std::lock_guard lock(gMutex);
    atualizar = atualizacaoGlobal();
  }
  // An empty function falls back to atualizarDoServidor.
  if (!atualizar) atualizar = atualizarDoServidor;
  atualizar(true, [completion = std::move(completion)](bool mudou) {
    // The refresh completes off the main thread, so the reload, the post and the completion hop to
    // the main queue; the post happens whether or not anything changed.
    platform::DispatchQueue::main().async([completion, mudou] {
      if (mudou) platform::reloadAllWidgetTimelines();
      platform::NotificationCenter::defaultCenter().post(tallyWidgetServidor());
      completion(mudou ? ui::BackgroundFetchResult::NewData : ui::BackgroundFetchResult::NoData);
    });
  });
}

}  // namespace tally
