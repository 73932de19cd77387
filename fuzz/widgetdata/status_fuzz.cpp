// Any server status answer: normalising it, merging the result (or the bytes taken as fora.json itself)
// into a record and projecting that record never crash or reach undefined behaviour.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/foundation/json.hpp"
#include "widgetdata/fora.hpp"
#include "widgetdata/projecao.hpp"

namespace {

tally::TallyWidgetDados registro() {
  tally::TallyWidgetDados d;
  d.atualizado = 1'700'000'000'000.0;
  d.dia = "2023-11-14";
  d.dias = tally::MinutosPorDia{{"2023-11-14", 30}};
  d.semana = {1, 2, 3};
  return d;
}

void projetar(const tally::TallyWidgetDados& d, double agora) {
  auto r = tally::avancarFase(tally::virarDia(tally::somarMinutosDoFoco(d, agora), agora), agora);
  (void)tally::codificarDados(r);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto j = platform::json::parse(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!j) return 0;
  const double agora = 1'700'000'600'000.0;
  platform::Json fora = tally::normalizarStatus(*j, agora - 1000);
  if (!fora.is_object() || !fora.contains("buscado")) std::abort();
  static const tally::TallyWidgetDados base = registro();
  projetar(tally::mesclarFocoDeFora(fora, agora, base), agora + 3'600'000);
  if (j->is_object()) projetar(tally::mesclarFocoDeFora(*j, agora, base), agora);
  (void)tally::inteiroDe(*j);
  return 0;
}
