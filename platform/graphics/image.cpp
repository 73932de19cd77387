/*
 * Implements Image over a cairo image surface held in a shared Impl. PNG bytes are decoded through
 * cairo's stream reader, after a header check against the limits, and any non-ARGB32 result is
 * converted to ARGB32. ARGB32 images are encoded with libpng using a fast filter, and other
 * formats go through cairo's own writer. Every Image made here passes through ImageAccess::adopt,
 * which discards failed or zero-size surfaces, so a non-null impl_ holds a usable surface. Pixel
 * code reads premultiplied 0xAARRGGBB words row by row using the surface stride.
 */
#include "platform/graphics/image.hpp"

#include <cairo.h>
#include <png.h>

#include <cmath>
#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/foundation/files.hpp"
#include "platform/graphics/detail/cairo_bridge.hpp"

namespace platform::graphics {

// Each Impl owns one surface reference and releases it when the last Image sharing the Impl goes
// away.
struct Image::Impl {
  cairo_surface_t* surface = nullptr;
  double scale = 1;
  ~Impl() {
    if (surface) cairo_surface_destroy(surface);
  }
};

namespace detail {

cairo_surface_t* ImageAccess::surface(const Image& image) { return image.impl_ ? image.impl_->surface : nullptr; }

// Ownership is taken even on failure: a surface with an error status or a zero size is destroyed
// and an empty Image is returned. A scale that is not finite or not positive becomes 1.
Image ImageAccess::adopt(cairo_surface_t* surface, double scale) {
  Image out;
  if (!surface) return out;
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS || cairo_image_surface_get_width(surface) <= 0 ||
      cairo_image_surface_get_height(surface) <= 0) {
    cairo_surface_destroy(surface);
    return out;
  }
  // Flushed before sharing, so later direct reads of the pixel data see all pending drawing.
  cairo_surface_flush(surface);
  auto impl = std::make_shared<Image::Impl>();
  impl->surface = surface;
  impl->scale = std::isfinite(scale) && scale > 0 ? scale : 1;
  out.impl_ = std::move(impl);
  return out;
}

}  // namespace detail

namespace {

// These caps apply only to blank and are separate from ImageLimits.
constexpr int kMaxBlankSide = 16384;
constexpr std::uint64_t kMaxBlankPixels = 64'000'000;

// PNG stores its header integers big-endian.
std::uint32_t bigEndian32(const unsigned char* p) {
  return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}

// Signature and IHDR checked before any decoding, so a header that declares a huge picture costs nothing.
bool headerWithinLimits(std::string_view bytes, const ImageLimits& limits) {
  static const unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  // 33 bytes is the smallest input that holds the 8-byte signature and a full IHDR chunk (length,
  // type, 13 data bytes and CRC). Width and height sit at offsets 16 and 20.
  if (bytes.size() < 33 || bytes.size() > limits.maxBytes) return false;
  auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  if (std::memcmp(p, kSignature, 8) != 0 || std::memcmp(p + 12, "IHDR", 4) != 0) return false;
  std::uint32_t w = bigEndian32(p + 16), h = bigEndian32(p + 20);
  if (w == 0 || h == 0 || w > std::uint32_t(limits.maxSide) || h > std::uint32_t(limits.maxSide)) return false;
  // The product is taken in 64 bits. Under the default limits, 8192×8192 = 67,108,864 pixels is
  // rejected even though each side is allowed.
  return std::uint64_t(w) * h <= limits.maxPixels;
}

// A read cursor over the caller's bytes. It must outlive the decode call.
struct Reader {
  std::string_view data;
  std::size_t offset = 0;
};

cairo_status_t readChunk(void* closure, unsigned char* out, unsigned int length) {
  auto* r = static_cast<Reader*>(closure);
  // The remaining byte count is compared rather than offset + length, which cannot overflow. A
  // request past the end makes cairo fail the decode.
  if (length > r->data.size() - r->offset) return CAIRO_STATUS_READ_ERROR;
  std::memcpy(out, r->data.data() + r->offset, length);
  r->offset += length;
  return CAIRO_STATUS_SUCCESS;
}

cairo_status_t writeChunk(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

// Any surface as a fresh ARGB32 image surface of its size.
cairo_surface_t* toARGB32(cairo_surface_t* src, int w, int h) {
  // SOURCE copies the pixels instead of blending them over the fresh transparent surface.
  cairo_surface_t* out = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  cairo_t* cr = cairo_create(out);
  cairo_set_source_surface(cr, src, 0, 0);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_paint(cr);
  cairo_destroy(cr);
  cairo_surface_flush(out);
  return out;
}

}  // namespace

std::optional<Image> Image::decodePNG(std::string_view bytes, const ImageLimits& limits) {
  if (!headerWithinLimits(bytes, limits)) return std::nullopt;
  Reader reader{bytes};
  // cairo reports failure through the status of the returned surface, which still has to be
  // destroyed.
  cairo_surface_t* s = cairo_image_surface_create_from_png_stream(readChunk, &reader);
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(s);
    return std::nullopt;
  }
  int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
  // Other formats are converted so that pixel access elsewhere can assume ARGB32.
  if (cairo_image_surface_get_format(s) != CAIRO_FORMAT_ARGB32) {
    cairo_surface_t* converted = toARGB32(s, w, h);
    cairo_surface_destroy(s);
    s = converted;
  }
  Image img = detail::ImageAccess::adopt(s, 1);
  if (img.isEmpty()) return std::nullopt;
  return img;
}

std::optional<Image> Image::readPNG(const std::filesystem::path& path, const ImageLimits& limits) {
  // maxBytes is also handed to readFile, and decodePNG checks the size again.
  auto bytes = platform::readFile(path, limits.maxBytes);
  if (!bytes) return std::nullopt;
  return decodePNG(*bytes, limits);
}

Image Image::blank(int pixelWidth, int pixelHeight, double scale) {
  // Both sides must lie between 1 and 16384 and the area must be at most 64,000,000 pixels, so
  // 16384×16384 is refused. The area is computed in 64 bits.
  if (pixelWidth <= 0 || pixelHeight <= 0 || pixelWidth > kMaxBlankSide || pixelHeight > kMaxBlankSide ||
      std::uint64_t(pixelWidth) * std::uint64_t(pixelHeight) > kMaxBlankPixels)
    return {};
  // New cairo image surfaces are zero-filled, which is transparent. A creation failure shows up in
  // the status and is caught by adopt.
  return detail::ImageAccess::adopt(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, pixelWidth, pixelHeight), scale);
}

namespace {

// libpng write callback: the io pointer is the output string registered by png_set_write_fn.
void appendPNG(png_structp png, png_bytep data, png_size_t length) {
  static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), length);
}
// Output goes to memory, so there is nothing to flush.
void flushPNG(png_structp) {}

// RGBA rows written with one cheap filter and light compression: several times faster than the
// adaptive filtering a default PNG writer tries on every row, for files a little larger.
bool encodeARGB32(cairo_surface_t* s, std::string& out) {
  const int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
  const int stride = cairo_image_surface_get_stride(s);
  const unsigned char* data = cairo_image_surface_get_data(s);
  if (!data || w <= 0 || h <= 0) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  // One RGBA row buffer is reused for every scanline.
  std::vector<unsigned char> row(std::size_t(w) * 4);
  // libpng reports errors by jumping back here with a nonzero result, and the structs are then
  // freed. info may be null when its creation failed.
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, info ? &info : nullptr);
    return false;
  }
  png_set_write_fn(png, &out, appendPNG, flushPNG);
  png_set_IHDR(png, info, png_uint_32(w), png_uint_32(h), 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // Only the SUB filter, at compression level 1.
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
  png_set_compression_level(png, 1);
  png_write_info(png, info);
  for (int y = 0; y < h; ++y) {
    const auto* px = reinterpret_cast<const std::uint32_t*>(data + std::size_t(y) * stride);
    for (int x = 0; x < w; ++x) {
      // Premultiplied 0xAARRGGBB to straight R, G, B, A.
      const std::uint32_t p = px[x], a = p >> 24;
      unsigned char* o = &row[std::size_t(x) * 4];
      // At alpha 255, premultiplied and straight values agree, and at alpha 0 the stored channels
      // are copied unchanged, so no division is needed.
      if (a == 255 || a == 0) {
        o[0] = static_cast<unsigned char>(p >> 16), o[1] = static_cast<unsigned char>(p >> 8);
        o[2] = static_cast<unsigned char>(p), o[3] = static_cast<unsigned char>(a);
        continue;
      }
      // Divides with rounding: for a = 128 and c = 64, (16320 + 64) / 128 = 128. The min(255)
      // clamps channels stored above alpha.
      auto straight = [a](std::uint32_t c) { return a == 0 ? 0u : (c * 255 + a / 2) / a; };
      o[0] = static_cast<unsigned char>(std::min(255u, straight((p >> 16) & 0xff)));
      o[1] = static_cast<unsigned char>(std::min(255u, straight((p >> 8) & 0xff)));
      o[2] = static_cast<unsigned char>(std::min(255u, straight(p & 0xff)));
      o[3] = static_cast<unsigned char>(a);
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

std::optional<std::string> Image::encodePNG() const {
  if (!impl_) return std::nullopt;
  std::string out;
  // The surface is flushed so that pending drawing reaches the pixel data before encoding.
  cairo_surface_flush(impl_->surface);
  if (cairo_image_surface_get_format(impl_->surface) == CAIRO_FORMAT_ARGB32) {
    if (!encodeARGB32(impl_->surface, out)) return std::nullopt;
    return out;
  }
  if (cairo_surface_write_to_png_stream(impl_->surface, writeChunk, &out) != CAIRO_STATUS_SUCCESS) return std::nullopt;
  return out;
}

bool Image::writePNG(const std::filesystem::path& path) const {
  auto data = encodePNG();
  // The file is written with mode 0644.
  return data && platform::writeFileAtomically(path, *data, 0644);
}

int Image::pixelWidth() const { return impl_ ? cairo_image_surface_get_width(impl_->surface) : 0; }
int Image::pixelHeight() const { return impl_ ? cairo_image_surface_get_height(impl_->surface) : 0; }
double Image::scale() const { return impl_ ? impl_->scale : 1; }
// For example, 200 pixels at scale 2 is 100 points.
Size Image::size() const { return {pixelWidth() / scale(), pixelHeight() / scale()}; }

Image Image::withScale(double scale) const {
  if (!impl_) return {};
  // An extra reference to the same surface, so the pixels are shared rather than copied.
  return detail::ImageAccess::adopt(cairo_surface_reference(impl_->surface), scale);
}

std::optional<Image> Image::resized(int w, int h) const {
  if (!impl_) return std::nullopt;
  // blank validates the target size and the copy keeps this image's scale.
  Image out = blank(w, h, scale());
  if (out.isEmpty()) return std::nullopt;
  cairo_surface_t* dst = detail::ImageAccess::surface(out);
  cairo_t* cr = cairo_create(dst);
  // The scale factors map the whole source onto the destination (400 to 100 pixels wide gives
  // 0.25). PAD repeats the edge pixels so that border samples do not blend with transparency
  // outside the source.
  cairo_scale(cr, double(w) / pixelWidth(), double(h) / pixelHeight());
  cairo_set_source_surface(cr, impl_->surface, 0, 0);
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
  cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_paint(cr);
  bool ok = cairo_status(cr) == CAIRO_STATUS_SUCCESS;
  cairo_destroy(cr);
  cairo_surface_flush(dst);
  if (!ok) return std::nullopt;
  return out;
}

Image Image::desaturated() const {
  if (!impl_) return {};
  // The work is done on a fresh ARGB32 copy, so this image's pixels stay unchanged.
  cairo_surface_t* s = toARGB32(impl_->surface, pixelWidth(), pixelHeight());
  unsigned char* data = cairo_image_surface_get_data(s);
  int stride = cairo_image_surface_get_stride(s);
  for (int y = 0; y < pixelHeight(); ++y) {
    auto* row = reinterpret_cast<std::uint32_t*>(data + std::size_t(y) * stride);
    for (int x = 0; x < pixelWidth(); ++x) {
      std::uint32_t p = row[x];
      double r = (p >> 16) & 0xff, g = (p >> 8) & 0xff, b = p & 0xff;
      // Rec. 709 luminance weights. They sum to 1, so l never exceeds alpha and the pixel stays
      // validly premultiplied. Opaque red (255, 0, 0) gives 54.
      auto l = std::uint32_t(std::lround(0.2126 * r + 0.7152 * g + 0.0722 * b));
      row[x] = (p & 0xff000000u) | (l << 16) | (l << 8) | l;
    }
  }
  // Direct writes must be announced before cairo uses the surface.
  cairo_surface_mark_dirty(s);
  return detail::ImageAccess::adopt(s, scale());
}

Color Image::pixelAt(int x, int y) const {
  if (!impl_ || x < 0 || y < 0 || x >= pixelWidth() || y >= pixelHeight()) return Color::clear();
  const unsigned char* data = cairo_image_surface_get_data(impl_->surface);
  int stride = cairo_image_surface_get_stride(impl_->surface);
  std::uint32_t p = reinterpret_cast<const std::uint32_t*>(data + std::size_t(y) * stride)[x];
  double a = (p >> 24) / 255.0;
  if (a == 0) return Color::clear();
  // Undoes the premultiplication and clamps to 1. At a = 128/255, a stored 64 gives about 0.5.
  auto un = [&](int shift) { return std::min(1.0, ((p >> shift) & 0xff) / 255.0 / a); };
  return {un(16), un(8), un(0), a};
}

}  // namespace platform::graphics
