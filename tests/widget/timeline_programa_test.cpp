// The real TallyWidget program, run against a prepared TALLYHOP_HOME and a real loopback server.
#include <httplib.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>

#include "platform/dispatch/clock.hpp"
#include "platform/foundation/calendar.hpp"
#include "platform/security/keychain.hpp"
#include "tests/support/test_support.hpp"
#include "widgetdata/armazem.hpp"
#include "widgetdata/projecao.hpp"
#include "widgetdata/servidor.hpp"

using namespace tally;
namespace json = platform::json;

namespace {

// Path of the built widget executable inside the app bundle; each test starts this binary as its
// own process.
const std::string kPrograma =
    std::string(TALLYHOP_BUILD_DIR) + "/Tallyhop.app/Contents/PlugIns/TallyWidget.appex/Contents/MacOS/TallyWidget";

// status stays -1 when the process could not start or did not exit normally; texto holds standard
// output only.
struct Saida {
  int status = -1;
  std::string texto;
};

// Runs the program through the shell with TALLYHOP_HOME set to the prepared folder, a fixed time
// zone and English language, discarding stderr. Arguments are appended unquoted, so the shell
// splits them into words.
Saida rodar(const platform::fs::path& home, const std::string& argumentos) {
  std::string comando = "TALLYHOP_HOME='" + home.string() + "' TZ=America/Sao_Paulo LANGUAGE=en '" + kPrograma + "' " +
                        argumentos + " 2>/dev/null";
  Saida s;
  FILE* p = ::popen(comando.c_str(), "r");
  if (!p) return s;
  char buf[65536];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) s.texto.append(buf, n);
  int w = ::pclose(p);
  // Only a normal exit yields its code; a child ended by a signal gives -1, as a failed popen
  // does.
  s.status = WIFEXITED(w) ? WEXITSTATUS(w) : -1;
  return s;
}

// Runs an HTTP server on a free loopback port serving the two endpoints the widget calls, and
// records each request so tests can check what the child process sent.
class Programa : public ::testing::Test {
 protected:
  Programa() {
    // With sessaoEmOutroAparelho set, answers a session started 300000 ms ago, cycle 2 of 4,
    // planned for 1500 s with 300 s gone, so 1200 s remain; otherwise an empty object.
    server.Get("/api/pomodoro/widget/status", [this](const httplib::Request& req, httplib::Response& res) {
      anotar(req);
      double agora = platform::SystemClock().nowMs();
      if (!sessaoEmOutroAparelho) return res.set_content("{}", "application/json");
      res.set_content(
          json::dump(platform::Json{
              {"focus_session",
               {{"origin", "solo"},
                {"mode", "pomodoro"},
                {"room_key", nullptr},
                {"started_ms", agora - 300000},
                {"cycle", {{"ordinal", 2}}},
                {"config", {{"total_cycles", 4}}}}},
              {"planta_ativa",
               {{"duracao_planejada_seg", 1500}, {"phase", "focus"}, {"decorrido_seg", 300}, {"pausada", 0}}},
          }),
          "application/json");
    });
    // Always the same counts; streak comes as the string "9", and the test expects the number 9 in
    // the record.
    server.Get("/api/pomodoro/jardim/resumo", [this](const httplib::Request& req, httplib::Response& res) {
      anotar(req);
      res.set_content(R"({"foco_hoje_min": 45, "streak": "9", "saldo": 300})", "application/json");
    });
    // Each connection serves one request and is then closed.
    server.set_keep_alive_max_count(1);
    // The chosen port is written into the credential's base URL by credencial.
    port = server.bind_to_any_port("127.0.0.1");
    // Listening runs on its own thread; the constructor spins until the server runs, so the child
    // never connects too early.
    thread = std::thread([this] { server.listen_after_bind(); });
    while (!server.is_running()) std::this_thread::yield();
  }
  // stop makes listen_after_bind return, which lets join finish.
  ~Programa() override {
    server.stop();
    thread.join();
  }
  // Stores a keychain item whose JSON gives this fixture's server as base and the bearer token.
  // The ASSERT inside this helper ends only the helper, not the test.
  void credencial(const std::string& token) {
    std::string dados = R"({"base":"http://127.0.0.1:)" + std::to_string(port) + R"(","token":")" + token + R"("})";
    ASSERT_EQ(platform::keychain::add(consultaDaCredencial(), json::toBytes(dados)), platform::keychain::Success);
  }
  // Records "path Authorization X-App" under the mutex, since handlers run on server threads while
  // tests read recebidos.
  void anotar(const httplib::Request& req) {
    std::lock_guard lock(m);
    recebidos.push_back(req.path + " " + req.get_header_value("Authorization") + " " + req.get_header_value("X-App"));
  }

  // Declared first: members are built in order, so the scoped home exists before pasta reads
  // homeFolder.
  testing_support::ScopedHome home;
  platform::fs::path pasta = platform::homeFolder();
  httplib::Server server;
  std::thread thread;
  int port = 0;
  // Atomic because the status handler reads it on the server thread while a test may set it.
  std::atomic<bool> sessaoEmOutroAparelho = true;
  std::mutex m;
  std::vector<std::string> recebidos;
};

TEST_F(Programa, TimelineFollowsASessionOnAnotherDeviceWithDenseEntries) {
  platform::ScopedTimeZone zona("America/Sao_Paulo");
  double agora = platform::SystemClock().nowMs();
  TallyWidgetDados d;
  d.idioma = "en";
  // Sixty seconds old, under the five-minute mark, so only the status request is expected.
  d.atualizado = agora - 60000;  // recent: the status only
  ASSERT_TRUE(gravarDados(d, Gravador::Acao));
  credencial("tok-1");

  Saida s = rodar(pasta, "timeline --family medium");
  ASSERT_EQ(s.status, 0) << s.texto;
  auto j = json::parse(s.texto);
  ASSERT_TRUE(j && j->is_object()) << s.texto;
  const auto& entradas = (*j)["entries"];
  ASSERT_TRUE(entradas.is_array());
  // Twenty minutes left at 10 s steps gives about 120 entries; more than 30 is the floor checked.
  ASSERT_GT(entradas.size(), 30u) << s.texto;

  // The other device's session (20 of 25 minutes left) drives a dense timeline up to its end.
  double primeira = entradas[0]["date"].get<double>();
  EXPECT_NEAR(primeira, agora, 60000);
  EXPECT_EQ(entradas[1]["date"].get<double>() - primeira, 10000);
  EXPECT_EQ(entradas[0]["relevance"], 100);
  const auto& registro = entradas[0]["d"];
  EXPECT_EQ(registro["focoFase"], "foco");
  EXPECT_EQ(registro["ciclo"], 2);
  double fim = registro["focoFim"].get<double>();
  // The end is now plus 1200000 ms, the 1500 − 300 s still left in the remote session.
  EXPECT_NEAR(fim, agora + 1200000, 60000);
  // The reload date equals the session end, and the last entry lands on it.
  EXPECT_EQ((*j)["reload"].get<double>(), fim);
  EXPECT_EQ(entradas.back()["date"].get<double>(), fim);
  for (std::size_t i = 1; i < entradas.size(); ++i)
    EXPECT_LT(entradas[i - 1]["date"].get<double>(), entradas[i]["date"].get<double>());

  std::lock_guard lock(m);
  EXPECT_EQ(recebidos, std::vector<std::string>{"/api/pomodoro/widget/status Bearer tok-1 tallyhop"});
}

TEST_F(Programa, TimelineAsksForTheSummaryOfAnOlderRecordAndShowsItsCounts) {
  platform::ScopedTimeZone zona("America/Sao_Paulo");
  sessaoEmOutroAparelho = false;
  double agora = platform::SystemClock().nowMs();
  TallyWidgetDados d;
  d.idioma = "en";
  // Ten minutes old, so both the summary and the status are requested.
  d.atualizado = agora - 600000;
  d.dia = chaveDoDia(agora);
  d.dias = MinutosPorDia{{*d.dia, 20}};
  d.hojeMin = 20;
  d.sementes = 5;
  ASSERT_TRUE(gravarDados(d, Gravador::Acao));
  credencial("tok-2");

  Saida s = rodar(pasta, "timeline --family large");
  ASSERT_EQ(s.status, 0) << s.texto;
  auto j = json::parse(s.texto);
  ASSERT_TRUE(j && j->is_object()) << s.texto;
  const auto& registro = (*j)["entries"][0]["d"];
  EXPECT_EQ(registro["hojeMin"], 45);  // the summary's count, larger than the stored one
  EXPECT_EQ(registro["streak"], 9);
  EXPECT_EQ(registro["sementes"], 300);
  EXPECT_FALSE(registro.contains("focoFase"));

  std::lock_guard lock(m);
  // Sorted because the two requests may arrive in either order.
  std::sort(recebidos.begin(), recebidos.end());
  EXPECT_EQ(recebidos, (std::vector<std::string>{"/api/pomodoro/jardim/resumo Bearer tok-2 tallyhop",
                                                 "/api/pomodoro/widget/status Bearer tok-2 tallyhop"}));
  // What the refresh wrote stays for the next request.
  EXPECT_EQ(lerDados().sementes, 300);
}

TEST_F(Programa, NothingStoredGivesTheSignedOutTimelineAndTheSampleForThePlaceholder) {
  // A temporary file a killed writer left behind, holding an old token, goes at the start.
  auto sobra = pasta / "keychain" / ".new.4242.tmp";
  platform::makePrivateFolder(sobra.parent_path());
  testing_support::writeText(sobra, "old token");
  // Backdated five minutes; after the run the file must be gone.
  platform::fs::last_write_time(sobra, platform::fs::file_time_type::clock::now() - std::chrono::minutes(5));
  Saida s = rodar(pasta, "timeline --family small");
  EXPECT_FALSE(platform::fs::exists(sobra));
  ASSERT_EQ(s.status, 0);
  auto j = json::parse(s.texto);
  ASSERT_TRUE(j);
  ASSERT_GE((*j)["entries"].size(), 2u);
  EXPECT_EQ((*j)["entries"][0]["d"]["semConta"], true);
  EXPECT_EQ((*j)["entries"][0]["relevance"], 0);
  // The signed-out timeline reloads 900000 ms (15 minutes) after its first entry.
  EXPECT_EQ((*j)["reload"].get<double>() - (*j)["entries"][0]["date"].get<double>(), 900000);

  s = rodar(pasta, "placeholder");
  ASSERT_EQ(s.status, 0);
  j = json::parse(s.texto);
  ASSERT_TRUE(j);
  ASSERT_EQ((*j)["entries"].size(), 1u);
  EXPECT_EQ((*j)["entries"][0]["d"]["chacara"], "My farm");
  // The placeholder has one sample entry and no reload date.
  EXPECT_EQ((*j)["reload"], nullptr);

  // Exit code 64 when timeline lacks --family, and likewise for render without --out.
  EXPECT_EQ(rodar(pasta, "timeline").status, 64);
  EXPECT_EQ(rodar(pasta, "render --family small").status, 64);  // no --out
  std::lock_guard lock(m);
  // Signed out, the program made no request to the server.
  EXPECT_TRUE(recebidos.empty());
}

}  // namespace
