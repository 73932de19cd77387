/*
 * Runs one widget host request per process: parses the verb and flags, picks a widget from the
 * bundle, and asks its provider for a placeholder, snapshot or timeline. It then waits on the main
 * run loop for the answer, and either prints it as JSON or hands it to the registered renderer. A
 * single process-wide Lifetime record, guarded by its mutex, holds the renderer, the exit handler,
 * the number of requests being answered and an exit deferred until that number drops to zero.
 * terminateAfter, hostRequestBegan and hostRequestEnded share that record, so an exit that is due
 * while runHostRequest sits between its begin and end calls waits until the end call.
 */
#include "platform/widgetkit/runner.hpp"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <mutex>

#include "platform/dispatch/queue.hpp"
#include "platform/dispatch/run_loop.hpp"

namespace platform::widgetkit {

namespace {

// Statuses returned by runHostRequest: malformed request, no registered renderer, and no answer
// from the provider or a failed render.
constexpr int kUsage = 64;
constexpr int kUnavailable = 69;
constexpr int kNoAnswer = 70;
constexpr Seconds kAnswerWait = 60;  // the provider's own network time-outs are far shorter

// Process-wide state; every field is read or written only while m is held.
struct Lifetime {
  std::mutex m;
  int inFlight = 0;
  std::optional<int> pendingExit;
  std::function<void(int)> handler;
  Renderer renderer;
};

Lifetime& lifetime() {
  // Allocated once and never deleted, so the record stays valid even while static objects are
  // destroyed at exit.
  static Lifetime* l = new Lifetime;
  return *l;
}

void endProcess(int status) {
  // The handler is copied under the lock and called outside it, so a handler that calls
  // setExitHandler or another locking function here does not deadlock on the non-recursive mutex.
  std::function<void(int)> h;
  {
    std::lock_guard lock(lifetime().m);
    h = lifetime().handler;
  }
  if (h) {
    h(status);
    return;
  }
  std::fflush(nullptr);
  std::exit(status);
}

// Whole milliseconds print as integers; anything not finite as null.
Json number(double v) {
  if (!std::isfinite(v)) return nullptr;
  // Whole values below 2^53 in magnitude, where doubles still hold every integer exactly, become
  // int64 so they dump without a fraction: 42.0 prints as 42, while 42.5 stays 42.5.
  if (v == std::floor(v) && std::fabs(v) < 9007199254740992.0) return static_cast<std::int64_t>(v);
  return v;
}

struct Request {
  std::string verb;
  std::optional<WidgetFamily> family;
  bool preview = false;
  std::optional<std::string> kind;
  RenderOptions render;
};

// Accepts only text that strtod consumes entirely and that is finite: "1500" gives 1500, while
// "15x" and "" give nothing.
std::optional<double> parseMs(const std::string& s) {
  if (s.empty()) return std::nullopt;
  char* end = nullptr;
  double v = std::strtod(s.c_str(), &end);
  if (end != s.c_str() + s.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

// Checks the verb, then reads flags left to right. A flag that needs a value but comes last, or
// that does not belong to the verb (such as --scheme outside render), falls through to the
// unexpected-argument error. On failure the reason goes to *why and nothing is returned.
std::optional<Request> parse(const std::vector<std::string>& args, std::string* why) {
  if (args.empty()) {
    *why = "no request";
    return std::nullopt;
  }
  Request r;
  r.verb = args[0];
  if (r.verb != "placeholder" && r.verb != "snapshot" && r.verb != "timeline" && r.verb != "render") {
    *why = "unknown request " + r.verb;
    return std::nullopt;
  }
  bool render = r.verb == "render";
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    bool hasValue = i + 1 < args.size();
    // Advances i past the value, so the loop's own ++i then moves on to the next flag.
    auto value = [&]() -> const std::string& { return args[++i]; };
    if (a == "--preview" && (r.verb == "snapshot" || render)) {
      r.preview = true;
    } else if (a == "--family" && hasValue) {
      r.family = familyNamed(value());
      if (!r.family) {
        *why = "unknown family " + args[i];
        return std::nullopt;
      }
    } else if (a == "--kind" && hasValue) {
      r.kind = value();
    } else if (render && a == "--scheme" && hasValue) {
      r.render.scheme = value();
      if (r.render.scheme != "light" && r.render.scheme != "dark") {
        *why = "unknown scheme " + r.render.scheme;
        return std::nullopt;
      }
    } else if (render && a == "--mode" && hasValue) {
      r.render.mode = value();
      if (r.render.mode != "full" && r.render.mode != "accented" && r.render.mode != "vibrant") {
        *why = "unknown mode " + r.render.mode;
        return std::nullopt;
      }
    } else if (render && a == "--at" && hasValue) {
      r.render.atMs = parseMs(value());
      if (!r.render.atMs) {
        *why = "--at takes milliseconds since 1970";
        return std::nullopt;
      }
    } else if (render && a == "--out" && hasValue) {
      r.render.out = value();
    } else {
      *why = "unexpected argument " + a;
      return std::nullopt;
    }
  }
  // Requirements across flags are checked only after every flag is read, since the flags may come
  // in any order.
  if ((r.verb == "timeline" || render) && !r.family) {
    *why = r.verb + " needs --family";
    return std::nullopt;
  }
  if (render && r.render.out.empty()) {
    *why = "render needs --out";
    return std::nullopt;
  }
  return r;
}

// One answer handed over from whichever thread the provider answers on.
struct Answer {
  std::mutex m;
  bool done = false;
  std::optional<HostEntry> entry;
  std::optional<HostTimeline> timeline;
  bool isDone() {
    std::lock_guard lock(m);
    return done;
  }
};

// The timeline entry the host would be showing at `atMs`.
const HostEntry* entryAt(const HostTimeline& t, double atMs) {
  // Starts at the first entry, so a date before every entry still shows it; otherwise it keeps the
  // last entry in list order dated at or before atMs. With dates 100, 200, 300: atMs 250 gives
  // 200, atMs 50 gives 100, and an empty timeline gives null.
  const HostEntry* shown = t.entries.empty() ? nullptr : &t.entries.front();
  for (const auto& e : t.entries)
    if (e.dateMs <= atMs) shown = &e;
  return shown;
}

}  // namespace

// Builds the JSON by hand so each entry's fields text can be spliced in as it is, after date and
// relevance.
std::string timelineText(const HostTimeline& t) {
  std::string out = "{\"entries\":[";
  for (std::size_t i = 0; i < t.entries.size(); ++i) {
    const HostEntry& e = t.entries[i];
    if (i) out += ',';
    out += "{\"date\":";
    out += json::dump(number(e.dateMs));
    out += ",\"relevance\":";
    out += e.relevance ? json::dump(number(e.relevance->score)) : "null";
    // Trims whitespace, then, if the text is braced with something between the braces, appends its
    // inner members: " {"n":3} " adds ,"n":3, while "{}" or unbraced text adds nothing.
    std::string_view f = e.fields;
    while (!f.empty() && std::isspace(static_cast<unsigned char>(f.front()))) f.remove_prefix(1);
    while (!f.empty() && std::isspace(static_cast<unsigned char>(f.back()))) f.remove_suffix(1);
    if (f.size() > 2 && f.front() == '{' && f.back() == '}') {
      out += ',';
      out.append(f.substr(1, f.size() - 2));
    }
    out += '}';
  }
  out += "],\"reload\":";
  // Only an After policy carries a date; every other kind prints null.
  out += t.policy.kind == TimelineReloadPolicy::Kind::After ? json::dump(number(t.policy.dateMs)) : "null";
  out += '}';
  return out;
}

void registerRenderer(Renderer renderer) {
  std::lock_guard lock(lifetime().m);
  lifetime().renderer = std::move(renderer);
}

void setExitHandler(std::function<void(int)> handler) {
  std::lock_guard lock(lifetime().m);
  lifetime().handler = std::move(handler);
  // A new handler drops any exit that was deferred under the previous one.
  lifetime().pendingExit.reset();
}

void hostRequestBegan() {
  std::lock_guard lock(lifetime().m);
  ++lifetime().inFlight;
}

void hostRequestEnded() {
  std::optional<int> exitNow;
  {
    std::lock_guard lock(lifetime().m);
    // Clamped at zero, so an unmatched end call cannot drive the count negative.
    if (lifetime().inFlight > 0) --lifetime().inFlight;
    if (lifetime().inFlight == 0 && lifetime().pendingExit) {
      exitNow = lifetime().pendingExit;
      lifetime().pendingExit.reset();
    }
  }
  // The deferred exit is posted to the main queue rather than run here, because this may be called
  // on any thread.
  if (exitNow) DispatchQueue::main().async([status = *exitNow] { endProcess(status); });
}

void terminateAfter(Seconds delay, int status) {
  RunLoop::main().postAfter(delay, [status] {
    {
      std::lock_guard lock(lifetime().m);
      // While a request is in flight the exit is only recorded; the hostRequestEnded that brings
      // the count to zero performs it.
      if (lifetime().inFlight > 0) {
        lifetime().pendingExit = status;
        return;
      }
    }
    endProcess(status);
  });
}

int runHostRequest(const std::vector<std::string>& args, const WidgetBundle& bundle, std::ostream& out,
                   std::ostream& err) {
  auto usage = [&](const std::string& why) {
    err << "TallyWidget: " << why << "\n"
        << "usage: placeholder [--family F] | snapshot [--preview] [--family F] | timeline --family F |\n"
        << "       render --family F [--scheme light|dark] [--mode full|accented|vibrant] [--at MS] --out FILE\n";
    return kUsage;
  };
  std::string why;
  auto request = parse(args, &why);
  if (!request) return usage(why);
  const WidgetConfiguration* widget = nullptr;
  // Without --kind the first widget is taken; with it, the first whose kind matches.
  for (const auto& w : bundle)
    if (!request->kind || w.kind == *request->kind) {
      widget = &w;
      break;
    }
  if (!widget) return usage("no widget of that kind");
  TimelineProviderContext ctx;
  // With no --family this defaults to the widget's first supported family, or SystemSmall when it
  // lists none; the chosen family must still pass supports().
  ctx.family = request->family.value_or(widget->supportedFamilies.empty() ? WidgetFamily::SystemSmall
                                                                          : widget->supportedFamilies.front());
  ctx.isPreview = request->preview;
  if (!widget->supports(ctx.family))
    return usage("the widget does not offer the family " + std::string(familyName(ctx.family)));
  Renderer renderer;
  if (request->verb == "render") {
    {
      std::lock_guard lock(lifetime().m);
      // Copied under the lock, so a later registerRenderer cannot swap the renderer in the middle
      // of this request.
      renderer = lifetime().renderer;
    }
    if (!renderer) {
      err << "render not available\n";
      return kUnavailable;
    }
    request->render.family = ctx.family;
  }

  // Counted before the provider is asked, so a terminateAfter that fires while runUntil waits is
  // deferred rather than ending the process; both returns below call hostRequestEnded to balance
  // this.
  hostRequestBegan();
  // Shared with the callbacks because the provider may answer on another thread, even after this
  // function has timed out and returned; the done flag makes the first answer win and turns later
  // ones into no-ops.
  auto answer = std::make_shared<Answer>();
  auto giveEntry = [answer](HostEntry e) {
    std::lock_guard lock(answer->m);
    if (answer->done) return;
    answer->entry = std::move(e);
    answer->done = true;
  };
  auto giveTimeline = [answer](HostTimeline t) {
    std::lock_guard lock(answer->m);
    if (answer->done) return;
    answer->timeline = std::move(t);
    answer->done = true;
  };
  // render asks for a timeline only when --at gives a date to pick from; otherwise it draws the
  // snapshot entry.
  bool wantsTimeline = request->verb == "timeline" || (request->verb == "render" && request->render.atMs);
  if (request->verb == "placeholder")
    giveEntry(widget->placeholder(ctx));
  else if (wantsTimeline)
    widget->timeline(ctx, giveTimeline);
  else
    widget->snapshot(ctx, giveEntry);

  // Spins the main run loop, so provider work scheduled there can proceed, until an answer arrives
  // or kAnswerWait passes.
  if (!RunLoop::main().runUntil([&] { return answer->isDone(); }, kAnswerWait)) {
    err << "TallyWidget: no answer from the provider\n";
    hostRequestEnded();
    return kNoAnswer;
  }
  std::lock_guard lock(answer->m);
  int status = 0;
  if (request->verb == "render") {
    // A timeline is requested for render only with --at, so atMs is set whenever answer->timeline
    // is.
    const HostEntry* e = answer->timeline ? entryAt(*answer->timeline, *request->render.atMs)
                                          : (answer->entry ? &*answer->entry : nullptr);
    std::string error;
    if (!e) {
      err << "TallyWidget: no entry to draw\n";
      status = kNoAnswer;
    } else if (!renderer(*widget, *e, request->render, &error)) {
      err << "TallyWidget: " << (error.empty() ? "render failed" : error) << "\n";
      status = kNoAnswer;
    }
  } else if (answer->timeline) {
    out << timelineText(*answer->timeline) << "\n";
  } else {
    // A single entry is printed in the same shape as a timeline, with a never policy so reload
    // prints null.
    HostTimeline one;
    one.entries.push_back(std::move(*answer->entry));
    one.policy = TimelineReloadPolicy::never();
    out << timelineText(one) << "\n";
  }
  out.flush();
  hostRequestEnded();
  return status;
}

int extensionMain(int argc, char** argv, const WidgetBundle& bundle) {
  std::vector<std::string> args;
  // Skips argv[0], the program name.
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  int status = runHostRequest(args, bundle, std::cout, std::cerr);
  // The status is returned to the caller rather than passed to exit, after all C output streams
  // are flushed.
  std::fflush(nullptr);
  return status;
}

}  // namespace platform::widgetkit
