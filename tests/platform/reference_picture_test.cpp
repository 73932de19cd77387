// The comparison that every reference-picture test stands on: what it lets pass and what it catches.
#include "tests/support/reference_picture.hpp"

#include <cstdlib>

#include "platform/graphics/canvas.hpp"
#include "tests/support/test_support.hpp"

namespace {

using namespace platform::graphics;
namespace fs = std::filesystem;

// A 40 × 20 card with a dark bar, a faint ring (an accent at opacity 0.14, as the dial's track) and a pill
// filled with the card's own colour (as a button on its card): each knob changes one of them.
struct Card {
  double dx = 0;           // moves the bar
  double shade = 0.2;      // the bar's grey
  double ring = 0.14;      // the ring's opacity
  double pill = 0;         // added to the pill's colour
  double ground = 0;       // added to the card's colour, in 1/255 steps
  double scale = 2;
};

Image card(const Card& k = {}) {
  const double g = (242 + k.ground) / 255;
  Canvas c({40, 20}, k.scale);
  c.fillRect({0, 0, 40, 20}, Color{g, g, g, 1});
  c.fill(Path::roundedRect({6 + k.dx, 6, 12, 8}, 3), Color{k.shade, k.shade, k.shade, 1});
  StrokeStyle s;
  s.width = 2;
  c.stroke(Path::ellipse({22, 3, 14, 14}), Color{0.333, 0.4, 0.227, k.ring}, s);
  c.fill(Path::capsule({24, 8, 10, 4}), Color{g + k.pill, g + k.pill, g + k.pill, 1});
  return c.makeImage();
}

class ReferencePictureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::unsetenv("TALLYHOP_UPDATE_REFERENCES");
    name = (dir.path() / "reference-selftest.png").string();
    ASSERT_TRUE(card().writePNG(name));
  }
  testing_support::TempDir dir;
  std::string name;
};

// The boundary: drawing repeats to the byte, so only rounding noise passes; a change of 0.05 in the colour or
// opacity of any element, however faint, fails.
TEST_F(ReferencePictureTest, OnlyRoundingNoisePassesAndAnyVisibleChangeFails) {
  struct Case {
    const char* what;
    Card card;
    bool passes;
  } cases[] = {
      {"the same drawing", {}, true},
      {"the card two units lighter", {.ground = 2}, true},
      {"the card three units lighter", {.ground = 3}, false},
      {"the bar moved by one point", {.dx = 1}, false},
      {"the bar 0.05 lighter", {.shade = 0.25}, false},
      {"the faint ring 0.05 less opaque", {.ring = 0.09}, false},
      {"the pill in the card's colour 0.05 darker", {.pill = -0.05}, false},
      {"another pixel size", {.scale = 1}, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(static_cast<bool>(testing_support::matchesReference(card(c.card), name)), c.passes) << c.what;
  const fs::path diff = fs::path(TALLYHOP_BUILD_DIR) / "reference-diffs" / "reference-selftest.diff.png";
  EXPECT_TRUE(fs::exists(diff)) << diff;
}

TEST_F(ReferencePictureTest, UpdatingRewritesTheReference) {
  ::setenv("TALLYHOP_UPDATE_REFERENCES", "1", 1);
  EXPECT_TRUE(testing_support::matchesReference(card({.dx = 1}), name));
  ::unsetenv("TALLYHOP_UPDATE_REFERENCES");
  EXPECT_TRUE(testing_support::matchesReference(card({.dx = 1}), name));
  EXPECT_FALSE(testing_support::matchesReference(card(), name));
}

TEST_F(ReferencePictureTest, MissingReferenceFails) {
  EXPECT_FALSE(testing_support::matchesReference(card(), "platform/no-such-reference.png"));
}

}  // namespace
