/*
 * Loads the menu-bar bundle once and forwards the page's calls to it by selector. pluginDaBarra
 * copies the current Carga under gMutex and runs the load through that Carga's once_flag.
 * Concurrent first uses therefore share one attempt, and a failed attempt stays null.
 * esquecerPluginDaBarraParaTestes swaps in a fresh Carga so that the next use loads again, while a
 * caller already holding the old one finishes with it. The three script methods each move to the
 * main queue, ask pluginDaBarra for the instance and answer the call there.
 */
#include "app/plugins/barra.hpp"

#include <mutex>

#include "app/plugins/nativo_plugin.hpp"
#include "platform/dispatch/queue.hpp"
#include "platform/foundation/bundle.hpp"
#include "platform/foundation/log.hpp"
#include "widgetdata/armazem.hpp"

namespace tally {

namespace rt = platform::rt;

namespace {

// One load attempt: the flag and the instance it produced live together, so a reset replaces both.
struct Carga {
  std::once_flag uma;
  rt::Id instancia;
};

std::mutex gMutex;
std::shared_ptr<Carga>& cargaGlobal() {
  static auto* c = new std::shared_ptr<Carga>(std::make_shared<Carga>());
  return *c;
}

rt::Id carregarPluginDaBarra() {
  auto principal = platform::Bundle::main();
  if (principal) {
    platform::fs::path pasta = principal->builtInPlugInsPath();
    if (!pasta.empty()) {
      auto pacote = platform::Bundle::atPath(pasta / "TallyMenuBar.bundle");
      if (pacote && pacote->load()) {
        rt::ClassRef classe = pacote->principalClass();
        // Only a class descending from the runtime's root class is instantiated.
        if (classe && classe->isSubclassOf(*rt::rootClass())) {
          if (rt::Id instancia = classe->allocInit()) return instancia;
        }
      }
    }
  }
  logNativo().error("TallyMenuBar.bundle não carregou");
  return nullptr;
}

// Text keys are all a JSON object can have; anything else the plug-in gives back is not a dictionary.
const Json* dicionario(const rt::Value& v) {
  const Json* j = v.json();
  return j && j->is_object() ? j : nullptr;
}

const char* kSemVideo = "sem Tallyhop Vídeo";

}  // namespace

rt::Id pluginDaBarra() {
  std::shared_ptr<Carga> c;
  {
    std::lock_guard lock(gMutex);
    c = cargaGlobal();
  }
  // call_once runs the load at most once per Carga, and other callers wait until it finishes
  // before reading instancia.
  std::call_once(c->uma, [&c] { c->instancia = carregarPluginDaBarra(); });
  return c->instancia;
}

void esquecerPluginDaBarraParaTestes() {
  std::lock_guard lock(gMutex);
  cargaGlobal() = std::make_shared<Carga>();
}

// ---- Script methods: the work and the answer on the main queue, in the order the calls came.

void TallyNativoPlugin::barraMac(const PluginCallRef& call) {
  platform::DispatchQueue::main().async([call] {
    // Without the plug-in the call still resolves.
    if (auto barra = pluginDaBarra()) barra->perform("atualizar:", rt::Value(call->options()));
    call->resolve();
  });
}

void TallyNativoPlugin::opcoesMac(const PluginCallRef& call) {
  platform::DispatchQueue::main().async([call] {
    auto barra = pluginDaBarra();
    if (!barra) {
      call->resolve(Json::object());
      return;
    }
    rt::Value resposta = barra->perform("opcoes:", rt::Value(call->options()));
    // A reply that is not a JSON object answers as an empty object.
    const Json* d = dicionario(resposta);
    call->resolve(d ? *d : Json::object());
  });
}

void TallyNativoPlugin::videoMac(const PluginCallRef& call) {
  platform::DispatchQueue::main().async([call] {
    auto barra = pluginDaBarra();
    if (!barra) {
      call->reject(kSemVideo);
      return;
    }
    rt::Value resposta = barra->perform("abrirVideo:", rt::Value(call->options()));
    const Json* d = dicionario(resposta);
    if (!d) {
      call->reject(kSemVideo);
      return;
    }
    // Only ok exactly true resolves; otherwise the plug-in's erro text rejects, or kSemVideo when
    // there is none.
    if (platform::json::boolean(*d, "ok") == true) {
      call->resolve();
    } else if (auto erro = platform::json::text(*d, "erro")) {
      call->reject(*erro);
    } else {
      call->reject(kSemVideo);
    }
  });
}

}  // namespace tally
