// Any bytes as a defaults value file, of either kind: every typed read gives a value or none.
#include <cstdint>
#include <string_view>

#include "fuzz/platform/home.hpp"
#include "platform/foundation/defaults.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const auto suite = [] {
    fuzzing::privateHome();
    auto s = platform::UserDefaults::suite("Z7W3Q9K2R5.com.tallyhop");
    platform::makePrivateFolder(s->folder());
    return s;
  }();
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  for (const char* file : {"valor.json", "valor.data"}) {
    platform::writeFileAtomically(suite->folder() / file, bytes);
    (void)suite->object("valor");
    (void)suite->string("valor");
    (void)suite->boolean("valor");
    (void)suite->integer("valor");
    (void)suite->real("valor");
    (void)suite->data("valor");
    suite->remove("valor");
  }
  return 0;
}
