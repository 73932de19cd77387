// Any bytes: decoding never crashes, and whatever decodes re-encodes to JSON that decodes to the same
// record again.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "widgetdata/dados.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto d = tally::decodificarDados(bytes);
  if (!d) return 0;
  std::string uma = tally::codificarDados(*d);
  auto de = tally::decodificarDados(uma);
  if (!de) std::abort();
  if (tally::codificarDados(*de) != uma) std::abort();
  return 0;
}
