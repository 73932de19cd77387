/*
 * Checks the graphics layer by geometry and by pixels. Path arcs, trimming and rounded rects are
 * compared against known points and lengths, and canvas drawing is read back from makeImage with
 * pixelAt. PNG decoding is tried against size limits and damaged data. Text tests lay out strings
 * in faces registered from the build's font folder, and symbol tests check that each name draws
 * some ink. pixelAt takes pixel coordinates, which match points only on a scale-1 canvas.
 */
#include <cmath>
#include <filesystem>
#include <string>

#include "platform/graphics/canvas.hpp"
#include "platform/graphics/image.hpp"
#include "platform/graphics/path.hpp"
#include "platform/graphics/symbols.hpp"
#include "platform/graphics/text.hpp"
#include "tests/support/test_support.hpp"

using namespace platform::graphics;
using testing_support::TempDir;

namespace {

// The fonts folder inside the app bundle in the build tree; the Text fixture registers it once for
// its suite.
const std::filesystem::path kFonts =
    std::filesystem::path(TALLYHOP_BUILD_DIR) / "Tallyhop.app/Contents/Resources/fonts";

// A tolerance of 0.02 is about five steps of 255 per channel, which leaves room for antialiasing
// and blending rounding.
void expectColorNear(Color c, Color want, double tol = 0.02) {
  EXPECT_NEAR(c.red, want.red, tol);
  EXPECT_NEAR(c.green, want.green, tol);
  EXPECT_NEAR(c.blue, want.blue, tol);
  EXPECT_NEAR(c.alpha, want.alpha, tol);
}

void expectPointNear(Point p, Point want, double tol = 1e-6) {
  EXPECT_NEAR(p.x, want.x, tol);
  EXPECT_NEAR(p.y, want.y, tol);
}

Point lastPoint(const Path& p) { return *p.currentPoint(); }

// A minimal PNG header (signature and IHDR) declaring the given size; no image data follows.
std::string pngHeader(uint32_t w, uint32_t h) {
  std::string s("\x89PNG\r\n\x1a\n", 8);
  s += std::string("\0\0\0\x0d", 4) + "IHDR";
  // Writes width then height big-endian, highest byte first, so 100000 becomes 00 01 86 A0.
  for (uint32_t v : {w, h})
    for (int i = 3; i >= 0; --i) s += char((v >> (8 * i)) & 0xff);
  s += std::string("\x08\x06\0\0\0", 5) + std::string(4, '\0');
  return s;
}

}  // namespace

TEST(Path, ArcsAndEllipsesRunClockwiseOnScreenFromTheirStart) {
  Path arc;
  // y grows downward, so clockwise from -π/2 to 0 runs from (0,-10) to (10,0). That is a quarter
  // circle of length 5π, about 15.71.
  arc.addArc({0, 0}, 10, -kPi / 2, 0, true);  // 12 o'clock to 3 o'clock
  expectPointNear(arc.elements().front().p[0], {0, -10});
  expectPointNear(lastPoint(arc), {10, 0});
  EXPECT_NEAR(arc.length(), 10 * kPi / 2, 0.01);

  Path ccw;
  // Counter-clockwise from 0 to -π/2 is also the short quarter, not three quarters of the way
  // round.
  ccw.addArc({0, 0}, 10, 0, -kPi / 2, false);  // the short way back, counter-clockwise
  EXPECT_NEAR(ccw.length(), 10 * kPi / 2, 0.01);

  Path circle = Path::ellipse({0, 0, 20, 20});
  expectPointNear(circle.elements().front().p[0], {20, 10});
  // A quarter of the way round a clockwise circle that starts at 3 o'clock is 6 o'clock.
  expectPointNear(lastPoint(circle.trimmed(0, 0.25)), {10, 20}, 0.05);
  expectPointNear(lastPoint(circle.trimmed(0, 0.5)), {0, 10}, 0.05);
  // Trimming from 0.1 to 0.6 keeps half of the 20π perimeter, about 31.4.
  EXPECT_NEAR(circle.trimmed(0.1, 0.6).length(), circle.length() / 2, 0.05);
}

TEST(Path, TrimmingOutsideTheRangeOrBackwardsGivesNothing) {
  Path line;
  line.moveTo({0, 0});
  line.lineTo({10, 0});
  // An empty or backward range gives an empty path, as do NaN ends.
  EXPECT_TRUE(line.trimmed(0.5, 0.5).isEmpty());
  EXPECT_TRUE(line.trimmed(0.8, 0.2).isEmpty());
  EXPECT_TRUE(line.trimmed(NAN, NAN).isEmpty());
  // Ends outside 0–1 are clamped: -3 to 0.3 keeps the first 3 units, and 0 to 7 keeps the whole
  // line.
  expectPointNear(lastPoint(line.trimmed(-3, 0.3)), {3, 0});
  expectPointNear(lastPoint(line.trimmed(0, 7)), {10, 0});
}

TEST(Path, RoundedAndContinuousCornersStayInsideTheirRect) {
  Rect r{10, 20, 100, 40};
  for (auto style : {CornerStyle::Circular, CornerStyle::Continuous}) {
    // Radii of 0, 8, half the height (20), far too large (500) and NaN must all leave the bounds
    // exactly on the rect, so large and NaN radii cannot push the outline out.
    for (double radius : {0.0, 8.0, 20.0, 500.0, double(NAN)}) {
      Rect b = Path::roundedRect(r, radius, style).bounds();
      EXPECT_NEAR(b.x, r.x, 1e-9);
      EXPECT_NEAR(b.maxX(), r.maxX(), 1e-9);
      EXPECT_NEAR(b.y, r.y, 1e-9);
      EXPECT_NEAR(b.maxY(), r.maxY(), 1e-9);
    }
  }
  // A continuous corner leaves the edge earlier than a circular one of the same radius.
  auto firstPoint = [](const Path& p) { return p.elements().front().p[0]; };
  EXPECT_LT(firstPoint(Path::roundedRect(r, 8, CornerStyle::Circular)).x,
            firstPoint(Path::roundedRect(r, 8, CornerStyle::Continuous)).x);
}

TEST(Canvas, FillsStrokesAndClipsAtTheCanvasScale) {
  // A 20×10 point canvas at scale 2 is 40×20 pixels, while size() still reports points.
  Canvas c({20, 10}, 2);
  ASSERT_TRUE(c.isValid());
  Image before = c.makeImage();
  EXPECT_EQ(before.pixelWidth(), 40);
  EXPECT_EQ(before.pixelHeight(), 20);
  EXPECT_EQ(before.size(), (Size{20, 10}));

  c.save();
  // The clip is undone by restore, so it limits only the red fill: red covers points 0–10, which
  // is pixels 0–19.
  c.clip(Path::rect({0, 0, 10, 10}));
  c.fillRect({0, 0, 20, 10}, Color{1, 0, 0, 1});
  c.restore();
  StrokeStyle s;
  s.width = 2;
  Path line;
  line.moveTo({15, 0});
  line.lineTo({15, 10});
  // A width-2 stroke at x=15 covers points 14–16, which is pixels 28–32. Pixel (30,10) is point
  // (15,5) on the line.
  c.stroke(line, Color{0, 0, 1, 1}, s);

  Image img = c.makeImage();
  expectColorNear(img.pixelAt(5, 5), {1, 0, 0, 1});
  expectColorNear(img.pixelAt(25, 5), Color::clear());  // clipped away
  expectColorNear(img.pixelAt(30, 10), {0, 0, 1, 1});
}

TEST(Canvas, GradientsRunBetweenTheirEnds) {
  Canvas c({100, 100});
  // Runs top to bottom from red to blue, so the midpoint at row 50 is half of each.
  LinearGradient g{{0, 0}, {0, 100}, {{0, {1, 0, 0, 1}}, {1, {0, 0, 1, 1}}}};
  c.fillRect({0, 0, 50, 100}, g);
  // Centre (75,50), radius 0 to 20, white to black. Pixel (99,99) is about 54.6 from the centre,
  // well past 20.
  RadialGradient r{{75, 50}, 0, 20, {{0, Color::white()}, {1, Color::black()}}};
  c.fillRect({50, 0, 50, 100}, r);
  Image img = c.makeImage();
  expectColorNear(img.pixelAt(10, 0), {1, 0, 0, 1});
  expectColorNear(img.pixelAt(10, 99), {0, 0, 1, 1});
  expectColorNear(img.pixelAt(10, 50), {0.5, 0, 0.5, 1}, 0.03);
  expectColorNear(img.pixelAt(75, 50), Color::white(), 0.05);
  expectColorNear(img.pixelAt(99, 99), Color::black());  // beyond the end radius the last colour goes on

  Canvas none({10, 10});
  none.fillRect({0, 0, 10, 10}, LinearGradient{{0, 0}, {0, 10}, {}});
  expectColorNear(none.makeImage().pixelAt(5, 5), Color::clear());
}

TEST(Canvas, LayersCompositeWithBlendModesMasksAndOpacity) {
  Canvas c({40, 20});
  // A disc with a hole punched by destination-out, composited as one group.
  c.beginLayer();
  c.fillRect({0, 0, 20, 20}, Color{0, 1, 0, 1});
  c.beginLayer();
  c.fill(Path::ellipse({5, 5, 10, 10}), Color::black());
  c.endLayer({.blend = BlendMode::DestinationOut});
  // The black ellipse, centre (10,10) and radius 5, removed the green where it lies, and the outer
  // layer's end halves the opacity. So (1,1) is green at 0.5 and (10,10) is empty.
  c.endLayer({.opacity = 0.5});
  // Content shown only where the mask is.
  c.beginLayer();
  c.fillRect({20, 0, 20, 20}, Color{0, 0, 1, 1});
  c.beginLayer();
  c.fillRect({20, 0, 10, 20}, Color::black());
  // The black mask covers x 20–30 only, so the blue shows at 25 and nothing shows at 35.
  c.endMaskedLayer();

  Image img = c.makeImage();
  expectColorNear(img.pixelAt(1, 1), {0, 1, 0, 0.5});
  expectColorNear(img.pixelAt(10, 10), Color::clear());
  expectColorNear(img.pixelAt(25, 10), {0, 0, 1, 1});
  expectColorNear(img.pixelAt(35, 10), Color::clear());
  EXPECT_EQ(c.layerDepth(), 0);
}

TEST(Canvas, ShadowsAndBlursSpreadBeyondTheShape) {
  Canvas c({60, 30});
  c.beginLayer();
  c.fillRect({5, 5, 20, 20}, Color::white());
  // A radius-6 shadow with zero offset reaches past the square's left edge at x=5, so x=3 gets
  // partial alpha.
  c.endLayer({.shadow = Shadow{Color::black(1), 6, {0, 0}}});
  c.beginLayer();
  c.fillRect({35, 5, 20, 20}, Color{1, 0, 0, 1});
  // Blur 2 moves alpha out past the edge at x=35, while the centre at 45 stays solid red.
  c.endLayer({.blur = 2});
  Image img = c.makeImage();
  expectColorNear(img.pixelAt(15, 15), Color::white());
  double halo = img.pixelAt(3, 15).alpha;  // 2 points outside the white square
  EXPECT_GT(halo, 0.05);
  EXPECT_LT(halo, 0.9);
  EXPECT_GT(img.pixelAt(33, 15).alpha, 0.05);  // blurred past its edge
  EXPECT_LT(img.pixelAt(35, 15).alpha, 0.9);   // and softened at it
  expectColorNear(img.pixelAt(45, 15), {1, 0, 0, 1});
}

TEST(Canvas, TintKeepsOpacityAndDesaturateKeepsLuminance) {
  Canvas c({20, 10});
  c.beginLayer();
  c.fillRect({0, 0, 10, 10}, Color{1, 0, 0, 0.5});
  // Tint replaces the colour and keeps alpha, so half-opaque red becomes half-opaque white.
  c.endLayer({.tint = Color::white()});
  c.beginLayer();
  c.fillRect({10, 0, 10, 10}, Color{0, 1, 0, 1});
  // Desaturating pure green gives a grey equal to green's luminance weight, 0.7152.
  c.endLayer({.desaturate = true});
  Image img = c.makeImage();
  expectColorNear(img.pixelAt(5, 5), Color::white(0.5));
  expectColorNear(img.pixelAt(15, 5), {0.7152, 0.7152, 0.7152, 1});
}

TEST(Canvas, BadInputsLeaveTheCanvasUsable) {
  // Zero, NaN, negative and huge sizes give an invalid canvas. Its drawing calls and layer ends
  // are ignored, and its image is empty.
  for (Size s : {Size{0, 10}, Size{NAN, 10}, Size{-1, 5}, Size{1e9, 1e9}}) {
    Canvas bad(s);
    EXPECT_FALSE(bad.isValid());
    bad.fillRect({0, 0, 1, 1}, Color::black());  // ignored
    bad.endLayer();
    EXPECT_TRUE(bad.makeImage().isEmpty());
  }
  Canvas c({10, 10});
  c.restore();   // nothing saved
  c.endLayer();  // nothing open
  // This save is popped by the restore at the end, which undoes the zero scale, empty matrix and
  // NaN translate made after it.
  c.save();
  c.scaleBy(0, 0);  // would make the transform singular
  c.concat({0, 0, 0, 0, 0, 0});
  c.translate(NAN, 1);
  Path nanPath;
  nanPath.moveTo({NAN, 0});
  nanPath.lineTo({5, 5});
  c.fill(nanPath, Color::black());
  StrokeStyle dashed;
  dashed.dash = {-1, 2};
  c.stroke(Path::rect({1, 1, 5, 5}), Color::black(), dashed);
  c.beginLayer();
  c.save();
  c.save();  // left open: the layer's end unwinds it
  // Ending the layer also pops the two saves made inside it, so the next restore meets the outer
  // save.
  c.endLayer();
  c.restore();
  Canvas fresh({10, 10});
  fresh.scaleBy(1e-12, 1e-12);  // draws nothing but stays usable
  fresh.fillRect({0, 0, 10, 10}, Color::black());
  c.fillRect({0, 0, 10, 10}, Color{0, 0, 1, 1});
  // The blue fill reaching pixel (1,1) shows the state was unwound back to the plain transform.
  expectColorNear(c.makeImage().pixelAt(1, 1), {0, 0, 1, 1});
}

TEST(Canvas, DrawsImagesStretchedIntoTheirRect) {
  Canvas src({2, 1});
  src.fillRect({0, 0, 1, 1}, Color{1, 0, 0, 1});
  src.fillRect({1, 0, 1, 1}, Color{0, 0, 1, 1});
  Image pic = src.makeImage();
  Canvas c({40, 20});
  // The 2×1 image stretches to 40×20, so each source pixel covers 20 points: x 2 is red and x 37
  // is blue.
  c.drawImage(pic, {0, 0, 40, 20});
  Image img = c.makeImage();
  expectColorNear(img.pixelAt(2, 10), {1, 0, 0, 1});
  expectColorNear(img.pixelAt(37, 10), {0, 0, 1, 1});
}

TEST(Image, PngRoundTripAndSmoothDownscale) {
  TempDir dir;
  Canvas c({8, 8});
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x)
      if ((x + y) % 2 == 0)
        c.fillRect({double(x), double(y), 1, 1}, Color::white());
      else
        c.fillRect({double(x), double(y), 1, 1}, Color::black());
  Image img = c.makeImage();
  auto file = dir.path() / "checker.png";
  ASSERT_TRUE(img.writePNG(file));
  auto back = Image::readPNG(file);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->pixelWidth(), 8);
  expectColorNear(back->pixelAt(0, 0), Color::white());
  expectColorNear(back->pixelAt(1, 0), Color::black());

  // Each 2×2 output pixel takes a 4×4 block, half white and half black. Averaging gives mid grey,
  // where sampling would give pure white or black.
  auto small = back->resized(2, 2);
  ASSERT_TRUE(small);
  expectColorNear(small->pixelAt(0, 0), {0.5, 0.5, 0.5, 1}, 0.08);  // averaged, not sampled
  EXPECT_FALSE(back->resized(0, 2));
  EXPECT_FALSE(back->resized(100000, 100000));
  EXPECT_EQ(back->withScale(2).size(), (Size{4, 4}));
}

TEST(Image, RejectsWhatIsNotAPngOrTooLargeBeforeDecoding) {
  EXPECT_FALSE(Image::decodePNG(""));
  EXPECT_FALSE(Image::decodePNG("not a png at all, just some text that is long enough"));
  EXPECT_FALSE(Image::decodePNG(pngHeader(100000, 100000)));  // declared size over the cap
  EXPECT_FALSE(Image::decodePNG(pngHeader(0, 10)));
  EXPECT_FALSE(Image::decodePNG(pngHeader(10, 10)));  // a header with no data

  Canvas c({30, 30});
  c.fillRect({0, 0, 30, 30}, Color::black());
  std::string png = *c.makeImage().encodePNG();
  EXPECT_TRUE(Image::decodePNG(png));
  // The 30×30 image is 900 pixels, so maxSide 20 and maxPixels 800 both refuse it, as does a byte
  // cap of 10.
  EXPECT_FALSE(Image::decodePNG(png, {.maxBytes = 10}));
  EXPECT_FALSE(Image::decodePNG(png, {.maxSide = 20}));
  EXPECT_FALSE(Image::decodePNG(png, {.maxPixels = 800}));
  EXPECT_FALSE(Image::decodePNG(png.substr(0, png.size() / 2)));  // cut short
  std::string corrupt = png;
  // The first 40 bytes are left alone so the header still reads; the failure must come from the
  // damaged data after it.
  for (std::size_t i = 40; i < corrupt.size(); i += 7) corrupt[i] = char(~corrupt[i]);
  EXPECT_FALSE(Image::decodePNG(corrupt));
  EXPECT_FALSE(Image::readPNG("/nonexistent/file.png"));
}

class Text : public ::testing::Test {
 protected:
  // Registers the fonts once before the suite's first test, not before each test.
  static void SetUpTestSuite() { registerApplicationFonts(kFonts); }
};

TEST_F(Text, BundledFacesAnswerToTheirPostScriptNames) {
  for (const char* face :
       {"MontserratThin-Medium", "MontserratThin-SemiBold", "MontserratThin-Bold", "MontserratThin-ExtraBold"}) {
    EXPECT_TRUE(isFaceAvailable(face)) << face;
    // The expected face name is a fixed prefix plus the style after the hyphen, so a face ending
    // in "-Bold" reports that prefix followed by "Bold".
    std::string file = std::string("Montserrat-") + (std::string(face).substr(std::string(face).find('-') + 1));
    EXPECT_EQ(TextLayout::make("Foco", {Font::named(face, 20)}).faceName(), file);
  }
  // Unknown names fall back to the system font, like a named-font lookup that finds nothing.
  EXPECT_FALSE(isFaceAvailable("NoSuchFace-Bold"));
  TextLayout fallback = TextLayout::make("Foco", {Font::named("NoSuchFace-Bold", 20)});
  EXPECT_GT(fallback.size().width, 0);
  // The fallback's face name must not contain the bundled family's name.
  EXPECT_EQ(fallback.faceName().find("Montserrat"), std::string::npos);
}

TEST(Fonts, AProgramFindsTheFontsOfItsOwnBundleOrTheAppAroundIt) {
  TempDir dir;
  auto app = dir.path() / "Tallyhop.app/Contents";
  auto appex = app / "PlugIns/TallyWidget.appex/Contents";
  std::filesystem::create_directories(app / "Resources/fonts");
  std::filesystem::create_directories(appex / "MacOS");
  // Both the app and the extension inside it find the app's fonts folder while the extension has
  // none of its own.
  EXPECT_EQ(fontsFolderOfBundleAround(app / "MacOS/Tallyhop"), app / "Resources/fonts");
  EXPECT_EQ(fontsFolderOfBundleAround(appex / "MacOS/TallyWidget"), app / "Resources/fonts");
  std::filesystem::create_directories(appex / "Resources/fonts");
  EXPECT_EQ(fontsFolderOfBundleAround(appex / "MacOS/TallyWidget"), appex / "Resources/fonts");
  // A program outside any bundle gets none, and registering a missing folder registers nothing.
  EXPECT_EQ(fontsFolderOfBundleAround(dir.path() / "tool"), std::nullopt);
  EXPECT_EQ(registerApplicationFonts(dir.path() / "missing"), 0);
}

TEST_F(Text, LetterSpacingAndTabularDigits) {
  TextStyle plain{Font::named("MontserratThin-SemiBold", 40)};
  TextStyle spaced = plain;
  spaced.letterSpacing = 4;
  double w = TextLayout::make("ABCD", plain).size().width;
  TextLayout wide = TextLayout::make("ABCD", spaced);
  // Spacing is added between letters and not after the last one, so four letters gain 12.
  EXPECT_NEAR(wide.size().width, w + 12, 0.5);  // three gaps
  // Laid out again in exactly its own width, it stays on one line.
  TextLayout again = TextLayout::make("ABCD", spaced, wide.size().width, wide.size().height);
  EXPECT_EQ(again.lineCount(), 1);
  EXPECT_FALSE(again.isTruncated());

  TextStyle tabular = plain;
  tabular.tabularDigits = true;
  // Proportional digits give "1111" and "0000" different widths; tabular digits make them match to
  // within 0.01.
  EXPECT_NE(TextLayout::make("1111", plain).size().width, TextLayout::make("0000", plain).size().width);
  EXPECT_NEAR(TextLayout::make("1111", tabular).size().width, TextLayout::make("0000", tabular).size().width, 0.01);
}

TEST_F(Text, ShrinksToFitThenTruncates) {
  TextStyle s{Font::named("MontserratThin-SemiBold", 20)};
  s.maxLines = 1;
  double natural = TextLayout::make("em outro aparelho", s).size().width;

  s.minimumScale = 0.7;
  // At 85% of the natural width, shrinking to about 0.85 stays above the 0.7 floor and fits the
  // text without cutting it.
  TextLayout shrunk = TextLayout::make("em outro aparelho", s, natural * 0.85);
  EXPECT_LT(shrunk.scale(), 1);
  EXPECT_GE(shrunk.scale(), 0.7);
  EXPECT_LE(shrunk.size().width, natural * 0.85 + 0.01);
  EXPECT_FALSE(shrunk.isTruncated());
  EXPECT_NEAR(shrunk.fontSize(), 20 * shrunk.scale(), 1e-9);

  TextLayout cut = TextLayout::make("em outro aparelho", s, natural * 0.5);
  // Half the width would need a scale of 0.5, below the floor, so the scale stops at 0.7 and the
  // text is truncated to fit.
  EXPECT_DOUBLE_EQ(cut.scale(), 0.7);
  EXPECT_TRUE(cut.isTruncated());
  EXPECT_EQ(cut.lineCount(), 1);
  EXPECT_LE(cut.size().width, natural * 0.5 + 0.01);

  TextStyle two{Font::named("MontserratThin-Bold", 16)};
  two.maxLines = 2;
  TextLayout wrapped = TextLayout::make("Seu foco de hoje, a semana e a chácara aparecem aqui.", two, 80);
  // At width 80 the sentence needs more than two lines, so it wraps to the cap of two and is
  // truncated.
  EXPECT_EQ(wrapped.lineCount(), 2);
  EXPECT_TRUE(wrapped.isTruncated());
  EXPECT_LE(wrapped.size().width, 80.01);
  EXPECT_GT(TextLayout::make("Seu foco de hoje", two).size().width, 80);  // one line without a width
}

TEST_F(Text, OddInputsGiveEmptyOrSafeLayouts) {
  EXPECT_EQ(TextLayout::make("x", {Font::named("MontserratThin-Bold", 0)}).size(), (Size{0, 0}));
  EXPECT_EQ(TextLayout::make("x", {Font::named("MontserratThin-Bold", NAN)}).size(), (Size{0, 0}));
  TextLayout bad = TextLayout::make(std::string("a\xff\xfe"
                                                "b",
                                                4),
                                    {Font::system(12)});
  // Each of the two invalid bytes is replaced by the UTF-8 form of U+FFFD.
  EXPECT_EQ(bad.text(),
            "a\xEF\xBF\xBD\xEF\xBF\xBD"
            "b");
  // A negative width and a NaN height still give a bounded layout, here at most 20 wide.
  TextLayout narrow = TextLayout::make("texto", {Font::system(12), 0, false, 1}, -5.0, NAN);
  EXPECT_LE(narrow.size().width, 20);
  TextLayout empty = TextLayout::make("", {Font::system(12)});
  EXPECT_EQ(empty.size().width, 0);
  Canvas c({10, 10});
  // Drawing an empty layout, or a default-constructed one, onto a valid canvas is allowed.
  empty.draw(c, {0, 0, 10, 10}, Color::black());
  TextLayout().draw(c, {0, 0, 10, 10}, Color::black());
}

TEST(TextCase, UppercasesByUnicodeRules) {
  EXPECT_EQ(uppercased("Foco"), "FOCO");
  EXPECT_EQ(uppercased("Concluída"), "CONCLUÍDA");
  // Uppercasing can lengthen the text: "ß" becomes two letters, "SS".
  EXPECT_EQ(uppercased("straße"), "STRASSE");
  EXPECT_EQ(uppercased("istanbul"), "ISTANBUL");  // no Turkish dotted capital, whatever the locale
  EXPECT_EQ(uppercased(""), "");
  // The invalid byte becomes U+FFFD, while the letter beside it is still uppercased.
  EXPECT_EQ(uppercased(std::string("a\xff", 2)), "A\xEF\xBF\xBD");
}

TEST_F(Text, DrawsAlignedInItsBox) {
  TextStyle s{Font::named("MontserratThin-ExtraBold", 20)};
  s.alignment = TextAlignment::Trailing;
  TextLayout t = TextLayout::make("II", s);
  Canvas c({100, 30});
  // Trailing alignment puts all ink in the right half of the 100-point box: the left sum is 0 and
  // the right is more than 20.
  t.draw(c, {0, 0, 100, 30}, Color::black());
  Image img = c.makeImage();
  double left = 0, right = 0;
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 100; ++x) (x < 50 ? left : right) += img.pixelAt(x, y).alpha;
  EXPECT_EQ(left, 0);
  EXPECT_GT(right, 20);
}

TEST(Symbols, EveryNameTheWidgetUsesIsDrawnAndOthersAreNot) {
  for (const char* name : {"checkmark", "play.fill", "square.grid.3x3", "building.2", "house.lodge", "timer",
                           "person.2", "storefront", "person.crop.circle"}) {
    auto s = symbolNamed(name);
    ASSERT_TRUE(s) << name;
    Size size = s->sizeFor(44);
    // sizeFor gives a height of 0.9 times the requested 44, which is 39.6.
    EXPECT_NEAR(size.height, 44 * 0.9, 1e-9);
    Canvas c(size);
    s->draw(c, {{0, 0}, size}, Color::black(), symbolWeightFactor(FontWeight::Bold));
    Image img = c.makeImage();
    double ink = 0;
    for (int y = 0; y < img.pixelHeight(); ++y)
      for (int x = 0; x < img.pixelWidth(); ++x) ink += img.pixelAt(x, y).alpha;
    EXPECT_GT(ink, 50) << name;
  }
  // Unknown and empty names give no symbol, and the full set holds 24 names.
  EXPECT_FALSE(symbolNamed("chuva.fill"));
  EXPECT_FALSE(symbolNamed(""));
  EXPECT_EQ(symbolNames().size(), 24u);  // with the 15 of the menus and the notch panel
}
