// The watch link, with the watch session switched on (the program itself has none).
#include <gtest/gtest.h>

#include "app/plugins/acoes_widget.hpp"
#include "app/plugins/watch.hpp"
#include "platform/web/bridge.hpp"
#include "tests/app/app_fixture.hpp"
#include "widgetdata/armazem.hpp"

using app_testing::AppTest;
using platform::Json;
using platform::WatchSession;

namespace {

// Fixture that makes the watch session supported, paired and with the watch app installed. A test
// that needs one of these off switches it off before calling pronto.
class WatchTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    WatchSession::setSupportedForTesting(true);
    sessao().setPairedForTesting(true);
    sessao().setWatchAppInstalledForTesting(true);
  }
  static WatchSession& sessao() { return WatchSession::defaultSession(); }
  // The state in the last application context.
  static Json estado() {
    // The context carries the state as JSON text under "estado". When that key is missing the
    // result is a null Json, so comparisons fail and contains() returns false.
    Json ctx = sessao().applicationContext();
    auto texto = platform::json::text(ctx, "estado");
    return texto ? Json::parse(*texto) : Json();
  }
  // Reads the plugin's in-memory copy of the state. This copy can differ from what was sent,
  // because the end-screen overlay applies only to the sent copy.
  Json estadoDoPlugin() {
    return nativo()->comEstado([](auto& e) { return e.estadoWatch; });
  }
  // Loading and then draining the queue lets activation, and the first send that follows it, take
  // place.
  void pronto() {
    carregar();
    rodar();
  }
};

// Without support there is no activation request and no delegate, and no context update is sent.
// The methods still resolve, and the in-memory state is still updated.
TEST_F(WatchTest, WithoutSupportNothingIsSentAndMethodsStillResolve) {
  WatchSession::setSupportedForTesting(false);
  pronto();
  EXPECT_EQ(sessao().activationRequests(), 0u);
  EXPECT_FALSE(sessao().delegate());
  chamar("TallyNativo", "watchFim", Json{{"min", 25}}, 1);
  chamar("TallyNativo", "watchSala", Json{{"n", 2}, {"nome", "Sala"}}, 2);
  EXPECT_TRUE(respostas[1].at(0).resolved);
  EXPECT_TRUE(respostas[2].at(0).resolved);
  EXPECT_EQ(sessao().applicationContextUpdates(), 0u);
  // The state still changed in memory.
  EXPECT_EQ(estadoDoPlugin()["sala"]["nome"], "Sala");
}

// The first send is the 23-key initial state plus a "t" stamp taken from the clock in ms. After
// the session is deactivated, draining the queue activates it again and sends the state once more.
TEST_F(WatchTest, ActivationSendsTheStateAndADeactivatedSessionIsActivatedAgain) {
  clock.setNowMs(1'700'000'000'500.0);
  pronto();
  EXPECT_EQ(sessao().activationRequests(), 1u);
  EXPECT_EQ(sessao().applicationContextUpdates(), 1u);
  EXPECT_EQ(estado(), tally::estadoWatchInicial());
  EXPECT_EQ(estado().size(), 23u);
  EXPECT_EQ(sessao().applicationContext()["t"], 1'700'000'000'500.0);

  sessao().deactivateForTesting();
  rodar();
  EXPECT_EQ(sessao().activationRequests(), 2u);
  EXPECT_EQ(sessao().applicationContextUpdates(), 2u);
}

// If the watch app is missing, the send is skipped but the in-memory copy is still updated.
TEST_F(WatchTest, NoPairedWatchOrNoWatchAppMeansNothingIsSent) {
  sessao().setWatchAppInstalledForTesting(false);
  pronto();
  nativo()->enviarEstadoWatch(Json{{"hojeMin", 5}});
  EXPECT_EQ(sessao().applicationContextUpdates(), 0u);
  EXPECT_EQ(estadoDoPlugin()["hojeMin"], 5);
}

// watchFim overlays the sent copy with fase "fim", prox set to the state's previous fase, and
// fimMin and fimAte from the call. The in-memory state keeps fimMin 0 and has no prox.
TEST_F(WatchTest, EndScreenChangesOnlyWhatIsSent) {
  pronto();
  nativo()->enviarEstadoWatch(Json{{"fase", "foco"}});
  chamar("TallyNativo", "watchFim", Json{{"min", 25}, {"ate", 1.7e12}}, 1);
  Json e = estado();
  EXPECT_EQ(e["fase"], "fim");
  EXPECT_EQ(e["prox"], "foco");
  EXPECT_EQ(e["fimMin"], 25);
  EXPECT_EQ(e["fimAte"], 1.7e12);
  EXPECT_EQ(estadoDoPlugin()["fimMin"], 0);
  EXPECT_EQ(estadoDoPlugin()["fase"], "foco");
  EXPECT_FALSE(estadoDoPlugin().contains("prox"));

  // Every later send shows it, until watchFim comes without min.
  nativo()->enviarEstadoWatch(Json{{"fase", "pausa"}, {"hojeMin", 30}});
  EXPECT_EQ(estado()["prox"], "pausa");
  EXPECT_EQ(estado()["hojeMin"], 30);
  // A watchFim call without min clears the overlay, so the sent copy equals the in-memory one
  // again.
  chamar("TallyNativo", "watchFim", Json{{"ate", 5}}, 2);
  EXPECT_EQ(estado(), estadoDoPlugin());
  EXPECT_EQ(estado()["fase"], "pausa");

  // With fase null, prox copies the null. Because "ate" is missing, fimAte is sent as 0.
  nativo()->enviarEstadoWatch(Json{{"fase", nullptr}});
  chamar("TallyNativo", "watchFim", Json{{"min", 25}}, 3);
  EXPECT_EQ(estado()["fimAte"], 0);
  EXPECT_EQ(estado()["prox"], nullptr);  // the state's fase, whatever its type
  for (int id : {1, 2, 3}) EXPECT_TRUE(respostas[id].at(0).resolved);
}

// Names are cut by user-perceived characters, not by bytes or code points. The room name keeps 40
// of its 50 accented letters. A person's name keeps 20 characters: the flag plus 19 'p'.
TEST_F(WatchTest, StudyRoomIsCutToUserPerceivedCharacters) {
  pronto();
  // "é" written as e + combining accent: one character, two code points.
  std::string e = "e\xCC\x81";
  std::string nome;
  for (int i = 0; i < 50; ++i) nome += e;
  std::string nome40;
  for (int i = 0; i < 40; ++i) nome40 += e;
  std::string bandeira = "\xF0\x9F\x87\xA7\xF0\x9F\x87\xB7";  // one flag, two code points
  std::string longo(25, 'p');
  // Of the first five entries, the number 7 and "x" are skipped, and {n:3} gives an empty name.
  // "eu":"sim" is not a bool, so it becomes false. The entries "d" and "e" are sixth and seventh,
  // so they are never read.
  Json pessoas = Json::array({Json(7), Json{{"n", bandeira + longo}, {"s", "foco"}, {"f", true}, {"eu", "sim"}},
                              Json{{"n", 3}}, Json("x"), Json{{"n", "c"}}, Json{{"n", "d"}}, Json{{"n", "e"}}});
  chamar("TallyNativo", "watchSala",
         Json{{"n", 3}, {"nome", nome}, {"anf", bandeira}, {"souAnf", true}, {"pessoas", pessoas}}, 1);
  Json sala = estado()["sala"];
  EXPECT_EQ(sala["nome"], nome40);
  EXPECT_EQ(sala["anf"], bandeira);
  EXPECT_EQ(sala["souAnf"], true);
  EXPECT_EQ(sala["n"], 3);
  // Entries past the fifth are never looked at, even when some of the first five were skipped.
  EXPECT_EQ(sala["pessoas"],
            (Json::array({
                Json{{"n", bandeira + std::string(19, 'p')}, {"s", "foco"}, {"f", true}, {"eu", false}},
                Json{{"n", ""}, {"s", ""}, {"f", false}, {"eu", false}},
                Json{{"n", "c"}, {"s", ""}, {"f", false}, {"eu", false}},
            })));

  // An n of 0 is stored as 1. Missing fields take their defaults and the people list is empty.
  chamar("TallyNativo", "watchSala", Json{{"n", 0}}, 2);
  EXPECT_EQ(estado()["sala"],
            (Json{{"nome", ""}, {"anf", ""}, {"souAnf", false}, {"n", 1}, {"pessoas", Json::array()}}));
  Json sete = Json::array();
  for (int i = 0; i < 7; ++i) sete.push_back(Json{{"n", std::to_string(i)}});
  // Seven valid people are reduced to the first five.
  chamar("TallyNativo", "watchSala", Json{{"n", 2}, {"pessoas", sete}}, 3);
  EXPECT_EQ(estado()["sala"]["pessoas"].size(), 5u);

  // When n is not a number, the room is removed from both the sent state and the in-memory state.
  chamar("TallyNativo", "watchSala", Json{{"n", "3"}, {"nome", "x"}}, 4);
  EXPECT_FALSE(estado().contains("sala"));
  EXPECT_FALSE(estadoDoPlugin().contains("sala"));
}

// Messages reach the hook with explicito true, while userInfo deliveries do not reach the hook.
// For the page, em falls back to the clock when it is not a number and explicito to false when it
// is not a bool, and extra keys are dropped. Entries whose acao is missing or is not a string are
// ignored.
TEST_F(WatchTest, WatchActionsReachThePageAndTheWidgetHook) {
  std::vector<std::string> gancho;
  tally::definirAcaoNativa([&](const std::string& a, bool explicito) { gancho.push_back(a + (explicito ? "!" : "")); });
  pronto();
  clock.setNowMs(1'700'000'000'000.0);
  sessao().deliverMessageForTesting(Json{{"acao", "pular"}});
  sessao().deliverUserInfoForTesting(Json{{"acao", "comecar"}, {"em", 5}, {"explicito", true}, {"x", 1}});
  sessao().deliverMessageForTesting(Json{{"acao", "pausar"}, {"em", "5"}, {"explicito", "sim"}});
  sessao().deliverMessageForTesting(Json{{"acao", 3}});
  sessao().deliverMessageForTesting(Json{{"em", 5}});
  EXPECT_TRUE(gancho.empty());  // the work waits for the main queue
  rodar();
  EXPECT_EQ(gancho, (std::vector<std::string>{"pular!", "pausar!"}));
  ouvir("acao");
  EXPECT_EQ(eventos, (std::vector<Json>{
                         Json{{"event", "acao"}, {"data", {{"acao", "pular"}, {"em", 1.7e12}, {"explicito", false}}}},
                         Json{{"event", "acao"}, {"data", {{"acao", "comecar"}, {"em", 5}, {"explicito", true}}}},
                         Json{{"event", "acao"}, {"data", {{"acao", "pausar"}, {"em", 1.7e12}, {"explicito", false}}}},
                     }));
}

// Here the hook is the widget scheduler. A pausar arriving while the focus period is 60 s from its
// end stores the record as paused with 60 s remaining, computed as (fim − now) / 1000.
TEST_F(WatchTest, AWatchActionChangesTheStoredRecordThroughTheLaunchHook) {
  tally::definirAcaoNativa(tally::agendarAcaoNoWidget);
  pronto();
  clock.setNowMs(1'700'000'000'000.0);
  tally::TallyWidgetDados d;
  d.focoFase = "foco";
  d.focoInicio = 1'700'000'000'000.0 - 60'000;
  d.focoFim = 1'700'000'000'000.0 + 60'000;
  testing_support::writeText(*tally::urlDoWidgetJson(), tally::codificarDados(d));
  sessao().deliverMessageForTesting(Json{{"acao", "pausar"}});
  rodar();
  auto lido = tally::lerDadosDoArquivo();
  ASSERT_TRUE(lido);
  EXPECT_TRUE(lido->focoPausado);
  EXPECT_EQ(lido->focoResto, 60);
}

}  // namespace
