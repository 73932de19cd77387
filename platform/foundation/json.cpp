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
    if (u > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
    return static_cast<std::int64_t>(u);
  }
  if (v.is_number_integer()) return v.get<std::int64_t>();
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

std::optional<Json> parse(std::string_view text, int maxDepth) {
  if (maxDepth <= 0) {
    Json out = Json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
    if (out.is_discarded()) return std::nullopt;
    return out;
  }
  // The callback sees each nesting step; refusing deep input keeps the recursive destructor and
  // dumper off the end of the stack.
  int depth = 0;
  bool tooDeep = false;
  auto cb = [&](int d, Json::parse_event_t ev, Json&) {
    if (ev == Json::parse_event_t::object_start || ev == Json::parse_event_t::array_start) {
      depth = d + 1;
      if (depth > maxDepth) tooDeep = true;
    }
    return !tooDeep;
  };
  Json out = Json::parse(text.begin(), text.end(), cb, /*allow_exceptions=*/false);
  if (tooDeep || out.is_discarded()) return std::nullopt;
  return out;
}

std::optional<Json> parse(const Bytes& bytes, int maxDepth) {
  return parse(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), maxDepth);
}

std::string dump(const Json& v) { return v.dump(-1, ' ', false, Json::error_handler_t::replace); }

Bytes toBytes(std::string_view s) { return Bytes(s.begin(), s.end()); }
std::string toString(const Bytes& b) { return std::string(b.begin(), b.end()); }

}  // namespace platform::json
