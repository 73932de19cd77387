#pragma once
// JSON values as they cross files, processes and plug-ins, with the forgiving typed reads the system
// code uses: a missing key, null or a value of another type reads as none.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace platform {

using Json = nlohmann::json;
using Bytes = std::vector<std::uint8_t>;

namespace json {

// Value-level reads.
std::optional<std::string> asText(const Json& v);
std::optional<bool> asBool(const Json& v);
// Only integral numbers that fit in 64 bits (1.0 counts, 1.5 and 1e30 do not).
std::optional<std::int64_t> asInteger(const Json& v);
// Any finite number; non-finite values count as the wrong type.
std::optional<double> asReal(const Json& v);

// Key reads on an object (none when `obj` is not an object).
const Json* find(const Json& obj, std::string_view key);
std::optional<std::string> text(const Json& obj, std::string_view key);
std::optional<bool> boolean(const Json& obj, std::string_view key);
std::optional<std::int64_t> integer(const Json& obj, std::string_view key);
std::optional<double> real(const Json& obj, std::string_view key);
const Json* object(const Json& obj, std::string_view key);
const Json* array(const Json& obj, std::string_view key);

// Why a parse gave none.
enum class ParseError { None, InvalidUtf8, TooDeep, Malformed };
const char* describe(ParseError e);

// Parse without throwing: none on malformed input or nesting deeper than `maxDepth` (0: no limit;
// the parser itself does not recurse, only dumping a deep value would). A lone surrogate escape (what a
// browser's JSON.stringify gives for a text cut inside a surrogate pair) reads as U+FFFD.
std::optional<Json> parse(std::string_view text, int maxDepth = 256, ParseError* why = nullptr);
std::optional<Json> parse(const Bytes& bytes, int maxDepth = 256, ParseError* why = nullptr);
// Compact dump that never throws: invalid UTF-8 in texts is replaced.
std::string dump(const Json& v);
Bytes toBytes(std::string_view s);
std::string toString(const Bytes& b);

}  // namespace json
}  // namespace platform
