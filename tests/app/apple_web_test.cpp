// Apple sign-in on the web: only the one sign-in host is opened, the callback address comes back, the
// user's cancel has its own code, and a second sign-in answers the first.
#include <gtest/gtest.h>

#include "platform/web/web_auth_session.hpp"
#include "tests/app/app_fixture.hpp"

using app_testing::AppTest;
using platform::Json;

namespace {

// Shows sheets by remembering them; what it was told, in order.
class Folha : public platform::WebAuthPresenter {
 public:
  // Records the sheet's address and callback scheme plus the session's identifier; returning
  // aceita = false acts as a sheet that fails to open.
  bool present(platform::WebAuthenticationSession& s) override {
    vistas.push_back("abre " + s.url() + " " + s.callbackScheme());
    abertas.push_back(s.identifier());
    return aceita;
  }
  void dismiss(platform::WebAuthenticationSession& s) override { vistas.push_back("fecha " + s.url()); }
  bool aceita = true;
  std::vector<std::string> vistas;
  std::vector<std::uint64_t> abertas;
};

// The presenter is installed before the controller loads and cleared in TearDown, so no later test
// sees this Folha.
class AppleWebTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    platform::setWebAuthPresenter(folha);
    carregar();
  }
  void TearDown() override {
    platform::setWebAuthPresenter(nullptr);
    AppTest::TearDown();
  }
  // Null when fewer than i + 1 sessions were opened or when that session is no longer running.
  std::shared_ptr<platform::WebAuthenticationSession> aberta(std::size_t i) {
    return i < folha->abertas.size() ? platform::WebAuthenticationSession::running(folha->abertas[i]) : nullptr;
  }
  std::shared_ptr<Folha> folha = std::make_shared<Folha>();
};

TEST_F(AppleWebTest, OnlyTheSignInHostIsOpened) {
  // Only the exact lowercase "https" scheme and host are accepted: non-strings, other schemes or
  // hosts, look-alike suffixes, user info, ports, a trailing dot, escapes in the host, malformed
  // or non-ASCII text, whitespace and the empty string are all refused.
  const Json recusadas[] = {
      Json::object(),
      Json{{"url", 7}},
      Json{{"url", "http://appleid.apple.com/auth/authorize"}},
      Json{{"url", "HTTPS://appleid.apple.com/auth/authorize"}},
      Json{{"url", "https://AppleID.apple.com/auth/authorize"}},
      Json{{"url", "https://evil.example/auth/authorize"}},
      Json{{"url", "https://appleid.apple.com.evil.example/"}},
      Json{{"url", "https://appleid.apple.com@evil.example/"}},
      Json{{"url", "https://user@appleid.apple.com/"}},
      Json{{"url", "https://appleid.apple.com:8443/"}},
      Json{{"url", "https://appleid.apple.com./"}},
      Json{{"url", "https://appleid.apple.com\\@evil.example/"}},
      Json{{"url", "https://appleid%2Eapple.com/"}},
      Json{{"url", "https://appleid.apple.com/a b"}},
      Json{{"url", "https://appleid.apple.com/%zz"}},
      Json{{"url", "https:appleid.apple.com/"}},
      Json{{"url", "https:///appleid.apple.com/"}},
      Json{{"url", " https://appleid.apple.com/"}},
      Json{{"url", "https://appleid.apple.com/\n"}},
      Json{{"url", "https://appleid.apple.com/é"}},
      Json{{"url", ""}},
  };
  int id = 0;
  for (const auto& opcoes : recusadas) {
    chamar("TallyNativo", "appleWeb", opcoes, ++id);
    // Refusals are answered during the call itself, before the main loop runs.
    ASSERT_EQ(respostas[id].size(), 1u) << opcoes.dump();
    EXPECT_EQ(respostas[id][0].message, "url") << opcoes.dump();
    EXPECT_FALSE(respostas[id][0].code);
  }
  rodar();
  // Even after the loop runs, none of the refused addresses opened a sheet.
  EXPECT_TRUE(folha->vistas.empty());

  // A bare host, a query with no path, and a full query with a fragment all pass the address
  // check.
  for (const char* url : {"https://appleid.apple.com", "https://appleid.apple.com?x=1",
                          "https://appleid.apple.com/auth/authorize?client_id=com.tallyhop.web&redirect_uri=https%3A%2F%2Fx&"
                          "response_mode=query&state=a~b#frag"})
    EXPECT_TRUE(tally::enderecoDoLoginApple(url)) << url;
}

TEST_F(AppleWebTest, TheCallbackAddressComesBackUnchanged) {
  const std::string url = "https://appleid.apple.com/auth/authorize?client_id=c&state=%2F1";
  chamar("TallyNativo", "appleWeb", Json{{"url", url}}, 1);
  rodar();
  // The sheet opens with the page's address unchanged and the callback scheme "tallyhop".
  ASSERT_EQ(folha->vistas, (std::vector<std::string>{"abre " + url + " tallyhop"}));
  ASSERT_TRUE(nativo()->sessaoApple);
  auto sessao = aberta(0);
  ASSERT_TRUE(sessao);
  EXPECT_FALSE(sessao->userReached("https://appleid.apple.com/next")) << "not the callback scheme: the sheet stays";
  EXPECT_TRUE(respostas[1].empty());
  // Reaching the callback scheme ends the sheet and resolves the call with that address, escapes
  // included.
  EXPECT_TRUE(sessao->userReached("tallyhop://apple?code=abc&state=%2F1"));
  ASSERT_EQ(respostas[1].size(), 1u);
  EXPECT_TRUE(respostas[1][0].resolved);
  EXPECT_EQ(respostas[1][0].value, (Json{{"url", "tallyhop://apple?code=abc&state=%2F1"}}));
  // The held session is cleared once the sign-in has answered.
  EXPECT_FALSE(nativo()->sessaoApple);
}

TEST_F(AppleWebTest, ClosingTheSheetRejectsWithTheCancelCode) {
  chamar("TallyNativo", "appleWeb", Json{{"url", "https://appleid.apple.com/auth"}}, 1);
  rodar();
  ASSERT_TRUE(aberta(0));
  // The user's cancel rejects with the code "cancel", which other failures do not carry.
  aberta(0)->userCancelled();
  ASSERT_EQ(respostas[1].size(), 1u);
  EXPECT_EQ(respostas[1][0].message, "cancelado");
  EXPECT_EQ(respostas[1][0].code, "cancel");
  EXPECT_FALSE(nativo()->sessaoApple);
}

TEST_F(AppleWebTest, ASecondSignInAnswersTheFirstBeforeItOpens) {
  chamar("TallyNativo", "appleWeb", Json{{"url", "https://appleid.apple.com/1"}}, 1);
  rodar();
  chamar("TallyNativo", "appleWeb", Json{{"url", "https://appleid.apple.com/2"}}, 2);
  rodar();
  // The first sheet is closed before the second opens, as the order of the recorded steps shows.
  EXPECT_EQ(folha->vistas, (std::vector<std::string>{"abre https://appleid.apple.com/1 tallyhop",
                                                     "fecha https://appleid.apple.com/1",
                                                     "abre https://appleid.apple.com/2 tallyhop"}));
  ASSERT_EQ(respostas[1].size(), 1u);
  EXPECT_EQ(respostas[1][0].message, "cancelado");
  EXPECT_EQ(respostas[1][0].code, "cancel");
  // The second call stays unanswered until its own sheet finishes.
  EXPECT_TRUE(respostas[2].empty());
  // The first session is no longer running once it has been dismissed.
  EXPECT_FALSE(aberta(0));
  ASSERT_TRUE(nativo()->sessaoApple) << "the new sign-in stays held";
  ASSERT_TRUE(aberta(1));
  aberta(1)->userReached("tallyhop://ok");
  ASSERT_EQ(respostas[2].size(), 1u);
  EXPECT_EQ(respostas[2][0].value, (Json{{"url", "tallyhop://ok"}}));
  // Finishing the second sign-in does not answer the first a second time.
  EXPECT_EQ(respostas[1].size(), 1u);
}

TEST_F(AppleWebTest, ASheetThatCannotOpenRejects) {
  // present returns false, so the session never opens and the call is rejected.
  folha->aceita = false;
  chamar("TallyNativo", "appleWeb", Json{{"url", "https://appleid.apple.com/"}}, 1);
  rodar();
  ASSERT_EQ(respostas[1].size(), 1u);
  EXPECT_EQ(respostas[1][0].message, "não abriu");
  EXPECT_FALSE(nativo()->sessaoApple);

  // With no presenter installed at all, the call is rejected with the same message.
  platform::setWebAuthPresenter(nullptr);
  chamar("TallyNativo", "appleWeb", Json{{"url", "https://appleid.apple.com/"}}, 2);
  rodar();
  ASSERT_EQ(respostas[2].size(), 1u);
  EXPECT_EQ(respostas[2][0].message, "não abriu");
}

}  // namespace
