#pragma once
// TallyTelaAcesaPlugin ("KeepAwake"): keeps the display from dimming and sleeping while the page asks for
// it, through the idle timer (switched off again every 10 s) and a process activity.
#include <memory>
#include <string>

#include "platform/dispatch/run_loop.hpp"
#include "platform/foundation/process_activity.hpp"
#include "platform/web/plugin.hpp"

namespace tally {

inline constexpr const char* kMotivoTelaAcesa = "Tallyhop: tela sempre acesa";

class TallyTelaAcesaPlugin : public platform::Plugin {
 public:
  TallyTelaAcesaPlugin();
  TallyTelaAcesaPlugin(std::weak_ptr<platform::Bridge> bridge, std::string identificador, std::string nome);
  ~TallyTelaAcesaPlugin() override;

  void load() override;

  void keepAwake(const platform::PluginCallRef& call);
  void allowSleep(const platform::PluginCallRef& call);
  void isSupported(const platform::PluginCallRef& call);
  void isKeptAwake(const platform::PluginCallRef& call);

  // Main thread.
  void reafirmar();
  void aplicarPedido();
  bool pedida = false;
  platform::TimerRef vigia;
  platform::ActivityRef atividade;

 private:
  void preparar();
  std::shared_ptr<TallyTelaAcesaPlugin> eu();
};

}  // namespace tally
