#pragma once
// Bitmap images: premultiplied 8-bit RGBA pixels with a scale (pixels per point), read from and written to
// PNG, resized with smooth filtering. Copies share their pixels; an image never changes once made.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/graphics/color.hpp"
#include "platform/graphics/geometry.hpp"

namespace platform::graphics {

// What a PNG may be before it is decoded at all: file size and the dimensions its header declares.
struct ImageLimits {
  std::size_t maxBytes = 32u << 20;
  int maxSide = 8192;
  std::uint64_t maxPixels = 32'000'000;
};

namespace detail {
struct ImageAccess;
}

class Image {
 public:
  Image() = default;  // empty

  static std::optional<Image> readPNG(const std::filesystem::path& path, const ImageLimits& limits = {});
  static std::optional<Image> decodePNG(std::string_view bytes, const ImageLimits& limits = {});
  // A transparent image of the given pixel size; empty when the size is not positive or too large.
  static Image blank(int pixelWidth, int pixelHeight, double scale = 1);

  std::optional<std::string> encodePNG() const;
  // Whole file, replaced atomically.
  bool writePNG(const std::filesystem::path& path) const;

  bool isEmpty() const { return !impl_; }
  int pixelWidth() const;
  int pixelHeight() const;
  double scale() const;
  // In points: pixels divided by the scale.
  Size size() const;
  Image withScale(double scale) const;

  // The image at a new pixel size, filtered smoothly (area-averaged when shrinking). Keeps the scale.
  std::optional<Image> resized(int pixelWidth, int pixelHeight) const;
  // The same picture in greys (luminance), opacity kept.
  Image desaturated() const;

  // Colour of one pixel, not premultiplied; clear outside the image.
  Color pixelAt(int x, int y) const;

 private:
  struct Impl;
  std::shared_ptr<const Impl> impl_;
  friend struct detail::ImageAccess;
};

}  // namespace platform::graphics
