#pragma once
// The desktop application model of a helper program (what AppKit's application, windows and alerts are
// to a Mac program): activation policy and state, the main menu, the termination request with its
// "later" answer, titled windows with style, frame, autosaved frame, appearance, full screen and key
// state, sheet alerts whose answer a test (or nobody) gives, and other running applications by process id.
// Nothing is drawn: these are headless models that hold exactly this state. Main thread only.
//
// A Catalyst program's window scene is hosted by one of these windows, as on the Mac: the host lists
// the scene's UIKit windows and shares their key state and the scene's frame. AppKit code reaches the
// application and its windows by class name and key-value coding ("NSApplication", "NSWindow",
// "UINSWindow" for a host).
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/geometry.hpp"
#include "platform/ui/view.hpp"

namespace platform::ui {

class Menu;
class DesktopApplication;
class DesktopWindow;
class Window;
class WindowScene;

// Posted on the default notification centre with the window's runtime object as object; the
// full-screen ones once the transition is over (on the main run loop).
inline constexpr const char* kDesktopWindowDidBecomeKeyNotification = "NSWindowDidBecomeKeyNotification";
inline constexpr const char* kDesktopWindowDidResignKeyNotification = "NSWindowDidResignKeyNotification";
inline constexpr const char* kDesktopWindowDidEnterFullScreenNotification = "NSWindowDidEnterFullScreenNotification";
inline constexpr const char* kDesktopWindowDidExitFullScreenNotification = "NSWindowDidExitFullScreenNotification";

enum class ActivationPolicy { Regular, Accessory, Prohibited };
enum class TerminateReply { Cancel, Now, Later };

class DesktopApplicationDelegate {
 public:
  virtual ~DesktopApplicationDelegate() = default;
  virtual void applicationDidFinishLaunching(DesktopApplication& app) {}
  virtual TerminateReply applicationShouldTerminate(DesktopApplication& app) { return TerminateReply::Now; }
  virtual void applicationWillTerminate(DesktopApplication& app) {}
};

class DesktopApplication {
 public:
  static DesktopApplication& shared();
  // Tests: forgets delegate, menu, windows, state and the recorded activations.
  static void resetForTesting();

  std::shared_ptr<DesktopApplicationDelegate> delegate() const { return delegate_; }
  void setDelegate(std::shared_ptr<DesktopApplicationDelegate> d) { delegate_ = std::move(d); }

  ActivationPolicy activationPolicy() const { return policy_; }
  void setActivationPolicy(ActivationPolicy p);
  std::shared_ptr<Menu> mainMenu() const { return mainMenu_; }
  void setMainMenu(std::shared_ptr<Menu> m) { mainMenu_ = std::move(m); }

  // Launch: the delegate's did-finish-launching.
  void finishLaunching();
  // finishLaunching, then the main run loop until the application has terminated; SIGINT and SIGTERM
  // end it at once (will-terminate runs, the delegate is not asked). 0 at the end.
  int run();

  // A termination request: the delegate answers now, cancel or later; later waits for the reply. A
  // request made while one waits is put to the delegate too, and ends the application when granted now.
  void terminate();
  void replyToApplicationShouldTerminate(bool shouldTerminate);
  bool isTerminationPending() const { return pendingTermination_; }
  bool hasTerminated() const { return terminated_; }
  // What runs once the application has terminated (the program's run stops the run loop here).
  void setTerminationHandler(std::function<void()> f) { onTerminated_ = std::move(f); }

  // Activation. A prohibited application never becomes active.
  void activate(bool ignoringOtherApps);
  bool isActive() const { return active_; }
  void hide();
  void unhide();
  bool isHidden() const { return hidden_; }

  // Another running application, by process id: present while such a process lives.
  struct RunningApplication {
    pid_t pid = 0;
  };
  static std::optional<RunningApplication> runningApplication(pid_t pid);
  // Hands activation over to / activates another application (recorded: "yield <pid>", "activate <pid>").
  void yieldActivation(const RunningApplication& to);
  void activateOther(const RunningApplication& app, bool ignoringOtherApps);
  const std::vector<std::string>& activationEvents() const { return events_; }

  // An action sent to the first responder, as a menu item does: the key window's delegate and the
  // window itself first (performClose:, performMiniaturize:), then the application (hide:,
  // terminate:). False when nobody answered it.
  bool sendAction(std::string_view selector);

  // Menu items without a target reach sendAction through this object (a runtime object answering the
  // selectors above, which validates the window commands by whether a key window exists). Once
  // routeMenuActions() has run, the menu model sends them here.
  rt::Id actionReceiver();
  void routeMenuActions();

  std::vector<std::shared_ptr<DesktopWindow>> windows() const;
  std::shared_ptr<DesktopWindow> keyWindow() const;
  // The titled window that was key last, while it is visible.
  std::shared_ptr<DesktopWindow> mainWindow() const;

  // The application as AppKit code reaches it: the class "NSApplication" (put back under its name when
  // the name is free), whose "sharedApplication" is this object, answering "windows", "keyWindow" and
  // "mainWindow" besides the actions above.
  rt::Id runtimeObject();

 private:
  friend class DesktopWindow;
  void addWindow(const std::shared_ptr<DesktopWindow>& w);
  void setKeyWindow(const std::shared_ptr<DesktopWindow>& w);
  void finishTermination();

  std::shared_ptr<DesktopApplicationDelegate> delegate_;
  ActivationPolicy policy_ = ActivationPolicy::Regular;
  std::shared_ptr<Menu> mainMenu_;
  bool pendingTermination_ = false;
  bool terminated_ = false;
  bool active_ = false;
  bool hidden_ = false;
  std::function<void()> onTerminated_;
  std::vector<std::string> events_;
  std::vector<std::weak_ptr<DesktopWindow>> windows_;
  std::weak_ptr<DesktopWindow> key_;
  std::weak_ptr<DesktopWindow> main_;
  rt::Id receiver_;
};

class DesktopWindowDelegate {
 public:
  virtual ~DesktopWindowDelegate() = default;
  virtual bool windowShouldClose(DesktopWindow& w) { return true; }
  virtual void windowWillEnterFullScreen(DesktopWindow& w) {}
  virtual void windowWillExitFullScreen(DesktopWindow& w) {}
};

namespace window_style {
inline constexpr unsigned kBorderless = 0;
inline constexpr unsigned kTitled = 1u << 0;
inline constexpr unsigned kClosable = 1u << 1;
inline constexpr unsigned kMiniaturizable = 1u << 2;
inline constexpr unsigned kResizable = 1u << 3;
inline constexpr unsigned kFullScreen = 1u << 14;
inline constexpr unsigned kFullSizeContentView = 1u << 15;
}  // namespace window_style

// A window's title visibility, as AppKit numbers it.
inline constexpr std::int64_t kTitleVisible = 0;
inline constexpr std::int64_t kTitleHidden = 1;

inline constexpr const char* kAppearanceAqua = "NSAppearanceNameAqua";
inline constexpr const char* kAppearanceDarkAqua = "NSAppearanceNameDarkAqua";

// Frames are in screen coordinates, origin at the bottom left of the main screen, as on the Mac.
class DesktopWindow : public std::enable_shared_from_this<DesktopWindow> {
 public:
  // A window whose content is `contentRect` (no title bar is added: frame and content rectangle are one).
  static std::shared_ptr<DesktopWindow> make(const Rect& contentRect, unsigned styleMask);
  // The window that hosts `scene` (titled, closable, miniaturizable, resizable), over the scene's frame;
  // the scene keeps it. From then on the scene's UIKit windows are shown and made key through it, and
  // its frame and the scene's follow each other.
  static std::shared_ptr<DesktopWindow> makeHost(const std::shared_ptr<WindowScene>& scene);
  std::shared_ptr<WindowScene> hostedScene() const { return scene_.lock(); }
  // The UIKit windows it hosts (its scene's), empty for other windows.
  std::vector<std::shared_ptr<Window>> uiWindows() const;
  // The scene's frame (top-left origin) moved into this window (a host only).
  void followSceneFrame(const Rect& sceneFrame);

  // What AppKit code holds (made on first use): "NSWindow", or "UINSWindow" for a host, answering
  // "styleMask", "toggleFullScreen:", "makeKeyWindow", "firstResponder" (the window itself: no view of
  // it takes key presses here), "titlebarAppearsTransparent" and "titleVisibility" (with their setters),
  // and, for a host, "uiWindows".
  rt::Id runtimeObject();

  unsigned styleMask() const { return style_; }
  // The full-screen bit is not set or cleared here: only toggleFullScreen changes it.
  void setStyleMask(unsigned mask);
  bool titlebarAppearsTransparent() const { return titlebarTransparent_; }
  void setTitlebarAppearsTransparent(bool on) { titlebarTransparent_ = on; }
  std::int64_t titleVisibility() const { return titleVisibility_; }
  void setTitleVisibility(std::int64_t v) { titleVisibility_ = v; }
  bool isFullScreen() const { return style_ & window_style::kFullScreen; }
  int level() const { return 0; }
  const std::string& title() const { return title_; }
  void setTitle(std::string t) { title_ = std::move(t); }
  Size minSize() const { return minSize_; }
  void setMinSize(Size s) { minSize_ = s; }
  const Rect& frame() const { return frame_; }
  // Sizes below the minimum grow to it. A frame with an autosave name is saved.
  void setFrame(const Rect& r);
  // Centred on the main screen's visible frame (a little above the middle, as the Mac does).
  void center();
  // From now on the frame is saved in the program's defaults under "NSWindow Frame <name>", and a
  // frame saved there before is put in place now.
  void setFrameAutosaveName(const std::string& name);
  const std::string& frameAutosaveName() const { return autosave_; }

  std::shared_ptr<View> contentView() const { return content_; }
  void setContentView(std::shared_ptr<View> v);
  std::shared_ptr<DesktopWindowDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<DesktopWindowDelegate> d) { delegate_ = std::move(d); }
  bool isReleasedWhenClosed() const { return releasedWhenClosed_; }
  void setReleasedWhenClosed(bool on) { releasedWhenClosed_ = on; }

  const std::string& appearanceName() const { return appearance_; }
  void setAppearanceName(std::string n) { appearance_ = std::move(n); }
  const std::optional<Color>& backgroundColor() const { return background_; }
  void setBackgroundColor(Color c) { background_ = c; }

  // Ordered in and its application not hidden: a hidden application's windows are not on screen.
  bool isVisible() const;
  bool isKeyWindow() const;
  bool isMiniaturized() const { return miniaturized_; }
  void makeKeyAndOrderFront();
  // Key without being ordered front.
  void makeKeyWindow();
  void orderFront();
  // In front without activating the application.
  void orderFrontRegardless();
  void orderOut();
  void miniaturize();

  // The user's full-screen toggle: the delegate hears "will enter / will exit" first.
  void toggleFullScreen();
  // The close button: the delegate decides; the window closes (orders out) on yes.
  void performClose();

 private:
  DesktopWindow(const Rect& frame, unsigned style) : style_(style), frame_(frame) {}
  void saveFrame();
  // A host's frame, told to its scene.
  void tellScene();

  unsigned style_;
  std::string title_;
  Size minSize_;
  Rect frame_;
  Rect frameBeforeFullScreen_;
  std::string autosave_;
  std::shared_ptr<View> content_;
  std::weak_ptr<DesktopWindowDelegate> delegate_;
  bool releasedWhenClosed_ = true;
  std::string appearance_;
  std::optional<Color> background_;
  bool visible_ = false;
  bool miniaturized_ = false;
  bool saving_ = false;
  std::optional<Rect> saved_;
  bool titlebarTransparent_ = false;
  std::int64_t titleVisibility_ = kTitleVisible;
  std::weak_ptr<WindowScene> scene_;
  rt::Id object_;
};

// An alert run as a sheet on a window. Nothing is shown: the alert waits until answered (by a test,
// through the alerts shown), and its completion gets 1000 for the first button, 1001 for the second...
class Alert : public std::enable_shared_from_this<Alert> {
 public:
  static constexpr int kFirstButtonReturn = 1000;
  static std::shared_ptr<Alert> make();

  std::string messageText;
  std::string informativeText;
  void addButton(std::string title) { buttons_.push_back(std::move(title)); }
  const std::vector<std::string>& buttons() const { return buttons_; }

  void beginSheetModal(const std::shared_ptr<DesktopWindow>& window, std::function<void(int response)> completion);
  std::shared_ptr<DesktopWindow> sheetWindow() const { return window_.lock(); }
  bool isShown() const { return shown_; }
  // The user presses the button at `index`; false when it is not shown or has no such button.
  bool answer(std::size_t index);

  // Sheets shown and not yet answered, oldest first.
  static std::vector<std::shared_ptr<Alert>> shownAlerts();

 private:
  Alert() = default;
  std::vector<std::string> buttons_;
  std::weak_ptr<DesktopWindow> window_;
  std::function<void(int)> completion_;
  bool shown_ = false;
};

}  // namespace platform::ui
