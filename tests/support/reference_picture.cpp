/*
 * Compares a rendered image with a PNG reference pixel by pixel, under a tolerance for the channel
 * difference and for the number of pixels beyond it. When TALLYHOP_UPDATE_REFERENCES is set to
 * anything but an empty value or "0", the image is written as the reference and nothing is
 * compared. A missing reference, a size mismatch or too many differing pixels writes the rendered
 * image under reference-diffs in the build folder. Too many differing pixels also writes a picture
 * marking them red over the faded reference.
 */
#include "tests/support/reference_picture.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "platform/graphics/canvas.hpp"

namespace testing_support {

namespace fs = std::filesystem;
using platform::graphics::Color;
using platform::graphics::Canvas;
using platform::graphics::Image;

namespace {

bool updating() {
  const char* v = std::getenv("TALLYHOP_UPDATE_REFERENCES");
  return v && *v && std::string(v) != "0";
}

// Premultiplied, so that the colour of a clear pixel does not count.
int channelDelta(const Color& a, const Color& b) {
  // Example: red 1 at alpha 0.5 gives lround(127.5) = 128, the same as red 0.5 at alpha 1, and any
  // colour at alpha 0 gives 0. Alpha itself is compared unscaled.
  auto q = [](double c, double alpha) { return static_cast<int>(std::lround(c * alpha * 255)); };
  int d = std::abs(q(a.red, a.alpha) - q(b.red, b.alpha));
  d = std::max(d, std::abs(q(a.green, a.alpha) - q(b.green, b.alpha)));
  d = std::max(d, std::abs(q(a.blue, a.alpha) - q(b.blue, b.alpha)));
  return std::max(d, std::abs(q(a.alpha, 1) - q(b.alpha, 1)));
}

fs::path diffFolder() { return fs::path(TALLYHOP_BUILD_DIR) / "reference-diffs"; }

std::string flat(const std::string& name) {
  // An absolute name keeps only its file name, slashes become dashes and .png is dropped. For
  // example, "widget/references/small.png" gives "widget-references-small", to which ".actual.png"
  // or ".diff.png" is added.
  std::string s = fs::path(name).is_absolute() ? fs::path(name).filename().string() : name;
  std::replace(s.begin(), s.end(), '/', '-');
  if (s.size() > 4 && s.ends_with(".png")) s.resize(s.size() - 4);
  return s;
}

}  // namespace

::testing::AssertionResult matchesReference(const Image& rendered, const std::string& name,
                                            ReferenceTolerance tolerance) {
  const fs::path reference =
      fs::path(name).is_absolute() ? fs::path(name) : fs::path(TALLYHOP_SOURCE_DIR) / "tests" / name;
  // An empty render fails even when updating, so a blank image never becomes a reference.
  if (rendered.isEmpty()) return ::testing::AssertionFailure() << name << ": nothing was rendered";
  if (updating()) {
    fs::create_directories(reference.parent_path());
    if (!rendered.writePNG(reference)) return ::testing::AssertionFailure() << "cannot write " << reference;
    return ::testing::AssertionSuccess() << "rewrote " << reference;
  }

  const std::optional<Image> expected = Image::readPNG(reference);
  fs::create_directories(diffFolder());
  const fs::path actualOut = diffFolder() / (flat(name) + ".actual.png");
  if (!expected) {
    rendered.writePNG(actualOut);
    return ::testing::AssertionFailure() << "no reference " << reference << " (rendered: " << actualOut
                                         << "; scripts/references makes it)";
  }
  const int w = rendered.pixelWidth(), h = rendered.pixelHeight();
  if (expected->pixelWidth() != w || expected->pixelHeight() != h) {
    rendered.writePNG(actualOut);
    return ::testing::AssertionFailure() << name << ": rendered " << w << "×" << h << " px, reference "
                                         << expected->pixelWidth() << "×" << expected->pixelHeight()
                                         << " px (rendered: " << actualOut << ")";
  }

  int bad = 0, worst = 0, firstX = -1, firstY = -1;
  std::vector<std::pair<int, int>> failing;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const int d = channelDelta(rendered.pixelAt(x, y), expected->pixelAt(x, y));
      worst = std::max(worst, d);
      // A pixel fails only when its largest channel difference exceeds tolerance.channel. worst is
      // kept over every pixel for the message, including pixels that pass.
      if (d <= tolerance.channel) continue;
      if (bad++ == 0) firstX = x, firstY = y;
      failing.emplace_back(x, y);
    }
  }
  // With the default tolerance {2, 0}, not one pixel may differ by more than 2.
  if (bad <= tolerance.pixels) return ::testing::AssertionSuccess();

  rendered.writePNG(actualOut);
  const fs::path diffOut = diffFolder() / (flat(name) + ".diff.png");
  Canvas canvas({static_cast<double>(w), static_cast<double>(h)});
  canvas.fillRect({0, 0, static_cast<double>(w), static_cast<double>(h)}, Color::white());
  canvas.drawImage(expected->withScale(1), {0, 0, static_cast<double>(w), static_cast<double>(h)}, 0.25);
  for (auto [x, y] : failing) canvas.fillRect({static_cast<double>(x), static_cast<double>(y), 1, 1}, Color{1, 0, 0, 1});
  canvas.makeImage().writePNG(diffOut);
  return ::testing::AssertionFailure() << name << ": " << bad << " pixels differ by more than "
                                       << tolerance.channel << " (worst " << worst << ", first at " << firstX
                                       << "," << firstY << "); rendered: " << actualOut
                                       << ", difference: " << diffOut;
}

}  // namespace testing_support
