#pragma once
// Internal to gtk/: the runtime object and the pieces its files share.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "shell/gtk/gtk_runtime.h"
#include "shell/gtk/web_process/page_channel.h"
#include "platform/single_instance.h"

namespace tessellane_desktop::shell::gtk {

class GtkRuntime;
class TrayIcons;
class GlobalShortcuts;

// One top-level window with its single webview.
struct WebviewWindow {
  WebviewWindow() = default;
  WebviewWindow(const WebviewWindow&) = delete;
  WebviewWindow& operator=(const WebviewWindow&) = delete;
  ~WebviewWindow();

  GtkRuntime* runtime = nullptr;
  std::string label;
  GtkWindow* window = nullptr;
  WebKitWebView* view = nullptr;
  WebKitUserContentManager* content = nullptr;
  NavigationHandler on_navigation;
  NewWindowHandler on_new_window;
  std::function<void()> on_web_process_ended;
  // The page the window was built on, and the top frame's last committed
  // document that the handler let in.
  std::string initial_uri;
  std::string last_allowed_uri;
  PhysicalSize last_size;
  PhysicalPosition last_position;
  bool geometry_known = false;
  // The keyboard focus as last reported to the host.
  std::optional<bool> reported_focus;
  // The last button press on the page, and whether the page asked to move
  // the window with it: the move starts once the pointer leaves the drag
  // threshold, so a click or a double click stays the page's own.
  struct Press {
    guint button = 0;
    guint32 time = 0;
    double x_root = 0, y_root = 0;
  };
  std::optional<Press> last_press;
  bool drag_armed = false;
  // A maximise or unmaximise the window manager has not carried out yet: GTK
  // answers from the last state the manager confirmed, so the state asked
  // for stands in for it until as many changes as were asked for have come
  // back, or for a short while at most.
  struct MaximizeRequest {
    bool maximized = false;
    int changes_due = 0;
    gint64 asked_at = 0;  // monotonic, microseconds
  };
  std::optional<MaximizeRequest> maximize_request;
  // The page bridge's channels from the view's web page: one per web process
  // the view has used, as WebKit handed them to this view.
  std::vector<std::shared_ptr<page_channel::FrameStream>> channels;
  // Bringing the page back after its web process ended: when it last ended,
  // how long the next reload waits (a page that keeps ending its process
  // waits longer each time) and the reload waiting to run.
  struct Recovery {
    gint64 last_end = 0;  // monotonic, microseconds
    guint delay_ms = 0;
    guint pending_source = 0;
  } recovery;
  // Downloads: the latest navigations asked of the view, with whether the
  // user's own input started them, and the addresses allowed to download.
  struct NavigationNote {
    std::string uri;
    bool user_gesture = false;
  };
  std::deque<NavigationNote> recent_navigations;
  std::vector<std::string> allowed_downloads;
};

class GtkRuntime final : public Runtime {
 public:
  GtkRuntime();
  ~GtkRuntime() override;

  void configure(const RuntimeConfig& config, RuntimeHost* host) override;
  Result<bool> acquire_single_instance() override;
  bool is_main_thread() const override;
  void post(std::function<void()> job) override;
  int run() override;
  void request_exit(int code) override;
  [[noreturn]] void restart() override;

  Result<void> create_window(WindowConfig config) override;
  bool has_window(std::string_view label) const override;
  Result<void> window_op(std::string_view label, WindowOp op) override;
  Result<bool> window_query(std::string_view label, WindowQuery query) override;
  Result<void> request_user_attention(std::string_view label, std::optional<UserAttention> kind) override;
  Result<std::string> window_url(std::string_view label) override;
  Result<void> navigate(std::string_view label, std::string_view url) override;
  Result<void> set_size(std::string_view label, PhysicalSize size) override;
  Result<void> set_position(std::string_view label, PhysicalPosition position) override;
  Result<void> set_always_on_top(std::string_view label, bool on_top) override;
  Result<double> scale_factor(std::string_view label) override;
  Result<Monitor> primary_monitor() override;
  void hide_async(std::string_view label) override;

  Result<void> emit(std::optional<std::string> label, std::string_view event, std::string_view payload_json) override;

  Result<void> create_tray(TrayConfig config) override;
  bool has_tray(std::string_view id) const override;
  bool tray_shown(std::string_view id) const override;
  Result<void> update_tray_tooltip(std::string_view id, std::string_view text) override;
  Result<bool> menu_item_checked(std::string_view id) override;
  Result<void> register_shortcut(const Accelerator& accelerator) override;

  std::optional<std::filesystem::path> save_file_dialog(const SaveDialogOptions& options) override;
  Result<void> write_clipboard_image(std::span<const unsigned char> encoded) override;
  Result<void> open_url(std::string_view url) override;

  // --- shared with the other files of gtk/ ------------------------------------
  RuntimeHost* host() const { return host_; }
  const RuntimeConfig& config() const { return config_; }
  WebviewWindow* find_window(std::string_view label) const;
  WebviewWindow* find_window(const WebKitWebView* view) const;
  // Called from the window's "destroy" handler.
  void forget_window(const std::string& label);
  // Opens the display once; false when there is none.
  bool ensure_gtk();
  // The startup id of the later start being handed over, while its handler runs.
  const std::string& hand_over_startup_id() const { return hand_over_startup_id_; }

 private:
  // Runs `act` on the window with that label. The framework asks only about
  // windows it knows to exist; one can be gone only when it went in the same
  // turn of the loop.
  template <class Act>
  auto with_window(std::string_view label, Act&& act) -> decltype(act(std::declval<WebviewWindow&>())) {
    WebviewWindow* w = find_window(label);
    if (!w) return fail("window `" + std::string(label) + "` is gone");
    return act(*w);
  }

  RuntimeConfig config_;
  RuntimeHost* host_ = nullptr;
  std::thread::id main_thread_;
  std::atomic<bool> exit_requested_{false};
  std::atomic<int> exit_code_{0};
  bool gtk_ready_ = false;
  bool loop_running_ = false;
  std::map<std::string, std::unique_ptr<WebviewWindow>, std::less<>> windows_;
  std::unique_ptr<platform::SingleInstance> single_instance_;
  std::string hand_over_startup_id_;
  std::unique_ptr<TrayIcons> trays_;
  std::unique_ptr<GlobalShortcuts> shortcuts_;
};

// --- helpers implemented across gtk/ -------------------------------------------

// Registers the local origin's URI scheme on `context` (once per context).
void register_local_origin(WebKitWebContext* context, const EmbeddedTable* assets);

// Lays the web process's modules (the page bridge) out where `context` loads
// them into every web process; must run before its first web process starts.
Result<void> install_web_process_modules(WebKitWebContext* context);

// Builds the webview window; the caller stores the record (window.cpp).
Result<std::unique_ptr<WebviewWindow>> build_webview_window(GtkRuntime& runtime, WindowConfig config);

inline GdkWindow* gdk_window_of(const WebviewWindow& w) { return gtk_widget_get_window(GTK_WIDGET(w.window)); }

// What happens in a window, a file a concept; build_webview_window connects
// each to the window it builds.
//
// Calls from the page over its page channels, answered to the page
// (page_calls.cpp). The page script that makes the shell's page API, bound to
// `run_key`; and `event` with its JSON payload handed to the view's page API.
void connect_page_calls(WebviewWindow& w);
std::string page_api_script(std::string_view run_key);
void deliver_event(WebKitWebView* view, std::string_view event, std::string_view payload_json);

// Where the page may go, and its requests for new windows (navigation.cpp).
void connect_navigation(WebviewWindow& w);

// The page's own side of a window (page_events.cpp): script dialogs answered
// without showing one, the page brought back when its web process ends, and
// the drag areas' style sheets handed to the page.
void connect_page_events(WebviewWindow& w);

// Moving the window from the page's drag areas (dragging.cpp): the presses
// watched, and the move armed for the press being held (WindowOp::StartDragging).
void connect_dragging(WebviewWindow& w);
Result<void> arm_drag(WebviewWindow& w);

// The window's state and its events to the host (window_state.cpp): size,
// place, focus, maximising, close requests and its end. Whether it holds the
// keyboard focus; a maximise or unmaximise asked for, which stands in for the
// window manager's state until it comes back.
void connect_window_state(WebviewWindow& w);
bool has_keyboard_focus(const WebviewWindow& w);
void request_maximized(WebviewWindow& w, bool maximized);
bool is_maximized(WebviewWindow& w);

// Downloads (downloads.cpp). A navigation noted as it is decided; a response
// WebKit would save rather than show (answers whether it was decided here);
// the guard on every download of `context`; a page script that keeps frames'
// download links from starting a download.
void note_navigation(WebviewWindow& w, WebKitNavigationAction* action);
bool decide_download_response(WebviewWindow& w, WebKitResponsePolicyDecision* decision);
void guard_downloads(GtkRuntime& runtime, WebKitWebContext* context);
void add_frame_download_guard(WebKitUserContentManager* content);

// Opens a save dialog and returns at once; `answer` runs once on the event
// loop with the chosen path, or nothing (desktop_services.cpp).
void open_save_dialog(GtkRuntime& runtime, const SaveDialogOptions& options,
                      std::function<void(std::optional<std::filesystem::path>)> answer);

// Before GTK opens the display: which display server to connect to, and the
// program's name and class there (desktop_session.cpp).
void choose_display_backend(const std::string& identifier);

// Cuts a transparent window to what its page paints solid while the screen
// has no compositor to blend it (transparency.cpp).
void follow_page_shape_without_compositor(GtkWindow* window, WebKitWebView* view);

// Offers the desktop the program's "quit" action on the session bus.
void publish_quit_action(GtkRuntime& runtime, const std::string& identifier);

// After GTK has opened the display: the windows' class is the identifier as it is.
void name_program_class(const std::string& identifier);

// Brings `window` to the front as the launch with `startup_id` asked, and ends
// that launch's feedback; nothing without an id.
void present_for_launch(GtkWindow* window, const std::string& startup_id);

// Makes `window` carry the application id once it exists on the display.
void mark_application_window(GtkWindow* window, const std::string& identifier);

// Keeps X errors about our windows that another program destroyed from
// ending the program (x_errors.cpp); once GTK is up.
void install_x_error_filter();

// Physical pixels per logical pixel of the monitor the window is on.
int window_scale(GtkWindow* window);

// A tray icon published as a StatusNotifierItem (status_notifier.cpp).
class StatusNotifierItem {
 public:
  struct Setup {
    std::string id;
    GdkPixbuf* icon = nullptr;  // borrowed; outlives the item
    std::string tooltip;
    std::vector<MenuEntry> menu;
    std::function<void(guint button, ButtonState state)> on_click;
    std::function<void(const std::string& menu_id)> on_menu;
    std::function<void()> popup_menu;  // for hosts that show no DBusMenu
  };
  // Whether a StatusNotifier host runs on the session bus.
  static bool host_present();

  explicit StatusNotifierItem(Setup setup);
  ~StatusNotifierItem();
  StatusNotifierItem(const StatusNotifierItem&) = delete;
  StatusNotifierItem& operator=(const StatusNotifierItem&) = delete;

  Result<void> start();
  // Registered with a watcher that has a host to show it.
  bool shown() const;
  void set_tooltip(std::string_view text);
  void set_checked(std::string_view menu_id, bool checked);

 private:
  struct Bus;
  static void on_method(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*,
                        GDBusMethodInvocation*, gpointer);
  static GVariant* on_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GError**,
                               gpointer);
  void build_menu();
  void register_with_watcher();

  Setup setup_;
  std::string tooltip_ = setup_.tooltip;
  std::unique_ptr<Bus> bus_;
};

// Tray icons by id (tray.cpp).
class TrayIcons {
 public:
  explicit TrayIcons(RuntimeHost* host);
  ~TrayIcons();
  Result<void> create(TrayConfig config);
  bool has(std::string_view id) const;
  // Whether a notification area shows the icon now.
  bool shown(std::string_view id) const;
  Result<void> set_tooltip(std::string_view id, std::string_view text);
  Result<bool> checked(std::string_view menu_id) const;

  struct Icon;

 private:
  RuntimeHost* host_;
  std::map<std::string, std::unique_ptr<Icon>, std::less<>> icons_;
};

// Global shortcuts through KDE Plasma's shortcut service on Wayland (kde_shortcuts.cpp).
class KdeShortcuts {
 public:
  // A Wayland session whose bus has the service.
  static bool available();
  KdeShortcuts(RuntimeHost* host, std::string component, std::string component_name);
  ~KdeShortcuts();
  KdeShortcuts(const KdeShortcuts&) = delete;
  KdeShortcuts& operator=(const KdeShortcuts&) = delete;
  Result<void> add(const Accelerator& accelerator);

  struct Binding;

 private:
  GVariant* action_id(const Binding& binding) const;

  RuntimeHost* host_;
  std::string component_, component_name_;
  GDBusConnection* bus_ = nullptr;
  std::vector<std::unique_ptr<Binding>> bindings_;
};

// Global keyboard shortcuts (shortcut.cpp): the desktop's shortcut service
// where a Wayland desktop has one, else an X11 key grab.
class GlobalShortcuts {
 public:
  GlobalShortcuts(RuntimeHost* host, const RuntimeConfig& config);
  ~GlobalShortcuts();
  Result<void> add(const Accelerator& accelerator);

  struct Grab;

 private:
  Result<void> grab_key(const Accelerator& accelerator);

  RuntimeHost* host_;
  std::unique_ptr<KdeShortcuts> desktop_service_;
  std::vector<std::unique_ptr<Grab>> grabs_;
};

}  // namespace tessellane_desktop::shell::gtk
