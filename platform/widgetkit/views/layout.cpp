/*
 * Turns a view into a tree of Placed frames and answers queries about that tree. layoutIn offers
 * the view a content rectangle, centres the size the view picks, and lets its nodes append to the
 * root. A node may record a container background in the shared LayoutContext, and that background
 * is then laid out separately over the whole size. The queries walk the finished tree depth first,
 * parent before children, which is also the order render.cpp draws in.
 */
#include "platform/widgetkit/views/layout.hpp"

#include <functional>

#include "platform/widgetkit/views/detail/node.hpp"

namespace platform::widgetkit {

namespace {

void collect(const Placed& p, std::vector<const Placed*>& out) {
  out.push_back(&p);
  for (const auto& c : p.children) collect(c, out);
}

const Placed* findIn(const Placed& p, std::string_view name) {
  if (p.name == name) return &p;
  for (const auto& c : p.children)
    if (const Placed* f = findIn(c, name)) return f;
  return nullptr;
}

std::string firstWidgetURL(const Placed& p) {
  if (!p.widgetURL.empty()) return p.widgetURL;
  for (const auto& c : p.children)
    if (auto u = firstWidgetURL(c); !u.empty()) return u;
  return "";
}

// The innermost link whose frame holds `pt`, among views that take clicks.
void linkAt(const Placed& p, Point pt, std::string& found) {
  // A node with hitTesting off hides its whole subtree. Because children are visited after their
  // parent and later siblings after earlier ones, the deepest, last-drawn link that contains the
  // point overwrites any earlier one.
  if (!p.hitTesting) return;
  if (!p.link.empty() && p.frame.contains(pt)) found = p.link;
  for (const auto& c : p.children) linkAt(c, pt, found);
}

// Passes down whether any ancestor is accentable. When the target is reached its flag is stored
// and true stops the search, so a node inside an accentable group counts as accent even if it is
// not accentable itself; a node not in the tree leaves result false.
bool accentOf(const Placed& p, const Placed* target, bool inherited, bool& result) {
  bool here = inherited || p.accentable;
  if (&p == target) {
    result = here;
    return true;
  }
  for (const auto& c : p.children)
    if (accentOf(c, target, here, result)) return true;
  return false;
}

LaidOut layoutIn(const View& view, Size size, const Rect& content, const Environment& env) {
  LaidOut out;
  out.size = size;
  out.root.frame = {{0, 0}, size};
  out.root.colorScheme = env.colorScheme;
  out.root.renderingMode = env.renderingMode;
  detail::LayoutContext ctx;
  const detail::Node& node = *view.node();
  // The content rect's width and height are proposed, and the size the view returns is centred in
  // that rect, so content smaller than the rect sits in its middle.
  Size s = node.sizeThatFits({content.width, content.height}, env);
  node.place(detail::alignedRect(s, content, Alignment::center()), env, out.root.children, ctx);
  // Filled in during place, so the background can only be handled after the content is placed. It
  // gets the full size rather than the content rect, and the environment recorded with it.
  if (ctx.containerBackground) {
    auto& [background, bgEnv] = *ctx.containerBackground;
    Placed bg;
    bg.frame = out.root.frame;
    bg.colorScheme = bgEnv.colorScheme;
    bg.renderingMode = bgEnv.renderingMode;
    const detail::Node& b = *background.node();
    Size bs = b.sizeThatFits({size.width, size.height}, bgEnv);
    b.place(detail::alignedRect(bs, out.root.frame, Alignment::center()), bgEnv, bg.children, ctx);
    out.containerBackground = std::move(bg);
  }
  return out;
}

}  // namespace

std::vector<const Placed*> Placed::all() const {
  std::vector<const Placed*> out;
  collect(*this, out);
  return out;
}

std::vector<const Placed*> Placed::texts() const {
  std::vector<const Placed*> out;
  for (const Placed* p : all())
    if (p->kind == Kind::Text) out.push_back(p);
  return out;
}

const Placed* Placed::find(std::string_view name) const { return findIn(*this, name); }

std::optional<Color> Placed::color() const {
  if (style)
    if (auto* c = std::get_if<Color>(&*style)) return *c;
  return std::nullopt;
}

std::string LaidOut::widgetURL() const { return firstWidgetURL(root); }

std::string LaidOut::urlAt(Point p) const {
  std::string found;
  linkAt(root, p, found);
  // An empty result means no link under the point, so the outermost widget URL applies, and that
  // may be empty too.
  return found.empty() ? widgetURL() : found;
}

std::vector<const Placed*> LaidOut::all() const { return root.all(); }
std::vector<const Placed*> LaidOut::texts() const { return root.texts(); }
const Placed* LaidOut::find(std::string_view name) const { return root.find(name); }

bool LaidOut::isAccent(const Placed* node) const {
  bool result = false;
  accentOf(root, node, false, result);
  return result;
}

LaidOut layoutView(const View& view, Size size, const Environment& environment) {
  return layoutIn(view, size, {{0, 0}, size}, environment);
}

LaidOut layoutWidget(const View& view, WidgetFamily family, Environment environment) {
  // Written into the copied environment so the views being laid out see the family.
  environment.family = family;
  const FamilyMetrics& m = familyMetrics(family);
  return layoutIn(view, m.size, m.contentRect(), environment);
}

}  // namespace platform::widgetkit
