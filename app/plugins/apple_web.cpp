// Sign in with Apple on the web: the page's authorisation address opened in a web authentication
// session, the callback address under the application's own scheme handed back to the page.
#include "app/plugins/nativo_plugin.hpp"
#include "platform/dispatch/queue.hpp"
#include "platform/foundation/log.hpp"
#include "platform/ui/window.hpp"
#include "platform/web/bridge.hpp"
#include "widgetdata/armazem.hpp"

namespace tally {

using platform::Json;
using platform::PluginCallRef;

namespace {

bool caractereDeEndereco(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("-._~:/?#[]@!$&'()*+,;=%").find(c) != std::string_view::npos;
}

bool hexa(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

}  // namespace

bool enderecoDoLoginApple(std::string_view url) {
  // Only characters an address may hold, escapes complete.
  for (std::size_t i = 0; i < url.size(); ++i) {
    if (!caractereDeEndereco(url[i])) return false;
    if (url[i] == '%' && (i + 2 >= url.size() || !hexa(url[i + 1]) || !hexa(url[i + 2]))) return false;
  }
  constexpr std::string_view kInicio = "https://";
  if (url.substr(0, kInicio.size()) != kInicio) return false;
  // The whole authority is the host as a fixed text: no user, no port, no other spelling.
  std::string_view resto = url.substr(kInicio.size());
  std::string_view autoridade = resto.substr(0, resto.find_first_of("/?#"));
  return autoridade == kHostDoLoginApple;
}

std::shared_ptr<platform::ui::Window> TallyNativoPlugin::presentationAnchor(platform::WebAuthenticationSession&) {
  auto web = webView();
  if (auto janela = web ? web->window() : nullptr) return janela;
  return std::make_shared<platform::ui::Window>();
}

void TallyNativoPlugin::appleWeb(const PluginCallRef& call) {
  auto url = call->getString("url");
  if (!url || !enderecoDoLoginApple(*url)) return static_cast<void>(call->reject("url"));
  auto eu = std::static_pointer_cast<TallyNativoPlugin>(shared_from_this());
  platform::DispatchQueue::main().async([eu, call, url = *url] {
    // One sign-in at a time: the earlier one is closed, and its call answered as cancelled, before the
    // new one opens, so that no call is left without an answer.
    if (eu->sessaoApple && eu->sessaoApple->isRunning()) {
      logNativo()("appleWeb: login anterior cancelado por um novo");
      eu->sessaoApple->cancel();
    }
    std::weak_ptr<TallyNativoPlugin> fraco = eu;
    auto sessao = platform::WebAuthenticationSession::make(
        url, kEsquemaDoApp,
        [fraco, call](const std::optional<std::string>& volta, const std::optional<platform::WebAuthError>& erro) {
          // Only a finished session is let go; a newer one that runs stays.
          if (auto plugin = fraco.lock(); plugin && plugin->sessaoApple && !plugin->sessaoApple->isRunning())
            plugin->sessaoApple.reset();
          if (volta)
            call->resolve(Json{{"url", *volta}});
          else if (erro && erro->code == platform::kWebAuthCanceledLogin)
            call->reject("cancelado", "cancel");
          else if (erro)
            call->reject(erro->localizedDescription);
          else
            call->reject("falhou");
        });
    sessao->setPresentationContextProvider(std::static_pointer_cast<platform::WebAuthPresentationContextProvider>(eu));
    eu->sessaoApple = sessao;
    if (!sessao->start()) {
      eu->sessaoApple.reset();
      call->reject("não abriu");
    }
  });
}

}  // namespace tally
