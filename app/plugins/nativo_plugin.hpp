#pragma once
// TallyNativoPlugin, the page's main native plugin ("TallyNativo"): its method table, its stored state,
// the load step that turns the plug-ins' notifications into page events, and the pending-action queue.
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/json.hpp"
#include "platform/ui/watch_session.hpp"
#include "platform/web/plugin.hpp"

namespace tally {

using platform::Json;
using platform::PluginCallRef;

// In-process notifications the plugin observes (default centre, any sender).
const std::string& TallyAcaoDaAtividade();
inline constexpr const char* kTallyTelaMac = "TallyTelaMac";
inline constexpr const char* kTallyVideoSala = "TallyVideoSala";

// The pending-action queue in the app group's suite.
inline constexpr std::string_view kChaveFilaAcoes = "tallyFilaAcoes";
inline constexpr double kIdadeMaximaNaFila = 600000;  // ms

// The method table, in its order.
inline constexpr std::array<const char*, 28> kMetodosDoNativo = {
    "atividade",   "encerrarAtividade", "acaoFeita",    "pushAtividade",   "widget",       "prints",
    "testarIntent", "aparelho",         "watchFim",     "watchSala",       "corJanela",    "fotoTela",
    "temaMac",     "abaMac",            "barraMac",     "opcoesMac",       "telaCheiaMac", "videoMac",
    "appleWeb",    "midiaMac",          "limparForaDoApp", "armarSinal",   "foraDoApp",    "estadoTela",
    "relogio",     "chaveAparelho",     "assinar",      "eventosOffline"};

// The answer of the methods that are not in this build yet.
inline constexpr const char* kNaoDisponivel = "não disponível";

class TallyNativoPlugin : public platform::Plugin, public platform::WatchSessionDelegate {
 public:
  TallyNativoPlugin();
  // The constructor the host runtime uses when it makes plugins itself.
  TallyNativoPlugin(std::weak_ptr<platform::Bridge> bridge, std::string identificador, std::string nome);

  void load() override;

  // Stored state. It is touched from the calling thread of the script methods and from main-queue work,
  // so every access goes through comEstado, under the plugin's lock (`f` must not call back into it).
  struct Estado {
    Json estadoWatch;                                     // the state mirrored to the watch
    std::optional<Json> fimWatch;                         // the end-of-session screen request
    std::map<std::string, std::uint64_t> ultimoPngWatch;  // per picture: hash last handed to the watch
    std::map<std::string, std::uint64_t> ultimoPng;       // per picture: hash last written to the group
    std::optional<std::string> ultimoSemHora;             // comparison form of the last record handed over
    std::optional<std::string> ultimoGravado;             // the last record JSON written
  };
  template <class F>
  auto comEstado(F&& f) {
    std::lock_guard lock(mutex_);
    return f(estado_);
  }

  // ---- Script methods
  void acaoFeita(const PluginCallRef& call);
  void eventosOffline(const PluginCallRef& call);
  void armarSinal(const PluginCallRef& call);
  void foraDoApp(const PluginCallRef& call);
  void estadoTela(const PluginCallRef& call);
  void testarIntent(const PluginCallRef& call);
  void prints(const PluginCallRef& call);
  // Menu-bar plug-in bridge.
  void barraMac(const PluginCallRef& call);
  void opcoesMac(const PluginCallRef& call);
  void videoMac(const PluginCallRef& call);
  // Rejects with kNaoDisponivel.
  void naoDisponivel(const PluginCallRef& call);

 private:
  void preparar();
  std::mutex mutex_;
  Estado estado_;
};

// The watch state every plugin starts from (and sign-out restores).
Json estadoWatchInicial();

// The queue: prune with the time `agora` (ms since 1970) and give the kept entries; remove every entry
// whose `id` is `id`. Each is one read-modify-write that no other queue sequence of the process interleaves.
std::vector<Json> podarFila(double agora);
void removerDaFila(const std::string& id);

}  // namespace tally
