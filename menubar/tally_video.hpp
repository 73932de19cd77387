#pragma once
// TallyVideo: starts and drives the video-call helper (Tallyhop Vídeo, inside the main application's
// bundle) over its standard input and output, one JSON object per line. The page's requests arrive
// through `abrirVideo:`; the helper's room commands and its end go back as the notification
// "TallyVideoSala". One helper at a time for the whole process; main thread only.
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/json.hpp"
#include "platform/foundation/process.hpp"
#include "platform/ui/geometry.hpp"

namespace tally::menubar {

using platform::Json;

inline constexpr const char* kTallyVideoSala = "TallyVideoSala";
// Where the helper lies inside the main application's bundle.
inline constexpr const char* kCaminhoDoAuxiliar = "Contents/Helpers/Tallyhop Vídeo.app/Contents/MacOS/TallyhopVideo";

class TallyVideo {
 public:
  // A request ({"fechar": true}, {"sala", "tick"} or an open request) answered with {"ok": true} or
  // {"ok": false, "erro": "fechado" | "dados" | "sem-auxiliar" | "escrita"}. Lines to the helper are
  // queued (line_writer.hpp): success means the line waits for a live helper. A helper that takes nothing
  // for 2 s, or lets more than 8 MiB wait, is gone: its input is closed, it is ended (SIGTERM, SIGKILL 2 s
  // later) and its end is reported as any other; an open line it never took goes to a new helper.
  static Json abrir(const Json& pedido);

  // The main application's window as the helper is placed over it.
  struct Janela {
    platform::ui::Rect quadro;  // screen coordinates, origin at the bottom left of the main screen
    bool telaCheia = false;
  };
  static std::optional<Janela> janelaDoApp();

  // The 13 room commands relayed to the main application, and the three that bring it forward first.
  static bool ehComando(std::string_view cmd);
  static bool trazApp(std::string_view cmd);

  // ---- State, as tests read it
  static std::shared_ptr<platform::Task> processo();
  static bool escondeu();
  // Output readers still open (the running helper's, and those of dropped helpers until their end).
  static std::size_t leiturasAbertas();
  // Tests: drops every handle and reader (the helpers are left to their end of input).
  static void esquecerParaTestes();

 private:
  static bool lancar();
  static void reenviar(const std::string& linha);
};

}  // namespace tally::menubar
