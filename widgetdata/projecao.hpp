#pragma once
// Bringing a record forward in time: the end of a phase, the focus minutes gathered since it was written,
// and the day and week fields of a new day; with the calendar helpers the subsystem shares. Pure
// functions of their arguments and of the current time zone; instants are milliseconds since 1970.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "widgetdata/dados.hpp"

namespace tally {

// Once the current phase has ended at `agoraMs`: takes the queued phase, or marks the session finished,
// or (from the start of the next day) clears it. One step per call.
TallyWidgetDados avancarFase(const TallyWidgetDados& d, double agoraMs);
// Credits the focus minutes gathered since `atualizado` up to `agoraMs`; `atualizado` is not moved.
TallyWidgetDados somarMinutosDoFoco(const TallyWidgetDados& d, double agoraMs);
// Recomputes today's minutes and the week from `dias` for the day of `agoraMs`.
TallyWidgetDados virarDia(const TallyWidgetDados& d, double agoraMs);

// The first instant of the next day in the current zone (its midnight, or the next valid time when
// midnight does not exist); 86400000 ms later when the calendar has no such date.
double inicioDoProximoDia(double ms);
// "%04d-%02d-%02d" of the date in the current zone; "0000-00-00" when the calendar has no such date.
std::string chaveDoDia(double ms);
// The seven day keys of the week holding `ms`; `inicio` is the weekday it starts on, 0 Sunday.
std::vector<std::string> diasDaSemana(double ms, std::int64_t inicio);
// The weekday abbreviation of a day key in the record's language; empty when the key is not a date.
std::string rotuloDoDia(std::string_view chave, std::string_view idioma);

}  // namespace tally
