// Release-note trimming on any text: the first line is the build number, the rest the notes. Nothing
// may crash, and the result never holds three line feeds in a row nor grows.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "update/tally_atualiza.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  std::size_t nl = in.find('\n');
  std::string_view build = in.substr(0, nl);
  std::string_view notas = nl == std::string_view::npos ? std::string_view() : in.substr(nl + 1);
  std::string out = tally::TallyAtualiza::soAsQueFaltam(notas, build);
  if (out.size() > notas.size() || out.find("\n\n\n") != std::string::npos) std::abort();
  return 0;
}
