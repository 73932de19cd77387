// A picture as the page hands it over: the text after "base64," decoded, and what decodes read as a PNG
// within the limits the widget uses. Never a crash, whatever the text.
#include <cstdint>
#include <string_view>

#include "platform/foundation/text.hpp"
#include "platform/graphics/image.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto marca = text.find("base64,");
  auto bytes = platform::decodeBase64(marca == std::string_view::npos ? text : text.substr(marca + 7));
  if (!bytes) return 0;
  platform::graphics::ImageLimits limits;
  limits.maxBytes = 1u << 20;
  limits.maxPixels = 1u << 20;
  if (auto image = platform::graphics::Image::decodePNG(
          std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()), limits))
    (void)image->resized(16, 16);
  return 0;
}
