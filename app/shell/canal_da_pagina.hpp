#pragma once
// `Tallyhop --page-stdio`: the window's headless web view speaks to its page over standard input and
// output, one JSON object per line; the end of input ends the application once every call read has been
// answered (at most 5 s later).
namespace tally {

// Whether the command line asks for the page channel.
bool pediuCanalDaPagina(int argc, char** argv);
// Connects the page channel to `entrada` and `saida` once the main run loop runs (after the window scene
// has connected). Call before the application's main loop starts.
void prepararCanalDaPagina(int entrada, int saida);

}  // namespace tally
