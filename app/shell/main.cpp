// The program entry: hands control to the application's main loop with AppDelegate as the delegate class.
#include "app/shell/app_delegate.hpp"
#include "app/shell/canal_da_pagina.hpp"
#include "platform/foundation/files.hpp"
#include "platform/ui/application.hpp"

int main(int argc, char** argv) {
  platform::sweepOwnStaleTemporaryFiles();
  // --page-stdio: the page is standard input and output.
  if (tally::pediuCanalDaPagina(argc, argv)) tally::prepararCanalDaPagina(0, 1);
  return platform::ui::applicationMain(argc, argv, tally::AppDelegate::classe()->name());
}
