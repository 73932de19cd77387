/*
 * Serves the page's "KeepAwake" methods. keepAwake and allowSleep record the request in pedida on
 * the main queue, and aplicarPedido brings three things into line with it. These are the idle
 * timer, a repeating ten-second main run-loop timer that disables the idle timer again if it was
 * re-enabled, and a system activity that keeps the display from sleeping. Each time the
 * application becomes active, reafirmar reapplies a standing request. isKeptAwake reports whether
 * the activity is held.
 */
#include "app/plugins/tela_acesa_plugin.hpp"

#include "platform/dispatch/queue.hpp"
#include "platform/foundation/notification_center.hpp"
#include "platform/ui/application.hpp"
#include "platform/ui/idle_timer.hpp"

namespace tally {

using platform::Json;
using platform::PluginCallRef;

TallyTelaAcesaPlugin::TallyTelaAcesaPlugin() { preparar(); }

TallyTelaAcesaPlugin::TallyTelaAcesaPlugin(std::weak_ptr<platform::Bridge> bridge, std::string identificador,
                                           std::string nome)
    : platform::Plugin(std::move(bridge), std::move(identificador), std::move(nome)) {
  preparar();
}

TallyTelaAcesaPlugin::~TallyTelaAcesaPlugin() {
  // The timer is the plugin's; it does not outlive it.
  if (vigia) vigia->invalidate();
}

void TallyTelaAcesaPlugin::preparar() {
  setIdentity("TallyTelaAcesaPlugin", "KeepAwake");
  using platform::PluginReturnType;
  // The bridge holds the plugin while it runs a method, so the method may use `this`.
  setMethods({
      {"keepAwake", PluginReturnType::Promise, [this](const PluginCallRef& c) { keepAwake(c); }},
      {"allowSleep", PluginReturnType::Promise, [this](const PluginCallRef& c) { allowSleep(c); }},
      {"isSupported", PluginReturnType::Promise, [this](const PluginCallRef& c) { isSupported(c); }},
      {"isKeptAwake", PluginReturnType::Promise, [this](const PluginCallRef& c) { isKeptAwake(c); }},
  });
}

std::shared_ptr<TallyTelaAcesaPlugin> TallyTelaAcesaPlugin::eu() {
  return std::static_pointer_cast<TallyTelaAcesaPlugin>(shared_from_this());
}

void TallyTelaAcesaPlugin::load() {
  // With PostingThread delivery, reafirmar runs on the thread that posts the notification rather
  // than being moved to the main queue.
  platform::NotificationCenter::defaultCenter().addObserver<TallyTelaAcesaPlugin>(
      platform::ui::kApplicationDidBecomeActiveNotification, {}, platform::NotificationCenter::Delivery::PostingThread,
      eu(), [](TallyTelaAcesaPlugin& self, const platform::Notification&) { self.reafirmar(); });
}

void TallyTelaAcesaPlugin::keepAwake(const PluginCallRef& call) {
  // pedida changes on the main queue, and the promise resolves only after the change is applied.
  platform::DispatchQueue::main().async([self = eu(), call] {
    self->pedida = true;
    self->aplicarPedido();
    call->resolve();
  });
}

void TallyTelaAcesaPlugin::allowSleep(const PluginCallRef& call) {
  platform::DispatchQueue::main().async([self = eu(), call] {
    self->pedida = false;
    self->aplicarPedido();
    call->resolve();
  });
}

// Answers true without checking anything.
void TallyTelaAcesaPlugin::isSupported(const PluginCallRef& call) { call->resolve(Json{{"isSupported", true}}); }

void TallyTelaAcesaPlugin::isKeptAwake(const PluginCallRef& call) {
  platform::DispatchQueue::main().async([self = eu(), call] {
    // The answer comes from the held activity, not from pedida or the idle timer.
    call->resolve(Json{{"isKeptAwake", self->atividade != nullptr}});
  });
}

void TallyTelaAcesaPlugin::reafirmar() {
  if (pedida) aplicarPedido();
}

void TallyTelaAcesaPlugin::aplicarPedido() {
  // The idle timer is written only when its state differs from the request.
  if (platform::ui::isIdleTimerDisabled() != pedida) platform::ui::setIdleTimerDisabled(pedida);

  // Repeating the same request creates no second timer or activity: each branch makes one only
  // when none exists and releases one only when it exists.
  if (pedida && !vigia) {
    vigia = platform::RunLoop::main().schedule(10.0, true, [](platform::Timer&) {
      if (!platform::ui::isIdleTimerDisabled()) platform::ui::setIdleTimerDisabled(true);
    });
  } else if (!pedida && vigia) {
    vigia->invalidate();
    vigia.reset();
  }

  if (pedida && !atividade) {
    atividade = platform::beginActivity(platform::kActivityIdleDisplaySleepDisabled, kMotivoTelaAcesa);
  } else if (!pedida && atividade) {
    platform::endActivity(atividade);
    atividade.reset();
  }
}

}  // namespace tally
