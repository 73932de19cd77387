// The symbols of the status menu, the status item and the notch panel are drawn.
#include <gtest/gtest.h>

#include "platform/graphics/symbols.hpp"

namespace {

using namespace platform::graphics;

// Every listed name must resolve to a symbol and leave visible ink. It is drawn in black, at the
// size chosen for 40, onto a canvas of that size, and the summed alpha of all pixels must exceed
// 40, so a blank or near-empty drawing fails.
TEST(MenuSymbols, EveryNameIsDrawnWithInk) {
  for (const char* name : {"play", "pause", "forward.end", "pause.circle", "cup.and.saucer", "info.circle",
                           "questionmark.circle", "power", "circle.lefthalf.filled", "gearshape", "macwindow", "leaf",
                           "target", "flame", "lock"}) {
    auto s = symbolNamed(name);
    ASSERT_TRUE(s) << name;
    Size size = s->sizeFor(40);
    Canvas c(size);
    s->draw(c, {{0, 0}, size}, Color::black(), symbolWeightFactor(FontWeight::Regular));
    Image img = c.makeImage();
    double ink = 0;
    for (int y = 0; y < img.pixelHeight(); ++y)
      for (int x = 0; x < img.pixelWidth(); ++x) ink += img.pixelAt(x, y).alpha;
    EXPECT_GT(ink, 40) << name;
  }
}

}  // namespace
