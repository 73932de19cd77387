#pragma once
// Still pictures in views: an image (its size in points and its PNG bytes; the ui library does not draw)
// shown by an image view, and the image renderer that draws a view's hierarchy into one.
#include <memory>
#include <optional>

#include "platform/foundation/json.hpp"
#include "platform/ui/view.hpp"

namespace platform::ui {

struct Image {
  Size size;
  std::shared_ptr<const Bytes> png;
};

class ImageView : public View {
 public:
  static rt::ClassRef runtimeClass();  // "UIImageView"
  explicit ImageView(std::optional<Image> image = std::nullopt);
  const std::optional<Image>& image() const { return image_; }
  void setImage(std::optional<Image> image) { image_ = std::move(image); }

 private:
  std::optional<Image> image_;
};

// Draws `view` and what lies inside it, as it stands now (no wait for pending updates), into an image
// the size of its bounds. The drawing library is loaded on first use; none when the view is empty or
// cannot be drawn.
std::optional<Image> renderViewHierarchy(const View& view);

}  // namespace platform::ui
