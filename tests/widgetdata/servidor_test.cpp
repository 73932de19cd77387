/*
 * Tests the refresh that reads the credential, fetches the status and optionally the summary, and
 * writes fora.json and the widget record. It also tests the two pure decisions behind it: whether
 * to fetch the status, and how to merge a summary. Servidor runs a loopback HTTP server in its own
 * thread that answers each endpoint as configured and records every request. Its hooks run while a
 * request is held, letting tests change the credential or wait for a file write at an exact
 * moment. The fixture captures outgoing requests through a URLSession observer and waits for each
 * refresh's completion.
 */
#include <httplib.h>
#include <poll.h>
#include <sys/inotify.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

#include "platform/dispatch/queue.hpp"
#include "platform/dispatch/run_loop.hpp"
#include "platform/foundation/calendar.hpp"
#include "platform/foundation/defaults.hpp"
#include "platform/net/url_session.hpp"
#include "platform/security/keychain.hpp"
#include "tests/support/test_support.hpp"
#include "widgetdata/armazem.hpp"
#include "widgetdata/fora.hpp"
#include "widgetdata/projecao.hpp"
#include "widgetdata/servidor.hpp"

using namespace tally;
using testing_support::readText;
using testing_support::writeText;

namespace {

constexpr const char* kStatus = "/api/pomodoro/widget/status";
constexpr const char* kResumo = "/api/pomodoro/jardim/resumo";
// Looked for in every log line, so any log of the token fails the test.
constexpr const char* kToken = "tok-9f8e7d6c";

// The server on 127.0.0.1: answers each endpoint as told and records what reached it.
class Servidor {
 public:
  struct Pedido {
    std::string caminho;
    httplib::Headers cabecalhos;
  };

  // Each endpoint starts out answering 200 with an empty object.
  Servidor() {
    for (const char* caminho : {kStatus, kResumo}) {
      respostas_[caminho] = {200, "{}"};
      // The hooks and the response are copied under the lock and run outside it. A hook that
      // blocks waiting for a second request therefore does not stop another request thread from
      // recording itself.
      server_.Get(caminho, [this, caminho](const httplib::Request& req, httplib::Response& res) {
        std::function<void()> gancho;
        std::pair<int, std::string> resposta;
        {
          std::lock_guard lock(m_);
          pedidos_.push_back({req.path, req.headers});
          gancho = gancho_;
          resposta = respostas_[caminho];
        }
        if (gancho) gancho();
        if (auto doCaminho = ganchoDoCaminho(); doCaminho) doCaminho(caminho);
        res.status = resposta.first;
        res.set_content(resposta.second, "application/json");
      });
    }
    // A connection serves a single request before it is closed.
    server_.set_keep_alive_max_count(1);
    // Binds to a free port on the loopback interface; base() builds URLs from it.
    porta_ = server_.bind_to_any_port("127.0.0.1");
    // The yield loop below returns only once the server is listening, so a request sent right
    // after construction is not refused.
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::yield();
  }
  ~Servidor() { parar(); }

  // Stops the server and joins its thread. A later call, such as the destructor's, skips the join
  // once the thread is no longer joinable.
  void parar() {
    server_.stop();
    if (thread_.joinable()) thread_.join();
  }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(porta_); }
  void responder(const char* caminho, int status, std::string corpo) {
    std::lock_guard lock(m_);
    respostas_[caminho] = {status, std::move(corpo)};
  }
  // Runs inside the server while it holds a request, before it answers.
  void aoReceber(std::function<void()> f) {
    std::lock_guard lock(m_);
    gancho_ = std::move(f);
  }
  // The same, told which endpoint was asked.
  void aoReceberCaminho(std::function<void(const std::string&)> f) {
    std::lock_guard lock(m_);
    ganchoDoCaminho_ = std::move(f);
  }
  std::function<void(const std::string&)> ganchoDoCaminho() {
    std::lock_guard lock(m_);
    return ganchoDoCaminho_;
  }
  std::vector<Pedido> pedidos() {
    std::lock_guard lock(m_);
    return pedidos_;
  }
  // Counts recorded requests whose path equals the given endpoint.
  std::size_t quantos(const char* caminho) {
    std::size_t n = 0;
    for (const auto& p : pedidos()) n += p.caminho == caminho;
    return n;
  }

 private:
  httplib::Server server_;
  std::thread thread_;
  int porta_ = 0;
  std::mutex m_;
  // Answer for each endpoint path: HTTP status and body.
  std::map<std::string, std::pair<int, std::string>> respostas_;
  std::function<void()> gancho_;
  std::function<void(const std::string&)> ganchoDoCaminho_;
  std::vector<Pedido> pedidos_;
};

class Atualizar : public testing_support::HomeAndClockTest {
 protected:
  void SetUp() override {
    // Records every request the URL session sends, so tests can check timeouts, headers and that
    // nothing was sent.
    platform::URLSession::shared().setRequestObserver([this](const platform::URLRequest& r) {
      std::lock_guard lock(m_);
      observados_.push_back(r);
    });
  }
  void TearDown() override {
    // Removed before the base teardown so the observer never outlives the fixture it writes into.
    platform::URLSession::shared().setRequestObserver(nullptr);
    HomeAndClockTest::TearDown();
  }

  // Puts the item in place (the server may do so from two request threads at once).
  static void credencialCom(const Json& j) {
    const auto bytes = platform::json::toBytes(platform::json::dump(j));
    if (platform::keychain::update(consultaDaCredencial(), bytes) == platform::keychain::ItemNotFound)
      platform::keychain::add(consultaDaCredencial(), bytes);
    auto lida = lerCredencial();
    EXPECT_TRUE(lida && Json(lida->at("token")) == j["token"]);
  }
  void credencial(const std::string& token = kToken) {
    credencialCom(Json{{"base", servidor.base()}, {"token", token}});
  }

  double agora() const { return clock.nowMs(); }
  // Today's key in the pinned zone, by the fixture's fake clock.
  std::string hoje() const { return chaveDoDia(agora()); }

  // Signed in, written ten minutes ago, no local session.
  TallyWidgetDados registro() const {
    // Today's map entry is 45, so a summary reporting fewer minutes can be shown not to lower it.
    TallyWidgetDados d;
    d.atualizado = agora() - 600000;
    d.dia = hoje();
    d.dias = MinutosPorDia{{hoje(), 45}};
    d.hojeMin = 45;
    d.streak = 2;
    d.sementes = 100;
    d.semana = {1, 2, 45};
    return d;
  }
  // Stores the record as the app would; ASSERT here only ends this helper.
  static void guardar(const TallyWidgetDados& d) { ASSERT_TRUE(gravarDados(d, Gravador::Acao)); }

  platform::fs::path pasta() const { return home.path() / "home" / "group" / std::string(kGrupo); }
  bool temFora() const { return platform::fs::exists(pasta() / "fora.json"); }
  std::optional<Json> fora() const { return platform::json::parse(readText(pasta() / "fora.json")); }

  // One refresh, waited for; checks where and how often its completion ran.
  bool atualizar(bool comResumo) {
    struct Fim {
      std::atomic<int> vezes{0};
      std::promise<bool> mudou;
      std::string fila;
      bool principal = true;
    };
    auto fim = std::make_shared<Fim>();
    atualizarDoServidor(comResumo, [fim](bool mudou) {
      fim->fila = platform::currentQueueLabel();
      fim->principal = platform::isMainThread();
      if (fim->vezes++ == 0) fim->mudou.set_value(mudou);
    });
    auto futuro = fim->mudou.get_future();
    EXPECT_EQ(futuro.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    bool mudou = futuro.get();
    EXPECT_EQ(fim->vezes, 1);
    EXPECT_EQ(fim->fila, "th.widget.rede");
    EXPECT_FALSE(fim->principal);
    for (const auto& linha : logs.lines()) EXPECT_EQ(linha.message.find(kToken), std::string::npos) << linha.message;
    return mudou;
  }

  std::vector<platform::URLRequest> observados() {
    std::lock_guard lock(m_);
    return observados_;
  }

  platform::ScopedTimeZone zona{"America/Sao_Paulo"};
  Servidor servidor;

 private:
  std::mutex m_;
  std::vector<platform::URLRequest> observados_;
};

}  // namespace

// Checks the full successful path. Both endpoints get the bearer token and the app header, the
// status times out at 6 s and the summary at 10 s, and each request is a GET that ignores local
// cache, with two headers and no body.
TEST_F(Atualizar, SendsBothRequestsAsTheServerExpectsAndStoresTheAnswers) {
  credencial();
  guardar(registro());
  servidor.responder(kResumo, 200, R"({"foco_hoje_min":30,"streak":5,"saldo":"12","x":[]})");

  EXPECT_TRUE(atualizar(true));

  auto pedidos = servidor.pedidos();
  ASSERT_EQ(pedidos.size(), 2u);
  for (const auto& p : pedidos) {
    EXPECT_EQ(p.cabecalhos.find("Authorization")->second, std::string("Bearer ") + kToken);
    EXPECT_EQ(p.cabecalhos.find("X-App")->second, "tallyhop");
  }
  EXPECT_EQ(servidor.quantos(kStatus), 1u);
  EXPECT_EQ(servidor.quantos(kResumo), 1u);
  auto observados = this->observados();
  ASSERT_EQ(observados.size(), 2u);
  for (const auto& r : observados) {
    bool status = r.url == servidor.base() + kStatus;
    EXPECT_TRUE(status || r.url == servidor.base() + kResumo) << r.url;
    EXPECT_EQ(r.timeoutInterval, status ? 6 : 10);
    EXPECT_EQ(r.method, "GET");
    EXPECT_EQ(r.cachePolicy, platform::URLRequest::CachePolicy::ReloadIgnoringLocalCacheData);
    EXPECT_EQ(r.headers.size(), 2u);
    EXPECT_TRUE(r.body.empty());
  }

  // No session elsewhere: fora.json holds only the fetch time.
  EXPECT_EQ(fora(), Json({{"buscado", agora()}}));
  // The summary never lowers today's count; the rest comes from the answer.
  TallyWidgetDados d = lerDados();
  EXPECT_EQ(d.hojeMin, 45);
  EXPECT_EQ(d.dias->at(hoje()), 45);
  EXPECT_EQ(d.streak, 5);
  EXPECT_EQ(d.sementes, 12);
  EXPECT_EQ(d.atualizado, agora());
  auto suite = platform::UserDefaults::suite(kGrupo)->data(kChaveWidget);
  ASSERT_TRUE(suite);
  EXPECT_EQ(platform::json::toString(*suite), readText(pasta() / "widget.json"));
  EXPECT_EQ(logs.count("widget: foco de fora → HTTP 200"), 1u);
  EXPECT_EQ(logs.count("widget: resumo → HTTP 200"), 1u);
}

// Without the summary flag only the status is asked. A long break maps to "longa", a missing pause
// flag to false, and no total cycle count is stored.
TEST_F(Atualizar, StatusAloneAndASessionElsewhere) {
  credencial();
  guardar(registro());
  servidor.responder(kStatus, 200,
                     R"({"focus_session":{"origin":"solo","started_ms":1000,"cycle":{"ordinal":2}},
                         "planta_ativa":{"duracao_planejada_seg":1500,"phase":"long_break","decorrido_seg":60}})");
  EXPECT_TRUE(atualizar(false));
  EXPECT_EQ(servidor.quantos(kResumo), 0u);
  EXPECT_EQ(fora(), Json({{"buscado", agora()},
                          {"sessao", 1000},
                          {"fase", "longa"},
                          {"duracao", 1500},
                          {"decorrido", 60},
                          {"pausada", false},
                          {"ciclo", 2}}));
}

// clock.advance takes seconds. No fetch happens until the record is 5000 ms old. After a fetch the
// next waits 20000 ms, unless the record was written after that fetch.
TEST_F(Atualizar, RateRulesOnTheClock) {
  credencial();
  TallyWidgetDados d = registro();
  d.atualizado = agora();
  guardar(d);
  const double escrito = agora();

  EXPECT_FALSE(atualizar(false));  // written just now
  clock.advance(4.999);
  EXPECT_FALSE(atualizar(false));
  EXPECT_EQ(servidor.quantos(kStatus), 0u);
  EXPECT_TRUE(logs.messages().empty());  // a request not sent logs nothing

  clock.advance(0.001);  // 5000 ms after the write; never fetched before
  EXPECT_TRUE(atualizar(false));
  EXPECT_EQ(servidor.quantos(kStatus), 1u);
  const double buscado = agora();
  EXPECT_EQ(fora(), Json({{"buscado", buscado}}));

  clock.advance(19.999);  // the record is older than the fetch
  EXPECT_FALSE(atualizar(false));
  EXPECT_EQ(servidor.quantos(kStatus), 1u);
  clock.advance(0.001);
  EXPECT_TRUE(atualizar(false));
  EXPECT_EQ(servidor.quantos(kStatus), 2u);

  // A record written after the last fetch is fetched for once it is 5000 ms old.
  clock.advance(1);
  d.atualizado = agora();
  guardar(d);
  clock.advance(5);
  EXPECT_TRUE(atualizar(false));
  EXPECT_EQ(servidor.quantos(kStatus), 3u);
  EXPECT_GT(agora(), escrito);
}

// A future write time blocks the fetch. The fetch time is read leniently, and an unreadable one
// counts as never fetched. A record strictly newer than the fetch overrides the 20 s wait. A local
// session blocks only while its end is still ahead after advancing, so an end equal to now allows
// the fetch.
TEST(Decisao, DeveBuscarStatus) {
  platform::ScopedTimeZone zona("UTC");
  const double agora = 1'700'000'000'000.0;
  auto base = [&] {
    TallyWidgetDados d;
    d.atualizado = agora - 60000;
    return d;
  };
  auto fora = [](double buscado) { return std::optional<Json>(Json{{"buscado", buscado}}); };
  struct Caso {
    const char* nome;
    std::function<void(TallyWidgetDados&)> muda;
    std::optional<Json> fora;
    bool busca;
  } casos[] = {
      {"first run: no fora.json", nullptr, std::nullopt, true},
      {"signed out", [](auto& d) { d.semConta = true; }, std::nullopt, false},
      {"written 4999 ms ago", [&](auto& d) { d.atualizado = agora - 4999; }, std::nullopt, false},
      {"written 5000 ms ago", [&](auto& d) { d.atualizado = agora - 5000; }, std::nullopt, true},
      {"written in the future", [&](auto& d) { d.atualizado = agora + 1; }, std::nullopt, false},
      {"fetched 19999 ms ago", nullptr, fora(agora - 19999), false},
      {"fetched 20000 ms ago", nullptr, fora(agora - 20000), true},
      {"fetched as text 20000 ms ago", nullptr, Json{{"buscado", std::to_string(agora - 20000)}}, true},
      {"fetch time unreadable counts as never", nullptr, Json{{"buscado", "ontem"}}, true},
      {"record newer than a recent fetch", [&](auto& d) { d.atualizado = agora - 10000; }, fora(agora - 10001), true},
      {"record as old as a recent fetch", [&](auto& d) { d.atualizado = agora - 10000; }, fora(agora - 10000), false},
      {"local session paused", [](auto& d) { d.focoFase = "foco", d.focoPausado = true; }, std::nullopt, false},
      {"local session running", [&](auto& d) { d.focoFase = "foco", d.focoFim = agora + 1; }, std::nullopt, false},
      {"local session ending now", [&](auto& d) { d.focoFase = "foco", d.focoFim = agora; }, std::nullopt, true},
      {"local session over once brought forward",
       [&](auto& d) { d.focoFase = "foco", d.focoFim = agora - 1, d.focoProx = "pausa", d.focoProxFim = agora + 1; },
       std::nullopt, false},
      {"finished local session", [](auto& d) { d.focoFase = "fim", d.focoPausado = true; }, std::nullopt, true},
  };
  for (const auto& c : casos) {
    TallyWidgetDados d = base();
    if (c.muda) c.muda(d);
    EXPECT_EQ(deveBuscarStatus(c.fora, agora, d), c.busca) << c.nome;
  }
}

// No merge when signed out, without a day map, or without a count that fits in 64 bits. Today's
// count is the larger of the server's and the local entry for today. hojeMin stands for that entry
// only when the stored day is today; otherwise the map entry or 0 is used. Text numbers are read
// and seeds truncate 9.7 to 9.
TEST(Decisao, MesclarResumo) {
  platform::ScopedTimeZone zona("America/Sao_Paulo");
  const double agora = *platform::Calendar("America/Sao_Paulo").date(2024, 5, 8, 15);
  auto base = [] {
    TallyWidgetDados d;
    d.dia = "2024-05-08";
    d.dias = MinutosPorDia{{"2024-05-07", 20}, {"2024-05-08", 45}};
    d.hojeMin = 45;
    d.streak = 2;
    d.sementes = 100;
    d.semana = {20, 45};
    d.semanaMin = 65;
    d.atualizado = 5;
    return d;
  };
  struct Caso {
    const char* nome;
    std::function<void(TallyWidgetDados&)> muda;
    const char* resposta;
    std::optional<std::int64_t> hojeMin;  // none: no merge
    // Defaults equal the base record's, expected whenever the answer gives no readable streak or
    // seeds.
    std::int64_t streak = 2, sementes = 100;
  } casos[] = {
      {"server lower than today's count", nullptr, R"({"foco_hoje_min":30})", 45},
      {"server higher", nullptr, R"({"foco_hoje_min":50,"streak":3,"saldo":7})", 50, 3, 7},
      {"stored day yesterday: today's entry counts, here none",
       [](auto& d) { d.dia = "2024-05-07", d.dias->erase("2024-05-08"), d.hojeMin = 99; }, R"({"foco_hoje_min":30})",
       30},
      {"stored day yesterday with today's entry", [](auto& d) { d.dia = "2024-05-07", d.hojeMin = 99; },
       R"({"foco_hoje_min":30})", 45},
      {"no stored day", [](auto& d) { d.dia.reset(), d.hojeMin = 99; }, R"({"foco_hoje_min":50})", 50},
      {"numbers as text", nullptr, R"({"foco_hoje_min":"60","streak":"12","saldo":"9.7"})", 60, 12, 9},
      {"streak and seeds unreadable keep theirs", nullptr, R"({"foco_hoje_min":1,"streak":"x","saldo":null})", 45},
      {"signed out", [](auto& d) { d.semConta = true; }, R"({"foco_hoje_min":30})", std::nullopt},
      {"no dias", [](auto& d) { d.dias.reset(); }, R"({"foco_hoje_min":30})", std::nullopt},
      {"no count", nullptr, R"({"streak":3})", std::nullopt},
      {"count not a number", nullptr, R"({"foco_hoje_min":"muito"})", std::nullopt},
      {"count beyond 64 bits", nullptr, R"({"foco_hoje_min":1e30})", std::nullopt},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    TallyWidgetDados d = base();
    if (c.muda) c.muda(d);
    auto r = mesclarResumo(Json::parse(c.resposta), agora, d);
    ASSERT_EQ(r.has_value(), c.hojeMin.has_value());
    if (!r) continue;
    EXPECT_EQ(r->hojeMin, *c.hojeMin);
    EXPECT_EQ(r->dias->at("2024-05-08"), *c.hojeMin);
    EXPECT_EQ(r->dias->at("2024-05-07"), 20);
    EXPECT_EQ(r->dia, "2024-05-08");
    EXPECT_EQ(r->streak, c.streak);
    EXPECT_EQ(r->sementes, c.sementes);
    EXPECT_EQ(r->atualizado, agora);
    EXPECT_EQ(r->semana, d.semana);  // the week is recomputed by the display, not here
    EXPECT_EQ(r->semanaMin, 65);
  }
}

// The credential changes after both requests were sent with the old token and before either is
// answered. Neither answer may be written.
TEST_F(Atualizar, AnswerForAnotherUserIsDropped) {
  credencial();
  guardar(registro());
  const std::string antes = readText(pasta() / "widget.json");
  servidor.responder(kResumo, 200, R"({"foco_hoje_min":90})");
  struct Caso {
    const char* nome;
    std::function<void()> durante;
  } casos[] = {
      {"token changed", [this] { credencial("tok-outra-conta"); }},
      {"signed out", [] { platform::keychain::remove(consultaDaCredencial()); }},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    // Restores the original token before each case.
    credencial();
    // The change comes once both requests are out and before either is answered: both were sent with
    // the old token, and both answers must be dropped.
    struct Chegada {
      std::mutex m;
      std::condition_variable cv;
      int pedidos = 0;
    };
    auto chegada = std::make_shared<Chegada>();
    servidor.aoReceber([chegada, durante = c.durante] {
      std::unique_lock lock(chegada->m);
      // The second arrival makes the change and wakes the first, so both answers leave after it.
      if (++chegada->pedidos == 2) {
        durante();
        chegada->cv.notify_all();
      } else {
        // Bounded wait, so a second request that never arrives cannot hang the server thread.
        chegada->cv.wait_for(lock, std::chrono::seconds(10), [&] { return chegada->pedidos >= 2; });
      }
    });
    EXPECT_FALSE(atualizar(true));
    EXPECT_FALSE(temFora());
    EXPECT_EQ(readText(pasta() / "widget.json"), antes);
  }
  EXPECT_EQ(servidor.quantos(kStatus), 2u);
  EXPECT_EQ(servidor.quantos(kResumo), 2u);
}

TEST_F(Atualizar, FailuresWriteNothingAndCompleteOnce) {
  guardar(registro());
  const std::string antes = readText(pasta() / "widget.json");
  struct Caso {
    const char* nome;
    int status;
    const char* corpo;
    long registrado;
  } casos[] = {
      {"server error", 500, R"({"foco_hoje_min":90})", 500},
      {"not found", 404, "", 404},
      {"garbage", 200, "<html>oops</html>", 200},
      {"empty body", 200, "", 200},
      {"JSON but not an object", 200, "[1,2]", 200},
      {"deeply nested", 200, nullptr, 200},
  };
  // 100000 nested arrays, to exercise parsing depth on an answer that would otherwise be valid
  // JSON.
  const std::string fundo = std::string(100000, '[') + std::string(100000, ']');
  credencial();
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    logs.clear();
    for (const char* caminho : {kStatus, kResumo}) servidor.responder(caminho, c.status, c.corpo ? c.corpo : fundo);
    EXPECT_FALSE(atualizar(true));
    EXPECT_FALSE(temFora());
    EXPECT_EQ(readText(pasta() / "widget.json"), antes);
    // The logged status is the HTTP status even when the body is unusable.
    EXPECT_EQ(logs.count("widget: foco de fora → HTTP " + std::to_string(c.registrado)), 1u);
    EXPECT_EQ(logs.count("widget: resumo → HTTP " + std::to_string(c.registrado)), 1u);
  }
}

// Once the summary is stored, a failed status does not undo it: the refresh still reports a
// change.
TEST_F(Atualizar, AStoredSummaryIsAChangeThoughTheStatusFailsAfterIt) {
  credencial();
  guardar(registro());
  servidor.responder(kStatus, 500, "{}");
  // The status is answered only once the summary has been stored (`arquivo` holds `trecho`): its failure
  // comes last.
  std::string arquivo, trecho;
  // Holds the status request until the watched file contains the expected text, so the summary is
  // stored before the status fails.
  servidor.aoReceberCaminho([&](const std::string& caminho) {
    if (caminho != kStatus) return;
    int fd = ::inotify_init1(IN_CLOEXEC);
    ::inotify_add_watch(fd, platform::fs::path(arquivo).parent_path().c_str(), IN_MOVED_TO | IN_CLOSE_WRITE);
    auto pronto = [&] { return platform::readFile(arquivo).value_or("").find(trecho) != std::string::npos; };
    while (!pronto()) {
      pollfd p{fd, POLLIN, 0};
      // Gives up after 10 s without file events, so a write that never happens does not hang the
      // server thread.
      if (::poll(&p, 1, 10000) <= 0) break;
      alignas(inotify_event) char buf[4096];
      // Drains the events; only the file contents decide when to stop.
      [[maybe_unused]] ssize_t n = ::read(fd, buf, sizeof buf);
    }
    ::close(fd);
  });
  auto suite = platform::UserDefaults::suite(kGrupo);
  arquivo = (suite->folder() / "widget.data").string();
  trecho = R"("hojeMin":90)";
  servidor.responder(kResumo, 200, R"({"foco_hoje_min":90})");
  EXPECT_TRUE(atualizar(true));
  EXPECT_EQ(lerDados().hojeMin, 90);

  // The suite cannot be opened: the file is written, the key skipped, and that is a change too.
  platform::fs::remove_all(suite->folder().parent_path());
  writeText(suite->folder().parent_path(), "not a folder");
  arquivo = (pasta() / "widget.json").string();
  trecho = R"("hojeMin":95)";
  servidor.responder(kResumo, 200, R"({"foco_hoje_min":95})");
  EXPECT_TRUE(atualizar(true));
  EXPECT_EQ(lerDadosDoArquivo()->hojeMin, 95);
  EXPECT_FALSE(suite->data(kChaveWidget));
  servidor.aoReceberCaminho(nullptr);
}

// A plain-http base on a remote host is refused before sending, and with the server stopped the
// connection fails. Both cases log status 0 for each endpoint and reach nothing.
TEST_F(Atualizar, ServerDownOrAddressRefused) {
  guardar(registro());
  const std::size_t antes = servidor.pedidos().size();
  // Plain http to another machine would carry the token in clear: refused before anything is sent.
  credencialCom(Json{{"base", "http://192.0.2.1"}, {"token", kToken}});
  EXPECT_FALSE(atualizar(true));
  EXPECT_EQ(logs.count("widget: foco de fora → HTTP 0"), 1u);
  EXPECT_EQ(logs.count("widget: resumo → HTTP 0"), 1u);

  logs.clear();
  credencial();
  servidor.parar();
  EXPECT_FALSE(atualizar(true));
  EXPECT_EQ(logs.count("widget: foco de fora → HTTP 0"), 1u);
  EXPECT_EQ(logs.count("widget: resumo → HTTP 0"), 1u);
  EXPECT_EQ(servidor.pedidos().size(), antes);
  EXPECT_FALSE(temFora());
}

// Each malformed credential stops both requests before sending. Only the two "sem credencial"
// lines are logged, the summary's first.
TEST_F(Atualizar, WithoutACredentialNothingIsSent) {
  guardar(registro());
  struct Caso {
    const char* nome;
    std::optional<std::string> dados;
  } casos[] = {
      {"no item", std::nullopt},
      {"empty token", R"({"base":"http://127.0.0.1:1","token":""})"},
      {"no token", R"({"base":"http://127.0.0.1:1"})"},
      {"a value that is not text", R"({"base":"http://127.0.0.1:1","token":"t","n":1})"},
      {"not an object", R"(["t"])"},
      {"not JSON", "token=t"},
      {"no base", R"({"token":"t"})"},
      {"base not a URL", R"({"base":"http://127.0.0.1:1/a b","token":"t"})"},
      {"base with a bad escape", R"({"base":"http://127.0.0.1:1/%zz","token":"t"})"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    logs.clear();
    platform::keychain::remove(consultaDaCredencial());
    if (c.dados) platform::keychain::add(consultaDaCredencial(), platform::json::toBytes(*c.dados));
    EXPECT_FALSE(atualizar(true));
    EXPECT_EQ(logs.messages(),
              (std::vector<std::string>{"widget: resumo sem credencial", "widget: foco de fora sem credencial"}));
  }
  EXPECT_TRUE(observados().empty());
  EXPECT_TRUE(servidor.pedidos().empty());
}

// An item stored under another account is not read; the lookup goes by the query's attributes.
TEST_F(Atualizar, CredentialIsReadByItsAttributes) {
  platform::keychain::Query outraConta = consultaDaCredencial();
  outraConta.account = "outra";
  platform::keychain::add(outraConta, platform::json::toBytes(R"({"base":"b","token":"t"})"));
  EXPECT_FALSE(lerCredencial());
  credencial();
  auto c = lerCredencial();
  ASSERT_TRUE(c);
  EXPECT_EQ(c->at("token"), kToken);
  EXPECT_EQ(c->at("base"), servidor.base());
  EXPECT_EQ(consultaDaCredencial().account, "th.widget.auth");
  EXPECT_EQ(consultaDaCredencial().accessGroup, "Z7W3Q9K2R5.com.tallyhop");
  EXPECT_TRUE(consultaDaCredencial().useDataProtectionKeychain);
}

// The group folder path is taken by a file, so the record exists only in the suite. Both requests
// are still sent, but nothing is stored and the refresh reports no change.
TEST_F(Atualizar, WithoutAContainerNothingIsStored) {
  // The record lives only in the suite; the group folder cannot be made.
  writeText(home.path() / "home" / "group", "x");
  TallyWidgetDados d = registro();
  platform::UserDefaults::suite(kGrupo)->setData(kChaveWidget, platform::json::toBytes(codificarDados(d)));
  const auto antes = platform::UserDefaults::suite(kGrupo)->data(kChaveWidget);
  credencial();
  servidor.responder(kResumo, 200, R"({"foco_hoje_min":90})");
  EXPECT_FALSE(atualizar(true));
  EXPECT_EQ(servidor.quantos(kStatus), 1u);
  EXPECT_EQ(servidor.quantos(kResumo), 1u);
  EXPECT_EQ(platform::UserDefaults::suite(kGrupo)->data(kChaveWidget), antes);
}
