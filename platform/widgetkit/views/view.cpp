/*
 * Builds an immutable tree of layout nodes and lays it out in two passes. In the first pass each
 * node answers sizeThatFits for a width/height proposal, where an absent axis asks for the ideal
 * size. In the second, place receives a final frame and appends Placed drawing records to an
 * output list, recursing into its children. Leaves such as text, shapes, images, symbols and
 * canvases emit records; stacks divide space among children; modifiers wrap one child and change
 * its proposal, frame or environment, or gather its output into a Group record. The Environment
 * travels down by value and is copied when changed, while one LayoutContext is shared by reference
 * through a whole place pass.
 */
#include "platform/widgetkit/views/view.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <mutex>

#include "platform/dispatch/clock.hpp"
#include "platform/widgetkit/views/detail/node.hpp"

namespace platform::widgetkit {

namespace detail {

namespace {

// Used as an unbounded offer when stacks measure how far a child can grow.
constexpr double kInf = std::numeric_limits<double>::infinity();
// Minimum spacer length when the caller gives none.
constexpr double kDefaultSpacer = 8;
// Side length that shapes, canvases and geometry readers report on an axis the proposal leaves
// open.
constexpr double kDefaultShapeSide = 10;

// Lengths given by code: NaN counts as 0, negatives as 0 where a length cannot be negative.
double length(double v) { return std::isfinite(v) ? std::max(0.0, v) : (v > 0 ? kInf : 0.0); }
// Keeps sign and value when finite; NaN and both infinities become 0. Used for offsets, spacing
// and kerning, where negatives are allowed.
double finiteOr0(double v) { return std::isfinite(v) ? v : 0; }
// Keeps absence distinct from zero: an absent value stays absent, and a present one goes through
// length, so -5 gives 0 and +inf stays +inf.
std::optional<double> optionalLength(std::optional<double> v) {
  if (!v) return std::nullopt;
  return length(*v);
}

// Fraction of the leftover space placed before an item: leading 0, center 0.5, and any other value
// 1.
double share(HorizontalAlignment a) {
  return a == HorizontalAlignment::Leading ? 0 : a == HorizontalAlignment::Center ? 0.5 : 1;
}
// Same mapping for the vertical axis: top 0, center 0.5, otherwise 1.
double share(VerticalAlignment a) { return a == VerticalAlignment::Top ? 0 : a == VerticalAlignment::Center ? 0.5 : 1; }

// Every record starts with its kind, its frame and the environment's color scheme and rendering
// mode, so drawing code gets these whichever node made it.
Placed leaf(Placed::Kind kind, const Rect& frame, const Environment& env) {
  Placed p;
  p.kind = kind;
  p.frame = frame;
  p.colorScheme = env.colorScheme;
  p.renderingMode = env.renderingMode;
  return p;
}

// With no foreground in the environment, this falls back to Primary, which resolveStyle turns into
// white in the dark scheme and black otherwise.
ResolvedStyle foregroundOf(const Environment& env) {
  return resolveStyle(env.foreground ? *env.foreground : ShapeStyle(SemanticStyle::Primary), env);
}

// ---- leaves

class EmptyNode final : public Node {
 public:
  // Zero size and no output; isEmpty lets stacks drop it at construction, so it also takes no
  // spacing.
  Size sizeThatFits(const Proposal&, const Environment&) const override { return {}; }
  void place(const Rect&, const Environment&, std::vector<Placed>&, LayoutContext&) const override {}
  bool isEmpty() const override { return true; }
};

// Clamps to 0..99999 hours, then uses h:mm:ss from one hour up and m:ss below it; 3725 gives
// "1:02:05" and 125 gives "2:05".
std::string clockText(long long seconds) {
  seconds = std::clamp(seconds, 0LL, 99999LL * 3600);
  char buf[48];
  if (seconds >= 3600)
    std::snprintf(buf, sizeof buf, "%lld:%02lld:%02lld", seconds / 3600, (seconds / 60) % 60, seconds % 60);
  else
    std::snprintf(buf, sizeof buf, "%lld:%02lld", seconds / 60, seconds % 60);
  return buf;
}

// Shows either a fixed string or a timer whose text is recomputed from the clock on every call,
// which is why the measurement cache keys on the text itself.
class TextNode final : public Node {
 public:
  explicit TextNode(std::string text) : text_(std::move(text)) {}
  // Timer form: text_ stays empty and content() formats the clock instead.
  TextNode(double from, double to, bool down) : timer_(Timer{from, to, down}) {}

  // Stacks ask a text for its size several times per pass with the same offers: the answers are kept.
  Size sizeThatFits(const Proposal& p, const Environment& env) const override {
    // The key holds the current text, style and both offers; size is filled in after measuring.
    Measure key{content(), styleFor(env), p.width, p.height, {}};
    {
      // The lock covers only the lookup, so the measurement below runs without holding the mutex.
      std::lock_guard lock(cacheMutex_);
      for (const Measure& m : cache_)
        if (m.text == key.text && m.style == key.style && m.width == key.width && m.height == key.height) return m.size;
    }
    // A miss measures with the same offers the caller proposed.
    key.size = graphics::TextLayout::make(key.text, key.style, p.width, p.height).size();
    std::lock_guard lock(cacheMutex_);
    // At 16 entries the front one goes; hits are not moved, so eviction is first in, first out.
    if (cache_.size() >= kCacheSize) cache_.erase(cache_.begin());
    cache_.push_back(key);
    return key.size;
  }

  // Builds a new layout for the final frame instead of reading the cache, since the frame may
  // differ from any proposal that was measured.
  void place(const Rect& frame, const Environment& env, std::vector<Placed>& out, LayoutContext&) const override {
    Placed t = leaf(Placed::Kind::Text, frame, env);
    t.text = content();
    t.font = env.resolvedFont();
    t.textStyle = styleFor(env);
    t.layout = graphics::TextLayout::make(t.text, t.textStyle, frame.width, frame.height);
    t.style = foregroundOf(env);
    out.push_back(std::move(t));
  }

 private:
  // Bounds are in milliseconds, on the same clock as platform::nowMs; down picks counting down
  // toward to.
  struct Timer {
    double from, to;
    bool down;
  };

  // Non-finite kerning becomes 0 and a negative line limit becomes 0; the other fields come
  // straight from the environment.
  static graphics::TextStyle styleFor(const Environment& env) {
    graphics::TextStyle s;
    s.font = env.resolvedFont();
    s.letterSpacing = finiteOr0(env.kerning);
    s.tabularDigits = env.monospacedDigit;
    s.maxLines = std::max(0, env.lineLimit);
    s.minimumScale = env.minimumScaleFactor;
    s.alignment = env.multilineTextAlignment;
    return s;
  }

  std::string content() const {
    if (!timer_) return text_;
    // span is the timer's whole length; now comes from the platform clock in milliseconds.
    double span = timer_->to - timer_->from, now = platform::nowMs();
    // A negative or non-finite span, or an unreadable clock, shows "0:00".
    if (!std::isfinite(span) || !std::isfinite(now) || span < 0) return clockText(0);
    // Remaining time when counting down, elapsed time otherwise, then clamped into 0..span.
    double ms = timer_->down ? timer_->to - now : now - timer_->from;
    ms = std::clamp(ms, 0.0, span);
    // A countdown rounds up and a count-up rounds down, so 1500 ms shows "0:02" down and "0:01"
    // up. The 1e-9 margin keeps an exact 2000 ms at 2 despite rounding error.
    double s = timer_->down ? std::ceil(ms / 1000 - 1e-9) : std::floor(ms / 1000 + 1e-9);
    // The 1e12 cap keeps the conversion to long long in range; clockText clamps further.
    return clockText(static_cast<long long>(std::min(s, 1e12)));
  }

  // One cached measurement: the inputs that decide a size, plus the size they produced.
  struct Measure {
    std::string text;
    graphics::TextStyle style;
    std::optional<double> width, height;
    Size size;
  };
  static constexpr std::size_t kCacheSize = 16;

  std::string text_;
  std::optional<Timer> timer_;
  // sizeThatFits is const and may be called concurrently, so the mutable cache needs its own lock.
  mutable std::mutex cacheMutex_;
  mutable std::vector<Measure> cache_;
};

// Grows along the enclosing stack's axis and is zero across it; outside any stack (None) it grows
// on both axes.
class SpacerNode final : public Node {
 public:
  explicit SpacerNode(double minLength) : min_(minLength) {}
  Size sizeThatFits(const Proposal& p, const Environment& env) const override {
    // Takes the offer but never less than min_, and min_ when the axis is open: with min 8, an
    // offer of 50 gives 50 and an offer of 3 gives 8.
    auto along = [&](std::optional<double> v) { return std::max(min_, v.value_or(min_)); };
    switch (env.stackAxis) {
      case Environment::StackAxis::Horizontal:
        return {along(p.width), 0};
      case Environment::StackAxis::Vertical:
        return {0, along(p.height)};
      case Environment::StackAxis::None:
        return {along(p.width), along(p.height)};
    }
    // Reached only for a value outside the three enumerators.
    return {};
  }
  void place(const Rect&, const Environment&, std::vector<Placed>&, LayoutContext&) const override {}

 private:
  double min_;
};

// Accepts whatever is offered and uses 10 on an open axis.
Size takeProposal(const Proposal& p) {
  return {p.width.value_or(kDefaultShapeSide), p.height.value_or(kDefaultShapeSide)};
}

// Fills when stroke_ is absent and strokes otherwise; the style is resolved against the
// environment only at place time.
class ShapeNode final : public Node {
 public:
  ShapeNode(Shape shape, ShapeStyle style, std::optional<graphics::StrokeStyle> stroke)
      : shape_(std::move(shape)), style_(std::move(style)), stroke_(std::move(stroke)) {}
  Size sizeThatFits(const Proposal& p, const Environment&) const override { return takeProposal(p); }
  void place(const Rect& frame, const Environment& env, std::vector<Placed>& out, LayoutContext&) const override {
    Placed s = leaf(Placed::Kind::Shape, frame, env);
    s.shape = shape_;
    s.stroke = stroke_;
    s.style = resolveStyle(style_, env);
    out.push_back(std::move(s));
  }

 private:
  Shape shape_;
  ShapeStyle style_;
  std::optional<graphics::StrokeStyle> stroke_;
};

}  // namespace

// A fixed image reports its natural size whatever is offered; a resizable one takes each offered
// axis and falls back to natural size on open ones.
class ImageNode final : public Node {
 public:
  ImageNode(graphics::Image image, bool resizable) : image_(std::move(image)), resizable_(resizable) {}
  Size sizeThatFits(const Proposal& p, const Environment&) const override {
    Size natural = image_.size();
    if (!resizable_) return natural;
    return {p.width.value_or(natural.width), p.height.value_or(natural.height)};
  }
  void place(const Rect& frame, const Environment& env, std::vector<Placed>& out, LayoutContext&) const override {
    Placed i = leaf(Placed::Kind::Image, frame, env);
    i.image = image_;
    i.desaturateWhenAccented = env.imagesDesaturatedWhenAccented;
    out.push_back(std::move(i));
  }
  // Lets View::resizable rebuild the node from the same image with resizable set.
  const graphics::Image& image() const { return image_; }

 private:
  graphics::Image image_;
  bool resizable_;
};

namespace {

// The symbol is looked up once by name; an unknown name gives zero size and no output.
class SymbolNode final : public Node {
 public:
  explicit SymbolNode(std::string name) : symbol_(graphics::symbolNamed(name)) {}
  Size sizeThatFits(const Proposal&, const Environment& env) const override {
    // Size scales with the resolved font size, so a font modifier resizes the symbol.
    return symbol_ ? symbol_->sizeFor(env.resolvedFont().size) : Size{};
  }
  void place(const Rect& frame, const Environment& env, std::vector<Placed>& out, LayoutContext&) const override {
    if (!symbol_) return;
    Placed s = leaf(Placed::Kind::Symbol, frame, env);
    s.symbol = symbol_;
    s.font = env.resolvedFont();
    // Stroke weight follows the font's weight.
    s.symbolWeight = graphics::symbolWeightFactor(s.font.weight);
    s.style = foregroundOf(env);
    out.push_back(std::move(s));
  }

 private:
  std::optional<graphics::Symbol> symbol_;
};

// Takes the whole offer; the draw callback is copied into the record and run later with a Canvas
// and the size.
class CanvasNode final : public Node {
 public:
  explicit CanvasNode(std::function<void(graphics::Canvas&, Size)> draw) : draw_(std::move(draw)) {}
  Size sizeThatFits(const Proposal& p, const Environment&) const override { return takeProposal(p); }
  void place(const Rect& frame, const Environment& env, std::vector<Placed>& out, LayoutContext&) const override {
    Placed c = leaf(Placed::Kind::Canvas, frame, env);
    c.draw = draw_;
    out.push_back(std::move(c));
  }

 private:
  std::function<void(graphics::Canvas&, Size)> draw_;
};

// Takes the whole offer; the content is built only at place time from the final frame size,
// measured against that frame and placed at its top-left corner.
class GeometryReaderNode final : public Node {
 public:
  explicit GeometryReaderNode(std::function<View(Size)> content) : content_(std::move(content)) {}
  Size sizeThatFits(const Proposal& p, const Environment&) const override { return takeProposal(p); }
  void place(const Rect& frame, const Environment& env, std::vector<Placed>& out, LayoutContext& ctx) const override {
    // content_ runs on every place, so the body is rebuilt each pass.
    View body = content_(frame.size());
    Size s = body.node()->sizeThatFits({frame.width, frame.height}, env);
    body.node()->place({frame.origin(), s}, env, out, ctx);
  }

 private:
  std::function<View(Size)> content_;
};

// content_ runs in both passes with the current environment, so a new tree is built each call
// unless the callback returns views it captured.
class EnvironmentReaderNode final : public Node {
 public:
  explicit EnvironmentReaderNode(std::function<View(const Environment&)> content) : content_(std::move(content)) {}
  Size sizeThatFits(const Proposal& p, const Environment& env) const override {
    return content_(env).node()->sizeThatFits(p, env);
  }
  void place(const Rect& frame, const Environment& env, std::vector<Placed>& out, LayoutContext& ctx) const override {
    content_(env).node()->place(frame, env, out, ctx);
  }

 private:
  std::function<View(const Environment&)> content_;
};

// ---- containers

class StackNode final : public Node {
 public:
  enum class Axis { Horizontal, Vertical };
  // Children reporting isEmpty are dropped; non-finite spacing becomes 0; alignShare is the
  // cross-axis fraction from share().
  StackNode(Axis axis, double alignShare, double spacing, std::vector<View> children)
      : axis_(axis), alignShare_(alignShare), spacing_(finiteOr0(spacing)) {
    for (auto& c : children)
      if (!c.node()->isEmpty()) kids_.push_back(std::move(c));
  }

  // Sums the lengths along the axis plus spacing between neighbours, and takes the largest cross
  // size: widths 30 and 40 with spacing 8 give 78.
  Size sizeThatFits(const Proposal& p, const Environment& env) const override {
    auto sizes = childSizes(p, env);
    double along = 0, cross = 0;
    for (const Size& s : sizes) along += alongOf(s), cross = std::max(cross, crossOf(s));
    if (!sizes.empty()) along += spacing_ * double(sizes.size() - 1);
    return make(along, cross);
  }

  // Reruns the distribution with the frame as proposal, then lays children end to end from the
  // frame's start, each followed by spacing.
  void place(const Rect& frame, const Environment& env, std::vector<Placed>& out, LayoutContext& ctx) const override {
    Environment inner = innerEnv(env);
    // Passes the outer env; childSizes applies innerEnv itself.
    auto sizes = childSizes({frame.width, frame.height}, env);
    double cursor = axis_ == Axis::Horizontal ? frame.x : frame.y;
    double crossStart = axis_ == Axis::Horizontal ? frame.y : frame.x;
    double crossLength = axis_ == Axis::Horizontal ? frame.height : frame.width;
    for (std::size_t i = 0; i < kids_.size(); ++i) {
      // The cross offset comes from leftover space times alignShare: length 100, child 40 and
      // center give 30.
      double c = crossStart + (crossLength - crossOf(sizes[i])) * alignShare_;
      Rect r = axis_ == Axis::Horizontal ? Rect{cursor, c, sizes[i].width, sizes[i].height}
                                         : Rect{c, cursor, sizes[i].width, sizes[i].height};
      kids_[i].node()->place(r, inner, out, ctx);
      cursor += alongOf(sizes[i]) + spacing_;
    }
  }

 private:
  // Axis-neutral helpers: "along" is width in a horizontal stack and height in a vertical one.
  double alongOf(Size s) const { return axis_ == Axis::Horizontal ? s.width : s.height; }
  double crossOf(Size s) const { return axis_ == Axis::Horizontal ? s.height : s.width; }
  Size make(double along, double cross) const {
    return axis_ == Axis::Horizontal ? Size{along, cross} : Size{cross, along};
  }
  Proposal proposal(std::optional<double> along, std::optional<double> cross) const {
    return axis_ == Axis::Horizontal ? Proposal{along, cross} : Proposal{cross, along};
  }
  // Tells spacers inside which axis to grow along.
  Environment innerEnv(const Environment& env) const {
    Environment e = env;
    e.stackAxis = axis_ == Axis::Horizontal ? Environment::StackAxis::Horizontal : Environment::StackAxis::Vertical;
    return e;
  }

  // The space along the axis goes first to the least flexible children, a fair share at a time, and to
  // higher layout priorities before lower ones (which keep their minimum).
  std::vector<Size> childSizes(const Proposal& p, const Environment& env) const {
    Environment e = innerEnv(env);
    std::size_t n = kids_.size();
    std::vector<Size> out(n);
    // No children means an empty result, and the spacing formula below is never reached with n
    // equal to 0.
    if (n == 0) return out;
    auto along = axis_ == Axis::Horizontal ? p.width : p.height;
    auto cross = axis_ == Axis::Horizontal ? p.height : p.width;
    // With an open or infinite length there is nothing to share, so every child gets the same
    // offer.
    if (!along || !std::isfinite(*along)) {
      for (std::size_t i = 0; i < n; ++i) out[i] = kids_[i].node()->sizeThatFits(proposal(along, cross), e);
      return out;
    }
    // Spacing comes off first: 100 points for 3 children with spacing 8 leaves 84.
    double available = std::max(0.0, *along - spacing_ * double(n - 1));
    std::vector<double> minimum(n), flexibility(n), priority(n);
    for (std::size_t i = 0; i < n; ++i) {
      const Node& k = *kids_[i].node();
      // Minimum is the size at offer 0; flexibility is how much more the child takes at an
      // infinite offer.
      minimum[i] = alongOf(k.sizeThatFits(proposal(0.0, cross), e));
      flexibility[i] = alongOf(k.sizeThatFits(proposal(kInf, cross), e)) - minimum[i];
      priority[i] = k.layoutPriority();
    }
    // Distinct priorities, highest first; each level is settled before the next.
    std::vector<double> levels(priority.begin(), priority.end());
    std::sort(levels.begin(), levels.end(), std::greater<>());
    levels.erase(std::unique(levels.begin(), levels.end()), levels.end());
    double remaining = available;
    for (double level : levels) {
      std::vector<std::size_t> group;
      double reserved = 0;
      // Lower-priority children keep their minimums in reserve; higher ones were already taken out
      // of remaining.
      for (std::size_t i = 0; i < n; ++i) {
        if (priority[i] == level)
          group.push_back(i);
        else if (priority[i] < level)
          reserved += minimum[i];
      }
      // Least flexible first, and stable, so equally flexible children keep their order.
      std::stable_sort(group.begin(), group.end(),
                       [&](std::size_t a, std::size_t b) { return flexibility[a] < flexibility[b]; });
      double groupSpace = remaining - reserved;
      std::size_t left = group.size();
      for (std::size_t i : group) {
        // Each child is offered an even share of what is left: with 84 points and three children
        // the first is offered 28; if it takes 20, the next is offered 32.
        double offer = std::max(0.0, groupSpace / double(left));
        out[i] = kids_[i].node()->sizeThatFits(proposal(offer, cross), e);
        // The size actually taken is subtracted, so space an inflexible child leaves passes on to
        // later ones.
        groupSpace -= alongOf(out[i]);
        remaining -= alongOf(out[i]);
        --left;
      }
    }
    return out;
  }

  Axis axis_;
  double alignShare_;
  double spacing_;
  std::vector<View> kids_;
};

// Overlays its children: its size is the largest width and height among them, and each child is
// aligned in the frame and appended after the earlier ones.
class ZStackNode final : public Node {
 public:
  ZStackNode(Alignment alignment, std::vector<View> children) : alignment_(alignment) {
    for (auto& c : children)
      if (!c.node()->isEmpty()) kids_.push_back(std::move(c));
  }
  Size sizeThatFits(const Proposal& p, const Environment& env) const override {
    Environment e = inner(env);
    Size out;
    for (const auto& k : kids_) {
      Size s = k.node()->sizeThatFits(p, e);
      out.width = std::max(out.width, s.width);
      out.height = std::max(out.height, s.height);
    }
    return out;
  }
  void place(const Rect& frame, const Environment& env, std::vector<Placed>& out, LayoutContext& ctx) const override {
    Environment e = inner(env);
    for (const auto& k : kids_) {
      Size s = k.node()->sizeThatFits({frame.width, frame.height}, e);
      k.node()->place(alignedRect(s, frame, alignment_), e, out, ctx);
    }
  }

 private:
  // Clears the stack axis so a spacer inside grows on both axes instead of following an outer
  // stack.
  static Environment inner(const Environment& env) {
    Environment e = env;
    e.stackAxis = Environment::StackAxis::None;
    return e;
  }
  Alignment alignment_;
  std::vector<View> kids_;
};

// ---- modifiers with one child

class ModifierNode : public Node {
 public:
  explicit ModifierNode(View child) : child_(std::move(child)) {}
  // Forwards the child's priority, so wrapping a view in modifiers keeps it in its stack group.
  double layoutPriority() const override { return child().layoutPriority(); }

 protected:
  const Node& child() const { return *child_.node(); }
  View child_;
};

// A set axis reports the given value whatever the child wants; an open axis passes the offer
// through and reports the child's size. The child is then aligned inside.
class FixedFrameNode final : public ModifierNode {
 public:
  FixedFrameNode(View child, std::optional<double> w, std::optional<double> h, Alignment a)
      : ModifierNode(std::move(child)), w_(finite(w)), h_(finite(h)), alignment_(a) {}
  Size sizeThatFits(const Proposal& p, const Environment& env) const override {
    // With both axes set, the child is not consulted at all.
    if (w_ && h_) return {*w_, *h_};
    Size c = child().sizeThatFits({w_ ? w_ : p.width, h_ ? h_ : p.height}, env);
    return {w_.value_or(c.width), h_.value_or(c.height)};
  }
  void place(const Rect& frame, const Environment& env, std::vector<Placed>& out, LayoutContext& ctx) const override {
    Size c = child().sizeThatFits({w_ ? w_ : frame.width, h_ ? h_ : frame.height}, env);
    child().place(alignedRect(c, frame, alignment_), env, out, ctx);
  }

 private:
  // Either infinity counts as not set; NaN and negatives become 0 through length.
  static std::optional<double> finite(std::optional<double> v) {
    if (!v || std::isinf(*v)) return std::nullopt;
    return length(*v);
  }
  std::optional<double> w_, h_;
  Alignment alignment_;
};

class FlexFrameNode final : public ModifierNode {
 public:
  FlexFrameNode(View child, FrameLimits l, Alignment a) : ModifierNode(std::move(child)), alignment_(a) {
    w_ = {optionalLength(l.minWidth), optionalLength(l.idealWidth), optionalLength(l.maxWidth)};
    h_ = {optionalLength(l.minHeight), optionalLength(l.idealHeight), optionalLength(l.maxHeight)};
    // A max below min is raised to min, so min 50 with max 20 becomes 50..50.
    for (Axis* a : {&w_, &h_})
      if (a->min && a->max && *a->max < *a->min) a->max = a->min;
  }
  Size sizeThatFits(const Proposal& p, const Environment& env) const override {
    Size c = child().sizeThatFits(childProposal(p), env);
    return {result(w_, p.width, c.width), result(h_, p.height, c.height)};
  }
  void place(const Rect& frame, const Environment& env, std::vector<Placed>& out, LayoutContext& ctx) const override {
    Size c = child().sizeThatFits(childProposal({frame.width, frame.height}), env);
    child().place(alignedRect(c, frame, alignment_), env, out, ctx);
  }

 private:
  struct Axis {
    std::optional<double> min, ideal, max;
  };
  // An open offer becomes the ideal, which may itself be absent; otherwise the offer is clamped
  // into min..max, so min 50 with an offer of 30 gives 50.
  static std::optional<double> offer(const Axis& a, std::optional<double> p) {
    if (!p) return a.ideal;
    double v = *p;
    if (a.min) v = std::max(v, *a.min);
    if (a.max) v = std::min(v, *a.max);
    return v;
  }
  Proposal childProposal(const Proposal& p) const { return {offer(w_, p.width), offer(h_, p.height)}; }
  // Without bounds the child's size stands. Otherwise min pulls up to the offer and max pushes out
  // to it: with max infinite, an offer of 200 and a child of 40, the result is min(inf, max(40,
  // 200)) = 200, so the frame fills the offer.
  static double result(const Axis& a, std::optional<double> p, double child) {
    if (!a.min && !a.max) return child;
    // The reference length is the offer, else the ideal, else the child's own size.
    double proposed = p ? *p : a.ideal ? *a.ideal : child;
    double r = child;
    if (a.min) r = std::max(*a.min, std::min(r, proposed));
    if (a.max) r = std::min(*a.max, std::max(r, proposed));
    return r;
  }
  Axis w_, h_;
  Alignment alignment_;
};

class PaddingNode final : public ModifierNode {
 public:
  PaddingNode(View child, EdgeInsets e) : ModifierNode(std::move(child)) {
    // Non-finite insets become 0; negative insets are kept.
    e_ = {finiteOr0(e.top), finiteOr0(e.leading), finiteOr0(e.bottom), finiteOr0(e.trailing)};
  }
  Size sizeThatFits(const Proposal& p, const Environment& env) const override {
    Size c = child().sizeThatFits(inner(p), env);
    // Clamped at 0, so negative padding never gives a negative size.
    return {std::max(0.0, c.width + e_.leading + e_.trailing), std::max(0.0, c.height + e_.top + e_.bottom)};
  }
  void place(const Rect& frame, const Environment& env, std::vector<Placed>& out, LayoutContext& ctx) const override {
    Size c = child().sizeThatFits(inner({frame.width, frame.height}), env);
    // The child keeps its own size at the inset corner and is not stretched to the frame.
    child().place({frame.x + e_.leading, frame.y + e_.top, c.width, c.height}, env, out, ctx);
  }

 private:
  // Insets come off each offered axis without going below 0, and open axes stay open: 100 wide
  // with 16 of side insets offers 84.
  Proposal inner(const Proposal& p) const {
    auto less = [](std::optional<double> v, double by) -> std::optional<double> {
      if (!v) return v;
      return std::max(0.0, *v - by);
    };
    return {less(p.width, e_.leading + e_.trailing), less(p.height, e_.top + e_.bottom)};
  }
  EdgeInsets e_;
};

// The chosen axes get an open offer, so the child reports its ideal size there; it is placed
// centered and may extend past the frame.
class FixedSizeNode final : public ModifierNode {
 public:
  FixedSizeNode(View child, bool h, bool v) : ModifierNode(std::move(child)), h_(h), v_(v) {}
  Size sizeThatFits(const Proposal& p, const Environment& env) const override {
    return child().sizeThatFits(inner(p), env);
  }
  void place(const Rect& frame, const Environment& env, std::vector<Placed>& out, LayoutContext& ctx) const override {
    Size c = child().sizeThatFits(inner({frame.width, frame.height}), env);
    child().place(alignedRect(c, frame, Alignment::center()), env, out, ctx);
  }

 private:
  Proposal inner(const Proposal& p) const { return {h_ ? std::nullopt : p.width, v_ ? std::nullopt : p.height}; }
  bool h_, v_;
};

class PriorityNode final : public ModifierNode {
 public:
  // Layout passes straight through; only the priority changes, with non-finite values counted as
  // 0.
  PriorityNode(View child, double priority) : ModifierNode(std::move(child)), priority_(finiteOr0(priority)) {}
  Size sizeThatFits(const Proposal& p, const Environment& env) const override { return child().sizeThatFits(p, env); }
  void place(const Rect& frame, const Environment& env, std::vector<Placed>& out, LayoutContext& ctx) const override {
    child().place(frame, env, out, ctx);
  }
  double layoutPriority() const override { return priority_; }

 private:
  double priority_;
};

class AspectRatioNode final : public ModifierNode {
 public:
  AspectRatioNode(View child, std::optional<double> ratio, ContentMode mode)
      : ModifierNode(std::move(child)), mode_(mode) {
    // Only a finite, positive ratio is kept; otherwise inner derives one from the child.
    if (ratio && std::isfinite(*ratio) && *ratio > 0) ratio_ = ratio;
  }
  Size sizeThatFits(const Proposal& p, const Environment& env) const override {
    return child().sizeThatFits(inner(p, env), env);
  }
  void place(const Rect& frame, const Environment& env, std::vector<Placed>& out, LayoutContext& ctx) const override {
    Size c = child().sizeThatFits(inner({frame.width, frame.height}, env), env);
    child().place(alignedRect(c, frame, Alignment::center()), env, out, ctx);
  }

 private:
  // Turns the offer into one that has the ratio. With ratio 2 and an offer of 100x40, Fit gives
  // min(100, 80) = 80 by 40 and Fill gives max(100, 80) = 100 by 50.
  Proposal inner(const Proposal& p, const Environment& env) const {
    Size ideal = child().sizeThatFits({}, env);
    // The child's ideal comes from an all-open proposal; if either side is 0, the ratio falls back
    // to 1.
    double r = ratio_ ? *ratio_ : (ideal.height > 0 && ideal.width > 0 ? ideal.width / ideal.height : 1);
    // Infinite offers count as open, so they do not turn into infinite sizes.
    auto given = [](std::optional<double> v) { return v && std::isfinite(*v) ? v : std::nullopt; };
    auto w = given(p.width), h = given(p.height);
    double width;
    if (w && h)
      width = mode_ == ContentMode::Fit ? std::min(*w, *h * r) : std::max(*w, *h * r);
    else if (w)
      width = *w;
    else if (h)
      width = *h * r;
    else
      width = ideal.width > 0 ? ideal.width : ideal.height * r;
    return {width, width / r};
  }
  std::optional<double> ratio_;
  ContentMode mode_;
};

// Size comes from the child alone; the other view is measured against the child's frame and
// aligned in it, placed before the child as a background or after it as an overlay.
class BackgroundNode final : public ModifierNode {
 public:
  BackgroundNode(View child, View other, Alignment a, bool overlay)
      : ModifierNode(std::move(child)), other_(std::move(other)), alignment_(a), overlay_(overlay) {}
  Size sizeThatFits(const Proposal& p, const Environment& env) const override { return child().sizeThatFits(p, env); }
  void place(const Rect& frame, const Environment& env, std::vector<Placed>& out, LayoutContext& ctx) const override {
    const Node& o = *other_.node();
    Rect r = alignedRect(o.sizeThatFits({frame.width, frame.height}, env), frame, alignment_);
    if (!overlay_) o.place(r, env, out, ctx);
    child().place(frame, env, out, ctx);
    if (overlay_) o.place(r, env, out, ctx);
  }

 private:
  View other_;
  Alignment alignment_;
  bool overlay_;
};

// Takes the whole offer and centers the child on (x, y) from the frame's origin: with the frame at
// 0,0, position 50,20 and a child of 30x10, the child goes at 35,15.
class PositionNode final : public ModifierNode {
 public:
  PositionNode(View child, double x, double y) : ModifierNode(std::move(child)), x_(x), y_(y) {}
  Size sizeThatFits(const Proposal& p, const Environment& env) const override {
    Size c = child().sizeThatFits(p, env);
    return {p.width.value_or(c.width), p.height.value_or(c.height)};
  }
  void place(const Rect& frame, const Environment& env, std::vector<Placed>& out, LayoutContext& ctx) const override {
    Size c = child().sizeThatFits({frame.width, frame.height}, env);
    child().place({frame.x + x_ - c.width / 2, frame.y + y_ - c.height / 2, c.width, c.height}, env, out, ctx);
  }

 private:
  double x_, y_;
};

// Applies the change to a copy in both passes, so the parent and siblings keep the original
// environment.
class EnvNode final : public ModifierNode {
 public:
  EnvNode(View child, std::function<void(Environment&)> change)
      : ModifierNode(std::move(child)), change_(std::move(change)) {}
  Size sizeThatFits(const Proposal& p, const Environment& env) const override {
    return child().sizeThatFits(p, changed(env));
  }
  void place(const Rect& frame, const Environment& env, std::vector<Placed>& out, LayoutContext& ctx) const override {
    child().place(frame, changed(env), out, ctx);
  }

 private:
  Environment changed(const Environment& env) const {
    Environment e = env;
    change_(e);
    return e;
  }
  std::function<void(Environment&)> change_;
};

// Every modifier that draws around its child without changing its layout: one group in the placed tree.
struct Effect {
  double dx = 0, dy = 0;
  double rotation = 0;
  // Rotation anchor as fractions of the frame, turned into a point at place time.
  UnitPoint anchor{};
  double opacity = 1;
  std::optional<graphics::Shadow> shadow{};
  double blur = 0;
  bool compositingGroup = false;
  graphics::BlendMode blend = graphics::BlendMode::Normal;
  std::optional<Shape> clip{};
  // Placed into the group's mask list rather than among its children.
  std::optional<View> mask{};
  Alignment maskAlignment{};
  std::string link{}, widgetURL{}, name{};
  bool accentable = false;
  bool hitTesting = true;
  // Only the first one met in a place pass reaches the context.
  std::optional<View> containerBackground{};
};

// Sizing is untouched; place emits one Group record that holds the child's records.
class EffectNode final : public ModifierNode {
 public:
  EffectNode(View child, Effect e) : ModifierNode(std::move(child)), e_(std::move(e)) {}
  Size sizeThatFits(const Proposal& p, const Environment& env) const override { return child().sizeThatFits(p, env); }
  void place(const Rect& frameIn, const Environment& env, std::vector<Placed>& out, LayoutContext& ctx) const override {
    // The context is shared across the pass, so once a container background is set, later ones are
    // ignored.
    if (e_.containerBackground && !ctx.containerBackground)
      ctx.containerBackground.emplace(*e_.containerBackground, env);
    // The offset moves only what is drawn; the parent has already laid out the unshifted frame.
    Rect frame = frameIn.offsetBy(e_.dx, e_.dy);
    Placed g = leaf(Placed::Kind::Group, frame, env);
    g.opacity = e_.opacity;
    g.shadow = e_.shadow;
    g.blur = e_.blur;
    g.compositingGroup = e_.compositingGroup;
    g.blend = e_.blend;
    g.clip = e_.clip;
    g.rotation = e_.rotation;
    // Frame 10,20 of size 100x50 with anchor 0.5,0.5 gives the point 60,45.
    g.rotationAnchor = {frame.x + frame.width * e_.anchor.x, frame.y + frame.height * e_.anchor.y};
    g.link = e_.link;
    g.widgetURL = e_.widgetURL;
    g.name = e_.name;
    g.accentable = e_.accentable;
    g.hitTesting = e_.hitTesting;
    if (e_.mask) {
      const Node& m = *e_.mask->node();
      // The mask is measured against the shifted frame and aligned in it like a background.
      m.place(alignedRect(m.sizeThatFits({frame.width, frame.height}, env), frame, e_.maskAlignment), env, g.mask, ctx);
    }
    // Children go into the group so its opacity, clip, blend and other settings cover the whole
    // subtree.
    child().place(frame, env, g.children, ctx);
    out.push_back(std::move(g));
  }

 private:
  Effect e_;
};

// Nodes are shared const objects, so copying a View shares its node instead of rebuilding it.
template <typename N, typename... A>
View wrap(A&&... args) {
  return View(std::make_shared<const N>(std::forward<A>(args)...));
}

}  // namespace

// Concrete colors and gradients are returned as they are. Semantic Foreground defers to a concrete
// environment foreground; every other case becomes white in the dark scheme and black otherwise.
ResolvedStyle resolveStyle(const ShapeStyle& style, const Environment& env) {
  if (auto* c = std::get_if<Color>(&style)) return *c;
  if (auto* g = std::get_if<LinearGradientStyle>(&style)) return *g;
  if (auto* g = std::get_if<RadialGradientStyle>(&style)) return *g;
  auto semantic = std::get<SemanticStyle>(style);
  if (semantic == SemanticStyle::Foreground && env.foreground &&
      !std::holds_alternative<SemanticStyle>(*env.foreground))
    return resolveStyle(*env.foreground, env);
  return env.colorScheme == ColorScheme::Dark ? Color::white() : Color::black();
}

// Leftover space times the alignment fraction; it is negative when the item is larger, so a
// centered oversize item overhangs both sides equally. Frame width 100, item 60 and center give x
// + 20.
Rect alignedRect(Size size, const Rect& frame, Alignment alignment) {
  return {frame.x + (frame.width - size.width) * share(alignment.horizontal),
          frame.y + (frame.height - size.height) * share(alignment.vertical), size.width, size.height};
}

}  // namespace detail

using namespace detail;

// Stops are evenly spaced: three colors sit at 0, 0.5 and 1, a single color at 0, and no colors
// gives no stops.
LinearGradientStyle linearGradient(const std::vector<Color>& colors, UnitPoint start, UnitPoint end) {
  LinearGradientStyle g;
  g.start = start;
  g.end = end;
  for (std::size_t i = 0; i < colors.size(); ++i)
    g.stops.push_back({colors.size() == 1 ? 0.0 : double(i) / double(colors.size() - 1), colors[i]});
  return g;
}

// ---- shapes

Shape Shape::roundedRectangle(double cornerRadius, CornerStyle style) {
  // A non-finite or negative radius becomes 0.
  Shape s(Kind::RoundedRectangle);
  s.radius_ = std::isfinite(cornerRadius) ? std::max(0.0, cornerRadius) : 0;
  s.style_ = style;
  return s;
}

Shape Shape::capsule(CornerStyle style) {
  Shape s(Kind::Capsule);
  s.style_ = style;
  return s;
}

// The function sits behind a shared pointer, so copies of the shape share one callable.
Shape Shape::custom(std::function<graphics::Path(const Rect&)> path) {
  Shape s(Kind::Custom);
  s.custom_ = std::make_shared<const std::function<graphics::Path(const Rect&)>>(std::move(path));
  return s;
}

// Returns a copy with both ends clamped into 0..1; non-finite ends become 0.
Shape Shape::trim(double from, double to) const {
  Shape s = *this;
  s.from_ = std::isfinite(from) ? std::clamp(from, 0.0, 1.0) : 0;
  s.to_ = std::isfinite(to) ? std::clamp(to, 0.0, 1.0) : 0;
  return s;
}

graphics::Path Shape::path(const Rect& frameIn) const {
  // The inset from strokeBorder is applied before any kind draws.
  Rect r = frameIn.insetBy(inset_, inset_);
  graphics::Path p;
  switch (kind_) {
    case Kind::Rectangle:
      p.addRect(r);
      break;
    case Kind::RoundedRectangle:
      p.addRoundedRect(r, radius_, style_);
      break;
    case Kind::Capsule:
      p.addCapsule(r, style_);
      break;
    case Kind::Ellipse:
      p.addEllipse(r);
      break;
    case Kind::Circle: {
      // A circle uses the shorter side, centered: a 100x40 rect gives a 40-wide circle at its
      // middle.
      double d = std::max(0.0, std::min(r.width, r.height));
      p.addEllipse({r.midX() - d / 2, r.midY() - d / 2, d, d});
      break;
    }
    case Kind::Custom:
      if (custom_ && *custom_) p = (*custom_)(r);
      break;
  }
  // The untrimmed case skips trimmed().
  if (from_ == 0 && to_ == 1) return p;
  return p.trimmed(from_, to_);
}

// No stroke style, so the node fills.
View Shape::fill(ShapeStyle style) const { return wrap<ShapeNode>(*this, std::move(style), std::nullopt); }

View Shape::stroke(ShapeStyle style, const graphics::StrokeStyle& stroke) const {
  return wrap<ShapeNode>(*this, std::move(style), stroke);
}

// Only the width is set; the other stroke settings keep their defaults.
View Shape::stroke(ShapeStyle style, double lineWidth) const {
  graphics::StrokeStyle s;
  s.width = lineWidth;
  return stroke(std::move(style), s);
}

// Insets by half the line width, so a stroke centered on the path stays inside the frame: width 4
// insets by 2.
View Shape::strokeBorder(ShapeStyle style, double lineWidth) const {
  Shape inset = *this;
  inset.inset_ = std::isfinite(lineWidth) ? std::max(0.0, lineWidth) / 2 : 0;
  return inset.stroke(std::move(style), lineWidth);
}

// ---- builders

View::View() : node_(std::make_shared<const EmptyNode>()) {}

View EmptyView() { return View(); }
View Text(std::string text) { return wrap<TextNode>(std::move(text)); }
// Times are in milliseconds on the platform clock.
View TimerText(double fromMs, double toMs, bool countsDown) { return wrap<TextNode>(fromMs, toMs, countsDown); }

// The alignment becomes the cross-axis fraction the stack uses.
View VStack(HorizontalAlignment alignment, double spacing, std::vector<View> children) {
  return wrap<StackNode>(StackNode::Axis::Vertical, share(alignment), spacing, std::move(children));
}

View HStack(VerticalAlignment alignment, double spacing, std::vector<View> children) {
  return wrap<StackNode>(StackNode::Axis::Horizontal, share(alignment), spacing, std::move(children));
}

View ZStack(Alignment alignment, std::vector<View> children) {
  return wrap<ZStackNode>(alignment, std::move(children));
}
// Defaults to 8; negatives and NaN become 0, while +inf is kept.
View Spacer(std::optional<double> minLength) { return wrap<SpacerNode>(length(minLength.value_or(kDefaultSpacer))); }
// Not resizable until resizable() is applied to it directly.
View ImageView(const graphics::Image& image) { return wrap<ImageNode>(image, false); }
View SystemImage(std::string name) { return wrap<SymbolNode>(std::move(name)); }

View Label(std::string title, std::string symbolName) {
  // The same two views for every environment, so the text keeps its measurements between layout passes.
  return EnvironmentReader([symbol = SystemImage(std::move(symbolName)), text = Text(std::move(title))](const Environment& env) {
    // Spacing is 0.4 of the font size: a 17-point font gives 6.8.
    return HStack(VerticalAlignment::Center, env.resolvedFont().size * 0.4, {symbol, text});
  });
}

View CanvasView(std::function<void(graphics::Canvas&, Size)> draw) { return wrap<CanvasNode>(std::move(draw)); }
// A filled rectangle, so it takes the whole offer.
View ColorView(const ShapeStyle& style) { return Shape::rectangle().fill(style); }
View GeometryReader(std::function<View(Size)> content) { return wrap<GeometryReaderNode>(std::move(content)); }
View EnvironmentReader(std::function<View(const Environment&)> content) {
  return wrap<EnvironmentReaderNode>(std::move(content));
}

// ---- modifiers

namespace {
// Each effect modifier adds its own Effect node with one field set; chained modifiers nest groups.
View withEffect(const View& v, Effect e) { return wrap<EffectNode>(v, std::move(e)); }
View withEnv(const View& v, std::function<void(Environment&)> f) { return wrap<EnvNode>(v, std::move(f)); }
}  // namespace

View View::frame(std::optional<double> width, std::optional<double> height, Alignment alignment) const {
  return wrap<FixedFrameNode>(*this, width, height, alignment);
}
View View::frame(const FrameLimits& limits, Alignment alignment) const {
  return wrap<FlexFrameNode>(*this, limits, alignment);
}
View View::padding(const EdgeInsets& insets) const { return wrap<PaddingNode>(*this, insets); }
View View::fixedSize(bool horizontal, bool vertical) const { return wrap<FixedSizeNode>(*this, horizontal, vertical); }
View View::layoutPriority(double priority) const { return wrap<PriorityNode>(*this, priority); }
View View::aspectRatio(std::optional<double> ratio, ContentMode mode) const {
  return wrap<AspectRatioNode>(*this, ratio, mode);
}
// Only a bare image node changes; anything else, including an image already wrapped in a modifier,
// is returned unchanged.
View View::resizable() const {
  if (auto* image = dynamic_cast<const ImageNode*>(node_.get())) return wrap<ImageNode>(image->image(), true);
  return *this;
}

View View::background(const View& view, Alignment alignment) const {
  return wrap<BackgroundNode>(*this, view, alignment, false);
}
View View::background(const ShapeStyle& style) const { return background(ColorView(style)); }
View View::background(const ShapeStyle& style, const Shape& shape) const { return background(shape.fill(style)); }
View View::overlay(const View& view, Alignment alignment) const {
  return wrap<BackgroundNode>(*this, view, alignment, true);
}

// Clipping happens in the group record; the layout is unchanged.
View View::clipShape(const Shape& shape) const { return withEffect(*this, {.clip = shape}); }
View View::mask(const View& mask, Alignment alignment) const {
  return withEffect(*this, {.mask = mask, .maskAlignment = alignment});
}
// Unlike position, offset leaves the layout alone and only shifts what is drawn.
View View::offset(double x, double y) const { return withEffect(*this, {.dx = finiteOr0(x), .dy = finiteOr0(y)}); }
View View::position(double x, double y) const { return wrap<PositionNode>(*this, finiteOr0(x), finiteOr0(y)); }
View View::rotationEffect(double radians, UnitPoint anchor) const {
  return withEffect(*this, {.rotation = finiteOr0(radians), .anchor = anchor});
}
View View::opacity(double opacity) const {
  // NaN and infinities give 0, that is fully transparent.
  return withEffect(*this, {.opacity = std::isfinite(opacity) ? std::clamp(opacity, 0.0, 1.0) : 0});
}
View View::shadow(Color color, double radius, double x, double y) const {
  // Radius goes through length and the offsets through finiteOr0.
  return withEffect(*this, {.shadow = graphics::Shadow{color, length(radius), {finiteOr0(x), finiteOr0(y)}}});
}
View View::blur(double radius) const {
  // A blur radius reads as the Gaussian's deviation.
  return withEffect(*this, {.blur = std::isfinite(radius) ? std::max(0.0, radius) : 0});
}
View View::compositingGroup() const { return withEffect(*this, {.compositingGroup = true}); }
View View::blendMode(graphics::BlendMode mode) const { return withEffect(*this, {.blend = mode}); }

View View::font(const Font& font) const {
  return withEnv(*this, [font](Environment& e) { e.font = font; });
}
// Setting Foreground keeps whatever foreground the environment already had, since that is what
// Foreground resolves to.
View View::foregroundStyle(const ShapeStyle& style) const {
  return withEnv(*this, [style](Environment& e) {
    auto* semantic = std::get_if<SemanticStyle>(&style);
    if (!semantic || *semantic != SemanticStyle::Foreground) e.foreground = style;
  });
}
View View::lineLimit(int lines) const {
  // A negative limit is stored as 0.
  return withEnv(*this, [lines](Environment& e) { e.lineLimit = std::max(0, lines); });
}
View View::minimumScaleFactor(double factor) const {
  return withEnv(*this, [factor](Environment& e) {
    // Clamped to 0.01..1; a non-finite factor becomes 1, that is no shrinking.
    e.minimumScaleFactor = std::isfinite(factor) ? std::clamp(factor, 0.01, 1.0) : 1;
  });
}
View View::monospacedDigit() const {
  return withEnv(*this, [](Environment& e) { e.monospacedDigit = true; });
}
View View::kerning(double points) const {
  return withEnv(*this, [points](Environment& e) { e.kerning = finiteOr0(points); });
}
View View::multilineTextAlignment(TextAlignment alignment) const {
  return withEnv(*this, [alignment](Environment& e) { e.multilineTextAlignment = alignment; });
}
View View::colorScheme(ColorScheme scheme) const {
  return withEnv(*this, [scheme](Environment& e) { e.colorScheme = scheme; });
}
View View::environment(std::function<void(Environment&)> change) const {
  // An empty function adds no node.
  if (!change) return *this;
  return withEnv(*this, std::move(change));
}
View View::accentedDesaturated() const {
  return withEnv(*this, [](Environment& e) { e.imagesDesaturatedWhenAccented = true; });
}

View View::link(std::string url) const { return withEffect(*this, {.link = std::move(url)}); }
View View::widgetURL(std::string url) const { return withEffect(*this, {.widgetURL = std::move(url)}); }
// The flag is carried on the group record for drawing code to read.
View View::widgetAccentable(bool accentable) const { return withEffect(*this, {.accentable = accentable}); }
View View::allowsHitTesting(bool enabled) const { return withEffect(*this, {.hitTesting = enabled}); }
View View::containerBackground(const View& background) const {
  return withEffect(*this, {.containerBackground = background});
}
View View::named(std::string name) const { return withEffect(*this, {.name = std::move(name)}); }

}  // namespace platform::widgetkit
