#pragma once
// The seam between the portable framework and a desktop backend. The real
// backend is gtk/ (GTK 3 + WebKitGTK); headless/ records everything for tests.
// Unless a method says otherwise it is called on the event-loop thread only;
// the framework (app.cpp, window.cpp) posts calls from other threads there.
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "shell/embedded.h"
#include "shell/geometry.h"
#include "shell/ipc.h"
#include "shell/result.h"
#include "shell/tray.h"

namespace tessellane_desktop::shell {

class Url;

enum class WindowOp {
  Minimize,
  Unminimize,
  Maximize,
  Unmaximize,
  Show,
  Hide,
  SetFocus,
  StartDragging,
  Destroy,               // without a close request
  ShowWithoutActivating,  // show, never taking the keyboard focus
};

enum class WindowQuery { IsMaximized, IsFullScreen, IsFocused, IsMinimized, IsVisible };

enum class UserAttention { Informational, Critical };

struct InitScript {
  std::string source;
  bool main_frame_only = true;
};

enum class NewWindowDecision { Allow, Deny };
// Decides a navigation of a window's top frame: true lets it go ahead.
using NavigationHandler = std::function<bool(const Url&)>;
// Decides a page's request for a new window (link target, window.open).
using NewWindowHandler = std::function<NewWindowDecision(const Url&)>;

// Everything a window builder collects; sizes are logical pixels.
struct WindowConfig {
  std::string label;
  std::string url;  // absolute; embedded pages are local_page_url(...)
  std::string title;
  std::optional<LogicalSize> inner_size;
  std::optional<LogicalSize> min_inner_size;
  std::optional<PhysicalPosition> position;
  bool decorations = true;
  bool shadow = true;
  bool transparent = false;
  bool always_on_top = false;
  bool visible = true;
  bool focused = true;
  bool skip_taskbar = false;
  bool resizable = true;
  bool center = false;
  std::vector<InitScript> init_scripts;  // in order, after the shell's own page API
  NavigationHandler on_navigation;       // empty: every navigation goes ahead
  NewWindowHandler on_new_window;        // empty: every request is denied
  // Runs on the event loop when the page's web process has ended (a crash, an
  // out-of-memory kill), before the window loads its page again.
  std::function<void()> on_web_process_ended;
};

enum class WindowEventKind { CloseRequested, Resized, Moved, Focused, Destroyed, ScaleFactorChanged, ThemeChanged };

struct WindowEvent {
  WindowEventKind kind = WindowEventKind::Resized;
  bool focused = false;  // Focused: gained (true) or lost (false)
  PhysicalSize size;     // Resized: the new inner size
  // CloseRequested: a listener keeps the window open by calling this;
  // otherwise the framework destroys the window (WindowOp::Destroy) before
  // on_window_event returns, and the runtime reports Destroyed.
  void prevent_close() const { close_prevented = true; }
  mutable bool close_prevented = false;
};

enum class ShortcutState { Pressed, Released };

// A parsed shortcut such as "ctrl+alt+w".
struct Accelerator {
  bool ctrl = false, alt = false, shift = false, super = false;
  std::string key;   // the key name in small letters: "w", "f5", "space"
  std::string text;  // the text it was parsed from
};

struct SaveDialogOptions {
  std::optional<std::filesystem::path> start_folder;
  std::string file_name;
  std::string filter_name;                  // e.g. "PNG"
  std::vector<std::string> filter_extensions;  // e.g. {"png"}
  std::optional<std::string> owner_label;   // the window the dialog belongs to
};

// The callbacks a runtime makes into the framework, all on the event-loop thread.
class RuntimeHost {
 public:
  virtual ~RuntimeHost() = default;
  virtual void on_ready() = 0;
  virtual void on_window_event(std::string_view label, const WindowEvent& event) = 0;
  // Drops a call without the run key, rejects one the permissions refuse,
  // and hands the rest to the command handler. `responder` is only ever
  // answered on the event-loop thread (answers given elsewhere are posted).
  virtual void on_ipc(IpcRequest request, Responder responder) = 0;
  virtual void on_menu_event(std::string_view menu_id) = 0;
  virtual void on_tray_event(const TrayIconEvent& event) = 0;
  virtual void on_shortcut(const Accelerator& accelerator, ShortcutState state) = 0;
  virtual void on_second_instance(std::vector<std::string> args, std::string cwd) = 0;
};

// What the framework hands a runtime before it runs.
struct RuntimeConfig {
  std::string identifier;                 // names the single-instance lock and socket
  std::string product_name;               // the program's name, where the desktop shows it
  std::string run_key;                    // every invoke must carry it
  const EmbeddedTable* assets = nullptr;  // served by the local origin
  // Scripts injected in every page of every window, whatever its origin, after
  // the shell's page API (the plugins' page effects).
  std::vector<std::string> global_scripts;
  std::optional<Icon> default_window_icon;
};

class Runtime {
 public:
  virtual ~Runtime() = default;

  // --- lifecycle ------------------------------------------------------------
  virtual void configure(const RuntimeConfig& config, RuntimeHost* host) = 0;
  // Single instance, during the build: true when this process is the first
  // instance; a later one hands its arguments and working folder over (or
  // fails to) and gets false. A failure when the runtime cannot make sure
  // that no other instance runs.
  virtual Result<bool> acquire_single_instance() = 0;
  // Any thread.
  virtual bool is_main_thread() const = 0;
  // Any thread: run `job` on the event loop (never waits).
  virtual void post(std::function<void()> job) = 0;
  // Runs the event loop on the calling thread, calls host->on_ready() once it
  // is ready, and returns the exit code once request_exit() has ended it.
  virtual int run() = 0;
  virtual void request_exit(int code) = 0;
  // Starts a new instance of the program and ends this process with code 0.
  [[noreturn]] virtual void restart() = 0;

  // --- windows --------------------------------------------------------------
  virtual Result<void> create_window(WindowConfig config) = 0;
  virtual bool has_window(std::string_view label) const = 0;
  virtual Result<void> window_op(std::string_view label, WindowOp op) = 0;
  virtual Result<bool> window_query(std::string_view label, WindowQuery query) = 0;
  virtual Result<void> request_user_attention(std::string_view label, std::optional<UserAttention> kind) = 0;
  virtual Result<std::string> window_url(std::string_view label) = 0;
  virtual Result<void> navigate(std::string_view label, std::string_view url) = 0;
  virtual Result<void> set_size(std::string_view label, PhysicalSize size) = 0;
  virtual Result<void> set_position(std::string_view label, PhysicalPosition position) = 0;
  virtual Result<void> set_always_on_top(std::string_view label, bool on_top) = 0;
  virtual Result<double> scale_factor(std::string_view label) = 0;
  virtual Result<Monitor> primary_monitor() = 0;
  // Any thread, never waits: on the loop the window hides at once, from
  // another thread the hide is left to the loop.
  virtual void hide_async(std::string_view label) = 0;

  // --- events to pages -------------------------------------------------------
  // To every page of every window, or of one window when `label` is set.
  virtual Result<void> emit(std::optional<std::string> label, std::string_view event, std::string_view payload_json) = 0;

  // --- tray, menus, shortcut --------------------------------------------------
  virtual Result<void> create_tray(TrayConfig config) = 0;
  virtual bool has_tray(std::string_view id) const = 0;
  // Whether a notification area shows the icon now: a desktop may have none.
  virtual bool tray_shown(std::string_view id) const = 0;
  virtual Result<void> update_tray_tooltip(std::string_view id, std::string_view text) = 0;
  virtual Result<bool> menu_item_checked(std::string_view id) = 0;
  virtual Result<void> register_shortcut(const Accelerator& accelerator) = 0;

  // --- dialogs, clipboard, opener ---------------------------------------------
  // Called off the event loop; blocks until the user answers. Any answer but
  // accept is nullopt.
  virtual std::optional<std::filesystem::path> save_file_dialog(const SaveDialogOptions& options) = 0;
  // Puts an image (PNG, BMP or JPEG bytes) on the clipboard as image/png and image/bmp.
  virtual Result<void> write_clipboard_image(std::span<const unsigned char> encoded) = 0;
  // Hands a URL to the system's default handler; not waited for.
  virtual Result<void> open_url(std::string_view url) = 0;
};

}  // namespace tessellane_desktop::shell
