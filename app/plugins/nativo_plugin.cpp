/*
 * Builds TallyNativoPlugin's method table, its load step and the pending-action queue. preparar
 * binds each name in kMetodosDoNativo to its member function and registers them all as promise
 * methods. load subscribes the plugin to four in-process notifications delivered on the main queue
 * and passes them to the page as listener events or a script call. It then replays the queued
 * actions still younger than kIdadeMaximaNaFila. The queue lives under kChaveFilaAcoes, and
 * podarFila and removerDaFila each read, filter and rewrite it under one process-wide mutex.
 */
#include "app/plugins/nativo_plugin.hpp"

#include <utility>

#include "app/plugins/barra.hpp"
#include "app/plugins/watch.hpp"
#include "app/shell/app_delegate.hpp"
#include "platform/dispatch/clock.hpp"
#include "platform/dispatch/queue.hpp"
#include "platform/foundation/defaults.hpp"
#include "platform/foundation/notification_center.hpp"
#include "platform/web/bridge.hpp"
#include "widgetdata/armazem.hpp"

namespace tally {

namespace json = platform::json;
using platform::Notification;
using platform::NotificationCenter;
using platform::UserDefaults;

// The heap string is never deleted, so the returned reference stays valid even while static
// objects are being destroyed.
const std::string& TallyAcaoDaAtividade() {
  static const std::string* nome = new std::string("TallyAcaoDaAtividade");
  return *nome;
}

// ---- Construction

TallyNativoPlugin::TallyNativoPlugin() { preparar(); }

TallyNativoPlugin::TallyNativoPlugin(std::weak_ptr<platform::Bridge> bridge, std::string identificador,
                                     std::string nome)
    : platform::Plugin(std::move(bridge), std::move(identificador), std::move(nome)) {
  preparar();
}

void TallyNativoPlugin::preparar() {
  // estadoWatch gets its starting value before any method is registered, so no call can see it
  // unset.
  estado_.estadoWatch = estadoWatchInicial();
  using Metodo = void (TallyNativoPlugin::*)(const PluginCallRef&);
  const std::map<std::string_view, Metodo> feitos = {
      {"acaoFeita", &TallyNativoPlugin::acaoFeita},
      {"prints", &TallyNativoPlugin::prints},
      {"testarIntent", &TallyNativoPlugin::testarIntent},
      {"barraMac", &TallyNativoPlugin::barraMac},
      {"opcoesMac", &TallyNativoPlugin::opcoesMac},
      {"videoMac", &TallyNativoPlugin::videoMac},
      {"armarSinal", &TallyNativoPlugin::armarSinal},
      {"foraDoApp", &TallyNativoPlugin::foraDoApp},
      {"estadoTela", &TallyNativoPlugin::estadoTela},
      {"eventosOffline", &TallyNativoPlugin::eventosOffline},
      {"widget", &TallyNativoPlugin::widget},
      {"atividade", &TallyNativoPlugin::atividade},
      {"encerrarAtividade", &TallyNativoPlugin::encerrarAtividade},
      {"limparForaDoApp", &TallyNativoPlugin::limparForaDoApp},
      {"pushAtividade", &TallyNativoPlugin::pushAtividade},
      {"watchFim", &TallyNativoPlugin::watchFim},
      {"watchSala", &TallyNativoPlugin::watchSala},
      {"corJanela", &TallyNativoPlugin::corJanela},
      {"fotoTela", &TallyNativoPlugin::fotoTela},
      {"temaMac", &TallyNativoPlugin::temaMac},
      {"abaMac", &TallyNativoPlugin::abaMac},
      {"telaCheiaMac", &TallyNativoPlugin::telaCheiaMac},
      {"midiaMac", &TallyNativoPlugin::midiaMac},
      {"aparelho", &TallyNativoPlugin::aparelho},
      {"relogio", &TallyNativoPlugin::relogio},
      {"chaveAparelho", &TallyNativoPlugin::chaveAparelho},
      {"assinar", &TallyNativoPlugin::assinar},
      {"appleWeb", &TallyNativoPlugin::appleWeb},
  };
  std::vector<platform::PluginMethod> tabela;
  for (const char* nome : kMetodosDoNativo) {
    // at() throws std::out_of_range for any name in kMetodosDoNativo that has no entry in feitos,
    // so the two lists must change together; the registered order follows kMetodosDoNativo, not
    // the map.
    Metodo m = feitos.at(nome);
    // The bridge holds the plugin while it runs a method, so the method may use `this`.
    tabela.push_back({nome, platform::PluginReturnType::Promise, [this, m](const PluginCallRef& c) { (this->*m)(c); }});
  }
  setIdentity("TallyNativoPlugin", "TallyNativo");
  setMethods(std::move(tabela));
}

// ---- Load step

namespace {

// A dictionary whose values are all texts.
bool dicionarioDeTextos(const Json& j) {
  // Input that is not an object (array, text, null) fails at once, while an empty object passes.
  if (!j.is_object()) return false;
  for (const auto& [k, v] : j.items())
    if (!v.is_string()) return false;
  return true;
}

}  // namespace

void TallyNativoPlugin::load() {
  // eu, a shared pointer to this plugin, is what iniciarWatch, each observer and the delayed
  // widget reload receive.
  auto eu = std::static_pointer_cast<TallyNativoPlugin>(shared_from_this());

  // pluginDaBarra runs later on the main queue, not inside load.
  platform::DispatchQueue::main().async([] { pluginDaBarra(); });

  // Only when printsTeste is set in the standard defaults are the widgets reloaded, one second
  // after load.
  if (UserDefaults::standard().boolean("printsTeste"))
    platform::DispatchQueue::main().asyncAfter(1.0, [eu] { recarregarWidgets(); });

  iniciarWatch(eu);

  auto& centro = NotificationCenter::defaultCenter();
  using Delivery = NotificationCenter::Delivery;
  centro.addObserver<TallyNativoPlugin>(
      kTallyVideoSala, {}, Delivery::MainQueue, eu, [](TallyNativoPlugin& self, const Notification& n) {
        const Json* objeto = n.object.json();
        // A notification whose object is not a dictionary of texts, such as {"sala": 3}, is
        // dropped without reaching the page.
        if (!objeto || !dicionarioDeTextos(*objeto)) return;
        // Text that is not valid UTF-8 does not serialise; the page is then not called at all.
        std::string texto;
        try {
          texto = objeto->dump();
        } catch (const Json::exception&) {
          return;
        }
        // When the web view is gone, nothing is evaluated.
        if (auto w = self.webView())
          w->evaluateJavaScript("window.__thVideoSala && window.__thVideoSala(" + texto + ")");
      });
  centro.addObserver<TallyNativoPlugin>(
      tallyWidgetServidor(), {}, Delivery::MainQueue, eu,
      [](TallyNativoPlugin& self, const Notification&) { self.notifyListeners("widgetServidor", Json::object()); });
  centro.addObserver<TallyNativoPlugin>(kTallyTelaMac, {}, Delivery::MainQueue, eu,
                                        [](TallyNativoPlugin& self, const Notification& n) {
                                          const Json* objeto = n.object.json();
                                          // Any object other than a true boolean, including no
                                          // object at all, reports travada as false.
                                          bool travada = objeto && objeto->is_boolean() && objeto->get<bool>();
                                          self.notifyListeners("telaMac", Json{{"travada", travada}});
                                        });
  centro.addObserver<TallyNativoPlugin>(TallyAcaoDaAtividade(), {}, Delivery::MainQueue, eu,
                                        [](TallyNativoPlugin& self, const Notification& n) {
                                          const Json* objeto = n.object.json();
                                          Json dados;
                                          // A dictionary object goes to the page unchanged. A text
                                          // becomes {"acao": text}, and anything else becomes
                                          // {"acao": ""}.
                                          if (objeto && objeto->is_object())
                                            dados = *objeto;
                                          else
                                            dados = Json{{"acao", objeto && objeto->is_string() ? *objeto : Json("")}};
                                          self.notifyListeners("acao", dados, true);
                                        });

  // The key is removed from the standard defaults. When the group suite cannot be opened, the
  // queue falls back to those same defaults, so podarFila then finds it empty.
  UserDefaults::standard().remove(kChaveFilaAcoes);

  // Each kept entry reaches the page as an "acao" event, and pruning has already rewritten the
  // stored queue without the expired entries.
  for (const auto& entrada : podarFila(platform::nowMs())) notifyListeners("acao", entrada, true);
}

// ---- Pending-action queue

namespace {

std::mutex& mutexDaFila() {
  // Never freed, so the lock outlives every other static object.
  static auto* m = new std::mutex();
  return *m;
}

// The group's suite, or the standard defaults when it cannot be opened.
struct LojaDaFila {
  // suite is null when the group cannot be opened, and operator* then uses the standard defaults.
  std::shared_ptr<UserDefaults> suite = UserDefaults::suite(kGrupo);
  UserDefaults& operator*() { return suite ? *suite : UserDefaults::standard(); }
};

// A stored value that is not a list of dictionaries counts as empty.
std::vector<Json> lerFila() {
  LojaDaFila loja;
  auto valor = (*loja).object(kChaveFilaAcoes);
  if (!valor || !valor->is_array()) return {};
  std::vector<Json> fila;
  for (const auto& e : *valor) {
    // A single non-dictionary element empties the whole read, not just that element, and the next
    // gravarFila writes an empty list over it.
    if (!e.is_object()) return {};
    fila.push_back(e);
  }
  return fila;
}

void gravarFila(const std::vector<Json>& fila) {
  LojaDaFila loja;
  (*loja).set(kChaveFilaAcoes, Json(fila));
}

}  // namespace

std::vector<Json> podarFila(double agora) {
  std::lock_guard lock(mutexDaFila());
  std::vector<Json> mantidas;
  for (auto& e : lerFila()) {
    // An entry without a numeric "em" counts as time 0. With agora = 1,000,000, em = 500,000 is
    // 500,000 ms old and is kept, while em = 300,000 is 700,000 ms old and is dropped.
    double em = json::real(e, "em").value_or(0);
    if (agora - em < kIdadeMaximaNaFila) mantidas.push_back(std::move(e));
  }
  // The queue is written back even when nothing was dropped.
  gravarFila(mantidas);
  return mantidas;
}

void removerDaFila(const std::string& id) {
  std::lock_guard lock(mutexDaFila());
  std::vector<Json> mantidas;
  for (auto& e : lerFila())
    if (json::text(e, "id") != id) mantidas.push_back(std::move(e));
  gravarFila(mantidas);
}

// ---- Methods of this frame

void TallyNativoPlugin::acaoFeita(const PluginCallRef& call) {
  // Without an id the queue is left unchanged, but the call still resolves.
  if (auto id = call->getString("id")) removerDaFila(*id);
  call->resolve();
}

// These methods give fixed answers: no offline events, no out-of-app intervals, a screen that is
// not dark and an intent that is not run; armarSinal only resolves.
void TallyNativoPlugin::eventosOffline(const PluginCallRef& call) { call->resolve(Json{{"eventos", Json::array()}}); }
void TallyNativoPlugin::armarSinal(const PluginCallRef& call) { call->resolve(); }
void TallyNativoPlugin::foraDoApp(const PluginCallRef& call) { call->resolve(Json{{"intervalos", Json::array()}}); }
void TallyNativoPlugin::estadoTela(const PluginCallRef& call) { call->resolve(Json{{"apagada", false}}); }
void TallyNativoPlugin::testarIntent(const PluginCallRef& call) { call->resolve(Json{{"ok", false}}); }

void TallyNativoPlugin::prints(const PluginCallRef& call) {
  // The answer, an empty folder text, is sent from the main queue rather than from the calling
  // thread.
  platform::DispatchQueue::main().async([call] { call->resolve(Json{{"pasta", ""}}); });
}

}  // namespace tally
