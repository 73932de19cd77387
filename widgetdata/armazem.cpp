/*
 * Stores and loads the widget's record in the shared app group, both as the file widget.json and
 * as a defaults entry under `kChaveWidget`. Reading prefers the file and falls back to the
 * defaults; the order of writes and which result counts depend on who writes. A missing or
 * undecodable record becomes a signed-out default in the device's language.
 */
#include "widgetdata/armazem.hpp"

#include "platform/foundation/defaults.hpp"
#include "platform/foundation/locale.hpp"
#include "platform/foundation/log.hpp"

namespace tally {

namespace {

// The first `n` characters of a language tag, counted as UTF-8 code points so a tag is never cut inside
// a character.
std::string primeirosCaracteres(const std::string& s, std::size_t n) {
  std::size_t i = 0;
  for (std::size_t contados = 0; i < s.size() && contados < n; ++contados) {
    ++i;
    while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) ++i;
  }
  return s.substr(0, i);
}

bool gravarNoArquivo(std::string_view bytes) {
  auto url = urlDoWidgetJson();
  return url && platform::writeFileAtomically(*url, bytes);
}

void gravarNaSuite(std::string_view bytes) {
  if (auto suite = platform::UserDefaults::suite(kGrupo))
    suite->setData(kChaveWidget, platform::Bytes(bytes.begin(), bytes.end()));
}

}  // namespace

std::optional<platform::fs::path> urlNoGrupo(std::string_view nome) {
  // Names that are not plain file names give none.
  if (!platform::isPlainFileName(nome)) return std::nullopt;
  auto pasta = platform::containerForGroup(kGrupo);
  if (!pasta) return std::nullopt;
  return *pasta / std::string(nome);
}

std::optional<platform::fs::path> urlDoWidgetJson() { return urlNoGrupo("widget.json"); }

TallyWidgetDados dadosPadraoSemConta() {
  TallyWidgetDados d;
  auto idiomas = platform::preferredLanguages();
  d.idioma = idiomas.empty() ? std::string("pt") : primeirosCaracteres(idiomas.front(), 2);
  d.semConta = true;
  return d;
}

TallyWidgetDados lerDados() {
  std::optional<std::string> bytes;
  if (auto url = urlDoWidgetJson()) bytes = platform::readFile(*url);
  if (!bytes) {
    if (auto suite = platform::UserDefaults::suite(kGrupo)) {
      // Used only when the file cannot be read; a file that reads but fails to decode goes to the
      // default without trying the defaults.
      if (auto data = suite->data(kChaveWidget)) bytes = platform::json::toString(*data);
    }
  }
  if (bytes) {
    if (auto d = decodificarDados(*bytes)) return std::move(*d);
  }
  return dadosPadraoSemConta();
}

bool gravarDados(std::string_view bytes, Gravador quem) {
  // Summary writes reach the defaults only after the file succeeds; page writes go to the defaults
  // first and report the file's result; action writes always do both and report the file's result.
  switch (quem) {
    case Gravador::Resumo:
      if (!gravarNoArquivo(bytes)) return false;
      gravarNaSuite(bytes);
      return true;
    case Gravador::Pagina:
      gravarNaSuite(bytes);
      return gravarNoArquivo(bytes);
    case Gravador::Acao: {
      bool escrito = gravarNoArquivo(bytes);
      gravarNaSuite(bytes);
      return escrito;
    }
  }
  return false;
}

// File only, with no fallback to the defaults and no default record.
std::optional<TallyWidgetDados> lerDadosDoArquivo() {
  auto url = urlDoWidgetJson();
  if (!url) return std::nullopt;
  auto bytes = platform::readFile(*url);
  if (!bytes) return std::nullopt;
  return decodificarDados(*bytes);
}

const platform::Logger& logNativo() {
  static const platform::Logger logger("com.tallyhop.app", "nativo");
  return logger;
}

}  // namespace tally
