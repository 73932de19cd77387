// The comparison that every reference-picture test stands on: what it lets pass and what it catches.
#include "tests/support/reference_picture.hpp"

#include <cstdlib>

#include "platform/graphics/canvas.hpp"
#include "tests/support/test_support.hpp"

namespace {

using namespace platform::graphics;
namespace fs = std::filesystem;

// A 40 × 20 card with a dark bar; `dx` moves the bar, `shade` changes its colour.
Image card(double dx = 0, double shade = 0.2, double scale = 2) {
  Canvas c({40, 20}, scale);
  c.fillRect({0, 0, 40, 20}, Color{0.95, 0.93, 0.9, 1});
  c.fill(Path::roundedRect({6 + dx, 6, 20, 8}, 3), Color{shade, shade, shade, 1});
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

TEST_F(ReferencePictureTest, SamePicturePassesAndSmallChangesFail) {
  EXPECT_TRUE(testing_support::matchesReference(card(), name));
  struct Case {
    const char* what;
    Image image;
  } cases[] = {
      {"moved by one point", card(1)},
      {"another shade", card(0, 0.35)},
      {"another pixel size", card(0, 0.2, 1)},
  };
  for (const Case& c : cases) EXPECT_FALSE(testing_support::matchesReference(c.image, name)) << c.what;
  const fs::path diff = fs::path(TALLYHOP_BUILD_DIR) / "reference-diffs" / "reference-selftest.diff.png";
  EXPECT_TRUE(fs::exists(diff)) << diff;
}

TEST_F(ReferencePictureTest, UpdatingRewritesTheReference) {
  ::setenv("TALLYHOP_UPDATE_REFERENCES", "1", 1);
  EXPECT_TRUE(testing_support::matchesReference(card(1), name));
  ::unsetenv("TALLYHOP_UPDATE_REFERENCES");
  EXPECT_TRUE(testing_support::matchesReference(card(1), name));
  EXPECT_FALSE(testing_support::matchesReference(card(), name));
}

TEST_F(ReferencePictureTest, MissingReferenceFails) {
  EXPECT_FALSE(testing_support::matchesReference(card(), "platform/no-such-reference.png"));
}

}  // namespace
