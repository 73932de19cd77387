#pragma once
// Pause, resume and skip applied straight to the stored widget record (from a watch, without the page),
// inside a short background task, followed by a widget reload.
#include <optional>
#include <string>

#include "widgetdata/dados.hpp"

namespace tally {

inline constexpr const char* kTarefaAcao = "TallyAcao";
inline constexpr double kDuracaoDaTarefaAcao = 25.0;  // s

// The handler installed as the action hook: schedules aplicarAcaoNoWidget on the main queue (any thread;
// the flag is not used).
void agendarAcaoNoWidget(const std::string& acao, bool explicito);
// Main queue: the background task, widget.json read, the action applied, written back, widgets reloaded.
void aplicarAcaoNoWidget(const std::string& acao);
// The action rules at `agoraMs`: the changed record, or none when the action does not apply.
std::optional<TallyWidgetDados> aplicarAcao(const std::string& acao, double agoraMs, const TallyWidgetDados& d);

}  // namespace tally
