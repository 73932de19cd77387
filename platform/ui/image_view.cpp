#include "platform/ui/image_view.hpp"

#include <string>

#include "platform/foundation/dynamic_library.hpp"

namespace platform::ui {

// Registered once as "UIImageView", a subclass of View's runtime class.
rt::ClassRef ImageView::runtimeClass() {
  static rt::ClassRef cls = uiClass("UIImageView", View::runtimeClass());
  return cls;
}

ImageView::ImageView(std::optional<Image> image) : View(runtimeClass()), image_(std::move(image)) {}

std::optional<Image> renderViewHierarchy(const View& view) {
  using Render = bool (*)(const View*, std::string*);
  // The drawing function is resolved once; when the library or symbol is missing it stays null,
  // and every call returns none.
  static const Render render =
      reinterpret_cast<Render>(loadLibrarySymbol("libtallygraphics.so", "tally_render_view_png"));
  Rect bounds = view.bounds();
  if (!render || bounds.isEmpty()) return std::nullopt;
  std::string png;
  if (!render(&view, &png)) return std::nullopt;
  // The image's size is the view's bounds size in points, not a size read from the PNG; the bytes
  // are copied into shared storage.
  return Image{bounds.size(), std::make_shared<const Bytes>(png.begin(), png.end())};
}

}  // namespace platform::ui
