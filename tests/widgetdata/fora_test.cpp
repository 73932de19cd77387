/*
 * Tests the helpers that turn a server status answer into an away focus session and apply it to
 * the widget record. The helpers read numbers leniently, normalize the raw status JSON into a
 * compact object, merge that object into a stored record at a given instant, and read that object
 * back from fora.json. The merge tests build a record and an away session around the fixed instant
 * kAgora and change one field per case. Each case then checks either specific fields or the whole
 * encoded record.
 */
#include <cmath>
#include <functional>

#include "platform/foundation/calendar.hpp"
#include "tests/support/test_support.hpp"
#include "widgetdata/armazem.hpp"
#include "widgetdata/fora.hpp"

using namespace tally;

namespace {

// Shorthand used by every table below to turn a JSON literal into a Json value.
Json j(const char* s) { return Json::parse(s); }

}  // namespace

// realDe accepts JSON numbers, booleans as 1/0, and strings whose entire text is a number,
// including a sign, an exponent, hex and hex floats. It rejects surrounding spaces, trailing
// letters, a decimal comma, infinities, NaN and values that overflow a double. inteiroDe truncates
// toward zero (12.9 → 12, -3.5 → -3) and is empty once the value leaves the int64 range, as with
// 1e300, 2^64−1 or 2^63.
TEST(Fora, LenientNumbers) {
  struct Caso {
    const char* json;
    // Expected realDe result; nullopt means the value is rejected.
    std::optional<double> real;
    // Expected inteiroDe result; the integer JSON literal at INT64_MAX must stay exact rather than
    // go through a rounded double.
    std::optional<std::int64_t> inteiro;
  } casos[] = {
      {"12", 12, 12},
      {"12.9", 12.9, 12},
      {"-3.5", -3.5, -3},
      {"\"12.9\"", 12.9, 12},
      {"\"-3.5\"", -3.5, -3},
      {"\"12\"", 12, 12},
      {"\"+7\"", 7, 7},
      {"\"1e3\"", 1000, 1000},
      {"\"0x10\"", 16, 16},
      {"\"0x1p3\"", 8, 8},
      {"\"1.0\"", 1, 1},
      {"true", 1, 1},
      {"false", 0, 0},
      {"\" 12\"", std::nullopt, std::nullopt},
      {"\"12 \"", std::nullopt, std::nullopt},
      {"\"\"", std::nullopt, std::nullopt},
      {"\"12abc\"", std::nullopt, std::nullopt},
      {"\"1,5\"", std::nullopt, std::nullopt},
      {"\"inf\"", std::nullopt, std::nullopt},
      {"\"-Infinity\"", std::nullopt, std::nullopt},
      {"\"NaN\"", std::nullopt, std::nullopt},
      {"\"1e999\"", std::nullopt, std::nullopt},
      {"\"1e300\"", 1e300, std::nullopt},
      {"1e300", 1e300, std::nullopt},
      {"9223372036854775807", 9223372036854775807.0, INT64_MAX},
      {"18446744073709551615", 18446744073709551615.0, std::nullopt},
      {"\"9223372036854775808\"", 9223372036854775808.0, std::nullopt},
      {"\"-9223372036854775808\"", -9223372036854775808.0, INT64_MIN},
      {"null", std::nullopt, std::nullopt},
      {"[1]", std::nullopt, std::nullopt},
      {"{}", std::nullopt, std::nullopt},
  };
  for (const auto& c : casos) {
    // Tags each failure with the JSON text of its case.
    SCOPED_TRACE(c.json);
    Json v = j(c.json);
    EXPECT_EQ(realDe(v), c.real);
    EXPECT_EQ(inteiroDe(v), c.inteiro);
  }
  // JSON null is not a number.
  EXPECT_EQ(realDe(nullptr), std::nullopt);
  // A string with an embedded NUL after a valid digit is rejected, so the whole length of the
  // string is checked, not just the text up to the NUL.
  EXPECT_EQ(realDe(Json(std::string("1\0", 2))), std::nullopt);
  // A Json already holding NaN is rejected, not only NaN written as text.
  EXPECT_EQ(realDe(Json(NAN)), std::nullopt);
}

// The result always carries buscado, the fetch time passed in. The session fields appear only when
// the status describes an accepted solo session.
TEST(Fora, NormalizarStatus) {
  // The Part's own example: a solo session in a short break, elapsed as text, pause flag true.
  const char* exemplo = R"({"focus_session":{"origin":"solo","started_ms":1000,"cycle":{"ordinal":2}},
      "planta_ativa":{"duracao_planejada_seg":1500,"phase":"short_break","decorrido_seg":"60","pausada":true}})";
  // started_ms 1000 becomes sessao, short_break becomes "pausa", the text "60" becomes decorrido
  // 60, and cycle.ordinal 2 becomes ciclo.
  Json r = normalizarStatus(j(exemplo), 5000);
  EXPECT_EQ(r, j(R"({"buscado":5000,"sessao":1000,"fase":"pausa","duracao":1500,"decorrido":60,"pausada":true,
                     "ciclo":2})"));

  // Applies one change to a fresh copy of the accepted example and normalizes it at 5000, so each
  // case differs from the example by exactly that change.
  auto com = [&](const std::function<void(Json&)>& muda) {
    Json a = j(exemplo);
    muda(a);
    return normalizarStatus(a, 5000);
  };
  // What every rejected input normalizes to: the fetch time alone.
  const Json soBuscado = j(R"({"buscado":5000})");
  // Rejections: origin must be "solo", a stopwatch mode is refused, any room_key value (even
  // false) is refused, and the start must be numeric. The planned length must be positive, and
  // focus_session must be an object.
  struct Recusa {
    const char* nome;
    std::function<void(Json&)> muda;
  } recusas[] = {
      {"origin other than solo", [](Json& a) { a["focus_session"]["origin"] = "room"; }},
      {"origin missing", [](Json& a) { a["focus_session"].erase("origin"); }},
      {"stopwatch", [](Json& a) { a["focus_session"]["mode"] = "stopwatch"; }},
      {"room key", [](Json& a) { a["focus_session"]["room_key"] = "abc"; }},
      {"room key false", [](Json& a) { a["focus_session"]["room_key"] = false; }},
      {"no start", [](Json& a) { a["focus_session"].erase("started_ms"); }},
      {"start not a number", [](Json& a) { a["focus_session"]["started_ms"] = "x"; }},
      {"planned length 0", [](Json& a) { a["planta_ativa"]["duracao_planejada_seg"] = 0; }},
      {"planned length negative text", [](Json& a) { a["planta_ativa"]["duracao_planejada_seg"] = "-5"; }},
      {"no active plant", [](Json& a) { a.erase("planta_ativa"); }},
      {"session not an object", [](Json& a) { a["focus_session"] = Json::array(); }},
  };
  for (const auto& c : recusas) EXPECT_EQ(com(c.muda), soBuscado) << c.nome;
  // A top level without a session, or one that is not an object at all, still yields the fetch
  // time.
  EXPECT_EQ(normalizarStatus(Json::object(), 5000), soBuscado);
  EXPECT_EQ(normalizarStatus(Json::array({1}), 5000), soBuscado);

  // Accepted variants: a text mode, a null room key, phases and pause flags.
  EXPECT_EQ(com([](Json& a) { a["focus_session"]["mode"] = 3, a["focus_session"]["room_key"] = nullptr; })["fase"],
            "pausa");
  // Phase mapping: only short_break and long_break have their own names; any other text, a number
  // or null reads as "foco".
  struct Fase {
    Json valor;
    const char* fase;
  } fases[] = {{"focus", "foco"}, {"long_break", "longa"}, {"nap", "foco"}, {7, "foco"}, {nullptr, "foco"}};
  for (const auto& f : fases) EXPECT_EQ(com([&](Json& a) { a["planta_ativa"]["phase"] = f.valor; })["fase"], f.fase);
  // A missing phase also reads as "foco".
  EXPECT_EQ(com([](Json& a) { a["planta_ativa"].erase("phase"); })["fase"], "foco");
  // The pause flag is true only when its lenient number equals 1 (true, 1, "1.0"). 2, 0, false and
  // null all count as not paused.
  struct Pausa {
    Json valor;
    bool pausada;
  } pausas[] = {{0, false}, {false, false}, {"1.0", true}, {1, true}, {2, false}, {nullptr, false}};
  for (const auto& p : pausas)
    EXPECT_EQ(com([&](Json& a) { a["planta_ativa"]["pausada"] = p.valor; })["pausada"], p.pausada) << p.valor;
  // An unreadable elapsed time becomes 0 instead of rejecting the session. total_cycles given as
  // text "4" is read as 4. A cycle given as a bare number rather than an object with ordinal
  // leaves ciclo out.
  Json semDecorrido = com([](Json& a) {
    a["planta_ativa"]["decorrido_seg"] = "x";
    a["focus_session"]["config"] = {{"total_cycles", "4"}};
    a["focus_session"]["cycle"] = 2;
  });
  EXPECT_EQ(semDecorrido["decorrido"], 0);
  EXPECT_EQ(semDecorrido["ciclos"], 4);
  EXPECT_FALSE(semDecorrido.contains("ciclo"));
}

namespace {

// Fixed present instant in milliseconds; every time in the merge tests is an offset from it.
constexpr double kAgora = 1'700'000'000'000.0;

// A signed-in record last written ten minutes ago, with no local session.
TallyWidgetDados registro() {
  TallyWidgetDados d;
  // Written 600000 ms (ten minutes) before kAgora, so the away session, which starts 100 s before
  // kAgora, began after this write.
  d.atualizado = kAgora - 600000;
  d.hojeMin = 12;
  d.tema = "claro";
  d.planta = "rosa";
  // Room and queued-phase fields are set so the merge test can check that applying an away session
  // clears them.
  d.sala = "s";
  d.emSala = true;
  d.focoProx = "pausa";
  return d;
}

// An away focus session started after the record, fetched 500 s ago with 1000 s elapsed.
Json fora(double duracao = 2000, const char* fase = "foco") {
  // Fetched 500 s before kAgora with 1000 s already elapsed: 1500 s have elapsed at kAgora. The
  // total cycle count comes as text to exercise lenient reading.
  return Json{{"buscado", kAgora - 500000}, {"sessao", kAgora - 100000}, {"fase", fase}, {"duracao", duracao},
              {"decorrido", 1000},          {"pausada", false},          {"ciclo", 2},   {"ciclos", "4"}};
}

}  // namespace

// Trace: elapsed is 1000 + 500 = 1500 s, so focoResto is 2000 − 1500 = 500 and focoFim is kAgora +
// 500000. focoInicio is focoFim − 2000000 = kAgora − 1500000, and pct is 1500/2000 = 75. Theme,
// today's minutes and the write time are kept.
TEST(Fora, MesclarAppliesTheAwaySession) {
  TallyWidgetDados r = mesclarFocoDeFora(fora(), kAgora, registro());
  EXPECT_EQ(r.focoResto, 500);
  EXPECT_EQ(r.focoFim, kAgora + 500000);
  EXPECT_EQ(r.focoInicio, kAgora - 1500000);
  EXPECT_EQ(r.focoTotal, 2000);
  EXPECT_EQ(r.focoFase, "foco");
  EXPECT_EQ(r.pct, 75);
  EXPECT_FALSE(r.focoPausado);
  EXPECT_EQ(r.ciclo, 2);
  EXPECT_EQ(r.ciclos, 4);
  EXPECT_EQ(r.outro, true);
  EXPECT_EQ(r.travado, true);
  EXPECT_FALSE(r.planta || r.sala || r.emSala || r.focoProx || r.anfitriao);
  EXPECT_EQ(r.tema, "claro");
  EXPECT_EQ(r.hojeMin, 12);
  EXPECT_EQ(r.atualizado, kAgora - 600000);

  // Break phases show 100 percent whatever the elapsed time.
  EXPECT_EQ(mesclarFocoDeFora(fora(2000, "pausa"), kAgora, registro()).pct, 100);
  EXPECT_EQ(mesclarFocoDeFora(fora(2000, "longa"), kAgora, registro()).pct, 100);
  // Argument order of the widget's callers.
  EXPECT_EQ(mesclarFocoDeFora(registro(), fora(), kAgora).focoResto, 500);
}

TEST(Fora, MesclarDecisions) {
  // Encoding of the untouched record, compared against merges given no usable away session.
  const std::string semMudanca = codificarDados(registro());
  struct Caso {
    const char* nome;
    std::function<void(TallyWidgetDados&, Json&)> muda;
    double agora;
    bool mescla;
  } casos[] = {
      {"as given", [](auto&, auto&) {}, kAgora, true},
      {"signed out", [](auto& d, auto&) { d.semConta = true; }, kAgora, false},
      {"local session paused", [](auto& d, auto&) { d.focoFase = "foco", d.focoPausado = true; }, kAgora, false},
      {"local session running", [](auto& d, auto&) { d.focoFase = "foco", d.focoFim = kAgora + 1, d.focoProx.reset(); },
       kAgora, false},
      {"local session over once brought forward",
       [](auto& d, auto&) {
         // The local focus ended 1 ms ago with only the end queued. Advancing the record finishes
         // it, so the away session may take its place.
         d.focoFase = "foco", d.focoFim = kAgora - 1, d.focoProx = "fim", d.atualizado = kAgora - 200000;
       },
       kAgora, true},
      {"empty away session", [](auto&, auto& f) { f = Json::object(); }, kAgora, false},
      {"no duration", [](auto&, auto& f) { f.erase("duracao"); }, kAgora, false},
      {"duration 0", [](auto&, auto& f) { f["duracao"] = 0; }, kAgora, false},
      {"start as text reads", [](auto&, auto& f) { f["sessao"] = std::to_string(kAgora - 100000); }, kAgora, true},
      {"no fetch time", [](auto&, auto& f) { f.erase("buscado"); }, kAgora, false},
      {"finished local record newer than the session",
       [](auto& d, auto& f) { d.focoFase = "fim", d.focoPausado = true, f["sessao"] = d.atualizado; }, kAgora, false},
      {"finished local record, session started after it",
       [](auto& d, auto&) { d.focoFase = "fim", d.focoPausado = true; }, kAgora, true},
      {"no phase, record newer than the fetch",
       [](auto& d, auto& f) { f["sessao"] = d.atualizado, f["buscado"] = d.atualizado - 1; }, kAgora, false},
      {"no phase, record as old as the fetch",
       [](auto& d, auto& f) { f["sessao"] = d.atualizado, f["buscado"] = d.atualizado; }, kAgora, true},
      {"elapsed reaches the planned length", [](auto&, auto& f) { f["duracao"] = 1500; }, kAgora, false},
      {"paused, seen exactly 30 min ago", [](auto&, auto& f) { f["pausada"] = true, f["buscado"] = kAgora - 1800000; },
       kAgora, true},
      {"paused, seen 30 min and 1 ms ago", [](auto&, auto& f) { f["pausada"] = true, f["buscado"] = kAgora - 1800001; },
       kAgora, false},
      {"pause flag not a boolean is running", [](auto&, auto& f) { f["pausada"] = 1, f["duracao"] = 1500; }, kAgora,
       false},
      {"remaining time too large to hold", [](auto&, auto& f) { f["duracao"] = 1e300; }, kAgora, false},
      {"non-finite present", [](auto&, auto&) {}, NAN, false},
  };
  // Each case starts from the base record and session and changes one thing. outro set to true is
  // what marks a merge.
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    TallyWidgetDados d = registro();
    Json f = fora();
    c.muda(d, f);
    TallyWidgetDados r = mesclarFocoDeFora(f, c.agora, d);
    EXPECT_EQ(r.outro.value_or(false), c.mescla);
    if (!c.mescla) {
      // When no merge happens, the encoded record must be byte for byte the input.
      EXPECT_EQ(codificarDados(r), codificarDados(d));
    }
  }
  // An absent away session, or one that is not an object, leaves the record unchanged.
  EXPECT_EQ(codificarDados(mesclarFocoDeFora(std::nullopt, kAgora, registro())), semMudanca);
  EXPECT_EQ(codificarDados(mesclarFocoDeFora(Json::array(), kAgora, registro())), semMudanca);
}

TEST(Fora, MesclarElapsedTime) {
  // A fetch time in the future counts no time since the fetch.
  Json f = fora();
  // The fetch time is 60 s in the future. Time since the fetch counts as 0, so elapsed stays 1000
  // and 1000 s remain.
  f["buscado"] = kAgora + 60000;
  EXPECT_EQ(mesclarFocoDeFora(f, kAgora, registro()).focoResto, 1000);
  // Paused beyond the planned length: elapsed is the planned length.
  f = fora();
  // While paused, no time since the fetch is added. An elapsed value of 2500 past the 2000 s
  // length is capped at the length, giving 0 remaining, 100 percent and an end at the present.
  f["pausada"] = true;
  f["decorrido"] = 2500;
  TallyWidgetDados r = mesclarFocoDeFora(f, kAgora, registro());
  EXPECT_EQ(r.focoResto, 0);
  EXPECT_EQ(r.pct, 100);
  EXPECT_TRUE(r.focoPausado);
  EXPECT_EQ(r.focoFim, kAgora);
  // Rounding of the remaining seconds, halves away from zero.
  f = fora(2000.5);
  EXPECT_EQ(mesclarFocoDeFora(f, kAgora, registro()).focoResto, 501);
  EXPECT_EQ(mesclarFocoDeFora(f, kAgora, registro()).focoTotal, 2001);
}

TEST(Fora, ReadingTheFile) {
  // A fresh home directory, so fora.json does not exist at first.
  testing_support::ScopedHome home;
  EXPECT_FALSE(lerForaJson());
  auto url = urlDoForaJson();
  ASSERT_TRUE(url);
  EXPECT_EQ(url->filename(), "fora.json");
  // An empty file, an array, truncated JSON and a bare string each read as absent.
  for (const char* ruim : {"", "[1]", "{", "\"x\""}) {
    testing_support::writeText(*url, ruim);
    EXPECT_FALSE(lerForaJson()) << ruim;
  }
  // Any JSON object is returned as is, without checking its fields.
  testing_support::writeText(*url, R"({"buscado":5})");
  EXPECT_EQ(lerForaJson(), j(R"({"buscado":5})"));
}
