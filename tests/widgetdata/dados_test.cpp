/*
 * Checks how a widget record maps to JSON and back: decodificarDados parses text, dadosDeJson and
 * cenaDeJson decode parsed values, and codificarDados, paraJson and codificarCena encode. A field
 * of the wrong type, or a list with any bad element, falls back to its default without failing the
 * record, and only input that is not one JSON object is refused. Records are compared through
 * their encodings, and kCasos pairs each input with the edits that turn a default record into the
 * expected one.
 */
#include <cmath>
#include <functional>
#include <limits>

#include "tests/support/test_support.hpp"
#include "widgetdata/dados.hpp"

using namespace tally;

namespace {

// The record compared through its encoding: the record has no equality, and the encoding writes every
// field.
std::string em(const TallyWidgetDados& d) { return codificarDados(d); }

// Every field is set, the sun's veu included, so equality and round trips cover all of them.
CenaClima cenaValida() {
  CenaClima c;
  c.ceu = {"#aabbcc", "#ddeeff"};
  c.ceuEscuro = {"#001122"};
  c.noite = true;
  c.raios = false;
  c.lua = "#ffffff";
  c.sol = Sol{{"#ffcc00"}, 0.4, 0.2, true};
  c.particula = "neve";
  c.cores = {"#fff"};
  return c;
}

struct Caso {
  const char* nome;
  const char* json;
  std::function<void(TallyWidgetDados&)> esperado;  // applied to the all-default record
};

const Caso kCasos[] = {
    {"empty object is all defaults", "{}", [](auto&) {}},
    {"metaMin as text takes its default", R"({"metaMin":"90"})", [](auto&) {}},
    {"metaMin null takes its default", R"({"metaMin":null})", [](auto&) {}},
    {"metaMin integral", R"({"metaMin":90})", [](auto& d) { d.metaMin = 90; }},
    {"integer written with .0 is integral", R"({"metaMin":90.0,"hojeIdx":2.0})",
     [](auto& d) { d.metaMin = 90, d.hojeIdx = 2; }},
    {"fractional integer is wrong type", R"({"hojeMin":12.5})", [](auto&) {}},
    {"boolean in a number field is wrong type", R"({"hojeMin":true,"focoFim":false})", [](auto&) {}},
    {"number in a boolean field is wrong type", R"({"focoPausado":1,"semConta":0,"emSala":1})", [](auto&) {}},
    {"integer out of 64 bits is wrong type", R"({"hojeMin":9223372036854775808,"streak":1e30,"vivas":-1e19})",
     [](auto&) {}},
    {"64-bit limits fit", R"({"hojeMin":9223372036854775807,"streak":-9223372036854775808})",
     [](auto& d) { d.hojeMin = INT64_MAX, d.streak = INT64_MIN; }},
    {"integral real is milliseconds", R"({"focoFim":1700000000000,"atualizado":5})",
     [](auto& d) { d.focoFim = 1.7e12, d.atualizado = 5; }},
    {"fractional real", R"({"focoInicio":1.25})", [](auto& d) { d.focoInicio = 1.25; }},
    {"text in a real field is wrong type", R"({"focoFim":"1","atualizado":"2"})", [](auto&) {}},
    {"one bad element empties the list, rest intact", R"({"semana":[1,"x",3],"hojeMin":5})",
     [](auto& d) { d.hojeMin = 5; }},
    {"fractional element empties the list", R"({"semana":[1,2.5]})", [](auto&) {}},
    {"null element empties the text list", R"({"semanaRot":["seg",null]})", [](auto&) {}},
    {"good lists", R"({"semana":[1,2,3],"semanaRot":["a","b"]})",
     [](auto& d) {
       // Lists decode only when every element has the right type.
       d.semana = {1, 2, 3}, d.semanaRot = {"a", "b"};
     }},
    {"one bad value makes dias absent", R"({"dias":{"2024-01-01":3,"2024-01-02":1.5}})", [](auto&) {}},
    {"dias as a list is wrong type", R"({"dias":[1]})", [](auto&) {}},
    {"good dias", R"({"dias":{"2024-01-02":4,"2024-01-01":3},"dia":"2024-01-02"})",
     [](auto& d) {
       // The input lists the days in the other order and the encodings still match, so key order
       // in dias does not matter.
       d.dias = MinutosPorDia{{"2024-01-01", 3}, {"2024-01-02", 4}}, d.dia = "2024-01-02";
     }},
    {"text field of another type", R"({"idioma":5,"chacara":["x"],"focoFase":3})", [](auto&) {}},
    {"optional boolean null is absent", R"({"emSala":null,"travado":true,"outro":false})",
     [](auto& d) { d.travado = true, d.outro = false; }},
    {"unknown keys are ignored", R"({"x":1,"idioma":"es","nested":{"a":[1,{}]}})", [](auto& d) { d.idioma = "es"; }},
    {"scene without lua is absent, the rest decodes",
     R"({"idioma":"en","hojeMin":7,"cena":{"ceu":[],"ceuEscuro":[],"noite":false,"cores":[]}})",
     [](auto& d) { d.idioma = "en", d.hojeMin = 7; }},
    {"sun without topo drops the scene",
     R"({"cena":{"ceu":[],"ceuEscuro":[],"noite":false,"lua":"#fff","cores":[],"sol":{"cores":[],"tam":1}}})",
     [](auto&) {}},
    {"optional of the wrong type drops the scene",
     R"({"cena":{"ceu":[],"ceuEscuro":[],"noite":false,"lua":"#fff","cores":[],"raios":"sim"}})", [](auto&) {}},
    {"required null drops the scene", R"({"cena":{"ceu":[],"ceuEscuro":[],"noite":null,"lua":"#fff","cores":[]}})",
     [](auto&) {}},
    {"sun with veu null decodes without veu",
     R"({"cena":{"ceu":["#1"],"ceuEscuro":[],"noite":false,"lua":"#fff","cores":[],"particula":null,
                 "sol":{"cores":["#2"],"tam":1,"topo":0.5,"veu":null},"extra":1}})",
     [](auto& d) {
       // Optional scene fields given as null decode as absent and unknown keys are skipped; the
       // sun keeps cores, tam and topo with no veu, and scene fields not in the input keep their
       // defaults.
       CenaClima c;
       c.ceu = {"#1"};
       c.lua = "#fff";
       c.sol = Sol{{"#2"}, 1, 0.5, std::nullopt};
       d.cena = c;
     }},
};

}  // namespace

// Every input in the table is an object and so decodes; each result must encode exactly like the
// default record after the row's edits.
TEST(Dados, DecodingTable) {
  for (const Caso& caso : kCasos) {
    SCOPED_TRACE(caso.nome);
    auto d = decodificarDados(caso.json);
    ASSERT_TRUE(d);
    TallyWidgetDados esperado;
    caso.esperado(esperado);
    EXPECT_EQ(em(*d), em(esperado));
  }
}

// A new record has idioma pt, a 120-minute goal, is signed in and has empty optionals; its
// encoding keeps a fixed field order, leaves absent optionals out and writes atualizado as the
// real 0.0.
TEST(Dados, DefaultsOfTheTable) {
  TallyWidgetDados d;
  EXPECT_EQ(d.idioma, "pt");
  EXPECT_EQ(d.metaMin, 120);
  EXPECT_EQ(d.chacara, "");
  EXPECT_FALSE(d.semConta);
  EXPECT_EQ(d.atualizado, 0);
  EXPECT_FALSE(d.focoFim || d.cena || d.dias || d.hojeIdx || d.outro);
  EXPECT_EQ(em(d), R"({"idioma":"pt","hojeMin":0,"metaMin":120,"streak":0,"semana":[],"semanaRot":[],)"
                   R"("semanaMin":0,"chacara":"","vivas":0,"sementes":0,"mundo":0,"cidade":"","cidadePecas":0,)"
                   R"("terrenoPecas":0,"focoPausado":false,"atualizado":0.0,"semConta":false})");
}

// Arrays, scalars, empty or unfinished text, trailing content and a bare NaN are all refused.
TEST(Dados, OnlyAnObjectDecodes) {
  for (const char* s : {"[]", "[{}]", "null", "3", "\"x\"", "", "{", "{} x", "NaN"}) {
    SCOPED_TRACE(s);
    EXPECT_FALSE(decodificarDados(s));
  }
  EXPECT_FALSE(dadosDeJson(Json::array()));
}

// A record with most fields set encodes, decodes and encodes again to the same bytes; the
// fractional millisecond in focoFim and the quote and newline in chacara survive.
TEST(Dados, EncodingRoundTripsAFullRecord) {
  TallyWidgetDados d;
  d.idioma = "es";
  d.hojeMin = 45;
  d.semana = {1, 2, 3, 0, 0, 0, 0};
  d.semanaRot = {"lun", "mar", "hoy", "jue", "vie", "sáb", "dom"};
  d.hojeIdx = 2;
  d.dia = "2024-05-08";
  d.dias = MinutosPorDia{{"2024-05-08", 45}};
  d.semanaIni = 0;
  d.chacara = "Sítio \"Bom\"\n";
  d.terreno = "t";
  d.focoFim = 1715170000123.5;
  d.focoInicio = 1715168500000;
  d.focoFase = "foco";
  d.focoPausado = true;
  d.pct = 40;
  d.emSala = false;
  d.atualizado = 1715168000000;
  d.cena = cenaValida();
  std::string bytes = em(d);
  auto de = decodificarDados(bytes);
  ASSERT_TRUE(de);
  EXPECT_EQ(em(*de), bytes);
  EXPECT_EQ(de->focoFim, 1715170000123.5);
  EXPECT_EQ(de->chacara, "Sítio \"Bom\"\n");
  EXPECT_EQ(de->cena, d.cena);

  // Absent optionals are left out, not written as null.
  d.focoFim.reset();
  auto j = paraJson(d);
  EXPECT_FALSE(j.contains("focoFim"));
  EXPECT_FALSE(j.contains("torneioDias"));
  EXPECT_TRUE(j.contains("focoInicio"));
  EXPECT_EQ(em(*decodificarDados(em(d))), em(d));
}

// Values made in code that JSON cannot carry still give parseable output: invalid UTF-8 sequences
// are replaced, NaN becomes null, and the infinite focoFim is gone after decoding while 1e300 is
// kept.
TEST(Dados, EncoderKeepsOutputValidForAnyRecordMadeInCode) {
  TallyWidgetDados d;
  d.idioma = std::string("a\xff\xc0\x80z\x01", 6);  // invalid UTF-8 and a control character
  d.sala = std::string("\xed\xa0\x80", 3);          // an encoded surrogate
  d.atualizado = NAN;
  d.focoFim = INFINITY;
  d.focoInicio = 1e300;
  std::string bytes = em(d);
  auto j = platform::json::parse(bytes);
  ASSERT_TRUE(j) << bytes;
  EXPECT_EQ((*j)["idioma"], "a\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBDz\x01");
  EXPECT_TRUE((*j)["atualizado"].is_null());
  auto de = dadosDeJson(*j);
  ASSERT_TRUE(de);
  EXPECT_EQ(de->atualizado, 0);  // the non-finite value decodes as the default
  EXPECT_FALSE(de->focoFim);
  EXPECT_EQ(de->focoInicio, 1e300);
}

// Scene equality covers the order inside lists and whether the sun and its veu are present; a
// scene encoded and decoded compares equal to the original.
TEST(Dados, SceneEquality) {
  CenaClima a = cenaValida(), b = cenaValida();
  EXPECT_EQ(a, b);
  std::swap(b.ceu[0], b.ceu[1]);
  EXPECT_NE(a, b);
  b = a;
  b.sol.reset();
  EXPECT_NE(a, b);
  b = a;
  b.sol->veu.reset();
  EXPECT_NE(a, b);
  auto c = cenaDeJson(Json::parse(codificarCena(a)));
  ASSERT_TRUE(c);
  EXPECT_EQ(*c, a);
}
