// The web authentication session: it opens once, needs an anchor and a presenter, completes once, and
// takes its outcome from the page's lines.
#include <string>
#include <vector>

#include "platform/ui/window.hpp"
#include "platform/web/web_auth_session.hpp"
#include "tests/support/test_support.hpp"

using namespace platform;

namespace {

class Anchor : public WebAuthPresentationContextProvider {
 public:
  // Returns whatever `window` holds when asked, so a test that resets the field gets an anchor
  // with no window.
  std::shared_ptr<ui::Window> presentationAnchor(WebAuthenticationSession&) override { return window; }
  std::shared_ptr<ui::Window> window = std::make_shared<ui::Window>();
};

class WebAuthTest : public testing_support::HomeAndClockTest {
 protected:
  void SetUp() override {
    // Records every line the session sends toward the page in `lines`, in order, so tests can
    // check what was opened and whether a close line was sent.
    setWebAuthPresenter(makeLineWebAuthPresenter([this](const Json& j) { lines.push_back(j); }));
  }
  void TearDown() override {
    setWebAuthPresenter(nullptr);
    HomeAndClockTest::TearDown();
  }
  std::shared_ptr<WebAuthenticationSession> session(const std::string& url = "https://id.example/a") {
    // Each run of the completion handler appends one entry: "url <callback>" for a URL, otherwise
    // "error <code>", or -1 when neither arrives. The entry count shows how many times the session
    // completed.
    auto s = WebAuthenticationSession::make(url, "tallyhop", [this](const auto& url, const auto& error) {
      outcomes.push_back(url ? "url " + *url : "error " + std::to_string(error ? error->code : -1));
    });
    // Set before start, because a session whose anchor yields no window refuses to open.
    s->setPresentationContextProvider(anchor);
    return s;
  }
  std::shared_ptr<Anchor> anchor = std::make_shared<Anchor>();
  std::vector<Json> lines;
  std::vector<std::string> outcomes;
};

TEST_F(WebAuthTest, OpensOnceAndCompletesOnce) {
  auto s = session();
  ASSERT_TRUE(s->start());
  EXPECT_FALSE(s->start()) << "a session runs once";
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], (Json{{"webAuth", s->identifier()}, {"url", "https://id.example/a"}, {"callbackScheme", "tallyhop"}}));
  // The callback's scheme differs in case from the registered "tallyhop" and is still accepted.
  // takeWebAuthLine returns true only for a line that changed a running session.
  EXPECT_TRUE(takeWebAuthLine(Json{{"webAuth", s->identifier()}, {"callback", "TallyHop://back?x=1"}}));
  EXPECT_FALSE(s->isRunning());
  // After completion, cancel, userCancelled and a page cancel line do nothing: no second outcome
  // and no closed line.
  s->cancel();
  s->userCancelled();
  EXPECT_FALSE(takeWebAuthLine(Json{{"webAuth", s->identifier()}, {"cancel", true}}));
  EXPECT_EQ(outcomes, (std::vector<std::string>{"url TallyHop://back?x=1"}));
  EXPECT_EQ(lines.size(), 1u) << "nothing to close after the end";
}

TEST_F(WebAuthTest, CancelClosesTheSheetAndCompletesAsCancelled) {
  auto s = session();
  ASSERT_TRUE(s->start());
  // Cancelling a running session sends a closed line and completes with error code 1.
  s->cancel();
  EXPECT_EQ(lines.back(), (Json{{"webAuth", s->identifier()}, {"closed", true}}));
  EXPECT_EQ(outcomes, (std::vector<std::string>{"error 1"}));
  EXPECT_FALSE(WebAuthenticationSession::running(s->identifier()));
}

TEST_F(WebAuthTest, WithoutAnchorOrPresenterNothingOpens) {
  auto s = session();
  anchor->window.reset();
  EXPECT_FALSE(s->start());
  anchor->window = std::make_shared<ui::Window>();
  setWebAuthPresenter(nullptr);
  auto t = session();
  EXPECT_FALSE(t->start());
  EXPECT_TRUE(lines.empty());
  EXPECT_TRUE(outcomes.empty());
}

TEST_F(WebAuthTest, BadLinesChangeNothing) {
  auto s = session();
  ASSERT_TRUE(s->start());
  Json id = s->identifier();
  // Rejected lines: an identifier given as text, negative, out of integer range or unknown; a
  // known identifier with neither callback nor cancel; a callback or cancel of the wrong type; a
  // callback whose scheme is not the session's; a callback with an empty scheme.
  for (const Json& line : {Json{{"webAuth", "1"}}, Json{{"webAuth", -1}}, Json{{"webAuth", 1e300}},
                           Json{{"webAuth", 99999}, {"cancel", true}}, Json{{"webAuth", id}},
                           Json{{"webAuth", id}, {"callback", 5}}, Json{{"webAuth", id}, {"cancel", "yes"}},
                           Json{{"webAuth", id}, {"callback", "https://id.example/elsewhere"}},
                           Json{{"webAuth", id}, {"callback", ":nothing"}}})
    EXPECT_FALSE(takeWebAuthLine(line)) << line.dump();
  EXPECT_TRUE(s->isRunning());
  EXPECT_TRUE(outcomes.empty());
  // Since no bad line changed the session, a well-formed cancel still completes it once.
  EXPECT_TRUE(takeWebAuthLine(Json{{"webAuth", id}, {"cancel", true}}));
  EXPECT_EQ(outcomes, (std::vector<std::string>{"error 1"}));
}

}  // namespace
