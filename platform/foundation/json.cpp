#include "platform/foundation/json.hpp"

#include <cmath>

namespace platform::json {

std::optional<std::string> asText(const Json& v) {
  if (!v.is_string()) return std::nullopt;
  return v.get_ref<const std::string&>();
}

std::optional<bool> asBool(const Json& v) {
  if (!v.is_boolean()) return std::nullopt;
  return v.get<bool>();
}

std::optional<std::int64_t> asInteger(const Json& v) {
  if (v.is_number_unsigned()) {
    auto u = v.get<std::uint64_t>();
    // An unsigned value above INT64_MAX, such as 2^63, gives none instead of wrapping to a
    // negative number.
    if (u > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
    return static_cast<std::int64_t>(u);
  }
  if (v.is_number_integer()) return v.get<std::int64_t>();
  // A float counts only when it is whole and in range: 1.0 gives 1, 1.5 fails the trunc test, and
  // 1e30 fails the upper bound.
  if (v.is_number_float()) {
    double d = v.get<double>();
    // -2^63 is exact in a double; 2^63 is the first value out of range.
    if (!std::isfinite(d) || d != std::trunc(d) || d < -9223372036854775808.0 || d >= 9223372036854775808.0)
      return std::nullopt;
    return static_cast<std::int64_t>(d);
  }
  return std::nullopt;
}

std::optional<double> asReal(const Json& v) {
  if (!v.is_number()) return std::nullopt;
  double d = v.get<double>();
  if (!std::isfinite(d)) return std::nullopt;
  return d;
}

const Json* find(const Json& obj, std::string_view key) {
  if (!obj.is_object()) return nullptr;
  auto it = obj.find(key);
  if (it == obj.end()) return nullptr;
  return &*it;
}

std::optional<std::string> text(const Json& obj, std::string_view key) {
  const Json* v = find(obj, key);
  return v ? asText(*v) : std::nullopt;
}
std::optional<bool> boolean(const Json& obj, std::string_view key) {
  const Json* v = find(obj, key);
  return v ? asBool(*v) : std::nullopt;
}
std::optional<std::int64_t> integer(const Json& obj, std::string_view key) {
  const Json* v = find(obj, key);
  return v ? asInteger(*v) : std::nullopt;
}
std::optional<double> real(const Json& obj, std::string_view key) {
  const Json* v = find(obj, key);
  return v ? asReal(*v) : std::nullopt;
}
const Json* object(const Json& obj, std::string_view key) {
  const Json* v = find(obj, key);
  return v && v->is_object() ? v : nullptr;
}
const Json* array(const Json& obj, std::string_view key) {
  const Json* v = find(obj, key);
  return v && v->is_array() ? v : nullptr;
}

namespace {

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The code unit of a "\uXXXX" escape at `i`, or -1.
int escapedUnit(std::string_view s, std::size_t i) {
  // An escape needs six characters: the backslash, 'u' and four hex digits. A shorter tail near
  // the end of the text gives -1.
  if (i + 6 > s.size() || s[i] != '\\' || s[i + 1] != 'u') return -1;
  int v = 0;
  for (std::size_t k = i + 2; k < i + 6; ++k) {
    int d = hexDigit(s[k]);
    if (d < 0) return -1;
    v = v * 16 + d;
  }
  return v;
}

bool isHigh(int u) { return u >= 0xD800 && u <= 0xDBFF; }
bool isLow(int u) { return u >= 0xDC00 && u <= 0xDFFF; }

// `s` with every unpaired surrogate escape written "\ufffd"; none when it has none. Backslashes only
// occur inside texts in valid JSON, so escapes are walked pairwise without tracking the texts.
std::optional<std::string> withoutLoneSurrogates(std::string_view s) {
  std::optional<std::string> out;
  std::size_t copied = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\\') continue;
    int u = escapedUnit(s, i);
    if (u < 0) {
      ++i;  // skips the escaped character, so "\\" never starts another escape
      continue;
    }
    if (isHigh(u) && isLow(escapedUnit(s, i + 6))) {
      i += 11;
      continue;
    }
    if (isHigh(u) || isLow(u)) {
      if (!out) out.emplace();
      out->append(s.substr(copied, i - copied)).append("\\ufffd");
      copied = i + 6;
    }
    // With the loop's ++i, this skips the rest of the six-character escape, whether it was
    // replaced or kept.
    i += 5;
  }
  // out stays empty when no lone surrogate was found, so the caller skips a second parse that
  // could not succeed.
  if (out) out->append(s.substr(copied));
  return out;
}

bool validUtf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    auto c = static_cast<unsigned char>(s[i]);
    std::size_t n;
    std::uint32_t cp;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      n = 1, cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      n = 2, cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      n = 3, cp = c & 0x07;
    } else {
      return false;
    }
    // The sequence's last continuation byte sits at i + n, so a sequence cut off by the end of the
    // text fails.
    if (i + n >= s.size()) return false;
    for (std::size_t k = 1; k <= n; ++k) {
      auto d = static_cast<unsigned char>(s[i + k]);
      if ((d & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (d & 0x3F);
    }
    static constexpr std::uint32_t kLeast[] = {0, 0x80, 0x800, 0x10000};
    // kLeast rejects overlong forms. For example, C0 80 decodes to 0, which is below 0x80. Values
    // above U+10FFFF and encoded surrogates are rejected too.
    if (cp < kLeast[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += n + 1;
  }
  return true;
}

Json parseOnce(std::string_view text, int maxDepth, bool& tooDeep) {
  tooDeep = false;
  // A maxDepth of 0 or less installs no callback, so there is no depth limit.
  if (maxDepth <= 0) return Json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
  // The callback sees each nesting step; refusing deep input keeps the recursive destructor and
  // dumper off the end of the stack.
  auto cb = [&](int d, Json::parse_event_t ev, Json&) {
    // d is the depth of the enclosing container, so opening one makes depth d + 1. A top-level
    // object arrives with d = 0, so a maxDepth of 1 allows it but not a container inside it. Once
    // tooDeep is set, every later event is refused too.
    if ((ev == Json::parse_event_t::object_start || ev == Json::parse_event_t::array_start) && d + 1 > maxDepth)
      tooDeep = true;
    return !tooDeep;
  };
  return Json::parse(text.begin(), text.end(), cb, /*allow_exceptions=*/false);
}

}  // namespace

const char* describe(ParseError e) {
  switch (e) {
    case ParseError::None: return "no error";
    case ParseError::InvalidUtf8: return "invalid UTF-8";
    case ParseError::TooDeep: return "nesting too deep";
    case ParseError::Malformed: return "not valid JSON";
  }
  // Reached only for a value outside the enumerators.
  return "not valid JSON";
}

std::optional<Json> parse(std::string_view text, int maxDepth, ParseError* why) {
  auto fail = [why](ParseError e) -> std::optional<Json> {
    if (why) *why = e;
    return std::nullopt;
  };
  // Reset first, so that a successful parse leaves None.
  if (why) *why = ParseError::None;
  bool tooDeep = false;
  Json out = parseOnce(text, maxDepth, tooDeep);
  // A text that is too deep fails without the repair, since rewriting escapes cannot change the
  // nesting.
  if (tooDeep) return fail(ParseError::TooDeep);
  if (!out.is_discarded()) return out;
  // Only a text that failed pays for the repair and the diagnosis.
  if (auto repaired = withoutLoneSurrogates(text)) {
    out = parseOnce(*repaired, maxDepth, tooDeep);
    if (tooDeep) return fail(ParseError::TooDeep);
    if (!out.is_discarded()) return out;
  }
  // The diagnosis looks at the caller's text, not the repaired one.
  return fail(validUtf8(text) ? ParseError::Malformed : ParseError::InvalidUtf8);
}

std::optional<Json> parse(const Bytes& bytes, int maxDepth, ParseError* why) {
  return parse(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), maxDepth, why);
}

// -1 gives no indentation, and false keeps non-ASCII as UTF-8 instead of escaping it. replace
// writes U+FFFD for invalid bytes where dump would otherwise throw.
std::string dump(const Json& v) { return v.dump(-1, ' ', false, Json::error_handler_t::replace); }

Bytes toBytes(std::string_view s) { return Bytes(s.begin(), s.end()); }
std::string toString(const Bytes& b) { return std::string(b.begin(), b.end()); }

}  // namespace platform::json
