/*
 * Serves the page's "som" method. The call's flags are read on the calling thread, then the shared
 * audio session is changed on the serial queue filaDoSom, so calls take effect in order. A session
 * already in play-and-record is left alone and answers ok false. Otherwise, switching on sets the
 * playback category, mixing with other audio if asked, and activates the session; switching off
 * deactivates it and notifies other audio. The outcome and the session's category, mix option and
 * other-audio state are logged.
 */
#include "app/plugins/som_plugin.hpp"

#include "platform/media/audio_session.hpp"
#include "platform/foundation/log.hpp"
#include "widgetdata/armazem.hpp"

namespace tally {

namespace av = platform::av;
using platform::Json;

const platform::DispatchQueue& filaDoSom() {
  // Never freed, so one queue serves the whole process.
  static const auto* fila = new platform::DispatchQueue("tally.som");
  return *fila;
}

TallySomPlugin::TallySomPlugin() { preparar(); }

TallySomPlugin::TallySomPlugin(std::weak_ptr<platform::Bridge> bridge, std::string identificador, std::string nome)
    : platform::Plugin(std::move(bridge), std::move(identificador), std::move(nome)) {
  preparar();
}

void TallySomPlugin::preparar() {
  setIdentity("TallySomPlugin", "TallySom");
  // The bridge holds the plugin while it runs a method, so the method may use `this`.
  setMethods({{"som", platform::PluginReturnType::Promise, [this](const platform::PluginCallRef& c) { som(c); }}});
}

void TallySomPlugin::som(const platform::PluginCallRef& call) {
  // A missing ligado means off, and a missing misturar means mixing with other audio.
  bool ligado = call->getBool("ligado").value_or(false);
  bool misturar = call->getBool("misturar").value_or(true);
  filaDoSom().async([call, ligado, misturar] { ajustarSessaoDeAudio(call, ligado, misturar); });
}

void ajustarSessaoDeAudio(const platform::PluginCallRef& call, bool ligado, bool misturar) {
  auto& sessao = av::AudioSession::shared();
  // Play-and-record means a call is using the session, so neither category nor activation is
  // touched.
  if (sessao.category() == av::kCategoryPlayAndRecord) {
    logNativo()("som: chamada ativa, sessão mantida");
    call->resolve(Json{{"ok", false}});
    return;
  }
  std::optional<av::AudioError> erro;
  if (ligado) {
    erro = sessao.setCategory(av::kCategoryPlayback, av::kModeDefault, misturar ? av::kOptionMixWithOthers : 0);
    // Activation is tried only if the category was set, so erro holds the first failure.
    if (!erro) erro = sessao.setActive(true);
  } else {
    erro = sessao.setActive(false, av::kNotifyOthersOnDeactivation);
  }
  if (erro) logNativo().error("som: erro " + erro->description);
  logNativo()(std::string("som: ") + (ligado ? "liga" : "desliga") + " · categoria " + sessao.category() +
              " · mistura " + ((sessao.categoryOptions() & av::kOptionMixWithOthers) ? "1" : "0") +
              " · outro áudio " + (sessao.isOtherAudioPlaying() ? "1" : "0"));
  // A session that could not be set is not a success.
  call->resolve(Json{{"ok", !erro}});
}

}  // namespace tally
