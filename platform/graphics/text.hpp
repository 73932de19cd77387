#pragma once
// Text: faces looked up by PostScript name, application fonts registered for the process, and laid-out
// text with letter spacing, tabular digits, a line limit and shrinking to fit before truncation.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/graphics/canvas.hpp"

namespace platform::graphics {

enum class FontWeight { UltraLight, Thin, Light, Regular, Medium, Semibold, Bold, Heavy, Black };

struct Font {
  std::string name;                         // PostScript name of a face; empty for the system font
  double size = 12;                         // points
  FontWeight weight = FontWeight::Regular;  // chooses the system font's weight; a named face has its own
  friend bool operator==(const Font&, const Font&) = default;

  static Font named(std::string postScriptName, double size) { return {std::move(postScriptName), size}; }
  static Font system(double size, FontWeight weight = FontWeight::Regular) { return {"", size, weight}; }
  Font scaled(double k) const { return {name, size * k, weight}; }
};

// Registers for this process every font file (.ttf, .otf, .ttc) in `folder`, after loading the folder's
// "fonts.conf" (fontconfig rules that can name the faces) when there is one. Returns the number of files
// registered.
int registerApplicationFonts(const std::filesystem::path& folder);
// Contents/Resources/fonts of the running program's bundle, or of the application bundle around it.
std::optional<std::filesystem::path> bundledFontsFolder();
// The same for a program at `executable`: the first Contents/Resources/fonts folder going up from it.
std::optional<std::filesystem::path> fontsFolderOfBundleAround(const std::filesystem::path& executable);
// Registers the bundle's fonts once per process; later calls return the first call's count. Laying out
// text or looking up a face does this first, so programs in a bundle never need to.
int registerBundledFonts();
// Whether a face with this PostScript name is known (registered or installed).
bool isFaceAvailable(std::string_view postScriptName);

// Upper case by the Unicode rules alone, the same in every locale ("ß" becomes "SS").
std::string uppercased(std::string_view utf8);

enum class TextAlignment { Leading, Center, Trailing };

struct TextStyle {
  Font font;
  double letterSpacing = 0;  // points between characters
  bool tabularDigits = false;
  int maxLines = 0;         // 0: no limit
  double minimumScale = 1;  // the text may shrink to this share of its size to fit before it is truncated
  TextAlignment alignment = TextAlignment::Leading;
  friend bool operator==(const TextStyle&, const TextStyle&) = default;
};

class TextLayout {
 public:
  TextLayout() = default;  // no text, zero size

  // Lays out `text` (UTF-8; invalid sequences are replaced) within the width and height when given: wraps
  // at word boundaries unless limited to one line, shrinks no further than the minimum scale, then cuts
  // with an ellipsis.
  static TextLayout make(std::string_view text, const TextStyle& style, std::optional<double> maxWidth = {},
                         std::optional<double> maxHeight = {});

  Size size() const;
  double scale() const;     // 1 unless the text shrank to fit
  double fontSize() const;  // the size drawn: the style's size times scale()
  int lineCount() const;
  bool isTruncated() const;
  double firstBaseline() const;
  const std::string& text() const;
  // PostScript name in the font file of the face that sets the first character ("" when there is no text).
  std::string faceName() const;

  // Draws the lines in `box` (top left at the box's origin), each aligned within the box's width.
  void draw(Canvas& canvas, const Rect& box, const Paint& paint) const;

 private:
  struct Impl;
  std::shared_ptr<const Impl> impl_;
};

}  // namespace platform::graphics
