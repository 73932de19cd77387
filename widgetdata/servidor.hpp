#pragma once
// Refreshing the widget's data from the server without the page: the focus status (a session on another
// device, kept in fora.json) and the garden summary (merged into the stored record), with the credential
// the main application leaves in the shared keychain.
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "platform/security/keychain.hpp"
#include "widgetdata/dados.hpp"

namespace tally {

// {"base", "token"}: every value a text, the token not empty.
using CredencialDoWidget = std::map<std::string, std::string>;

// The credential item's attributes, shared by its reader here and its writer in the main application.
const platform::keychain::Query& consultaDaCredencial();
std::optional<CredencialDoWidget> lerCredencial();

// Whether the record shows a session of this device that is paused or still running at `agoraMs`.
bool sessaoLocalAtiva(double agoraMs, const TallyWidgetDados& d);
// The status request's rate rule: never signed out, during a local session or within 5000 ms of the
// record's last write; then when the last fetch is 20000 ms old, or older than the record.
bool deveBuscarStatus(const std::optional<Json>& foraAntigo, double agoraMs, const TallyWidgetDados& d);
// The record with the summary's counts for today, or none (signed out, no `dias`, no usable count).
std::optional<TallyWidgetDados> mesclarResumo(const Json& resposta, double agoraMs, const TallyWidgetDados& d);

// Starts the summary request when asked and the status request always, and returns. `concluir` runs
// exactly once, on this call's own serial queue "th.widget.rede" (never the main thread), after both have
// ended, with whether a file was written.
void atualizarDoServidor(bool comResumo, std::function<void(bool mudou)> concluir);

}  // namespace tally
