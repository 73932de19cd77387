#include "app/plugins/watch.hpp"

#include "platform/ui/watch_session.hpp"

namespace tally {

Json estadoWatchInicial() {
  return Json{{"conectado", true}, {"fim", 0},          {"inicio", 0},         {"livre", false},
              {"pausado", false},  {"restanteSeg", 0},  {"ciclo", 1},          {"ciclos", 4},
              {"fimMin", 0},       {"fimAte", 0},       {"hojeMin", 0},        {"metaMin", 120},
              {"streak", 0},       {"semana", Json::array()}, {"semanaRot", Json::array()}, {"travado", false},
              {"anfitriao", ""},   {"idioma", "pt"},    {"planta", ""},        {"raridade", ""},
              {"pct", 0},          {"focoMin", 25},     {"semConta", false}};
}

void iniciarWatch(const std::shared_ptr<TallyNativoPlugin>& plugin) {
  if (!platform::WatchSession::isSupported()) return;
  auto& sessao = platform::WatchSession::defaultSession();
  sessao.setDelegate(std::static_pointer_cast<platform::WatchSessionDelegate>(plugin));
  sessao.activate();
}

}  // namespace tally
