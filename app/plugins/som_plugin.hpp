#pragma once
// TallySomPlugin ("TallySom"): switches the application's audio session on for playback (mixing with
// other audio or not) or off, on its own serial queue, and leaves a session in a call alone.
#include <memory>
#include <string>

#include "platform/dispatch/queue.hpp"
#include "platform/web/plugin.hpp"

namespace tally {

// The queue of the audio-session work, "tally.som", made on first use.
const platform::DispatchQueue& filaDoSom();

class TallySomPlugin : public platform::Plugin {
 public:
  TallySomPlugin();
  TallySomPlugin(std::weak_ptr<platform::Bridge> bridge, std::string identificador, std::string nome);

  void som(const platform::PluginCallRef& call);

 private:
  void preparar();
};

// The work on filaDoSom: adjusts the shared session and answers {ok}.
void ajustarSessaoDeAudio(const platform::PluginCallRef& call, bool ligado, bool misturar);

}  // namespace tally
