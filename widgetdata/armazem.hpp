#pragma once
// Where the widget record lives between the main application and the widget: widget.json in the app
// group's container, mirrored under the key "widget" of the group's suite. Also the native code's logger.
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/files.hpp"
#include "widgetdata/dados.hpp"

namespace platform {
class Logger;
}

namespace tally {

inline constexpr std::string_view kGrupo = "Z7W3Q9K2R5.com.tallyhop";
inline constexpr std::string_view kChaveWidget = "widget";

// The container folder (asked anew on every call) with `nome` as the last path component; none when
// there is no container, or when `nome` is not a single plain file name.
std::optional<platform::fs::path> urlNoGrupo(std::string_view nome);
std::optional<platform::fs::path> urlDoWidgetJson();

// Signed out, `idioma` from the user's first preferred language ("pt" without one), all else default.
TallyWidgetDados dadosPadraoSemConta();

// widget.json, else the suite copy when the file cannot be read; a file that reads but does not decode
// is not followed by the suite. Never fails: the signed-out default is the last resort.
TallyWidgetDados lerDados();

// The save rule. Every writer replaces widget.json whole and atomically and stores the same bytes under
// the suite key; the writers differ in order and in what a failure stops.
enum class Gravador {
  Resumo,  // encoded record; the file first, the suite only after the file was written
  Pagina,  // the page's object as it came; the suite first, then the file (its failure ignored)
  Acao,    // encoded record; the file, then the suite whatever the file write gave
};
// Returns whether widget.json was written.
bool gravarDados(std::string_view bytes, Gravador quem);
inline bool gravarDados(const TallyWidgetDados& d, Gravador quem) { return gravarDados(codificarDados(d), quem); }
// What a background widget action reads: the file only, no suite fallback, none when it does not decode.
std::optional<TallyWidgetDados> lerDadosDoArquivo();

// The one logger of the native code: subsystem "com.tallyhop.app", category "nativo".
const platform::Logger& logNativo();

}  // namespace tally
