// Any bytes as a property list: parsed or refused, never a crash; what parses dumps as JSON.
#include <cstdint>
#include <string_view>

#include "platform/foundation/log.hpp"
#include "platform/foundation/plist.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static bool quiet = (platform::setLogToStandardError(false), true);
  (void)quiet;
  auto j = platform::parsePropertyList(std::string_view(reinterpret_cast<const char*>(data), size));
  if (j) (void)platform::json::dump(*j);
  return 0;
}
