#pragma once
// The lines between the menu-bar plug-in and the video-call helper: one JSON object per line on the
// helper's standard input (PedidoAbrir, EstadoSala, PedidoFechar) and standard output (JanelaPronta,
// ComandoSala). Both sides read them with platform::LineReader.
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/json.hpp"

namespace tally::video {

using platform::Json;

inline constexpr std::string_view kPedidoFechar = R"({"acao":"fechar"})";
inline constexpr std::string_view kJanelaPronta = R"({"janela":"pronta"})";

// The 13 room commands the helper relays, and the three that bring the main application forward.
bool ehComandoDaSala(std::string_view cmd);
bool trazApp(std::string_view cmd);

// What a line from the plug-in asks of the helper, tested in this order.
enum class Pedido { Fechar, Estado, Abrir, Nada };
Pedido classificar(const Json& objeto);

// {"sala": cmd, "roomId": the page's room id when it is text, else ""}; none when `cmd` is not one of
// the 13.
std::optional<Json> comandoSala(const Json& cmd, const Json* sala);

}  // namespace tally::video
