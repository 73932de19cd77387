/*
 * Implements the page channel's command-line test and its wiring. prepararCanalDaPagina defers all
 * work to the main run loop. There it finds the first window's bridge and builds the channel
 * hooks, which turn incoming lines into remote notifications, posted notifications and opened
 * URLs. It then starts the channel, forwards the updater's two notifications out as JSON lines,
 * and has the channel end the application once input is over. The channel lives in a
 * process-lifetime static, so the observers' captureless lambdas can reach it.
 */
#include "app/shell/canal_da_pagina.hpp"

#include <memory>
#include <string_view>

#include "platform/dispatch/run_loop.hpp"
#include "platform/foundation/log.hpp"
#include "platform/foundation/notification_center.hpp"
#include "platform/ui/application.hpp"
#include "platform/ui/window.hpp"
#include "platform/update/notifications.hpp"
#include "platform/web/bridge_view_controller.hpp"
#include "platform/web/page_channel.hpp"
#include "widgetdata/armazem.hpp"

namespace tally {

namespace ui = platform::ui;

namespace {

// Picks the first connected scene that is a window scene, or null. The open hook uses it as the
// scene that receives widget URLs.
std::shared_ptr<ui::WindowScene> cenaDaJanela() {
  for (const auto& cena : ui::Application::shared().connectedScenes())
    if (auto janelas = std::dynamic_pointer_cast<ui::WindowScene>(cena)) return janelas;
  return nullptr;
}

// Walks every window of every window scene and returns the bridge of the first root controller
// that is a bridge view controller and already has a bridge. Returns null when none qualifies.
std::shared_ptr<platform::Bridge> pontoDaJanela() {
  for (const auto& cena : ui::Application::shared().connectedScenes()) {
    auto janelas = std::dynamic_pointer_cast<ui::WindowScene>(cena);
    if (!janelas) continue;
    for (const auto& janela : janelas->windows()) {
      auto raiz = std::dynamic_pointer_cast<platform::BridgeViewController>(janela->rootViewController());
      if (raiz && raiz->bridge()) return raiz->bridge();
    }
  }
  return nullptr;
}

}  // namespace

// Starts at 1 because argv[0] is the program path. The flag counts only as a whole argument, and
// null entries are skipped.
bool pediuCanalDaPagina(int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    if (argv[i] && std::string_view(argv[i]) == "--page-stdio") return true;
  return false;
}

void prepararCanalDaPagina(int entrada, int saida) {
  // The block is posted rather than run now: this is called before the main loop starts, and the
  // window scene and its bridge exist only after it runs.
  platform::RunLoop::main().post([entrada, saida] {
    auto ponte = pontoDaJanela();
    // A missing bridge is only logged; the channel is still built below with a null bridge.
    if (!ponte) logNativo().error("canal da página: sem web view");
    platform::PageChannel::Hooks ganchos;
    ganchos.push = [](const platform::Json& payload) {
      // The fetch-result completion is ignored.
      ui::Application::shared().deliverRemoteNotification(payload, [](ui::BackgroundFetchResult) {});
    };
    ganchos.notify = [](const std::string& nome, const platform::Json& objeto) {
      // A JSON null object is posted as an empty runtime value, not as a JSON value.
      platform::NotificationCenter::defaultCenter().post(
          nome, objeto.is_null() ? platform::rt::Value() : platform::rt::Value(objeto));
    };
    // As if the system opened the URL: a click on a widget link.
    ganchos.open = [](const std::string& url) {
      if (auto cena = cenaDaJanela())
        ui::Application::shared().openURLs(cena, {ui::OpenURLContext{url}});
      else
        logNativo()("canal da página: URL sem cena");
    };
    // Kept for the life of the process.
    static auto* canal = new platform::PageChannel(ponte, entrada, saida, std::move(ganchos));
    // canal is a function-local static, so only the first posted block constructs a channel.
    canal->start();
    // An update offered by the update plug-in's framework: one line {"update":{...}}.
    platform::NotificationCenter::defaultCenter().addObserver(
        platform::update::kUpdaterDidOfferUpdateNotification, {}, platform::NotificationCenter::Delivery::PostingThread,
        [](const platform::Notification& n) { canal->send(platform::Json{{"update", n.userInfo}}); });
    // The end of a check the user asked for that offers nothing: {"updateCheck":{"found":false[,"error":T]}}.
    platform::NotificationCenter::defaultCenter().addObserver(
        platform::update::kUpdaterUserCheckNotification, {}, platform::NotificationCenter::Delivery::PostingThread,
        [](const platform::Notification& n) { canal->send(platform::Json{{"updateCheck", n.userInfo}}); });
    // Following the header's rule: after input ends and every call read has been answered, at most
    // 5.0 s later, the application terminates.
    canal->finishAfterInput(5.0, [] { ui::Application::shared().terminate(); });
  });
}

}  // namespace tally
