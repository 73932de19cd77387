/*
 * Tests runHostRequest, which answers the command-line requests of a widget bundle (placeholder,
 * snapshot, timeline, render) with JSON entries on `out`, or with a message on `err` and an exit
 * status. The bundle is a toy widget whose provider answers the timeline from a detached thread.
 * The file also checks the renderer hook, the delayed termination that waits while a request is in
 * progress, and the round trip of family names. TearDown clears the renderer and the exit handler
 * so that one test's hooks never reach the next test.
 */
#include <sstream>
#include <thread>

#include "platform/dispatch/queue.hpp"
#include "platform/dispatch/run_loop.hpp"
#include "platform/widgetkit/runner.hpp"
#include "tests/support/test_support.hpp"

using namespace platform;
using namespace platform::widgetkit;

namespace {

// Relevance is 100 for the label "busy" and 0.5 for any other label, which is what the printed
// entries show.
struct Toy {
  double date = 0;
  std::string label;
  bool preview = false;
  TimelineEntryRelevance relevance() const { return {label == "busy" ? 100.f : 0.5f, 0}; }
};

// Answers the timeline later, from a thread of its own, as a provider waiting for the network would.
class ToyProvider final : public TimelineProvider<Toy> {
 public:
  // The dates 1000, 2000, and 3000/3500.5 tell the placeholder, the snapshot and the timeline
  // apart in the output.
  Toy placeholder(const TimelineProviderContext&) const override { return {1000, "placeholder"}; }
  void getSnapshot(const TimelineProviderContext& ctx, std::function<void(Toy)> done) const override {
    done({2000, "snap", ctx.isPreview});
  }
  void getTimeline(const TimelineProviderContext& ctx, std::function<void(Timeline<Toy>)> done) const override {
    // The thread is detached and may run after getTimeline returns, so it holds its own copies of
    // done and of the family name. The timeline case below shows that runHostRequest waits for
    // that answer.
    std::thread([done, family = std::string(familyName(ctx.family))] {
      done({{{3000, "busy"}, {3500.5, family}}, TimelineReloadPolicy::after(9000)});
    }).detach();
  }
};

WidgetBundle toyBundle() {
  auto c = staticConfiguration<Toy>("Toy", std::make_shared<ToyProvider>(), [](const Toy& t) {
    // Each entry's view is a JSON object under "d"; in the printed entry it sits beside date and
    // relevance.
    return json::dump(Json{{"d", {{"label", t.label}, {"preview", t.preview}}}});
  });
  // Large is not offered, so --family large is a usage error below.
  c.supportedFamilies = {WidgetFamily::SystemSmall, WidgetFamily::SystemMedium};
  return {c};
}

class WidgetRunner : public testing_support::HomeAndClockTest {
 protected:
  void TearDown() override {
    registerRenderer(nullptr);
    setExitHandler(nullptr);
    HomeAndClockTest::TearDown();
  }
  int run(std::vector<std::string> args) {
    out.str("");
    err.str("");
    return runHostRequest(args, toyBundle(), out, err);
  }
  Json printed() { return *json::parse(out.str()); }
  std::ostringstream out, err;
};

TEST_F(WidgetRunner, PrintsEachRequestAsEntriesAndReload) {
  ASSERT_EQ(run({"placeholder"}), 0);
  // The placeholder has no reload policy, which prints as null.
  EXPECT_EQ(printed(), Json::parse(R"({"entries":[{"date":1000,"relevance":0.5,
      "d":{"label":"placeholder","preview":false}}],"reload":null})"));

  ASSERT_EQ(run({"snapshot", "--preview"}), 0);
  EXPECT_EQ(printed()["entries"][0]["d"]["preview"], true);
  EXPECT_EQ(printed()["reload"], nullptr);

  // The second timeline entry is labelled with the family name, so "medium" shows that --family
  // reached the provider; reload is the after(9000) policy.
  ASSERT_EQ(run({"timeline", "--family", "medium"}), 0) << err.str();
  EXPECT_EQ(printed(), Json::parse(R"({"entries":[
      {"date":3000,"relevance":100,"d":{"label":"busy","preview":false}},
      {"date":3500.5,"relevance":0.5,"d":{"label":"medium","preview":false}}],"reload":9000})"));
}

TEST_F(WidgetRunner, MalformedRequestsAreUsageErrors) {
  const std::vector<std::vector<std::string>> bad = {
      {},
      {"refresh"},
      {"timeline"},
      {"timeline", "--family"},
      {"timeline", "--family", "huge"},
      {"timeline", "--family", "large"},  // not offered by this widget
      {"timeline", "--family", "small", "--preview"},
      {"placeholder", "--kind", "Other"},
      {"render", "--family", "small"},
      {"render", "--family", "small", "--out", "x.png", "--at", "12abc"},
      {"render", "--family", "small", "--out", "x.png", "--scheme", "sepia"},
  };
  for (const auto& args : bad) {
    // 64 means a malformed request: nothing goes to out, and the message on err contains "usage".
    EXPECT_EQ(run(args), 64) << testing::PrintToString(args);
    EXPECT_TRUE(out.str().empty());
    EXPECT_NE(err.str().find("usage"), std::string::npos);
  }
}

TEST_F(WidgetRunner, RenderAnswersNotAvailableUntilARendererIsRegistered) {
  // Status 69 and "render not available" until a renderer is registered.
  EXPECT_EQ(run({"render", "--family", "small", "--out", "x.png"}), 69);
  EXPECT_EQ(err.str(), "render not available\n");

  std::vector<std::string> drawn;
  // Records the kind, entry label, family, scheme, mode and out path of each render. Where no
  // option is given, the recorded defaults are light and full.
  registerRenderer([&](const WidgetConfiguration& w, const HostEntry& e, const RenderOptions& o, std::string*) {
    const Toy* toy = std::any_cast<Toy>(&e.value);
    drawn.push_back(w.kind + ":" + (toy ? toy->label : "?") + ":" + std::string(familyName(o.family)) + ":" + o.scheme +
                    ":" + o.mode + ":" + o.out);
    return true;
  });
  EXPECT_EQ(run({"render", "--family", "medium", "--scheme", "dark", "--out", "a.png"}), 0);
  // --at draws the timeline entry shown at that date: the last one that has begun.
  EXPECT_EQ(run({"render", "--family", "small", "--at", "3499", "--mode", "vibrant", "--out", "b.png"}), 0);
  // At 3499 the entry dated 3000 ("busy") has begun and the one dated 3500.5 has not. At 5000 the
  // later entry is shown, labelled "small" by its family. Without --at, the snapshot is drawn.
  EXPECT_EQ(run({"render", "--family", "small", "--at", "5000", "--out", "c.png"}), 0);
  EXPECT_EQ(drawn, (std::vector<std::string>{"Toy:snap:medium:dark:full:a.png", "Toy:busy:small:light:vibrant:b.png",
                                             "Toy:small:small:light:full:c.png"}));
  EXPECT_TRUE(out.str().empty());
}

TEST_F(WidgetRunner, TerminationWaitsItsDelayAndForTheRequestBeingAnswered) {
  std::vector<int> exits;
  setExitHandler([&](int status) { exits.push_back(status); });
  // The exit handler fires with status 0 only once the manual clock has moved a full second: not
  // at 0.999, but at 1.000.
  terminateAfter(1.0, 0);
  clock.advance(0.999);
  EXPECT_TRUE(exits.empty());
  clock.advance(0.001);
  EXPECT_EQ(exits, std::vector<int>{0});

  // While a request is in progress the delay may pass without an exit; the exit comes after
  // hostRequestEnded, once the run loop runs.
  hostRequestBegan();
  terminateAfter(1.0, 0);
  clock.advance(5);
  EXPECT_EQ(exits.size(), 1u);  // still answering
  hostRequestEnded();
  RunLoop::main().runUntilIdle();
  EXPECT_EQ(exits, (std::vector<int>{0, 0}));
}

TEST(WidgetFamilies, NamesRoundTrip) {
  for (auto f : {WidgetFamily::SystemSmall, WidgetFamily::SystemMedium, WidgetFamily::SystemLarge,
                 WidgetFamily::AccessoryInline})
    EXPECT_EQ(familyNamed(familyName(f)), f);
  // Names are case-sensitive: "Small" is not a family name.
  EXPECT_FALSE(familyNamed("Small"));
}

}  // namespace
