#include "widgetdata/dados.hpp"

#include <charconv>
#include <cmath>
#include <type_traits>

namespace tally {

namespace json = platform::json;

namespace {

#define TALLY_CONTA_CAMPO(tipo, nome, padrao) +1
static_assert(0 TALLY_CAMPOS_DO_WIDGET(TALLY_CONTA_CAMPO) == 48, "the record has 48 fields");
#undef TALLY_CONTA_CAMPO

// ---- Reading one value as a field's type. False on the wrong type; `out` is then unspecified. ----

bool ler(const Json& v, std::string& out) {
  if (!v.is_string()) return false;
  out = v.get_ref<const std::string&>();
  return true;
}

bool ler(const Json& v, std::int64_t& out) {
  auto i = json::asInteger(v);
  if (!i) return false;
  out = *i;
  return true;
}

bool ler(const Json& v, double& out) {
  auto r = json::asReal(v);
  if (!r) return false;
  out = *r;
  return true;
}

bool ler(const Json& v, bool& out) {
  if (!v.is_boolean()) return false;
  out = v.get<bool>();
  return true;
}

// A collection is one value: one bad element fails it whole.
template <class T>
bool ler(const Json& v, std::vector<T>& out) {
  if (!v.is_array()) return false;
  out.clear();
  out.reserve(v.size());
  for (const Json& e : v) {
    T x{};
    if (!ler(e, x)) return false;
    out.push_back(std::move(x));
  }
  return true;
}

bool ler(const Json& v, MinutosPorDia& out) {
  if (!v.is_object()) return false;
  out.clear();
  for (auto it = v.begin(); it != v.end(); ++it) {
    std::int64_t x = 0;
    if (!ler(it.value(), x)) return false;
    out.emplace_hint(out.end(), it.key(), x);
  }
  return true;
}

bool ler(const Json& v, Sol& out) {
  auto s = solDeJson(v);
  if (!s) return false;
  out = std::move(*s);
  return true;
}

bool ler(const Json& v, CenaClima& out) {
  auto c = cenaDeJson(v);
  if (!c) return false;
  out = std::move(*c);
  return true;
}

// Forgiving read of a record field: missing, null or mistyped leaves the default in place.
template <class T>
void lerCampo(const Json& obj, std::string_view chave, T& campo) {
  const Json* v = json::find(obj, chave);
  if (!v) return;
  T x{};
  if (ler(*v, x)) campo = std::move(x);
}

template <class T>
void lerCampo(const Json& obj, std::string_view chave, std::optional<T>& campo) {
  const Json* v = json::find(obj, chave);
  if (!v || v->is_null()) return;
  T x{};
  if (ler(*v, x)) campo = std::move(x);
}

// Strict reads of the scene: a required key must be there with its type; an optional one may be missing
// or null, but a present value of another type fails.
template <class T>
bool exigir(const Json& obj, std::string_view chave, T& campo) {
  const Json* v = json::find(obj, chave);
  return v && ler(*v, campo);
}

template <class T>
bool opcional(const Json& obj, std::string_view chave, std::optional<T>& campo) {
  const Json* v = json::find(obj, chave);
  if (!v || v->is_null()) {
    campo.reset();
    return true;
  }
  T x{};
  if (!ler(*v, x)) return false;
  campo = std::move(x);
  return true;
}

// ---- Writing. ----

// Copies valid UTF-8 through, escapes what JSON needs, and replaces each invalid sequence with U+FFFD.
void escreverTexto(std::string& out, std::string_view s) {
  static const char* hex = "0123456789abcdef";
  out.push_back('"');
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const std::size_t n = s.size();
  std::size_t i = 0;
  while (i < n) {
    unsigned char c = p[i];
    if (c >= 0x20 && c < 0x80 && c != '"' && c != '\\') {
      std::size_t j = i + 1;
      while (j < n && p[j] >= 0x20 && p[j] < 0x80 && p[j] != '"' && p[j] != '\\') ++j;
      out.append(s.data() + i, j - i);
      i = j;
      continue;
    }
    if (c < 0x80) {
      switch (c) {
        case '"':
          out += "\\\"";
          break;
        case '\\':
          out += "\\\\";
          break;
        case '\b':
          out += "\\b";
          break;
        case '\f':
          out += "\\f";
          break;
        case '\n':
          out += "\\n";
          break;
        case '\r':
          out += "\\r";
          break;
        case '\t':
          out += "\\t";
          break;
        default:
          out += "\\u00";
          out.push_back(hex[c >> 4]);
          out.push_back(hex[c & 15]);
      }
      ++i;
      continue;
    }
    // Multi-byte sequence: lengths, lead ranges and the second byte's range per RFC 3629 (no overlongs,
    // no surrogates, nothing above U+10FFFF).
    std::size_t len = 0;
    unsigned char lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF)
      len = 2;
    else if (c == 0xE0)
      len = 3, lo = 0xA0;
    else if (c >= 0xE1 && c <= 0xEC)
      len = 3;
    else if (c == 0xED)
      len = 3, hi = 0x9F;
    else if (c >= 0xEE && c <= 0xEF)
      len = 3;
    else if (c == 0xF0)
      len = 4, lo = 0x90;
    else if (c >= 0xF1 && c <= 0xF3)
      len = 4;
    else if (c == 0xF4)
      len = 4, hi = 0x8F;
    bool ok = len > 0 && i + len <= n && p[i + 1] >= lo && p[i + 1] <= hi;
    for (std::size_t k = 2; ok && k < len; ++k) ok = p[i + k] >= 0x80 && p[i + k] <= 0xBF;
    if (ok) {
      out.append(s.data() + i, len);
      i += len;
    } else {
      out += "\xEF\xBF\xBD";
      ++i;
    }
  }
  out.push_back('"');
}

void escrever(std::string& out, const std::string& s) { escreverTexto(out, s); }

void escrever(std::string& out, std::int64_t v) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

void escrever(std::string& out, double v) {
  if (!std::isfinite(v)) {
    out += "null";
    return;
  }
  char buf[40];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
  // Keep reals recognisable as reals, as the usual JSON writers do.
  bool inteiro = true;
  for (char* q = buf; q != r.ptr; ++q)
    if (*q == '.' || *q == 'e') inteiro = false;
  if (inteiro) out += ".0";
}

void escrever(std::string& out, bool v) { out += v ? "true" : "false"; }

template <class T>
void escrever(std::string& out, const std::vector<T>& lista) {
  out.push_back('[');
  bool primeiro = true;
  for (const T& e : lista) {
    if (!primeiro) out.push_back(',');
    primeiro = false;
    escrever(out, e);
  }
  out.push_back(']');
}

void escrever(std::string& out, const MinutosPorDia& mapa) {
  out.push_back('{');
  bool primeiro = true;
  for (const auto& [k, v] : mapa) {
    if (!primeiro) out.push_back(',');
    primeiro = false;
    escreverTexto(out, k);
    out.push_back(':');
    escrever(out, v);
  }
  out.push_back('}');
}

void escrever(std::string& out, const Sol& s);
void escrever(std::string& out, const CenaClima& c);

// Writes `"chave":valor`, or nothing for an absent optional.
class Objeto {
 public:
  explicit Objeto(std::string& out) : out_(out) { out_.push_back('{'); }
  ~Objeto() { out_.push_back('}'); }

  template <class T>
  void campo(std::string_view chave, const T& v) {
    chaveDe(chave);
    escrever(out_, v);
  }
  template <class T>
  void campo(std::string_view chave, const std::optional<T>& v) {
    if (v) campo(chave, *v);
  }

 private:
  void chaveDe(std::string_view chave) {
    if (!primeiro_) out_.push_back(',');
    primeiro_ = false;
    // Keys are the fields' own names: plain ASCII, nothing to escape.
    out_.push_back('"');
    out_.append(chave);
    out_ += "\":";
  }
  std::string& out_;
  bool primeiro_ = true;
};

void escrever(std::string& out, const Sol& s) {
  Objeto o(out);
  o.campo("cores", s.cores);
  o.campo("tam", s.tam);
  o.campo("topo", s.topo);
  o.campo("veu", s.veu);
}

void escrever(std::string& out, const CenaClima& c) {
  Objeto o(out);
  o.campo("ceu", c.ceu);
  o.campo("ceuEscuro", c.ceuEscuro);
  o.campo("noite", c.noite);
  o.campo("raios", c.raios);
  o.campo("lua", c.lua);
  o.campo("sol", c.sol);
  o.campo("particula", c.particula);
  o.campo("cores", c.cores);
}

// Deepest nesting of arrays and objects in `s`, strings skipped, counted as the parser tokenises it up
// to its first error; a quick pass that spares the decoder the slower depth-checking parse.
bool profundidadeNoMaximo(std::string_view s, int limite) {
  int nivel = 0;
  bool emTexto = false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (emTexto) {
      if (c == '\\')
        ++i;
      else if (c == '"')
        emTexto = false;
    } else if (c == '"') {
      emTexto = true;
    } else if (c == '[' || c == '{') {
      if (++nivel > limite) return false;
    } else if ((c == ']' || c == '}') && --nivel < 0) {
      return false;  // a close without an open: not JSON anyway
    }
  }
  return true;
}

constexpr int kProfundidadeMaxima = 256;

}  // namespace

std::optional<Sol> solDeJson(const Json& j) {
  if (!j.is_object()) return std::nullopt;
  Sol s;
  if (exigir(j, "cores", s.cores) && exigir(j, "tam", s.tam) && exigir(j, "topo", s.topo) && opcional(j, "veu", s.veu))
    return s;
  return std::nullopt;
}

std::optional<CenaClima> cenaDeJson(const Json& j) {
  if (!j.is_object()) return std::nullopt;
  CenaClima c;
  if (exigir(j, "ceu", c.ceu) && exigir(j, "ceuEscuro", c.ceuEscuro) && exigir(j, "noite", c.noite) &&
      opcional(j, "raios", c.raios) && exigir(j, "lua", c.lua) && opcional(j, "sol", c.sol) &&
      opcional(j, "particula", c.particula) && exigir(j, "cores", c.cores))
    return c;
  return std::nullopt;
}

std::string codificarCena(const CenaClima& c) {
  std::string out;
  escrever(out, c);
  return out;
}

std::optional<TallyWidgetDados> dadosDeJson(const Json& j) {
  if (!j.is_object()) return std::nullopt;
  TallyWidgetDados d;
#define TALLY_LE_CAMPO(tipo, nome, padrao) lerCampo(j, #nome, d.nome);
  TALLY_CAMPOS_DO_WIDGET(TALLY_LE_CAMPO)
#undef TALLY_LE_CAMPO
  return d;
}

std::optional<TallyWidgetDados> decodificarDados(std::string_view bytes) {
  // Deep nesting is refused before parsing: it would only cost memory, the record is never that deep.
  if (!profundidadeNoMaximo(bytes, kProfundidadeMaxima)) return std::nullopt;
  auto j = json::parse(bytes, 0);
  if (!j) return std::nullopt;
  return dadosDeJson(*j);
}

std::string codificarDados(const TallyWidgetDados& d) {
  std::string out;
  out.reserve(1024);
  {
    Objeto o(out);
#define TALLY_ESCREVE_CAMPO(tipo, nome, padrao) o.campo(#nome, d.nome);
    TALLY_CAMPOS_DO_WIDGET(TALLY_ESCREVE_CAMPO)
#undef TALLY_ESCREVE_CAMPO
  }
  return out;
}

Json paraJson(const TallyWidgetDados& d) {
  // Parsing our own output keeps one encoder; it is always valid JSON.
  auto j = json::parse(codificarDados(d), 0);
  return j ? std::move(*j) : Json::object();
}

}  // namespace tally
