#pragma once
// A focus session running on another of the user's devices: the server's status answer reduced to the
// away-session object kept in fora.json, its merge into the display record, and the lenient reading of
// numbers that the server's answers need.
#include <cstdint>
#include <optional>

#include "platform/foundation/files.hpp"
#include "widgetdata/dados.hpp"

namespace tally {

// A JSON number (a boolean reads as 1 or 0), or a text that reads whole as a finite number in the C
// locale; none for anything else, and for nothing (nullptr).
std::optional<double> realDe(const Json* v);
inline std::optional<double> realDe(const Json& v) { return realDe(&v); }
// As realDe, cut toward zero; none when the value does not fit in 64 bits.
std::optional<std::int64_t> inteiroDe(const Json* v);
inline std::optional<std::int64_t> inteiroDe(const Json& v) { return inteiroDe(&v); }

// The away-session object for a status answer received at `buscado` (ms since 1970): always "buscado",
// and the session keys only for a solo, timed session outside a room.
Json normalizarStatus(const Json& resposta, double buscado);

// The record with the away session applied at `agoraMs`, or unchanged (signed out, a local session shown,
// no usable away session, a newer local record, a stale or finished away session).
TallyWidgetDados mesclarFocoDeFora(const std::optional<Json>& fora, double agoraMs, const TallyWidgetDados& d);
inline TallyWidgetDados mesclarFocoDeFora(const TallyWidgetDados& d, const std::optional<Json>& fora, double agoraMs) {
  return mesclarFocoDeFora(fora, agoraMs, d);
}

std::optional<platform::fs::path> urlDoForaJson();
// fora.json as a JSON object; none when the container, the file or an object in it is missing.
std::optional<Json> lerForaJson();

}  // namespace tally
