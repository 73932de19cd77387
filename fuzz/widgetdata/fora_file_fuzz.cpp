// Any bytes as fora.json on disk: read as the widget reads it, merged into a record that is then
// projected and encoded, never a crash.
#include <cstdint>
#include <string_view>

#include "fuzz/platform/home.hpp"
#include "widgetdata/fora.hpp"
#include "widgetdata/projecao.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const auto arquivo = [] {
    fuzzing::privateHome();
    return tally::urlDoForaJson();
  }();
  if (!arquivo) return 0;
  platform::writeFileAtomically(*arquivo, std::string_view(reinterpret_cast<const char*>(data), size));
  auto fora = tally::lerForaJson();
  tally::TallyWidgetDados d;
  d.atualizado = 1'700'000'000'000.0;
  d.dia = "2023-11-14";
  d.dias = tally::MinutosPorDia{{"2023-11-14", 30}};
  for (double agora : {1'700'000'600'000.0, 1'700'090'000'000.0}) {
    auto r = tally::mesclarFocoDeFora(fora, agora, d);
    r = tally::avancarFase(tally::virarDia(tally::somarMinutosDoFoco(r, agora), agora), agora);
    (void)tally::codificarDados(r);
  }
  return 0;
}
