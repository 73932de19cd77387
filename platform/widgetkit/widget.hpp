#pragma once
// Stand-in for the widget framework's model: widget families, timeline entries with relevance, reload
// policies, timeline providers and a widget's static configuration. The host side (the runner that
// answers the widget host's requests on the command line) is in runner.hpp.
//
// Dates are milliseconds since 1970, as everywhere in the platform.
#include <any>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/dispatch/clock.hpp"
#include "platform/foundation/json.hpp"

namespace platform::widgetkit {

enum class WidgetFamily {
  SystemSmall,
  SystemMedium,
  SystemLarge,
  SystemExtraLarge,
  AccessoryCircular,
  AccessoryRectangular,
  AccessoryInline,
};

// "small", "medium", "large", "extraLarge", "accessoryCircular", "accessoryRectangular", "accessoryInline".
std::string_view familyName(WidgetFamily f);
std::optional<WidgetFamily> familyNamed(std::string_view name);

// How much an entry matters to the host when it ranks widgets in stacks and suggestions.
struct TimelineEntryRelevance {
  float score = 0;
  Seconds duration = 0;
};

struct TimelineReloadPolicy {
  enum class Kind { AtEnd, After, Never };
  Kind kind = Kind::AtEnd;
  double dateMs = 0;  // for After

  static TimelineReloadPolicy atEnd() { return {Kind::AtEnd, 0}; }
  static TimelineReloadPolicy after(double dateMs) { return {Kind::After, dateMs}; }
  static TimelineReloadPolicy never() { return {Kind::Never, 0}; }
};

template <class Entry>
struct Timeline {
  std::vector<Entry> entries;
  TimelineReloadPolicy policy;
};

// What the host tells the provider about a request.
struct TimelineProviderContext {
  WidgetFamily family = WidgetFamily::SystemSmall;
  bool isPreview = false;  // the widget gallery
};

// An entry type has a `double date` (ms since 1970) and may offer `relevance()`.
template <class Entry>
concept TimelineEntry = requires(const Entry& e) {
  { e.date } -> std::convertible_to<double>;
};

template <TimelineEntry Entry>
class TimelineProvider {
 public:
  virtual ~TimelineProvider() = default;
  virtual Entry placeholder(const TimelineProviderContext& context) const = 0;
  virtual void getSnapshot(const TimelineProviderContext& context, std::function<void(Entry)> completion) const = 0;
  virtual void getTimeline(const TimelineProviderContext& context,
                           std::function<void(Timeline<Entry>)> completion) const = 0;
};

// An entry as the host keeps it: date, relevance, its other fields as the text of one JSON object (the
// widget encodes them itself: a timeline has a hundred entries or more) and the entry itself (for a
// renderer that knows its type: std::any_cast<Entry>(&e.value)).
struct HostEntry {
  double dateMs = 0;
  std::optional<TimelineEntryRelevance> relevance;
  std::string fields = "{}";
  std::any value;
};

struct HostTimeline {
  std::vector<HostEntry> entries;
  TimelineReloadPolicy policy;
};

// A widget's static configuration, with its provider behind a type-free face for the host.
class WidgetConfiguration {
 public:
  std::string kind;
  std::string displayName;
  std::string description;
  std::vector<WidgetFamily> supportedFamilies;

  std::function<HostEntry(const TimelineProviderContext&)> placeholder;
  std::function<void(const TimelineProviderContext&, std::function<void(HostEntry)>)> snapshot;
  std::function<void(const TimelineProviderContext&, std::function<void(HostTimeline)>)> timeline;

  bool supports(WidgetFamily f) const;
};

// StaticConfiguration(kind, provider, fields): `fields` gives the text of a JSON object holding an entry's
// fields besides its date and relevance.
template <TimelineEntry Entry>
WidgetConfiguration staticConfiguration(std::string kind, std::shared_ptr<const TimelineProvider<Entry>> provider,
                                        std::function<std::string(const Entry&)> fields) {
  auto toHost = [fields](Entry e) {
    HostEntry h;
    h.dateMs = static_cast<double>(e.date);
    if constexpr (requires { e.relevance(); }) h.relevance = e.relevance();
    h.fields = fields(e);
    h.value = std::move(e);
    return h;
  };
  WidgetConfiguration c;
  c.kind = std::move(kind);
  c.supportedFamilies = {WidgetFamily::SystemSmall, WidgetFamily::SystemMedium, WidgetFamily::SystemLarge};
  c.placeholder = [provider, toHost](const TimelineProviderContext& ctx) { return toHost(provider->placeholder(ctx)); };
  c.snapshot = [provider, toHost](const TimelineProviderContext& ctx, std::function<void(HostEntry)> done) {
    provider->getSnapshot(ctx, [toHost, done = std::move(done)](Entry e) { done(toHost(std::move(e))); });
  };
  c.timeline = [provider, toHost](const TimelineProviderContext& ctx, std::function<void(HostTimeline)> done) {
    provider->getTimeline(ctx, [toHost, done = std::move(done)](Timeline<Entry> t) {
      HostTimeline h;
      h.policy = t.policy;
      h.entries.reserve(t.entries.size());
      for (auto& e : t.entries) h.entries.push_back(toHost(std::move(e)));
      done(std::move(h));
    });
  };
  return c;
}

// The widgets an extension offers, in order.
using WidgetBundle = std::vector<WidgetConfiguration>;

}  // namespace platform::widgetkit
