#pragma once
// The page channel: the headless web view's page spoken over a pair of file descriptors (standard input
// and output in `Tallyhop --page-stdio`), one JSON object per line.
//
// In (from the page):
//   {"call":ID,"plugin":NAME,"method":M,"options":{...}}   ID a text or an integer; options optional
//   {"listen":EVENT,"plugin":NAME}                          attaches one listener per plugin and event
//   {"message":HANDLER,"body":ANY}                          a script message (body optional)
//   {"push":{payload}}                                      handed to the push hook
//   {"notify":NAME,"object":ANY}                            handed to the notify hook (object optional)
//   {"open":URL}                                            handed to the open hook, as a URL the system opens
//   {"menu":[TITLE,...]}                                    chooses a command of the program's main menu by
//                                                           its path of titles
// Out (to the page):
//   {"answer":ID,"resolve":VALUE}                           VALUE null when resolved without a value
//   {"answer":ID,"reject":TEXT}  or  {...,"code":TEXT}      the code only when the call gave one; a call
//                                                           line with an id but no text plugin or method,
//                                                           or options not an object: code "BAD_CALL"; an
//                                                           answer larger than the output cap: code
//                                                           "TOO_LARGE"
//   {"event":EVENT,"plugin":NAME,"data":{...}}
//   {"eval":SCRIPT}                                         each script evaluated in the page
//   {"userScript":SOURCE}                                   each user script a new document runs
// The sign-in sheets of the web authentication session have lines of their own (web_auth_session.hpp); the
// main application also writes {"update":{...}} for an offered update and {"updateCheck":{...}} for a
// user's check that offers nothing (app/shell/canal_da_pagina.cpp).
//
// A page that speaks for the whole document (setWholePage, the video-call helper's page) also gets
// and sends:
//   Out: {"load":URL}  or  {"load":URL,"status":N}          a document starts (N: the scheme handler's status)
//        {"eval":SCRIPT,"id":N}                             an evaluation that waits for the page's result
//        {"eval":BODY,"async":true,"args":{...}[,"id":N]}   an asynchronous function called with arguments
//   In:  {"result":N,"value":ANY}  or  {"result":N,"error":TEXT}   the result of evaluation N
//        {"navigate":URL}  or  {"navigate":URL,"frame":"sub"}      the page navigates (main frame or a frame)
//        {"window":URL}                                            window.open or a link to a new window
//
// Calls, listeners and messages come from the web view's main frame at its current address, so they
// count only while the web view shows the app origin. Lines are read only once the web view has a
// document. A line that is not such an object is ignored (and logged without its content); so is a
// line longer than kMaxLineBytes, and a listen line beyond kMaxListeners listeners.
//
// Output lines may be sent from any thread. They are queued and written from the main run loop, whole and
// in order (line_writer.hpp), so a page that stops reading never blocks the program. A page that takes
// nothing for 2 s, lets more than 8 MiB wait, or goes away is gone: its output ends (no SIGPIPE) and,
// as when a web content process ends, the web view's content process is ended (or the pageGone hook runs).
// A page that reads, however slowly, is not gone. One line larger than 8 MiB is dropped and logged, and
// the page stays; an answer that large becomes the call's rejection with code "TOO_LARGE". A rejection
// repeats the call's id, so a call whose id alone leaves it no room gets no answer (logged).
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "platform/dispatch/clock.hpp"
#include "platform/foundation/json.hpp"
#include "platform/web/bridge.hpp"

namespace platform {

namespace ui {
class Menu;
}

class PageChannel {
 public:
  static constexpr std::size_t kMaxLineBytes = 8 * 1024 * 1024;
  static constexpr std::size_t kMaxListeners = 1000;
  static constexpr const char* kBadCallCode = "BAD_CALL";
  static constexpr const char* kTooLargeCode = "TOO_LARGE";

  struct Hooks {
    std::function<void(const Json& payload)> push;
    std::function<void(const std::string& name, const Json& object)> notify;  // object null when absent
    std::function<void()> endOfInput;
    std::function<void(const std::string& url)> open;
    // The running program's main menu, which menu lines choose from; unset: the standard menu system's.
    std::function<std::shared_ptr<ui::Menu>()> mainMenu;
    // The page stopped taking lines or went away; none: the web view's content process is ended.
    std::function<void()> pageGone;
  };

  // The descriptors stay the caller's (they are not closed). Nothing happens before start().
  PageChannel(std::shared_ptr<Bridge> bridge, int inFd, int outFd, Hooks hooks = {});
  // The page of a web view without a host runtime: calls are answered as unimplemented.
  PageChannel(std::shared_ptr<WebView> webView, int inFd, int outFd, Hooks hooks = {});
  ~PageChannel();
  PageChannel(const PageChannel&) = delete;
  PageChannel& operator=(const PageChannel&) = delete;

  // Main thread. Becomes the web view's page observer and starts reading on the main run loop once
  // the web view has a document; the user scripts of a document already shown are written at once.
  void start();
  void stop();
  // Before start(): the page also reports loads, answers evaluations and asks for navigations and
  // new windows (the lines above).
  void setWholePage(bool on);

  // Writes one line of the platform's own (a headless model's notice, such as an offered update); any
  // thread.
  void send(const Json& line);

  // Calls read and accepted that have no answer yet.
  std::size_t outstandingCalls() const;
  bool reachedEndOfInput() const;
  bool outputClosed() const;
  // Runs `done` once on the main run loop after the end of input, as soon as every call read has been
  // answered, or `limit` seconds after the end of input, whichever comes first.
  void finishAfterInput(Seconds limit, std::function<void()> done);

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace platform
