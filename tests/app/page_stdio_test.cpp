// The built program with --page-stdio: the test is the page, over the program's standard input and
// output, with a private home.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/plugins/nativo_plugin.hpp"
#include "platform/dispatch/clock.hpp"
#include "platform/foundation/defaults.hpp"
#include "tests/support/program.hpp"
#include "tests/support/test_support.hpp"
#include "widgetdata/armazem.hpp"
#include "widgetdata/servidor.hpp"

namespace {

using platform::Json;

using testing_support::Program;

// What the program's descriptor `fd` is, once it is /dev/null or after 10 s.
std::string descritor(pid_t pid, int fd) {
  std::string caminho = "/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd), alvo;
  for (int i = 0; i < 1000 && alvo != "/dev/null"; ++i) {
    char buf[256];
    ssize_t n = ::readlink(caminho.c_str(), buf, sizeof buf);
    alvo = n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : "";
    if (alvo != "/dev/null") ::poll(nullptr, 0, 10);
  }
  return alvo;
}

std::string programa() { return std::string(TALLYHOP_BUILD_DIR) + "/Tallyhop.app/Contents/MacOS/Tallyhop"; }

// The program with --page-stdio and the test's private home; `fechados`: standard descriptors it starts
// without (0 and 1 only).
bool iniciar(Program& p, std::vector<int> fechados = {}) {
  return p.start(programa(), {.arguments = {"--page-stdio"}, .home = platform::homeFolder().string(), .closed = fechados});
}

class PageStdioTest : public ::testing::Test {
 protected:
  testing_support::ScopedHome home;
  platform::SystemClock relogio;
  std::shared_ptr<platform::UserDefaults> suite() { return platform::UserDefaults::suite(tally::kGrupo); }
};

TEST_F(PageStdioTest, CallsEventsAndTheQueueOverStandardInputAndOutput) {
  double agora = relogio.nowMs();
  Json q1{{"id", "q1"}, {"em", agora - 1000}, {"acao", "pausar"}};
  Json q2{{"id", "q2"}, {"em", agora - 2000}, {"acao", "retomar"}};
  suite()->set(tally::kChaveFilaAcoes, Json::array({q1, q2, Json{{"id", "velha"}, {"em", agora - 600000}}}));

  Program pagina;
  ASSERT_TRUE(iniciar(pagina));

  // The first document ran the page globals; the built bundle carries the update plug-in.
  auto mac = pagina.waitFor(
      [](const Json& j) { return j.is_object() && j.value("userScript", "").rfind("window.TH_MAC = true;", 0) == 0; });
  ASSERT_TRUE(mac);
  EXPECT_EQ((*mac)["userScript"],
            "window.TH_MAC = true; window.TH_MAC_FORA_DA_LOJA = true; window.TH_MAC_NOTCH = 0.0; "
            "document.documentElement.classList.add('th-mac');");

  pagina.send(Json{{"call", 1}, {"plugin", "TallyNativo"}, {"method", "estadoTela"}});
  auto r1 = pagina.answer(1);
  ASSERT_TRUE(r1);
  EXPECT_EQ(*r1, (Json{{"answer", 1}, {"resolve", {{"apagada", false}}}}));

  // The queued actions waited for a listener; then a notification reaches it as well.
  pagina.send(Json{{"listen", "acao"}, {"plugin", "TallyNativo"}});
  auto e1 = pagina.event("acao");
  auto e2 = pagina.event("acao");
  ASSERT_TRUE(e1 && e2);
  EXPECT_EQ(*e1, (Json{{"event", "acao"}, {"plugin", "TallyNativo"}, {"data", q1}}));
  EXPECT_EQ((*e2)["data"], q2);
  pagina.send(Json{{"notify", "TallyAcaoDaAtividade"}, {"object", "pular"}});
  auto e3 = pagina.event("acao");
  ASSERT_TRUE(e3);
  EXPECT_EQ((*e3)["data"], (Json{{"acao", "pular"}}));

  pagina.send(
      Json{{"call", "feita"}, {"plugin", "TallyNativo"}, {"method", "acaoFeita"}, {"options", {{"id", "q1"}}}});
  auto r2 =
      pagina.waitFor([](const Json& j) { return j.is_object() && j.contains("answer") && j["answer"] == "feita"; });
  ASSERT_TRUE(r2);
  EXPECT_EQ((*r2)["resolve"], Json());
  pagina.send(Json{{"call", 3}, {"plugin", "TallyNativo"}, {"method", "appleWeb"}});
  auto r3 = pagina.answer(3);
  ASSERT_TRUE(r3);
  EXPECT_EQ(*r3, (Json{{"answer", 3}, {"reject", "url"}}));

  // A call answered from the main queue is still answered after the end of input, then the program ends.
  pagina.send(Json{{"call", 4}, {"plugin", "TallyNativo"}, {"method", "prints"}});
  pagina.closeInput();
  auto r4 = pagina.answer(4);
  ASSERT_TRUE(r4);
  EXPECT_EQ((*r4)["resolve"], (Json{{"pasta", ""}}));
  EXPECT_EQ(pagina.waitForExit(10), 0);

  EXPECT_EQ(suite()->object(tally::kChaveFilaAcoes), Json::array({q2}));
}

TEST_F(PageStdioTest, AHandOverLeavesTheRecordPicturesAndCredentialInTheHome) {
  Program pagina;
  ASSERT_TRUE(iniciar(pagina));
  Json dados{{"idioma", "en"}, {"hojeMin", 42}, {"metaMin", 120}, {"streak", 3}, {"semConta", false}};
  pagina.send(Json{{"call", 1},
                       {"plugin", "TallyNativo"},
                       {"method", "widget"},
                       {"options",
                        {{"token", "segredo"},
                         {"base", "https://tallyhop.example"},
                         {"plantaPng", "data:image/png;base64,iVBORw0KGgoAAA=="},
                         {"chacaraPng", "data:image/png;base64,iVBORw0KGgoAAQ=="},
                         {"cidadePng", "sem base64"},
                         {"dados", dados}}}});
  pagina.closeInput();
  auto r = pagina.answer(1);
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, (Json{{"answer", 1}, {"resolve", nullptr}}));
  EXPECT_EQ(pagina.waitForExit(10), 0);

  auto grupo = platform::homeFolder() / "group" / std::string(tally::kGrupo);
  EXPECT_EQ(testing_support::readText(grupo / "widget.json"), platform::json::dump(dados));
  EXPECT_EQ(testing_support::readText(grupo / "planta.png"), std::string("\x89PNG\r\n\x1a\n\0\0", 10));
  EXPECT_EQ(testing_support::readText(grupo / "chacara.png"), std::string("\x89PNG\r\n\x1a\n\0\x01", 10));
  EXPECT_FALSE(std::filesystem::exists(grupo / "cidade.png"));
  auto suite = platform::UserDefaults::suite(tally::kGrupo)->data(tally::kChaveWidget);
  ASSERT_TRUE(suite);
  EXPECT_EQ(platform::json::toString(*suite), platform::json::dump(dados));
  auto credencial = tally::lerCredencial();
  ASSERT_TRUE(credencial);
  EXPECT_EQ(*credencial, (tally::CredencialDoWidget{{"base", "https://tallyhop.example"}, {"token", "segredo"}}));
}

TEST_F(PageStdioTest, ClosedStandardDescriptorsAreNullAndAClosedInputEndsTheProgram) {
  // Without standard input the page has ended at once.
  Program semEntrada;
  ASSERT_TRUE(iniciar(semEntrada, {0}));
  EXPECT_EQ(descritor(semEntrada.pid(), 0), "/dev/null");
  EXPECT_EQ(semEntrada.waitForExit(10), 0);

  // Without standard output the answers go nowhere, never into a descriptor of the program's own.
  Program semSaida;
  ASSERT_TRUE(iniciar(semSaida, {1}));
  EXPECT_EQ(descritor(semSaida.pid(), 1), "/dev/null");
  semSaida.send(Json{{"call", 1}, {"plugin", "TallyNativo"}, {"method", "estadoTela"}});
  semSaida.closeInput();
  EXPECT_EQ(semSaida.waitForExit(10), 0);
}

TEST_F(PageStdioTest, AnOpenedLinkReachesThePageAsOneEvent) {
  Program pagina;
  ASSERT_TRUE(iniciar(pagina));
  // Opened before the page listens: kept for it.
  pagina.send(Json{{"open", "tallyhop://foco?acao=pausar"}});
  pagina.send(Json{{"open", "https://tallyhop.example/"}});  // not the app's scheme: dropped
  pagina.send(Json{{"listen", "urlOpened"}, {"plugin", "Host"}});
  auto e1 = pagina.event("urlOpened");
  ASSERT_TRUE(e1);
  EXPECT_EQ(*e1, (Json{{"event", "urlOpened"}, {"plugin", "Host"}, {"data", {{"url", "tallyhop://foco?acao=pausar"}}}}));
  pagina.send(Json{{"open", "TallyHop://loja"}});
  auto e2 = pagina.event("urlOpened");
  ASSERT_TRUE(e2);
  EXPECT_EQ((*e2)["data"], (Json{{"url", "TallyHop://loja"}}));
  pagina.send(Json{{"call", 1}, {"plugin", "TallyNativo"}, {"method", "estadoTela"}});
  ASSERT_TRUE(pagina.answer(1));
  pagina.closeInput();
  EXPECT_EQ(pagina.waitForExit(10), 0);
  int eventos = 0;
  for (const auto& j : pagina.seen()) eventos += j.is_object() && j.contains("event") && j["event"] == "urlOpened";
  EXPECT_EQ(eventos, 2);
}

TEST_F(PageStdioTest, AppleSignInIsDrivenByTheSheetLines) {
  Program pagina;
  ASSERT_TRUE(iniciar(pagina));
  auto chamar = [&](int id, const std::string& url) {
    pagina.send(
        Json{{"call", id}, {"plugin", "TallyNativo"}, {"method", "appleWeb"}, {"options", {{"url", url}}}});
  };
  auto folha = [&](const std::string& url) {
    return pagina.waitFor([url](const Json& j) { return j.is_object() && j.value("url", "") == url; });
  };

  // A foreign host is refused and opens nothing.
  chamar(1, "https://appleid.apple.com.evil.example/auth");
  auto r1 = pagina.answer(1);
  ASSERT_TRUE(r1);
  EXPECT_EQ(*r1, (Json{{"answer", 1}, {"reject", "url"}}));

  // Success: the sheet opens on the address, the callback address comes back.
  chamar(2, "https://appleid.apple.com/auth/authorize?state=s1");
  auto f2 = folha("https://appleid.apple.com/auth/authorize?state=s1");
  ASSERT_TRUE(f2);
  EXPECT_EQ((*f2)["callbackScheme"], "tallyhop");
  pagina.send(Json{{"webAuth", (*f2)["webAuth"]}, {"callback", "https://elsewhere.example/"}});
  pagina.send(Json{{"webAuth", (*f2)["webAuth"]}, {"callback", "tallyhop://apple?code=c1&state=s1"}});
  auto r2 = pagina.answer(2);
  ASSERT_TRUE(r2);
  EXPECT_EQ(*r2, (Json{{"answer", 2}, {"resolve", {{"url", "tallyhop://apple?code=c1&state=s1"}}}}));

  // The user closes the sheet.
  chamar(3, "https://appleid.apple.com/auth/authorize?state=s3");
  auto f3 = folha("https://appleid.apple.com/auth/authorize?state=s3");
  ASSERT_TRUE(f3);
  pagina.send(Json{{"webAuth", (*f3)["webAuth"]}, {"cancel", true}});
  auto r3 = pagina.answer(3);
  ASSERT_TRUE(r3);
  EXPECT_EQ(*r3, (Json{{"answer", 3}, {"reject", "cancelado"}, {"code", "cancel"}}));

  // A second sign-in: the first is closed and answered, the second runs to its end.
  chamar(4, "https://appleid.apple.com/auth/authorize?state=s4");
  auto f4 = folha("https://appleid.apple.com/auth/authorize?state=s4");
  ASSERT_TRUE(f4);
  chamar(5, "https://appleid.apple.com/auth/authorize?state=s5");
  auto r4 = pagina.answer(4);
  ASSERT_TRUE(r4);
  EXPECT_EQ(*r4, (Json{{"answer", 4}, {"reject", "cancelado"}, {"code", "cancel"}}));
  auto f5 = folha("https://appleid.apple.com/auth/authorize?state=s5");
  ASSERT_TRUE(f5);
  auto fechada = std::find(pagina.seen().begin(), pagina.seen().end(), Json{{"webAuth", (*f4)["webAuth"]}, {"closed", true}});
  EXPECT_NE(fechada, pagina.seen().end()) << "the first sheet was closed";
  // A line for the closed sheet changes nothing.
  pagina.send(Json{{"webAuth", (*f4)["webAuth"]}, {"callback", "tallyhop://tarde"}});
  pagina.send(Json{{"webAuth", (*f5)["webAuth"]}, {"callback", "tallyhop://apple?state=s5"}});
  auto r5 = pagina.answer(5);
  ASSERT_TRUE(r5);
  EXPECT_EQ((*r5)["resolve"], (Json{{"url", "tallyhop://apple?state=s5"}}));
  pagina.closeInput();
  EXPECT_EQ(pagina.waitForExit(10), 0);
}

TEST_F(PageStdioTest, TheDeviceKeySurvivesARestart) {
  std::string publica;
  for (int vez = 0; vez < 2; ++vez) {
    Program pagina;
    ASSERT_TRUE(iniciar(pagina));
    pagina.send(Json{{"call", 1}, {"plugin", "TallyNativo"}, {"method", "chaveAparelho"}});
    pagina.closeInput();
    auto r = pagina.answer(1);
    ASSERT_TRUE(r);
    ASSERT_TRUE((*r)["resolve"].is_object()) << r->dump();
    if (vez == 0)
      publica = (*r)["resolve"]["public_key"];
    else
      EXPECT_EQ((*r)["resolve"]["public_key"], publica);
    EXPECT_EQ(pagina.waitForExit(10), 0);
  }
  EXPECT_FALSE(publica.empty());
}

TEST_F(PageStdioTest, MenuCommandsReachThePage) {
  // The menus follow the user's first language.
  const char* antes = ::getenv("LANGUAGE");
  std::string guardado = antes ? antes : "";
  ::setenv("LANGUAGE", "pt_BR", 1);
  Program pagina;
  bool iniciou = iniciar(pagina);
  if (antes)
    ::setenv("LANGUAGE", guardado.c_str(), 1);
  else
    ::unsetenv("LANGUAGE");
  ASSERT_TRUE(iniciou);

  pagina.send(Json{{"listen", "acao"}, {"plugin", "TallyNativo"}});
  pagina.send(Json{{"menu", {"Ir", "Nada"}}});
  pagina.send(Json{{"menu", {"Ir", "Foco"}}});
  auto foco = pagina.event("acao");
  ASSERT_TRUE(foco);
  EXPECT_EQ(*foco, (Json{{"event", "acao"}, {"plugin", "TallyNativo"}, {"data", {{"acao", "aba:foco"}}}}));

  pagina.send(Json{{"menu", {"Visualizar", "Aparência", "Escuro"}}});
  // The page also hears of the window's full-screen state; the theme is the script that calls __thTema.
  auto tema = pagina.waitFor([](const Json& j) {
    return j.is_object() && j.contains("eval") && j["eval"].is_string() &&
           j["eval"].get<std::string>().find("__thTema") != std::string::npos;
  });
  ASSERT_TRUE(tema);
  EXPECT_EQ((*tema)["eval"], "window.__thTema && window.__thTema('escuro')");

  pagina.send(Json{{"menu", {"Ajuda", "Ajuda do Tallyhop"}}});
  auto ajuda = pagina.event("acao");
  ASSERT_TRUE(ajuda);
  EXPECT_EQ((*ajuda)["data"], (Json{{"acao", "guia"}}));
  // The application menu's Quit ends the program, its input still open.
  pagina.send(Json{{"menu", {"Tallyhop", "Encerrar Tallyhop"}}});
  EXPECT_EQ(pagina.waitForExit(testing_support::kPromptEnd), 0) << pagina.errorText();
  // Only the two commands reached the page (the unknown path did nothing).
  std::size_t acoes = 0;
  for (const auto& j : pagina.seen()) acoes += j.is_object() && j.value("event", "") == "acao";
  EXPECT_EQ(acoes, 2u);
  EXPECT_EQ(platform::UserDefaults("com.tallyhop.app").string("temaMac"), "escuro");
}

// A page that stops reading holds neither the program nor its timers: after 2 s without taking anything
// it has ended (the log says so), and SIGTERM still ends the program promptly (within a second).
TEST_F(PageStdioTest, APageThatStopsReadingHoldsNeitherTheProgramNorItsTimers) {
  Program pagina;
  ASSERT_TRUE(iniciar(pagina));
  ::fcntl(pagina.outputDescriptor(), F_SETPIPE_SZ, 4096);
  pagina.stopReading();
  for (int id = 1; id <= 300; ++id) pagina.send(Json{{"call", id}, {"plugin", "TallyNativo"}, {"method", "estadoTela"}});
  ASSERT_TRUE(pagina.waitForError("page output closed: took nothing for 2 s", 30)) << pagina.errorText();
  ASSERT_EQ(::kill(pagina.pid(), SIGTERM), 0);
  EXPECT_EQ(pagina.waitForExit(testing_support::kPromptEnd), 0) << pagina.errorText();
}

// At the end of input the program writes what waits for a page that reads slowly, as long as it reads; a
// SIGTERM meanwhile still ends the program at once.
TEST_F(PageStdioTest, SigtermEndsTheLastLinesToASlowPageAtOnce) {
  Program pagina;
  ASSERT_TRUE(iniciar(pagina));
  ::fcntl(pagina.outputDescriptor(), F_SETPIPE_SZ, 4096);
  pagina.stopReading();
  for (int id = 1; id <= 1000; ++id) pagina.send(Json{{"call", id}, {"plugin", "TallyNativo"}, {"method", "estadoTela"}});
  pagina.readSlowly(200);  // about 2 KB a second: the answers take half a minute
  pagina.closeInput();
  ASSERT_TRUE(pagina.waitForError("page input ended", 30)) << pagina.errorText();
  ASSERT_TRUE(pagina.running());
  ASSERT_EQ(::kill(pagina.pid(), SIGTERM), 0);
  EXPECT_EQ(pagina.waitForExit(testing_support::kPromptEnd), 0) << pagina.errorText();
  EXPECT_EQ(pagina.errorText().find("page output closed"), std::string::npos) << "a page that reads is not gone";
}

}  // namespace
