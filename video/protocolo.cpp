/*
 * Classifies and builds the JSON lines exchanged with the menu-bar plug-in. Two fixed lists decide
 * which room commands are relayed and which also bring the main application forward. classificar
 * sorts an incoming object, and comandoSala builds the outgoing command line.
 */
#include "video/protocolo.hpp"

#include <array>

namespace tally::video {

namespace {
// Every name the helper relays; a command not listed here never reaches standard output.
constexpr std::array<std::string_view, 13> kComandos = {
    "pausar",        "retomar",        "pular",         "iniciar",      "parar",
    "especie",       "estudo-pausar",  "estudo-retomar", "estudo-parar", "estudo-focar",
    "estudo-pessoa", "estudo-comecar", "estudo-ajustes"};
// Each of these is also in kComandos, so trazApp can only hold for a command that is relayed.
constexpr std::array<std::string_view, 3> kTrazApp = {"especie", "estudo-focar", "estudo-pessoa"};

// Absent, non-text and empty values all fail, so {"codigo": "", "token": "x"} is not an opening
// request.
bool textoNaoVazio(const Json& o, std::string_view chave) {
  auto t = platform::json::text(o, chave);
  return t && !t->empty();
}
}  // namespace

bool ehComandoDaSala(std::string_view cmd) {
  for (auto c : kComandos)
    if (c == cmd) return true;
  return false;
}

bool trazApp(std::string_view cmd) {
  for (auto c : kTrazApp)
    if (c == cmd) return true;
  return false;
}

// The first match wins: {"acao":"fechar","sala":1} is Fechar, not Estado. Only "sala" or "tick"
// being present matters for Estado, whatever their values.
Pedido classificar(const Json& o) {
  if (!o.is_object()) return Pedido::Nada;
  if (platform::json::text(o, "acao") == "fechar") return Pedido::Fechar;
  if (o.contains("sala") || o.contains("tick")) return Pedido::Estado;
  if (textoNaoVazio(o, "codigo") && textoNaoVazio(o, "token")) return Pedido::Abrir;
  return Pedido::Nada;
}

std::optional<Json> comandoSala(const Json& cmd, const Json* sala) {
  if (!cmd.is_string() || !ehComandoDaSala(cmd.get_ref<const std::string&>())) return std::nullopt;
  // A missing, null or numeric room id becomes "", so the line always carries a text "roomId".
  Json id = sala && sala->is_string() ? *sala : Json("");
  return Json{{"sala", cmd}, {"roomId", id}};
}

}  // namespace tally::video
