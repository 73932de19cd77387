#pragma once
// The window state shared by the page's window services and the shell's menus and window scene: the
// theme choice, the window colour, the page's tab, whether the Go menu shows the video tab; the theme
// applier and its store step; and the window services the page calls (the TallyNativo methods
// corJanela, fotoTela, temaMac, abaMac, telaCheiaMac and midiaMac, see TallyNativoPlugin).
//
// The values are read and written on the main thread, except temaAtual, which any thread may set and
// read (the page's call sets it where the call arrives; the menus and the applier read it on the main
// thread).
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/runtime/runtime.hpp"
#include "platform/ui/geometry.hpp"
#include "platform/ui/view.hpp"

namespace tally {

// Standard user-defaults key of the stored theme choice ("auto", "claro", "escuro"); the menu-bar
// plug-in reads it too.
inline constexpr const char* kChaveTemaMac = "temaMac";
// The page's event when an AppKit window leaves full screen.
inline constexpr const char* kScriptJanelaNormal = "window.dispatchEvent(new Event('th-janela-normal'))";

// The theme choice: read once from temaMac ("auto" when absent). Only "claro" and "escuro" mean
// something; any other text follows the system.
std::string temaAtual();
void definirTemaAtual(std::string tema);
// The window colour: Papel until the page sets one.
platform::ui::Color corAtual();
void definirCorAtual(const platform::ui::Color& cor);
// The tab the page shows (empty at start) and whether the video tab is in the Go menu (false at start).
std::string abaAtual();
bool videoNoMenu();
// Sets both as the page's abaMac does; asks for a menu rebuild when videoNoMenu changes. Main thread.
void definirAbaENoMenu(const std::string& aba, bool video);
// What a rebuild request does: the main menu system fills it in (none: nothing).
void definirPedidoDeMenus(std::function<void()> reconstruir);

// The colour "Papel" of the asset catalogue, else sRGB 246/255, 244/255, 234/255; resolved once.
platform::ui::Color corPapel();
// The window colour a colour text gives: its first character dropped, the rest read as an unsigned
// 32-bit hexadecimal number (red, green, blue in bits 16-23, 8-15, 0-7); Papel when nothing is left, when
// it is unreadable, or for the two page colours F6F4EA and 12160D.
platform::ui::Color corDoTexto(std::string_view texto);

// Themes `controlador` (none: the root of a key window) from temaAtual and corAtual. Main thread.
void aplicarTema(const std::shared_ptr<platform::ui::ViewController>& controlador);
// Stores temaAtual under temaMac (any thread), then applies it on the main queue.
void guardarTema();
// The root view controllers of the key windows of the connected window scenes.
std::vector<std::shared_ptr<platform::ui::ViewController>> raizesDasJanelasChave();
// The AppKit window to act on (the key window, else the main window), reached by class name; none.
platform::rt::Id janelaAppKit();

// The full-screen state that the page asked for (main thread).
bool entrouEmTelaCheia();
void definirEntrouEmTelaCheia(bool on);

// The name a snapshot is written under: the letters, numbers and "-" of `nome`, then ".png".
std::string nomeDaFoto(std::string_view nome);

// Tests: every value back to its start (Papel and temaAtual are read again on first use).
void esquecerJanelaParaTestes();

}  // namespace tally
