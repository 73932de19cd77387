#pragma once
// The widget's display record and its weather scene, with their JSON form. One field table drives the
// struct, the forgiving decoder and the encoder.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/json.hpp"

namespace tally {

using Json = platform::Json;
using ListaDeInteiros = std::vector<std::int64_t>;
using ListaDeTextos = std::vector<std::string>;
using MinutosPorDia = std::map<std::string, std::int64_t>;

struct Sol {
  ListaDeTextos cores;
  double tam = 0;
  double topo = 0;
  std::optional<bool> veu;

  bool operator==(const Sol&) const = default;
};

struct CenaClima {
  ListaDeTextos ceu;
  ListaDeTextos ceuEscuro;
  bool noite = false;
  std::optional<bool> raios;
  std::string lua;
  std::optional<Sol> sol;
  std::optional<std::string> particula;
  ListaDeTextos cores;

  bool operator==(const CenaClima&) const = default;
};

// X(type, field, default), in declaration order; the JSON key is the field's name.
#define TALLY_CAMPOS_DO_WIDGET(X)                             \
  X(std::string, idioma, "pt")                                \
  X(std::int64_t, hojeMin, 0)                                 \
  X(std::int64_t, metaMin, 120)                               \
  X(std::int64_t, streak, 0)                                  \
  X(ListaDeInteiros, semana, {})                              \
  X(ListaDeTextos, semanaRot, {})                             \
  X(std::int64_t, semanaMin, 0)                               \
  X(std::optional<std::int64_t>, hojeIdx, std::nullopt)       \
  X(std::optional<std::string>, dia, std::nullopt)            \
  X(std::optional<MinutosPorDia>, dias, std::nullopt)         \
  X(std::optional<std::int64_t>, semanaIni, std::nullopt)     \
  X(std::string, chacara, "")                                 \
  X(std::int64_t, vivas, 0)                                   \
  X(std::int64_t, sementes, 0)                                \
  X(std::optional<std::int64_t>, torneioDias, std::nullopt)   \
  X(std::int64_t, mundo, 0)                                   \
  X(std::string, cidade, "")                                  \
  X(std::optional<std::int64_t>, cidadeGrid, std::nullopt)    \
  X(std::int64_t, cidadePecas, 0)                             \
  X(std::optional<std::string>, terreno, std::nullopt)        \
  X(std::optional<std::int64_t>, terrenoGrid, std::nullopt)   \
  X(std::int64_t, terrenoPecas, 0)                            \
  X(std::optional<double>, focoFim, std::nullopt)             \
  X(std::optional<double>, focoInicio, std::nullopt)          \
  X(std::optional<std::int64_t>, focoResto, std::nullopt)     \
  X(std::optional<std::string>, focoFase, std::nullopt)       \
  X(bool, focoPausado, false)                                 \
  X(std::optional<std::int64_t>, ciclo, std::nullopt)         \
  X(std::optional<std::int64_t>, ciclos, std::nullopt)        \
  X(std::optional<std::string>, planta, std::nullopt)         \
  X(std::optional<std::int64_t>, pct, std::nullopt)           \
  X(std::optional<std::string>, sala, std::nullopt)           \
  X(std::optional<std::string>, focoProx, std::nullopt)       \
  X(std::optional<double>, focoProxFim, std::nullopt)         \
  X(std::optional<std::int64_t>, focoProxCiclo, std::nullopt) \
  X(std::optional<bool>, emSala, std::nullopt)                \
  X(std::optional<bool>, travado, std::nullopt)               \
  X(std::optional<std::string>, anfitriao, std::nullopt)      \
  X(std::optional<std::string>, tema, std::nullopt)           \
  X(std::optional<std::int64_t>, focoMin, std::nullopt)       \
  X(std::optional<std::int64_t>, focoTotal, std::nullopt)     \
  X(double, atualizado, 0)                                    \
  X(bool, semConta, false)                                    \
  X(std::optional<bool>, outro, std::nullopt)                 \
  X(std::optional<std::string>, clima, std::nullopt)          \
  X(std::optional<std::string>, climaChave, std::nullopt)     \
  X(std::optional<std::string>, hemisferio, std::nullopt)     \
  X(std::optional<CenaClima>, cena, std::nullopt)

// The widget's whole display state. A record made in code takes the table's defaults; it has no equality
// of its own.
struct TallyWidgetDados {
#define TALLY_DECLARA_CAMPO(tipo, nome, padrao) tipo nome = padrao;
  TALLY_CAMPOS_DO_WIDGET(TALLY_DECLARA_CAMPO)
#undef TALLY_DECLARA_CAMPO
};

// Forgiving decode: none only when the bytes are not JSON or the top level is not an object; a missing,
// null or mistyped key takes its default and the rest of the record survives.
std::optional<TallyWidgetDados> decodificarDados(std::string_view bytes);
std::optional<TallyWidgetDados> dadosDeJson(const Json& json);

// One compact JSON object; absent optionals are left out. Invalid UTF-8 in texts is replaced and a real
// that is not finite is written as null (which decodes back to the default).
std::string codificarDados(const TallyWidgetDados& d);
// The same object as a JSON value (for callers that embed the record in a larger document).
Json paraJson(const TallyWidgetDados& d);

// Strict decoding of the scene and its sun: a missing required key, or any key of the wrong type, fails.
std::optional<CenaClima> cenaDeJson(const Json& json);
std::optional<Sol> solDeJson(const Json& json);
std::string codificarCena(const CenaClima& c);

}  // namespace tally
