#pragma once
// Reference pictures: a rendered image is compared, channel by channel, with a PNG kept under tests/.
//
// TALLYHOP_UPDATE_REFERENCES=1 writes the rendered image as the new reference instead of comparing
// (scripts/references does this); every rewritten picture must be looked at before it is committed.
// On a mismatch the rendered picture and a difference picture (failing pixels red over a faded
// reference) are written under <build>/reference-diffs/ for a person to look at.
#include <string>

#include <gtest/gtest.h>

#include "platform/graphics/image.hpp"

namespace testing_support {

struct ReferenceTolerance {
  // Largest difference of one channel (0...255, premultiplied) that still counts as the same pixel.
  // Drawing repeats to the byte from run to run; this allows rounding noise and nothing a person sees:
  // a change of 0.05 in the opacity of a faint element (a track at opacity 0.14, a veiled sun), or in the
  // colour of a pill nearly the colour of its card, moves the pixels it covers by 4 or more.
  int channel = 2;
  // Pixels allowed over that difference.
  int pixels = 0;
};

// `name` is relative to tests/, such as "widget/references/small-light-focus.png" (or an absolute path).
::testing::AssertionResult matchesReference(const platform::graphics::Image& rendered, const std::string& name,
                                            ReferenceTolerance tolerance = {});

}  // namespace testing_support
