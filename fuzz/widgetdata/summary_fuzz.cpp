// Any summary answer: merged into a record or refused; a merge never lowers today's minutes and its
// result encodes to a record that decodes again.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/foundation/calendar.hpp"
#include "platform/foundation/json.hpp"
#include "widgetdata/dados.hpp"
#include "widgetdata/servidor.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto j = platform::json::parse(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!j || !j->is_object()) return 0;
  static const platform::ScopedTimeZone* zona = new platform::ScopedTimeZone("America/Sao_Paulo");
  (void)zona;
  tally::TallyWidgetDados d;
  d.atualizado = 1'700'000'000'000.0;
  d.dia = "2023-11-14";
  d.dias = tally::MinutosPorDia{{"2023-11-14", 30}};
  d.hojeMin = 30;
  auto r = tally::mesclarResumo(*j, 1'700'000'600'000.0, d);
  if (!r) return 0;
  if (r->hojeMin < 30) std::abort();
  if (!tally::decodificarDados(tally::codificarDados(*r))) std::abort();
  return 0;
}
