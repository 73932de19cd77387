#pragma once
// The widget host's side, as our runner plays it: the extension program answers one request of the host
// per run, given on its command line, and prints JSON on standard output:
//
//   placeholder [--family F]
//   snapshot [--preview] [--family F]
//   timeline --family F
//     {"entries":[{"date":<ms>,"relevance":<score or null>, <entry fields>}...],"reload":<ms or null>}
//   render --family F [--scheme light|dark] [--mode full|accented|vibrant] [--at <ms>] --out FILE.png
//     draws the snapshot entry (or the timeline entry shown at that date) with the registered renderer.
//
// Also the extension's lifetime: a process may end itself a while after a request (a newer build on
// disk), but never while a host request is still being answered.
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "platform/widgetkit/widget.hpp"

namespace platform::widgetkit {

// The extension's entry point: answers the request in argv with the bundle's widget (the first one, or
// the one named by --kind). Exit status 0 on an answer, 64 on a malformed request, 69 when rendering is
// not available, 70 when the provider never answered.
int extensionMain(int argc, char** argv, const WidgetBundle& bundle);
// The same, with the arguments after the program name and the output streams given (tests). Main thread.
int runHostRequest(const std::vector<std::string>& args, const WidgetBundle& bundle, std::ostream& out,
                   std::ostream& err);

// What the runner prints: {"entries":[{"date":..,"relevance":..,<fields>}..],"reload":<ms or null>}.
std::string timelineText(const HostTimeline& t);

struct RenderOptions {
  WidgetFamily family = WidgetFamily::SystemSmall;
  std::string scheme = "light";  // light | dark
  std::string mode = "full";     // full | accented | vibrant
  std::optional<double> atMs;
  std::string out;
};
// Draws one entry to a PNG file; false (with a reason) when it could not.
using Renderer =
    std::function<bool(const WidgetConfiguration&, const HostEntry&, const RenderOptions&, std::string* error)>;
// The widget's views register how they draw; until then "render" answers "render not available".
void registerRenderer(Renderer renderer);

// Ends the process with `status`, `delay` seconds from now on the main run loop; a host request still
// being answered then is answered first.
void terminateAfter(Seconds delay, int status);
// Brackets one host request (any thread).
void hostRequestBegan();
void hostRequestEnded();
// Tests: what ending the process does (default: flush and exit). Null restores the default.
void setExitHandler(std::function<void(int status)> handler);

}  // namespace platform::widgetkit
