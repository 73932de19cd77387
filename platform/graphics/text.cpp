/*
 * Lays out and draws text with Pango over Cairo and finds faces through fontconfig. All Pango and
 * fontconfig use goes through one process-wide recursive mutex. The lazily built context and the
 * cache of face descriptions are shared, and registering font files discards both so later layouts
 * see the new faces. TextLayout::make registers bundled fonts, cleans the text, searches for a
 * shrink scale that meets the width, height and line limits, and ellipsizes what still does not
 * fit. The resulting layout lives in an Impl shared by copies, which draw places line by line
 * according to the alignment.
 */
#include "platform/graphics/text.hpp"

#include <fontconfig/fontconfig.h>
#include <glib.h>
#include <hb-ot.h>
#include <hb.h>
#include <pango/pangocairo.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <mutex>
#include <vector>

#include "platform/graphics/detail/cairo_bridge.hpp"

namespace platform::graphics {

namespace fs = std::filesystem;

namespace {

// Longer text is cut to this many bytes before validation. A cut inside a UTF-8 sequence leaves an
// invalid tail, which g_utf8_make_valid replaces.
constexpr std::size_t kMaxTextBytes = 64 * 1024;
constexpr double kMaxFontSize = 4096;
// Both the fit tests and the truncation tests allow this much overshoot, so measuring noise does
// not cause a wrap or a cut.
constexpr double kFitSlack = 0.01;  // points; measuring noise

// Pango and fontconfig objects are shared by the whole process: one lock around every use.
std::recursive_mutex& textMutex() {
  // Because the mutex is recursive, a thread that already holds it can lock it again.
  static std::recursive_mutex m;
  return m;
}

struct FontState {
  PangoFontMap* map = nullptr;
  PangoContext* context = nullptr;
  // Failed lookups are cached as null too, so a missing face is queried only once until the fonts
  // change.
  std::map<std::string, PangoFontDescription*, std::less<>> faces;  // null: no such face
};

FontState& state() {
  static FontState s;
  return s;
}

// The context is created on first use and again after resetFonts, so a new font map picks up newly
// registered files. Callers hold textMutex.
PangoContext* context() {
  FontState& s = state();
  if (!s.context) {
    s.map = pango_cairo_font_map_new();
    s.context = pango_font_map_create_context(s.map);
    cairo_font_options_t* options = cairo_font_options_create();
    // Unhinted, unrounded metrics: a text measures the same at every pixel density.
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    pango_cairo_context_set_font_options(s.context, options);
    cairo_font_options_destroy(options);
    pango_context_set_round_glyph_positions(s.context, FALSE);
  }
  return s.context;
}

// Frees every cached description, so pointers that faceDescription returned earlier must not be
// used afterwards.
void resetFonts() {
  FontState& s = state();
  if (s.context) g_object_unref(s.context);
  if (s.map) g_object_unref(s.map);
  s.context = nullptr;
  s.map = nullptr;
  for (auto& [name, desc] : s.faces)
    if (desc) pango_font_description_free(desc);
  s.faces.clear();
}

// Picks the Pango stretch whose fontconfig width is nearest. For example, 94 is 7 from 87 and 6
// from 100, so it maps to NORMAL. On a tie the strict < keeps the earlier entry, so 119 maps to
// SEMI_EXPANDED.
PangoStretch stretchFor(int fcWidth) {
  static const std::pair<int, PangoStretch> kTable[] = {
      {50, PANGO_STRETCH_ULTRA_CONDENSED}, {63, PANGO_STRETCH_EXTRA_CONDENSED}, {75, PANGO_STRETCH_CONDENSED},
      {87, PANGO_STRETCH_SEMI_CONDENSED},  {100, PANGO_STRETCH_NORMAL},         {113, PANGO_STRETCH_SEMI_EXPANDED},
      {125, PANGO_STRETCH_EXPANDED},       {150, PANGO_STRETCH_EXTRA_EXPANDED}, {200, PANGO_STRETCH_ULTRA_EXPANDED}};
  PangoStretch best = PANGO_STRETCH_NORMAL;
  int bestDistance = 1 << 30;
  for (auto [w, s] : kTable)
    if (std::abs(w - fcWidth) < bestDistance) bestDistance = std::abs(w - fcWidth), best = s;
  return best;
}

// The description that selects the face with this PostScript name, or null; cached until fonts change.
const PangoFontDescription* faceDescription(std::string_view postScriptName) {
  // Callers hold textMutex. An empty name, or one with an embedded NUL that c_str would cut short,
  // skips fontconfig and is cached as null.
  FontState& s = state();
  if (auto it = s.faces.find(postScriptName); it != s.faces.end()) return it->second;
  PangoFontDescription* desc = nullptr;
  std::string name(postScriptName);
  if (!name.empty() && name.find('\0') == std::string::npos) {
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_POSTSCRIPT_NAME, reinterpret_cast<const FcChar8*>(name.c_str()));
    FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, FC_WEIGHT, FC_SLANT, FC_WIDTH, nullptr);
    FcFontSet* fonts = FcFontList(nullptr, pattern, objects);
    if (fonts && fonts->nfont > 0) {
      FcPattern* font = fonts->fonts[0];
      FcChar8* family = nullptr;
      // These defaults stand when the matched font lacks the property. Without a family the face
      // counts as missing.
      int weight = FC_WEIGHT_REGULAR, slant = FC_SLANT_ROMAN, width = FC_WIDTH_NORMAL;
      if (FcPatternGetString(font, FC_FAMILY, 0, &family) == FcResultMatch) {
        FcPatternGetInteger(font, FC_WEIGHT, 0, &weight);
        FcPatternGetInteger(font, FC_SLANT, 0, &slant);
        FcPatternGetInteger(font, FC_WIDTH, 0, &width);
        desc = pango_font_description_new();
        pango_font_description_set_family(desc, reinterpret_cast<const char*>(family));
        // FcWeightToOpenType converts fontconfig's weight scale to the OpenType 100–900 scale,
        // which PangoWeight uses.
        pango_font_description_set_weight(desc, PangoWeight(FcWeightToOpenType(weight)));
        pango_font_description_set_style(desc, slant == FC_SLANT_ITALIC    ? PANGO_STYLE_ITALIC
                                               : slant == FC_SLANT_OBLIQUE ? PANGO_STYLE_OBLIQUE
                                                                           : PANGO_STYLE_NORMAL);
        pango_font_description_set_stretch(desc, stretchFor(width));
      }
    }
    if (fonts) FcFontSetDestroy(fonts);
    FcObjectSetDestroy(objects);
    FcPatternDestroy(pattern);
  }
  // The name is cached whether or not a face was found.
  s.faces.emplace(std::move(name), desc);
  return desc;
}

PangoWeight weightFor(FontWeight w) {
  switch (w) {
    case FontWeight::UltraLight:
      return PANGO_WEIGHT_ULTRALIGHT;
    case FontWeight::Thin:
      return PANGO_WEIGHT_THIN;
    case FontWeight::Light:
      return PANGO_WEIGHT_LIGHT;
    case FontWeight::Regular:
      return PANGO_WEIGHT_NORMAL;
    case FontWeight::Medium:
      return PANGO_WEIGHT_MEDIUM;
    case FontWeight::Semibold:
      return PANGO_WEIGHT_SEMIBOLD;
    case FontWeight::Bold:
      return PANGO_WEIGHT_BOLD;
    case FontWeight::Heavy:
      // Heavy maps to Pango's 800 and Black to its 900.
      return PANGO_WEIGHT_ULTRABOLD;
    case FontWeight::Black:
      return PANGO_WEIGHT_HEAVY;
  }
  return PANGO_WEIGHT_NORMAL;
}

// A named face that is not there is drawn in the system font, as an unknown font name is elsewhere.
PangoFontDescription* describe(const Font& font, double size) {
  // A found face keeps its own weight, so font.weight is ignored. A named face that is missing is
  // drawn at normal weight, not at font.weight.
  const PangoFontDescription* face = font.name.empty() ? nullptr : faceDescription(font.name);
  PangoFontDescription* desc = face ? pango_font_description_copy(face) : pango_font_description_new();
  if (!face) {
    pango_font_description_set_family(desc, "sans-serif");
    pango_font_description_set_weight(desc, font.name.empty() ? weightFor(font.weight) : PANGO_WEIGHT_NORMAL);
  }
  // An absolute size is in Pango units of device size; for example, 17 becomes 17 × 1024 = 17408.
  pango_font_description_set_absolute_size(desc, size * PANGO_SCALE);
  return desc;
}

std::string sanitized(std::string_view text) {
  if (text.size() > kMaxTextBytes) text = text.substr(0, kMaxTextBytes);
  gchar* valid = g_utf8_make_valid(text.data(), gssize(text.size()));
  std::string out(valid);
  g_free(valid);
  return out;
}

// Whoever holds a Built owns its layout until release drops it.
struct Built {
  PangoLayout* layout = nullptr;
  double width = 0, height = 0;
  int lines = 0;
};

// One attempt at laying out: `wrapWidth` wraps (several lines) or, with `ellipsizeLines`, cuts.
Built build(const std::string& text, const TextStyle& style, double size, std::optional<double> wrapWidth,
            int ellipsizeLines) {
  Built b;
  b.layout = pango_layout_new(context());
  pango_layout_set_text(b.layout, text.c_str(), int(text.size()));
  PangoFontDescription* desc = describe(style.font, size);
  pango_layout_set_font_description(b.layout, desc);
  pango_font_description_free(desc);
  PangoAttrList* attrs = pango_attr_list_new();
  // Letter spacing shrinks with the font. With font size 20, size 15 and spacing 2, the spacing
  // becomes 1.5, which is 1536 Pango units after the ±1000 clamp.
  double scale = style.font.size > 0 ? size / style.font.size : 1;
  if (style.letterSpacing != 0 && std::isfinite(style.letterSpacing)) {
    double spacing = std::clamp(style.letterSpacing * scale, -1000.0, 1000.0);
    pango_attr_list_insert(attrs, pango_attr_letter_spacing_new(int(std::lround(spacing * PANGO_SCALE))));
  }
  if (style.tabularDigits) pango_attr_list_insert(attrs, pango_attr_font_features_new("tnum=1"));
  pango_layout_set_attributes(b.layout, attrs);
  pango_attr_list_unref(attrs);
  // In single-paragraph mode line breaks in the text are shown as glyphs, so the text stays on one
  // line.
  if (style.maxLines == 1) pango_layout_set_single_paragraph_mode(b.layout, TRUE);
  if (wrapWidth) {
    // The clamp keeps the product within int range: 1e6 × 1024 is about 1.02e9, below 2³¹.
    pango_layout_set_width(b.layout, int(std::clamp(*wrapWidth, 0.0, 1e6) * PANGO_SCALE));
    pango_layout_set_wrap(b.layout, PANGO_WRAP_WORD_CHAR);
  }
  if (ellipsizeLines > 0 && wrapWidth) {
    pango_layout_set_ellipsize(b.layout, PANGO_ELLIPSIZE_END);
    // A negative height tells Pango how many lines to keep before ellipsizing. Ellipsizing is set
    // only when there is a width to cut at.
    pango_layout_set_height(b.layout, -ellipsizeLines);
  }
  PangoRectangle logical;
  pango_layout_get_extents(b.layout, nullptr, &logical);
  b.width = double(logical.width) / PANGO_SCALE;
  b.height = double(logical.height) / PANGO_SCALE;
  b.lines = pango_layout_get_line_count(b.layout);
  return b;
}

void release(Built& b) {
  if (b.layout) g_object_unref(b.layout);
  b.layout = nullptr;
}

}  // namespace

struct TextLayout::Impl {
  std::string text;
  PangoLayout* layout = nullptr;
  Size size;
  double scale = 1, fontSize = 0, baseline = 0;
  int lines = 0;
  bool truncated = false;
  TextAlignment alignment = TextAlignment::Leading;
  // The unref touches shared Pango state, so it takes the same lock as every other use.
  ~Impl() {
    std::lock_guard lock(textMutex());
    if (layout) g_object_unref(layout);
  }
};

std::string uppercased(std::string_view utf8) {
  std::string out;
  // Case mapping uses the root locale, so no language's own rules apply. The length is capped at
  // INT32_MAX to fit ICU's int32 length.
  icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), int32_t(std::min<std::size_t>(utf8.size(), INT32_MAX))))
      .toUpper(icu::Locale::getRoot())
      .toUTF8String(out);
  return out;
}

int registerApplicationFonts(const fs::path& folder) {
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) return 0;
  std::vector<fs::path> files;
  // Only .ttf, .otf and .ttc files are taken, with the extension matched case-insensitively. An
  // error while opening the folder leaves the loop with nothing found.
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    std::string ext = entry.path().extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    if ((ext == ".ttf" || ext == ".otf" || ext == ".ttc") && entry.is_regular_file(ec)) files.push_back(entry.path());
  }
  // Sorting fixes the order in which files are added, whatever order the directory lists them in.
  std::sort(files.begin(), files.end());
  std::lock_guard lock(textMutex());
  FcConfig* config = FcConfigGetCurrent();
  if (!config) return 0;
  // Registered fonts live in the current configuration; a rescan would build a new one without them.
  FcConfigSetRescanInterval(config, 0);
  fs::path rules = folder / "fonts.conf";
  // A fonts.conf in the folder is loaded into the current configuration before the font files are
  // added.
  if (fs::is_regular_file(rules, ec))
    FcConfigParseAndLoad(config, reinterpret_cast<const FcChar8*>(rules.c_str()), FcFalse);
  int added = 0;
  for (const auto& f : files)
    if (FcConfigAppFontAddFile(config, reinterpret_cast<const FcChar8*>(f.c_str()))) ++added;
  // The cached context and descriptions are dropped only when at least one file was added.
  if (added) resetFonts();
  return added;
}

std::optional<fs::path> bundledFontsFolder() {
  std::error_code ec;
  // Linux only; /proc/self/exe links to the running executable.
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return std::nullopt;
  return fontsFolderOfBundleAround(exe);
}

std::optional<fs::path> fontsFolderOfBundleAround(const fs::path& executable) {
  std::error_code ec;
  // Walks up from the executable's folder and stops at the root, which has no relative part. For
  // /opt/App/Contents/MacOS/app it tests /opt/App/Contents/Resources/fonts. If that is not a
  // folder, the walk goes on upward. A bare file name has an empty parent, so nothing is tested.
  for (fs::path dir = executable.parent_path(); dir.has_relative_path(); dir = dir.parent_path()) {
    if (dir.filename() == "Contents") {
      fs::path fonts = dir / "Resources" / "fonts";
      if (fs::is_directory(fonts, ec)) return fonts;
    }
  }
  return std::nullopt;
}

int registerBundledFonts() {
  static std::once_flag once;
  static int count = 0;
  // The lookup and registration run once per process; later calls return the first count.
  std::call_once(once, [] {
    if (auto folder = bundledFontsFolder()) count = registerApplicationFonts(*folder);
  });
  return count;
}

bool isFaceAvailable(std::string_view postScriptName) {
  registerBundledFonts();
  std::lock_guard lock(textMutex());
  return faceDescription(postScriptName) != nullptr;
}

TextLayout TextLayout::make(std::string_view textIn, const TextStyle& style, std::optional<double> maxWidthIn,
                            std::optional<double> maxHeightIn) {
  TextLayout out;
  double size = style.font.size;
  if (!std::isfinite(size) || size <= 0) return out;
  size = std::min(size, kMaxFontSize);
  // Infinity stands for "no limit"; NaN and negatives for none at all.
  constexpr double kNone = std::numeric_limits<double>::infinity();
  // An absent limit becomes infinity. A negative limit or NaN becomes 0, because NaN >= 0 is
  // false.
  auto limitOf = [](std::optional<double> v) { return !v ? kNone : *v >= 0 ? *v : 0.0; };
  const double maxWidth = limitOf(maxWidthIn), maxHeight = limitOf(maxHeightIn);
  const bool widthLimited = std::isfinite(maxWidth), heightLimited = std::isfinite(maxHeight);
  int maxLines = std::max(0, style.maxLines);
  // A non-finite minimumScale turns shrinking off; other values are clamped to 0.01–1.
  double minScale = std::isfinite(style.minimumScale) ? std::clamp(style.minimumScale, 0.01, 1.0) : 1.0;

  // The bundle's fonts are there before any text is set, as an application's declared fonts are.
  registerBundledFonts();
  auto impl = std::make_shared<Impl>();
  impl->text = sanitized(textIn);
  impl->alignment = style.alignment;
  // Taken after registerBundledFonts, which locks by itself. Everything below uses Pango under
  // this lock.
  std::lock_guard lock(textMutex());

  // Wraps only what does not fit on its lines as they stand: a line exactly as wide as the limit stays whole.
  auto wrapAt = [&](double s) -> std::optional<double> {
    // No wrap is asked for when the text must stay on one line or there is no width limit.
    if (maxLines == 1 || !widthLimited) return std::nullopt;
    Built natural = build(impl->text, style, size * s, std::nullopt, 0);
    bool fitsAsIs = natural.width <= maxWidth + kFitSlack;
    release(natural);
    if (fitsAsIs) return std::nullopt;
    return maxWidth;
  };
  auto fits = [&](double s) {
    Built b = build(impl->text, style, size * s, wrapAt(s), 0);
    bool ok =
        b.width <= maxWidth + kFitSlack && (maxLines == 0 || b.lines <= maxLines) && b.height <= maxHeight + kFitSlack;
    release(b);
    return ok;
  };
  double scale = 1;
  // Shrinking is tried only when it is allowed and full size does not fit. If even minScale fails,
  // minScale is kept and truncation handles the rest.
  if (minScale < 1 && !fits(1)) {
    if (fits(minScale)) {
      double lo = minScale, hi = 1;
      // Ten halvings keep lo at a scale known to fit. Starting from minScale 0.5, the gap narrows
      // to 0.5 / 1024 ≈ 0.0005.
      for (int i = 0; i < 10; ++i) {
        double mid = (lo + hi) / 2;
        (fits(mid) ? lo : hi) = mid;
      }
      scale = lo;
    } else {
      scale = minScale;
    }
  }

  Built b = build(impl->text, style, size * scale, wrapAt(scale), 0);
  int limit = maxLines;
  if (heightLimited && b.lines > 0) {
    int byHeight = std::max(1, int(std::floor((maxHeight + kFitSlack) / (b.height / b.lines))));
    limit = limit == 0 ? byHeight : std::min(limit, byHeight);
  }
  bool tooWide = b.width > maxWidth + kFitSlack;
  if ((limit > 0 && b.lines > limit) || tooWide) {
    // Cut with an ellipsis: needs a width, the natural one when none was given.
    double width = widthLimited ? maxWidth : b.width;
    release(b);
    // Without a width limit the cut happens at the natural width. Text that is only too wide is
    // ellipsized to one line.
    b = build(impl->text, style, size * scale, width, limit > 0 ? limit : 1);
    // Set from Pango's own result, so a rebuild that happens to fit is not reported as truncated.
    impl->truncated = pango_layout_is_ellipsized(b.layout);
  }
  impl->layout = b.layout;
  impl->size = {b.width, b.height};
  impl->lines = b.lines;
  impl->scale = scale;
  impl->fontSize = size * scale;
  // The baseline of the first line, measured from the layout's top.
  impl->baseline = double(pango_layout_get_baseline(b.layout)) / PANGO_SCALE;
  out.impl_ = std::move(impl);
  return out;
}

Size TextLayout::size() const { return impl_ ? impl_->size : Size{}; }
double TextLayout::scale() const { return impl_ ? impl_->scale : 1; }
double TextLayout::fontSize() const { return impl_ ? impl_->fontSize : 0; }
int TextLayout::lineCount() const { return impl_ ? impl_->lines : 0; }
bool TextLayout::isTruncated() const { return impl_ && impl_->truncated; }
double TextLayout::firstBaseline() const { return impl_ ? impl_->baseline : 0; }

const std::string& TextLayout::text() const {
  static const std::string kEmpty;
  return impl_ ? impl_->text : kEmpty;
}

std::string TextLayout::faceName() const {
  if (!impl_ || !impl_->layout || impl_->text.empty()) return "";
  std::lock_guard lock(textMutex());
  // Reports the face of the first run on the first line only.
  PangoLayoutLine* line = pango_layout_get_line_readonly(impl_->layout, 0);
  if (!line || !line->runs) return "";
  auto* run = static_cast<PangoGlyphItem*>(line->runs->data);
  if (!run || !run->item || !run->item->analysis.font) return "";
  hb_font_t* hb = pango_font_get_hb_font(run->item->analysis.font);
  if (!hb) return "";
  char name[256];
  unsigned int length = sizeof(name);
  hb_ot_name_get_utf8(hb_font_get_face(hb), HB_OT_NAME_ID_POSTSCRIPT_NAME, HB_LANGUAGE_INVALID, &length, name);
  // Harfbuzz sets length to the number of characters written. The min keeps the copy inside the
  // buffer, and a face without the name yields an empty string.
  return std::string(name, std::min<std::size_t>(length, sizeof(name) - 1));
}

void TextLayout::draw(Canvas& canvas, const Rect& box, const Paint& paint) const {
  if (!impl_ || !impl_->layout) return;
  cairo_t* cr = detail::CanvasAccess::context(canvas);
  // The sum is not finite if any of x, y or width is NaN or infinite, and then nothing is drawn.
  if (!cr || !std::isfinite(box.x + box.y + box.width)) return;
  std::lock_guard lock(textMutex());
  cairo_save(cr);
  detail::setSource(cr, paint);
  PangoLayoutIter* iter = pango_layout_get_iter(impl_->layout);
  do {
    PangoLayoutLine* line = pango_layout_iter_get_line_readonly(iter);
    PangoRectangle logical;
    pango_layout_line_get_extents(line, nullptr, &logical);
    double width = double(logical.width) / PANGO_SCALE;
    // Each line is aligned within the box on its own. A line wider than the box gets no offset.
    // For example, a 120-wide line centred in a 200-wide box moves 40.
    double free = std::max(0.0, box.width - width);
    double dx = impl_->alignment == TextAlignment::Center     ? free / 2
                : impl_->alignment == TextAlignment::Trailing ? free
                                                              : 0;
    double baseline = double(pango_layout_iter_get_baseline(iter)) / PANGO_SCALE;
    // Subtracting logical.x cancels the line's own offset. The baseline is relative to the
    // layout's top, so it is added to box.y.
    cairo_move_to(cr, box.x + dx - double(logical.x) / PANGO_SCALE, box.y + baseline);
    pango_cairo_show_layout_line(cr, line);
  } while (pango_layout_iter_next_line(iter));
  pango_layout_iter_free(iter);
  cairo_restore(cr);
}

}  // namespace platform::graphics
