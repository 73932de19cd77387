/*
 * Reads named colours and storyboards from property lists in a bundle's resource directory, using
 * the main bundle when no bundle is given. colorNamed looks the name up in Colors.plist and
 * converts its dictionary through colorFromDict. Storyboard::named reads the storyboard file once,
 * notes whether it has an initial controller and resolves that controller's background colour
 * right then. instantiateInitialViewController therefore only builds a controller and applies the
 * stored colour.
 */
#include "platform/ui/bundle_resources.hpp"

#include "platform/foundation/bundle.hpp"
#include "platform/foundation/files.hpp"
#include "platform/foundation/plist.hpp"

namespace platform::ui {

namespace {

std::shared_ptr<Bundle> orMain(const std::shared_ptr<Bundle>& b) { return b ? b : Bundle::main(); }

// A missing key gives `fallback`, but a key that is present and is not a number in 0...1 gives
// none, which fails the whole colour. For example, an absent alpha reads as 1.0, while an alpha of
// 1.5 makes colorFromDict return none.
std::optional<double> component(const Json& dict, std::string_view key, std::optional<double> fallback) {
  const Json* v = json::find(dict, key);
  if (!v) return fallback;
  auto d = json::asReal(*v);
  if (!d || *d < 0 || *d > 1) return std::nullopt;
  return d;
}

std::optional<Color> colorFromDict(const Json& dict) {
  if (!dict.is_object()) return std::nullopt;
  auto r = component(dict, "red", std::nullopt), g = component(dict, "green", std::nullopt),
       b = component(dict, "blue", std::nullopt), a = component(dict, "alpha", 1.0);
  if (!r || !g || !b || !a) return std::nullopt;
  return Color{*r, *g, *b, *a};
}

}  // namespace

std::optional<Color> colorNamed(std::string_view name, const std::shared_ptr<Bundle>& bundle) {
  auto b = orMain(bundle);
  if (!b) return std::nullopt;
  auto colors = readPropertyList(b->resourcePath() / "Colors.plist");
  if (!colors) return std::nullopt;
  const Json* entry = json::find(*colors, name);
  return entry ? colorFromDict(*entry) : std::nullopt;
}

std::shared_ptr<Storyboard> Storyboard::named(std::string_view name, const std::shared_ptr<Bundle>& bundle) {
  auto b = orMain(bundle);
  // Names that isPlainFileName rejects are refused before any path is built from them.
  if (!b || !isPlainFileName(name)) return nullptr;
  auto list = readPropertyList(b->resourcePath() / (std::string(name) + ".storyboard"));
  if (!list || !list->is_object()) return nullptr;
  std::shared_ptr<Storyboard> s(new Storyboard());
  if (const Json* initial = json::object(*list, "initialViewController")) {
    s->hasInitial_ = true;
    // A string names a colour of the same bundle's Colors.plist; any other value is read as a
    // colour dictionary, and an unknown or malformed colour leaves the background unset.
    if (const Json* bg = json::find(*initial, "backgroundColor"))
      s->background_ = bg->is_string() ? colorNamed(bg->get<std::string>(), b) : colorFromDict(*bg);
  }
  return s;
}

std::shared_ptr<ViewController> Storyboard::instantiateInitialViewController() const {
  if (!hasInitial_) return nullptr;
  auto vc = std::make_shared<ViewController>();
  vc->view()->setBackgroundColor(background_);
  return vc;
}

}  // namespace platform::ui
