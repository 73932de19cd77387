/*
 * Mirrors the app's state to a paired watch and carries the watch's actions back to the page.
 * TallyNativoPlugin keeps the mirrored state in estado_ under mutex_. Script calls and watch
 * activation merge into that state and re-send it through enviarEstadoWatchComTrava, which lays
 * the fimWatch overlay over a copy. Plant images go out as file transfers only when their hash
 * changes. Watch messages are queued onto the main queue, where some actions also reach the native
 * hook before listeners are notified.
 */
#include "app/plugins/watch.hpp"

#include <set>

#include "app/shell/app_delegate.hpp"
#include "platform/dispatch/clock.hpp"
#include "platform/dispatch/queue.hpp"
#include "platform/foundation/text.hpp"
#include "platform/ui/watch_session.hpp"

namespace tally {

namespace json = platform::json;
using platform::WatchSession;

// Resting values of every field the watch state starts with, e.g. ciclos 4, metaMin 120, focoMin
// 25, idioma "pt".
Json estadoWatchInicial() {
  return Json{{"conectado", true},
              {"fim", 0},
              {"inicio", 0},
              {"livre", false},
              {"pausado", false},
              {"restanteSeg", 0},
              {"ciclo", 1},
              {"ciclos", 4},
              {"fimMin", 0},
              {"fimAte", 0},
              {"hojeMin", 0},
              {"metaMin", 120},
              {"streak", 0},
              {"semana", Json::array()},
              {"semanaRot", Json::array()},
              {"travado", false},
              {"anfitriao", ""},
              {"idioma", "pt"},
              {"planta", ""},
              {"raridade", ""},
              {"pct", 0},
              {"focoMin", 25},
              {"semConta", false}};
}

// The delegate is set before activate, so the activation callback further down reaches the plugin.
void iniciarWatch(const std::shared_ptr<TallyNativoPlugin>& plugin) {
  if (!WatchSession::isSupported()) return;
  auto& sessao = WatchSession::defaultSession();
  sessao.setDelegate(std::static_pointer_cast<platform::WatchSessionDelegate>(plugin));
  sessao.activate();
}

namespace {

// Supported, activated, paired, with the watch application installed.
bool watchPronto() {
  auto& s = WatchSession::defaultSession();
  return WatchSession::isSupported() && s.activationState() == platform::WatchActivationState::Activated &&
         s.isPaired() && s.isWatchAppInstalled();
}

}  // namespace

// ---- State to the watch

void TallyNativoPlugin::enviarEstadoWatch(const Json& extra) {
  std::lock_guard lock(mutex_);
  enviarEstadoWatchComTrava(estado_, extra);
}

// Caller must hold mutex_. Extras are merged into the stored state for good, while the fimWatch
// overlay touches only the copy sent. Example: fase "foco" with fimWatch {min 25, ate 0} sends
// fase "fim", prox "foco", fimMin 25, fimAte 0.
void TallyNativoPlugin::enviarEstadoWatchComTrava(Estado& e, const Json& extra) {
  if (extra.is_object())
    for (const auto& [k, v] : extra.items()) e.estadoWatch[k] = v;
  Json copia = e.estadoWatch;
  if (e.fimWatch) {
    copia["prox"] = copia.contains("fase") ? copia["fase"] : Json("");
    copia["fase"] = "fim";
    if (const Json* min = json::find(*e.fimWatch, "min"))
      copia["fimMin"] = *min;
    else
      copia.erase("fimMin");
    if (const Json* ate = json::find(*e.fimWatch, "ate"))
      copia["fimAte"] = *ate;
    else
      copia.erase("fimAte");
  }
  // The state is stored even when no watch is ready, so the re-send after activation carries it.
  if (!watchPronto()) return;
  WatchSession::defaultSession().updateApplicationContext(
      Json{{"estado", json::dump(copia)}, {"t", platform::nowMs()}});
}

void TallyNativoPlugin::enviarPlantaAoWatch(const std::string& nome, const platform::fs::path& arquivo,
                                            std::uint64_t hash) {
  // rfind at position 0 is a prefix test: only names starting with "planta" are sent.
  if (nome.rfind("planta", 0) != 0) return;
  std::lock_guard lock(mutex_);
  auto it = estado_.ultimoPngWatch.find(nome);
  if (it != estado_.ultimoPngWatch.end() && it->second == hash) return;
  // The hash is recorded only once a transfer starts, so a picture skipped while the watch was not
  // ready goes out on the next call.
  if (!watchPronto()) return;
  estado_.ultimoPngWatch[nome] = hash;
  WatchSession::defaultSession().transferFile(arquivo, Json{{"nome", nome}});
}

// ---- Script methods

void TallyNativoPlugin::watchFim(const PluginCallRef& call) {
  auto min = call->getInt("min");
  double ate = call->getDouble("ate").value_or(0);
  {
    std::lock_guard lock(mutex_);
    // Without "min", the end overlay is cleared; "ate" defaults to 0.
    if (min)
      estado_.fimWatch = Json{{"min", *min}, {"ate", ate}};
    else
      estado_.fimWatch.reset();
    // An empty object adds nothing and only re-sends the state.
    enviarEstadoWatchComTrava(estado_, Json::object());
  }
  call->resolve();
}

void TallyNativoPlugin::watchSala(const PluginCallRef& call) {
  auto n = call->getInt("n");
  Json sala;
  if (n) {
    Json pessoas = Json::array();
    if (auto lista = call->getArray("pessoas")) {
      std::size_t vistas = 0;
      for (const auto& p : *lista) {
        // At most five entries are examined, non-objects included: of seven entries, only the
        // first five count.
        if (vistas++ == 5) break;
        if (!p.is_object()) continue;
        pessoas.push_back(Json{{"n", platform::prefixOfCharacters(json::text(p, "n").value_or(""), 20)},
                               {"s", json::text(p, "s").value_or("")},
                               {"f", json::boolean(p, "f").value_or(false)},
                               {"eu", json::boolean(p, "eu").value_or(false)}});
      }
    }
    // Texts are cut to 40 or 20 characters; n below 2 becomes 1, e.g. 0 gives 1 and 3 stays 3.
    sala = Json{{"nome", platform::prefixOfCharacters(call->getString("nome").value_or(""), 40)},
                {"anf", platform::prefixOfCharacters(call->getString("anf").value_or(""), 20)},
                {"souAnf", call->getBool("souAnf").value_or(false)},
                {"n", *n >= 2 ? *n : 1},
                {"pessoas", std::move(pessoas)}};
  }
  {
    std::lock_guard lock(mutex_);
    // A call without "n" removes the room from the state.
    if (n)
      estado_.estadoWatch["sala"] = std::move(sala);
    else
      estado_.estadoWatch.erase("sala");
    enviarEstadoWatchComTrava(estado_, Json::object());
  }
  call->resolve();
}

// ---- From the watch

void TallyNativoPlugin::receberDoWatch(const Json& mensagem) {
  auto acao = json::text(mensagem, "acao");
  // Messages without "acao" are dropped; "em" defaults to now in ms.
  if (!acao) return;
  double em = json::real(mensagem, "em").value_or(platform::nowMs());
  bool explicito = json::boolean(mensagem, "explicito").value_or(false);
  // Weak, so a queued block does not keep the plugin alive.
  std::weak_ptr<platform::Plugin> fraco = weak_from_this();
  platform::DispatchQueue::main().async([fraco, acao = *acao, em, explicito] {
    static const std::set<std::string> paraOWidget = {"pausar", "retomar", "pular"};
    // Only these three actions also reach the native hook, always with the explicit flag true;
    // listeners get the message's own flag.
    if (paraOWidget.count(acao)) {
      if (auto gancho = acaoNativa()) gancho(acao, true);
    }
    if (auto self = fraco.lock())
      self->notifyListeners("acao", Json{{"acao", acao}, {"em", em}, {"explicito", explicito}}, true);
  });
}

void TallyNativoPlugin::watchDidReceiveMessage(platform::WatchSession&, const Json& message) {
  receberDoWatch(message);
}

void TallyNativoPlugin::watchDidReceiveUserInfo(platform::WatchSession&, const Json& userInfo) {
  receberDoWatch(userInfo);
}

void TallyNativoPlugin::watchActivationDidComplete(platform::WatchSession&, platform::WatchActivationState state,
                                                   const std::optional<std::string>&) {
  // A fresh activation re-sends the stored state.
  if (state == platform::WatchActivationState::Activated) enviarEstadoWatch(Json::object());
}

// A deactivated session is activated again at once.
void TallyNativoPlugin::watchSessionDidDeactivate(platform::WatchSession& session) { session.activate(); }

}  // namespace tally
