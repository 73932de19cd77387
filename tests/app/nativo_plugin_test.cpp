// The main plugin's frame: its method table, the fixed answers, the pending-action queue replayed at load,
// and the plug-ins' notifications turned into page events or a page call.
#include <gtest/gtest.h>

#include <thread>

#include "platform/foundation/defaults.hpp"
#include "platform/web/bridge.hpp"
#include "tests/app/app_fixture.hpp"
#include "widgetdata/armazem.hpp"

namespace rt = platform::rt;
using app_testing::AppTest;
using platform::Json;

namespace {

class NativoTest : public AppTest {
 protected:
  // The action queue lives in the group suite, not in the standard defaults, which the load test
  // expects to be cleared.
  std::shared_ptr<platform::UserDefaults> suite() { return platform::UserDefaults::suite(tally::kGrupo); }
  void guardarFila(const Json& fila) { suite()->set(tally::kChaveFilaAcoes, fila); }
  std::optional<Json> filaGuardada() { return suite()->object(tally::kChaveFilaAcoes); }
  double agora() const { return clock.nowMs(); }
  // Requires exactly one answer that resolved; with no answer it returns a marker string, so the
  // caller's comparison fails instead of reading an empty vector.
  Json resolvido(int id) {
    EXPECT_EQ(respostas[id].size(), 1u) << id;
    if (respostas[id].empty()) return "unanswered";
    EXPECT_TRUE(respostas[id][0].resolved) << id;
    return respostas[id][0].value;
  }
};

// The table must list exactly the 28 names of kMetodosDoNativo in the same order, each returning a
// promise, so adding a method means changing both the table and this count.
TEST_F(NativoTest, TableHasItsTwentyEightPromisesAndEachAnswersOnce) {
  carregar();
  auto p = nativo();
  ASSERT_TRUE(p);
  ASSERT_EQ(p->methods().size(), 28u);
  for (std::size_t i = 0; i < 28; ++i) {
    EXPECT_EQ(p->methods()[i].name, tally::kMetodosDoNativo[i]);
    EXPECT_EQ(p->methods()[i].returnType, platform::PluginReturnType::Promise);
  }
  EXPECT_EQ(tally::kMetodosDoNativo.front(), std::string("atividade"));
  EXPECT_EQ(tally::kMetodosDoNativo.back(), std::string("eventosOffline"));

  // Every method is there: called with nothing, each answers once, none as missing.
  int id = 0;
  // The id is pre-incremented, so the ids run from 1 to 28 and id maps to kMetodosDoNativo[id - 1]
  // in the check below.
  for (const char* m : tally::kMetodosDoNativo) chamar("TallyNativo", m, Json::object(), ++id);
  rodar();
  for (id = 1; id <= 28; ++id) {
    const char* m = tally::kMetodosDoNativo[id - 1];
    ASSERT_EQ(respostas[id].size(), 1u) << m;
    // A method may still reject when called with no options; the test only rules out the answers
    // given for a method that has no handler.
    EXPECT_NE(respostas[id][0].message, "não disponível") << m;
    EXPECT_NE(respostas[id][0].code, "UNIMPLEMENTED") << m;
  }
}

TEST_F(NativoTest, FixedAnswers) {
  carregar();
  const std::pair<const char*, Json> casos[] = {
      {"eventosOffline", Json{{"eventos", Json::array()}}},
      {"armarSinal", Json()},
      {"foraDoApp", Json{{"intervalos", Json::array()}}},
      {"estadoTela", Json{{"apagada", false}}},
      {"testarIntent", Json{{"ok", false}}},
  };
  int id = 0;
  for (const auto& [metodo, resposta] : casos) {
    // The options are ignored, and these answers come back at once: resolvido runs before any
    // rodar.
    chamar("TallyNativo", metodo, Json{{"ignored", 1}}, ++id);
    EXPECT_EQ(resolvido(id), resposta) << metodo;
  }
  // prints answers from the main queue.
  chamar("TallyNativo", "prints", Json::object(), 99);
  // prints is answered from the main queue, so nothing arrives until rodar runs it.
  EXPECT_TRUE(respostas[99].empty());
  rodar();
  EXPECT_EQ(resolvido(99), (Json{{"pasta", ""}}));
}

TEST_F(NativoTest, LoadPrunesTheQueueAndReplaysTheRestUntilAListenerTakesThem) {
  // Pruning goes by age against the fixture clock: 599999 ms old is kept, 600000 ms old is
  // dropped, and an entry with no em or with em as a string is dropped too, while a future stamp
  // is kept.
  double t = agora();
  Json fila = Json::array({
      Json{{"id", "a"}, {"em", t - 599999}, {"acao", "pausar"}},
      Json{{"id", "velha"}, {"em", t - 600000}},
      Json{{"id", "sem-em"}},
      Json{{"id", "texto"}, {"em", std::to_string(t)}},
      Json{{"id", "futura"}, {"em", t + 5000}, {"extra", Json{{"x", 1}}}},
  });
  guardarFila(fila);
  // A queue under the same key in the standard defaults is removed at load and not replayed, which
  // is why only two events are retained.
  platform::UserDefaults::standard().set(tally::kChaveFilaAcoes, Json::array({Json{{"id", "x"}}}));

  carregar();
  Json mantidas = Json::array({fila[0], fila[4]});
  EXPECT_EQ(filaGuardada(), mantidas);
  EXPECT_FALSE(platform::UserDefaults::standard().object(tally::kChaveFilaAcoes));
  // The two kept entries wait as retained events until a listener appears, and are then delivered
  // in queue order, leaving none retained.
  EXPECT_EQ(nativo()->retainedEventCount("acao"), 2u);

  ouvir("acao");
  ASSERT_EQ(eventos.size(), 2u);
  EXPECT_EQ(eventos[0]["data"], fila[0]);
  EXPECT_EQ(eventos[1]["data"], fila[4]);
  EXPECT_EQ(nativo()->retainedEventCount("acao"), 0u);
}

TEST_F(NativoTest, AQueueThatIsNotAListOfDictionariesCountsAsEmpty) {
  // Three shapes are tried: a list holding a non-dictionary, a lone dictionary and a string. After
  // each load nothing is retained and the stored value is rewritten as an empty list.
  for (const Json& guardado :
       {Json::array({Json{{"id", "a"}, {"em", 0}}, Json(3)}), Json(Json{{"id", "a"}}), Json("texto")}) {
    guardarFila(guardado);
    carregar();
    EXPECT_EQ(nativo()->retainedEventCount("acao"), 0u);
    EXPECT_EQ(filaGuardada(), Json::array());
  }
}

TEST_F(NativoTest, AcaoFeitaRemovesEveryEntryOfThatId) {
  double t = agora();
  Json fila = Json::array({Json{{"id", "x"}, {"em", t}}, Json{{"id", "y"}, {"em", t}}, Json{{"id", "x"}, {"em", t}},
                           Json{{"em", t}}, Json{{"id", 7}, {"em", t}}});
  guardarFila(fila);
  carregar();

  // An id that matches nothing still resolves with null and leaves the stored queue as it was.
  chamar("TallyNativo", "acaoFeita", Json{{"id", "nenhuma"}}, 1);
  EXPECT_EQ(resolvido(1), Json());
  EXPECT_EQ(filaGuardada(), fila);

  chamar("TallyNativo", "acaoFeita", Json::object(), 2);
  // A missing id and a numeric id both resolve with null and remove nothing, not even the entry
  // whose id is the number 7.
  chamar("TallyNativo", "acaoFeita", Json{{"id", 7}}, 3);
  EXPECT_EQ(resolvido(2), Json());
  EXPECT_EQ(resolvido(3), Json());
  EXPECT_EQ(filaGuardada(), fila);

  chamar("TallyNativo", "acaoFeita", Json{{"id", "x"}}, 4);
  EXPECT_EQ(resolvido(4), Json());
  // Both entries with id "x" go, and the order of the remaining entries is kept.
  EXPECT_EQ(filaGuardada(), Json::array({fila[1], fila[3], fila[4]}));
}

TEST_F(NativoTest, QueueSequencesDoNotInterleave) {
  // Each thread removes its own entries while the queue is also pruned: with sequences that interleaved,
  // a write from a stale read would bring removed entries back.
  Json fila = Json::array();
  const int threads = 8, porThread = 5;
  // The threads share 40 entries with ids "0" to "39", and each thread owns five consecutive ids.
  for (int i = 0; i < threads * porThread; ++i) fila.push_back(Json{{"id", std::to_string(i)}, {"em", agora()}});
  guardarFila(fila);
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t)
    workers.emplace_back([t] {
      for (int i = 0; i < porThread; ++i) {
        tally::removerDaFila(std::to_string(t * porThread + i));
        // Each removal alternates with a prune at a fixed time, so both kinds of read-modify-write
        // on the stored queue run against each other from eight threads.
        tally::podarFila(1'700'000'000'000.0);
      }
    });
  for (auto& w : workers) w.join();
  // Each id is removed once, by its own thread, so the queue ends empty only if no write was based
  // on a read taken before another thread's removal.
  EXPECT_EQ(filaGuardada(), Json::array());
}

TEST_F(NativoTest, ActivityActionsBecomeRetainedAcaoEvents) {
  carregar();
  auto& centro = platform::NotificationCenter::defaultCenter();
  // A string becomes the acao value and a dictionary passes through unchanged; a number, no object
  // or a runtime object all give an empty acao.
  const std::pair<rt::Value, Json> casos[] = {
      {rt::Value(Json("pular")), Json{{"acao", "pular"}}},
      {rt::Value(Json{{"acao", "pausar"}, {"explicito", true}, {"em", 1.7e12}}),
       Json{{"acao", "pausar"}, {"explicito", true}, {"em", 1.7e12}}},
      {rt::Value(Json(3)), Json{{"acao", ""}}},
      {rt::Value(), Json{{"acao", ""}}},
      {rt::Value(rt::rootClass()->alloc()), Json{{"acao", ""}}},
  };
  // The actions are posted before anyone listens; they are retained and replayed in the order they
  // were posted.
  for (const auto& [objeto, dados] : casos) centro.post(tally::TallyAcaoDaAtividade(), objeto);
  ouvir("acao");
  ASSERT_EQ(eventos.size(), std::size(casos));
  for (std::size_t i = 0; i < eventos.size(); ++i) EXPECT_EQ(eventos[i]["data"], casos[i].second);
}

TEST_F(NativoTest, ScreenAndServerEventsReachOnlyListenersAlreadyThere) {
  carregar();
  auto& centro = platform::NotificationCenter::defaultCenter();
  centro.post(tally::kTallyTelaMac, rt::Value(Json(true)));
  centro.post(tally::tallyWidgetServidor());
  ouvir("telaMac");
  ouvir("widgetServidor");
  // Unlike acao, these events are not retained, so posts made before the listeners are lost.
  EXPECT_TRUE(eventos.empty());

  centro.post(tally::kTallyTelaMac, rt::Value(Json(true)));
  centro.post(tally::kTallyTelaMac);
  // Only a JSON true gives travada true; no object or the string "sim" both give false.
  centro.post(tally::kTallyTelaMac, rt::Value(Json("sim")));
  // widgetServidor always sends an empty dictionary, whatever object comes with the post.
  centro.post(tally::tallyWidgetServidor(), rt::Value(Json("ignored")));
  EXPECT_EQ(eventos, (std::vector<Json>{
                         Json{{"event", "telaMac"}, {"data", {{"travada", true}}}},
                         Json{{"event", "telaMac"}, {"data", {{"travada", false}}}},
                         Json{{"event", "telaMac"}, {"data", {{"travada", false}}}},
                         Json{{"event", "widgetServidor"}, {"data", Json::object()}},
                     }));
}

TEST_F(NativoTest, VideoRoomCommandsCallThePage) {
  carregar();
  rodar();
  auto& centro = platform::NotificationCenter::defaultCenter();
  centro.post(tally::kTallyVideoSala, rt::Value(Json{{"cmd", "fechou"}, {"sala", ""}}));
  centro.post(tally::kTallyVideoSala, rt::Value(Json{{"cmd", "sair"}, {"sala", 3}}));
  centro.post(tally::kTallyVideoSala, rt::Value(Json("fechou")));
  centro.post(tally::kTallyVideoSala);
  centro.post(tally::kTallyVideoSala, rt::Value(Json{{"cmd", "fechou"}, {"sala", "\xff"}}));  // not UTF-8
  centro.post(tally::kTallyVideoSala, rt::Value(Json{{"cmd", "</script>\"'"}, {"sala", "r1"}}));
  // Only a dictionary whose cmd and sala are both strings, with sala valid UTF-8, reaches the
  // page; the command is serialized as JSON inside a guarded call to __thVideoSala.
  EXPECT_EQ(web()->evaluatedSources(),
            (std::vector<std::string>{
                R"(window.__thVideoSala && window.__thVideoSala({"cmd":"fechou","sala":""}))",
                R"(window.__thVideoSala && window.__thVideoSala({"cmd":"</script>\"'","sala":"r1"}))"}));
  ASSERT_EQ(web()->evaluatedScripts().size(), 2u);
  // The script is evaluated without a completion handler.
  EXPECT_FALSE(web()->evaluatedScripts()[0].hasCompletion);
}

TEST_F(NativoTest, ObserversDoNotKeepThePluginAlive) {
  carregar();
  std::weak_ptr<tally::TallyNativoPlugin> fraco = nativo();
  // Resetting the controller and draining the queue must free the plugin, so its observers cannot
  // hold a strong reference to it.
  controlador.reset();
  rodar();
  EXPECT_TRUE(fraco.expired());
  // This post runs after the plugin is gone, with its observers still registered.
  platform::NotificationCenter::defaultCenter().post(tally::TallyAcaoDaAtividade(), rt::Value(Json("pular")));
}

TEST_F(NativoTest, PrintsTesteReloadsTheWidgetsOneSecondAfterLoad) {
  platform::UserDefaults::standard().set("printsTeste", true);
  carregar();
  auto antes = platform::widgetTimelineReloadCount();
  clock.advance(0.9);
  EXPECT_EQ(platform::widgetTimelineReloadCount(), antes);
  clock.advance(0.1);
  // With printsTeste set, exactly one reload happens 1 s after load: none at 0.9 s, and no further
  // reload in the 10 s after.
  EXPECT_EQ(platform::widgetTimelineReloadCount(), antes + 1);
  clock.advance(10);
  EXPECT_EQ(platform::widgetTimelineReloadCount(), antes + 1);
}

TEST_F(NativoTest, TheBridgeConstructorGivesTheSameIdentityAndTable) {
  // An empty bridge and the arguments "X" and "Y" do not change the identifier, the page name, the
  // table or the initial watch state.
  auto p = std::make_shared<tally::TallyNativoPlugin>(std::weak_ptr<platform::Bridge>(), "X", "Y");
  EXPECT_EQ(p->identifier(), "TallyNativoPlugin");
  EXPECT_EQ(p->jsName(), "TallyNativo");
  EXPECT_EQ(p->methods().size(), 28u);
  EXPECT_EQ(p->comEstado([](auto& e) { return e.estadoWatch; }), tally::estadoWatchInicial());
}

}  // namespace
