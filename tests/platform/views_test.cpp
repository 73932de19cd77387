/*
 * Tests for the widget view toolkit: views are built declaratively, handed to layoutView,
 * layoutWidget or renderWidget, and the resulting LaidOut tree of Placed nodes is checked for
 * frames, draw order, text styling, links, accent marks and rendered pixels. Each test goes
 * through the Views fixture, which registers the bundled fonts once per suite so text and symbol
 * measurements come from the same faces. Helpers find placed nodes by name or text and report a
 * test failure instead of crashing when a node is absent. TimerText is tested against a manual
 * clock that is installed for the length of its test.
 */
#include <cmath>
#include <filesystem>

#include "platform/dispatch/clock.hpp"
#include "platform/widgetkit/views/family.hpp"
#include "platform/widgetkit/views/layout.hpp"
#include "platform/widgetkit/views/render.hpp"
#include "platform/widgetkit/views/view.hpp"
#include "tests/support/test_support.hpp"

using namespace platform::widgetkit;
namespace gfx = platform::graphics;

namespace {

// Fonts are read from the built application bundle, so the tests need the application to have been
// built first.
const std::filesystem::path kFonts =
    std::filesystem::path(TALLYHOP_BUILD_DIR) / "Tallyhop.app/Contents/Resources/fonts";

class Views : public ::testing::Test {
 protected:
  // Runs once before any test in the suite, so every layout that measures text already sees the
  // registered fonts.
  static void SetUpTestSuite() { gfx::registerApplicationFonts(kFonts); }
};

// Compares each edge separately with an absolute tolerance, because layout arithmetic produces
// fractional values.
void expectRect(const Rect& r, const Rect& want, double tol = 0.01) {
  EXPECT_NEAR(r.x, want.x, tol);
  EXPECT_NEAR(r.y, want.y, tol);
  EXPECT_NEAR(r.width, want.width, tol);
  EXPECT_NEAR(r.height, want.height, tol);
}

// A fixed-size black rectangle that has a name, so its placed frame can be looked up after layout.
View box(double w, double h, std::string name) {
  return Shape::rectangle().fill(Color::black()).frame(w, h).named(std::move(name));
}

// A missing name records a failure and yields an empty Rect, so the checks that follow still run
// and fail instead of dereferencing null.
Rect frameOf(const LaidOut& l, std::string_view name) {
  const Placed* p = l.find(name);
  EXPECT_NE(p, nullptr) << name;
  return p ? p->frame : Rect{};
}

// Returns the first placed text whose string matches exactly. Callers assert on the result before
// using it.
const Placed* textNamed(const LaidOut& l, std::string_view s) {
  for (const Placed* t : l.texts())
    if (t->text == s) return t;
  ADD_FAILURE() << "no text " << s;
  return nullptr;
}

}  // namespace

TEST_F(Views, StacksPlaceChildrenWithSpacingAlignmentAndSpacers) {
  View v = HStack(VerticalAlignment::Top, 10, {box(20, 30, "a"), EmptyView(), Spacer(), box(40, 10, "b")});
  // The row is 30 tall, from a, and is centred in 100, so y = 35. Top alignment puts b at the same
  // y. The spacer takes whatever width is left, which pushes b to 200 - 40 = 160.
  LaidOut l = layoutView(v, {200, 100});
  // The stack fills the width offered (the spacer takes the rest) and is centred vertically.
  expectRect(frameOf(l, "a"), {0, 35, 20, 30});
  expectRect(frameOf(l, "b"), {160, 35, 40, 10});

  View col = VStack(HorizontalAlignment::Trailing, 4, {box(50, 10, "wide"), box(20, 10, "narrow")})
                 .frame(100, 100, Alignment::topLeading());
  // The column is as wide as its widest child (50). Trailing alignment puts narrow at 50 - 20 =
  // 30, and spacing 4 puts it at y = 10 + 4 = 14. The topLeading frame pins the column to the
  // corner.
  LaidOut lc = layoutView(col, {100, 100});
  expectRect(frameOf(lc, "wide"), {0, 0, 50, 10});
  expectRect(frameOf(lc, "narrow"), {30, 14, 20, 10});

  // A spacer keeps at least its minimum length.
  LaidOut tight =
      layoutView(HStack(VerticalAlignment::Center, 0, {box(60, 10, "x"), Spacer(12), box(60, 10, "y")}), {100, 20});
  // 60 + 12 + 60 = 132 is more than the 100 offered, yet the gap stays at the spacer's minimum of
  // 12.
  EXPECT_NEAR(frameOf(tight, "y").x - frameOf(tight, "x").maxX(), 12, 0.01);
}

TEST_F(Views, StacksGiveFlexibleChildrenEqualSharesAfterTheRigidOnes) {
  auto flexible = [](std::string name) { return Shape::rectangle().fill(Color::black()).named(std::move(name)); };
  // A shape without a frame is flexible: 240 - 40 = 200 is left after the fixed box and is split
  // 100/100, so the fixed box starts at x = 100.
  LaidOut l = layoutView(HStack(VerticalAlignment::Center, 0, {flexible("f1"), box(40, 10, "fixed"), flexible("f2")}),
                         {240, 50});
  EXPECT_NEAR(frameOf(l, "f1").width, 100, 0.01);
  EXPECT_NEAR(frameOf(l, "f2").width, 100, 0.01);
  EXPECT_NEAR(frameOf(l, "fixed").x, 100, 0.01);

  // A higher layout priority is served first; the others keep their minimum.
  LaidOut p = layoutView(HStack(VerticalAlignment::Center, 0, {flexible("low"), flexible("high").layoutPriority(1)}),
                         {200, 50});
  EXPECT_NEAR(frameOf(p, "high").width, 200, 0.01);
  // The higher-priority child absorbs all 200 points and the other shrinks to its minimum, which
  // is zero for an unframed shape.
  EXPECT_NEAR(frameOf(p, "low").width, 0, 0.01);
}

TEST_F(Views, FramesPaddingBackgroundsAndOverlays) {
  View v = box(20, 10, "inner")
               .padding(EdgeInsets{1, 2, 3, 4})
               .background(Shape::capsule().fill(Color{1, 0, 0, 1}).named("bg"))
               .overlay(box(4, 4, "dot"), Alignment::topTrailing())
               .frame(FrameLimits{.maxWidth = INFINITY}, Alignment::leading());
  LaidOut l = layoutView(v, {100, 40});
  Rect bg = frameOf(l, "bg");
  // The padded size is 20 + 2 + 4 = 26 by 10 + 1 + 3 = 14, so the insets run top, leading, bottom,
  // trailing. The full-width frame is still only 14 tall, centred in 40 at y = 13.
  expectRect(bg, {0, 13, 26, 14});
  expectRect(frameOf(l, "inner"), {2, 14, 20, 10});
  // A topTrailing overlay puts the 4×4 dot at x = 26 - 4 = 22 and at the background's top, y = 13.
  expectRect(frameOf(l, "dot"), {22, 13, 4, 4});
  // The background is drawn first, the overlay last.
  auto all = l.all();
  // Gives each node's index in draw order. A name that is not found maps to the end of the list.
  auto pos = [&](std::string_view n) { return std::find(all.begin(), all.end(), l.find(n)) - all.begin(); };
  EXPECT_LT(pos("bg"), pos("inner"));
  EXPECT_LT(pos("inner"), pos("dot"));

  // Flexible frames: a minimum is kept, a maximum caps what is offered.
  LaidOut m = layoutView(box(10, 10, "s").frame(FrameLimits{.minWidth = 50, .maxHeight = 5}), {100, 100});
  // The 50×5 frame is centred at y = 47.5. The 10-tall child overflows it by 2.5 on each side,
  // which puts its top at 45.
  expectRect(frameOf(m, "s"), {45, 45, 10, 10});  // the child keeps its fixed frame, centred in 50 × 5
}

TEST_F(Views, TextTakesFontColourAndLimitsFromTheEnvironment) {
  Font bold = Font::named("MontserratThin-Bold", 20);
  View v = VStack(HorizontalAlignment::Leading, 0,
                  {Text("Meta batida"), Text("termina em outro aparelho").lineLimit(1).minimumScaleFactor(0.7),
                   Text("25:00").monospacedDigit().kerning(1.5).foregroundStyle(Color{0, 1, 0, 1})})
               .font(bold)
               .foregroundStyle(Color{0.2, 0.3, 0.4, 1})
               .frame(150, 200);
  LaidOut l = layoutView(v, {150, 200});
  const Placed* goal = textNamed(l, "Meta batida");
  ASSERT_TRUE(goal);
  EXPECT_EQ(goal->font, bold);
  EXPECT_EQ(goal->color(), (Color{0.2, 0.3, 0.4, 1}));
  // The face the text layout actually resolved is checked separately from the Font value that was
  // requested.
  EXPECT_EQ(goal->layout.faceName(), "Montserrat-Bold");

  const Placed* line = textNamed(l, "termina em outro aparelho");
  ASSERT_TRUE(line);
  EXPECT_EQ(line->textStyle.maxLines, 1);
  EXPECT_LT(line->layout.scale(), 1);
  // With one line in 150 points, the text is shrunk by some factor no smaller than its minimum
  // scale of 0.7.
  EXPECT_GE(line->layout.scale(), 0.7);
  EXPECT_LE(line->frame.width, 150.01);

  const Placed* time = textNamed(l, "25:00");
  ASSERT_TRUE(time);
  EXPECT_TRUE(time->textStyle.tabularDigits);
  EXPECT_DOUBLE_EQ(time->textStyle.letterSpacing, 1.5);
  EXPECT_EQ(time->color(), (Color{0, 1, 0, 1}));  // the innermost style wins
}

TEST_F(Views, PrimaryFollowsTheColourSchemeAndReadersSeeTheEnvironment) {
  View reader = EnvironmentReader(
      [](const Environment& env) { return Text(env.colorScheme == ColorScheme::Dark ? "dark" : "light"); });
  View v = VStack(HorizontalAlignment::Center, 0, {reader, Shape::circle().fill().frame(10, 10).named("dot")});
  LaidOut light = layoutView(v, {100, 100});
  LaidOut dark = layoutView(v.colorScheme(ColorScheme::Dark), {100, 100});
  ASSERT_EQ(light.texts().size(), 1u);
  EXPECT_EQ(light.texts()[0]->text, "light");
  EXPECT_EQ(light.texts()[0]->color(), Color::black());
  EXPECT_EQ(dark.texts()[0]->text, "dark");
  EXPECT_EQ(dark.texts()[0]->color(), Color::white());
  // Both text and a fill() with no colour use the primary colour, black in light mode and white in
  // dark mode. The dot's first child is its fill.
  EXPECT_EQ(dark.find("dot")->children[0].color(), Color::white());

  Size seen;
  layoutView(GeometryReader([&](Size s) {
               seen = s;
               return EmptyView();
             }).frame(80, 30),
             {200, 200});
  // The reader is called with the size proposed by its frame, not with the 200×200 offered to the
  // whole view.
  EXPECT_EQ(seen, (Size{80, 30}));
}

TEST_F(Views, LinksAndTheWidgetURL) {
  View v = VStack(HorizontalAlignment::Center, 0,
                  {box(100, 40, "top").link("tallyhop://comecar"), box(100, 40, "bottom"),
                   box(100, 20, "ghost").link("tallyhop://loja").allowsHitTesting(false)})
               .widgetURL("tallyhop://foco")
               .widgetURL("tallyhop://ignored");
  LaidOut l = layoutView(v, {100, 100});
  // When widgetURL is applied twice, the later and outer call wins.
  EXPECT_EQ(l.widgetURL(), "tallyhop://ignored");  // the outermost one
  Rect top = frameOf(l, "top");
  EXPECT_EQ(l.urlAt(top.center()), "tallyhop://comecar");
  EXPECT_EQ(l.urlAt(frameOf(l, "bottom").center()), "tallyhop://ignored");
  // Outside any link, and over a link that has hit testing turned off, urlAt falls back to the
  // widget URL.
  EXPECT_EQ(l.urlAt(frameOf(l, "ghost").center()), "tallyhop://ignored");
  // Without any widgetURL the result is an empty string.
  EXPECT_EQ(layoutView(box(1, 1, "x"), {5, 5}).widgetURL(), "");
}

TEST_F(Views, AccentablePartsAndEffectsAreRecorded) {
  View v = ZStack(Alignment::center(), {box(10, 10, "plain"), box(10, 10, "bar").widgetAccentable(),
                                        VStack(HorizontalAlignment::Center, 0, {box(5, 5, "inside")})
                                            .widgetAccentable()
                                            .opacity(0.5)
                                            .offset(3, -2)
                                            .rotationEffect(gfx::kPi / 2)
                                            .shadow(Color::black(0.4), 4)
                                            .named("fx")});
  LaidOut l = layoutView(v, {40, 40});
  EXPECT_FALSE(l.isAccent(l.find("plain")));
  EXPECT_TRUE(l.isAccent(l.find("bar")));
  EXPECT_TRUE(l.isAccent(l.find("inside")));
  // Offsets move what is drawn; the effects wrap it.
  expectRect(frameOf(l, "inside"), {20.5, 15.5, 5, 5});
  const Placed* fx = l.find("fx");
  ASSERT_TRUE(fx);
  std::vector<const Placed*> groups = fx->all();
  bool opacity = false, rotation = false, shadow = false;
  // Scans the whole subtree under fx, since each effect may sit on its own wrapper group.
  for (const Placed* g : groups) opacity |= g->opacity == 0.5, rotation |= g->rotation != 0, shadow |= bool(g->shadow);
  EXPECT_TRUE(opacity && rotation && shadow);
}

TEST_F(Views, ImagesKeepTheirAspectWhenFittedAndShapesTrim) {
  gfx::Image pic = gfx::Image::blank(40, 20);
  LaidOut l = layoutView(ImageView(pic).resizable().scaledToFit().frame(100, 100).named("pic"), {100, 100});
  const Placed* img = nullptr;
  for (const Placed* p : l.all())
    if (p->kind == Placed::Kind::Image) img = p;
  ASSERT_TRUE(img);
  // 40×20 scaled to fit 100×100 gives a factor of 2.5, so 100×50, centred vertically at y = 25.
  expectRect(img->frame, {0, 25, 100, 50});
  LaidOut placed =
      layoutView(ZStack(Alignment::center(), {box(10, 4, "p").position(80, 90)}).frame(100, 100), {100, 100});
  // position() places the centre of the view: a 10×4 box centred at (80, 90) has its origin at
  // (75, 88).
  expectRect(frameOf(placed, "p"), {75, 88, 10, 4});
  LaidOut natural = layoutView(ImageView(pic), {100, 100});
  // Without resizable(), the image keeps its pixel size whatever is offered.
  EXPECT_EQ(natural.all().back()->frame.size(), (Size{40, 20}));

  Shape arc = Shape::circle().trim(0, 0.25);
  gfx::Path p = arc.path({0, 0, 100, 50});  // the circle is 50 across, centred
  EXPECT_NEAR(p.elements().front().p[0].x, 75, 1e-9);
  // The first quarter of the circle, radius 25 around (50, 25), starts at the rightmost point (75,
  // 25) and ends at the bottom (50, 50) in y-down coordinates.
  EXPECT_NEAR(p.currentPoint()->x, 50, 0.05);
  EXPECT_NEAR(p.currentPoint()->y, 50, 0.05);
  // A trim whose start is past its end produces an empty path.
  EXPECT_TRUE(Shape::circle().trim(0.5, 0.2).path({0, 0, 10, 10}).isEmpty());
}

TEST_F(Views, SymbolsTakeTheirSizeFromTheFontAndUnknownOnesVanish) {
  View v = HStack(VerticalAlignment::Center, 4,
                  {SystemImage("checkmark").named("known"), SystemImage("no.such.symbol").named("unknown")})
               .font(Font::system(44, FontWeight::Bold));
  LaidOut l = layoutView(v, {200, 100});
  const Placed* known = l.find("known");
  ASSERT_TRUE(known && known->children.size() == 1);
  // A symbol's height is 0.9 of the font size: 44 × 0.9 = 39.6.
  EXPECT_NEAR(known->children[0].frame.height, 44 * 0.9, 1e-9);
  EXPECT_DOUBLE_EQ(known->children[0].symbolWeight, gfx::symbolWeightFactor(FontWeight::Bold));
  // An unknown symbol still gets a placed node, but the node has no drawable children.
  EXPECT_TRUE(l.find("unknown")->children.empty());
}

TEST_F(Views, TimerTextCountsDownFromTheClock) {
  platform::ManualClock clock(1'000'000);
  // Installs the manual clock for this scope, so TimerText reads its time instead of the real
  // time.
  platform::ScopedClock use(clock);
  View t = TimerText(1'000'000, 1'000'000 + 25 * 60'000);
  EXPECT_EQ(layoutView(t, {200, 50}).texts()[0]->text, "25:00");
  clock.setNowMs(1'000'000 + 1500);
  // 1500 ms in, 1498.5 s remain. The seconds are rounded up to 1499, which shows as 24:59.
  EXPECT_EQ(layoutView(t, {200, 50}).texts()[0]->text, "24:59");  // a second not yet over still counts
  clock.setNowMs(1'000'000 - 5000);
  // A clock before the start time shows the full duration and does not count up.
  EXPECT_EQ(layoutView(t, {200, 50}).texts()[0]->text, "25:00");
  clock.setNowMs(1'000'000 + 30 * 60'000);
  EXPECT_EQ(layoutView(t, {200, 50}).texts()[0]->text, "0:00");
  clock.setNowMs(0);
  // 2 h + 61 s = 7261 s. Once there are hours the display changes to h:mm:ss, here 2:01:01.
  EXPECT_EQ(layoutView(TimerText(0, 2 * 3600'000.0 + 61'000), {200, 50}).texts()[0]->text, "2:01:01");
  // A NaN start shows zero.
  EXPECT_EQ(layoutView(TimerText(NAN, 5), {200, 50}).texts()[0]->text, "0:00");
}

TEST_F(Views, WidgetsLayOutWithinTheirContentMarginsOverTheirBackground) {
  for (WidgetFamily f : {WidgetFamily::SystemSmall, WidgetFamily::SystemMedium, WidgetFamily::SystemLarge}) {
    const FamilyMetrics& m = familyMetrics(f);
    EXPECT_EQ(m.contentMargin, 16);
    View v = EnvironmentReader([f](const Environment& env) {
               EXPECT_EQ(env.family, f);
               return Shape::rectangle().fill(Color::black()).named("content");
             }).containerBackground(ColorView(Color{1, 0, 0, 1}).named("bg"));
    LaidOut l = layoutWidget(v, f);
    // The content fills the family's content rect, which is inset by the 16-point margin, while
    // the container background is laid out separately across the whole widget size.
    expectRect(frameOf(l, "content"), m.contentRect());
    ASSERT_TRUE(l.containerBackground);
    expectRect(l.containerBackground->find("bg")->frame, {{0, 0}, m.size});
  }
  EXPECT_EQ(familyMetrics(WidgetFamily::SystemSmall).size, (Size{170, 170}));
  EXPECT_EQ(familyMetrics(WidgetFamily::SystemMedium).size, (Size{364, 170}));
  EXPECT_EQ(familyMetrics(WidgetFamily::SystemLarge).size, (Size{364, 382}));
}

TEST_F(Views, RendersFullColourAndTintsAccentedParts) {
  View v = HStack(VerticalAlignment::Center, 0,
                  {ColorView(Color{1, 0, 0, 1}).frame(60, 60),
                   ColorView(Color{0, 0, 1, 1}).frame(60, 60).widgetAccentable()})
               .containerBackground(ColorView(Color{0, 1, 0, 1}));
  DrawOptions opts;
  opts.scale = 1;
  gfx::Image full = renderWidget(v, WidgetFamily::SystemSmall, {}, opts);
  ASSERT_EQ(full.pixelWidth(), 170);
  // At scale 1 the two 60-point squares span x 25–145 in the 170-wide widget, so x = 50 is red and
  // x = 120 is blue. (85, 10) lies inside the top margin, where only the background shows.
  EXPECT_EQ(full.pixelAt(85, 10), (Color{0, 1, 0, 1}));  // container background
  EXPECT_EQ(full.pixelAt(50, 85), (Color{1, 0, 0, 1}));
  EXPECT_EQ(full.pixelAt(120, 85), (Color{0, 0, 1, 1}));
  EXPECT_EQ(full.pixelAt(0, 0).alpha, 0);  // outside the rounded outline

  Environment accented;
  accented.renderingMode = RenderingMode::Accented;
  gfx::Image tinted = renderWidget(v, WidgetFamily::SystemSmall, accented, opts);
  // In accented mode the container background is dropped and the backdrop shows through. Content
  // not marked accentable draws white, and accentable content takes the accent tint.
  EXPECT_NEAR(tinted.pixelAt(85, 10).green, opts.backdrop.green, 0.01);  // no container background
  EXPECT_EQ(tinted.pixelAt(50, 85), Color::white());
  gfx::Color accent = tinted.pixelAt(120, 85);
  EXPECT_NEAR(accent.blue, opts.accentTint.blue, 0.01);
  EXPECT_NEAR(accent.red, opts.accentTint.red, 0.01);
}
