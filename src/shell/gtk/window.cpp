// Webview windows: building them, their events, the page bridge (invoke and
// events to pages), navigation decisions, and the window operations.
#include <gdk/gdkx.h>
#include <gio/gunixfdlist.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>

#include "shell/acl.h"
#include "shell/assets.h"
#include "shell/gtk/runtime_impl.h"
#include "shell/url.h"

namespace tessellane_desktop::shell::gtk {
namespace {

// One pending page promise. The answer is settled on the event loop; a call
// that is dropped unanswered rejects rather than leaving the page waiting
// forever. The answer goes back over the channel the call came by, if it is
// still open.
struct PendingReply {
  std::weak_ptr<page_channel::FrameStream> channel;
  std::uint32_t id = 0;
  bool settled = false;

  void settle(bool ok, std::string_view text) {
    if (settled) return;
    settled = true;
    // Bytes, not a C string: an answer holding a NUL arrives whole.
    if (auto open = channel.lock()) open->send(page_channel::answer_body({id, ok, text}));
  }
  ~PendingReply() { settle(false, "the command was dropped without an answer"); }
};

std::shared_ptr<PendingReply> hold_reply(GtkRuntime& runtime, std::weak_ptr<page_channel::FrameStream> channel,
                                         std::uint32_t id) {
  auto* pending = new PendingReply{std::move(channel), id};
  // The last copy may be dropped on a worker thread: finish on the event loop.
  return std::shared_ptr<PendingReply>(pending, [&runtime](PendingReply* p) {
    if (runtime.is_main_thread())
      delete p;
    else
      runtime.post([p] { delete p; });
  });
}

// Arrays and objects in a call nest no deeper than this: no command reads
// anything near it, and a text of nothing but brackets is refused before the
// parser builds a tree of it.
constexpr int kMaxCallNesting = 64;

// Whether no array or object of a JSON text nests deeper than `limit`; stops
// at the first one that does. Malformed text is the parser's to refuse.
bool nesting_within(std::string_view text, int limit) {
  int depth = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    switch (text[i]) {
      case '"':
        // To the closing quote, past escaped characters.
        for (++i; i < text.size() && text[i] != '"'; ++i)
          if (text[i] == '\\') ++i;
        break;
      case '[':
      case '{':
        if (++depth > limit) return false;
        break;
      case ']':
      case '}':
        --depth;
        break;
      default:
        break;
    }
  }
  return true;
}

// The command a call names, [key, command, ...], read from its first bytes
// only: what a frame sends is refused without reading the rest.
class CommandOfCall final : public nlohmann::json_sax<Json> {
 public:
  static std::optional<std::string> read(std::string_view text) {
    CommandOfCall reader;
    const std::string_view head = text.substr(0, 4096);
    Json::sax_parse(head.begin(), head.end(), &reader, Json::input_format_t::json, false);
    return std::move(reader.command_);
  }

  bool start_array(std::size_t) override { return depth_++ == 0; }
  bool string(string_t& value) override {
    if (depth_ != 1) return false;
    if (++strings_ < 2) return true;
    command_ = std::move(value);
    return false;  // enough read
  }
  bool null() override { return false; }
  bool boolean(bool) override { return false; }
  bool number_integer(number_integer_t) override { return false; }
  bool number_unsigned(number_unsigned_t) override { return false; }
  bool number_float(number_float_t, const string_t&) override { return false; }
  bool binary(binary_t&) override { return false; }
  bool start_object(std::size_t) override { return false; }
  bool key(string_t&) override { return false; }
  bool end_object() override { return false; }
  bool end_array() override { return false; }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

 private:
  int depth_ = 0;
  int strings_ = 0;
  std::optional<std::string> command_;
};

// Reads the page API's call text, [key, command, args] or [key, command,
// null, bytesBase64], into the request; false when it is anything else.
bool read_call(std::string_view text, IpcRequest& request) {
  Json call = Json::parse(text.begin(), text.end(), nullptr, false);
  if (!call.is_array() || call.size() < 3 || call.size() > 4 || !call[0].is_string() || !call[1].is_string())
    return false;
  const bool has_bytes = call.size() == 4;
  if (has_bytes && (!call[2].is_null() || !call[3].is_string())) return false;
  request.key = std::move(call[0].get_ref<std::string&>());
  request.command = std::move(call[1].get_ref<std::string&>());
  if (has_bytes) {
    gsize size = 0;
    guchar* decoded = g_base64_decode(call[3].get_ref<const std::string&>().c_str(), &size);
    request.payload = std::vector<unsigned char>(decoded, decoded + size);
    g_free(decoded);
  } else {
    request.payload = std::move(call[2]);
  }
  return true;
}

// One frame off a page channel: a call, stamped by the web process's page
// bridge with its sender.
void on_channel_frame(WebviewWindow* w, const std::weak_ptr<page_channel::FrameStream>& channel,
                      std::string_view body) {
  const auto call = page_channel::read_call(body);
  if (!call) return;  // not even an id to answer
  GtkRuntime& runtime = *w->runtime;
  auto pending = hold_reply(runtime, channel, call->id);
  // Only a window's top document may call: a frame's call is refused before
  // its text is read, however large it is.
  if (!call->top_frame) {
    const auto command = CommandOfCall::read(call->text);
    pending->settle(false, command ? not_allowed_text(*command) : "malformed command call");
    return;
  }
  if (!nesting_within(call->text, kMaxCallNesting)) {
    pending->settle(false, "the command call is nested too deeply");
    return;
  }
  IpcRequest request;
  request.window_label = w->label;
  request.from_top_frame = call->top_frame;
  request.page_url = call->document_url;
  if (!read_call(call->text, request)) {
    pending->settle(false, "malformed command call");
    return;
  }
  Responder responder([&runtime, pending](bool ok, std::string text) mutable {
    if (runtime.is_main_thread())
      pending->settle(ok, text);
    else
      runtime.post([pending, ok, text = std::move(text)]() mutable { pending->settle(ok, text); });
  });
  if (runtime.host())
    runtime.host()->on_ipc(std::move(request), std::move(responder));
  else
    pending->settle(false, "the shell is not ready");
}

// The web page behind the view hands over its end of a page channel. WebKit
// delivers it to this view only, so what arrives on it comes from this view's
// page; the stamp on each call says which of its documents sent it.
gboolean on_user_message(WebKitWebView*, WebKitUserMessage* message, gpointer data) {
  if (g_strcmp0(webkit_user_message_get_name(message), page_channel::kOpenMessage) != 0) return FALSE;
  auto* w = static_cast<WebviewWindow*>(data);
  GUnixFDList* fds = webkit_user_message_get_fd_list(message);
  const int fd = fds && g_unix_fd_list_get_length(fds) == 1 ? g_unix_fd_list_get(fds, 0, nullptr) : -1;
  struct stat info {};
  if (fd < 0 || fstat(fd, &info) != 0 || !S_ISSOCK(info.st_mode)) {
    if (fd >= 0) close(fd);
    return TRUE;
  }
  auto stream = page_channel::FrameStream::open(
      fd,
      [w](page_channel::FrameStream& from, std::string_view body) { on_channel_frame(w, from.weak_from_this(), body); },
      [w](page_channel::FrameStream& gone) {
        std::erase_if(w->channels, [&](const auto& open) { return open.get() == &gone; });
      });
  w->channels.push_back(std::move(stream));
  return TRUE;
}

// A page may go only where the window's handler lets it; a URL that does not
// parse goes nowhere. WebKit reports an iframe's load exactly like one of the
// top frame (no frame flag, no frame name), so the handler sees those too;
// only the empty documents (about:blank, about:srcdoc), which frames need and
// which lead nowhere, pass here without asking it. The top frame's empty
// documents are judged when they commit (on_load_changed).
bool is_empty_document(std::string_view uri) {
  for (std::string_view empty : {"about:blank", "about:srcdoc"}) {
    if (uri.starts_with(empty) &&
        (uri.size() == empty.size() || uri[empty.size()] == '#' || uri[empty.size()] == '?'))
      return true;
  }
  return false;
}

bool allow_navigation(const WebviewWindow& w, const char* uri) {
  if (!w.on_navigation) return true;
  std::string_view text = uri ? uri : "";
  if (is_empty_document(text)) return true;
  auto url = Url::parse(text);
  return url && w.on_navigation(*url);
}

// The top frame's documents as they commit: an empty document that the
// window's handler refuses is left at once for the page the window showed
// before, as if the navigation had not happened.
void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  if (event != WEBKIT_LOAD_COMMITTED) return;
  auto* w = static_cast<WebviewWindow*>(data);
  const char* uri = webkit_web_view_get_uri(view);
  const std::string_view text = uri ? uri : "";
  if (!is_empty_document(text) || !w->on_navigation) {
    w->last_allowed_uri = text;
    return;
  }
  const auto url = Url::parse(text);
  if (url && w->on_navigation(*url)) {
    w->last_allowed_uri = text;
    return;
  }
  if (!w->last_allowed_uri.empty()) webkit_web_view_load_uri(view, w->last_allowed_uri.c_str());
}

void ask_new_window(const WebviewWindow& w, const char* uri) {
  // Nothing ever opens inside the program: the handler only gets to react.
  if (!w.on_new_window) return;
  if (auto url = Url::parse(uri ? uri : "")) (void)w.on_new_window(*url);
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer data) {
  auto* w = static_cast<WebviewWindow*>(data);
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE)
    return decide_download_response(*w, WEBKIT_RESPONSE_POLICY_DECISION(decision));
  auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  note_navigation(*w, action);
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    ask_new_window(*w, uri);
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (allow_navigation(*w, uri))
    webkit_policy_decision_use(decision);
  else
    webkit_policy_decision_ignore(decision);
  return TRUE;
}

GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer data) {
  ask_new_window(*static_cast<WebviewWindow*>(data), webkit_uri_request_get_uri(webkit_navigation_action_get_request(action)));
  return nullptr;
}

void send_event(const WebviewWindow& w, const WindowEvent& event) {
  if (w.runtime->host()) w.runtime->host()->on_window_event(w.label, event);
}

// Asks the host whether the window may close; unless it keeps the window,
// the window is destroyed. False when the window is gone or not the one
// asked about any more (the host may have destroyed it itself).
bool request_close(GtkWidget* widget, WebviewWindow* w) {
  GtkRuntime* runtime = w->runtime;
  const std::string label = w->label;
  WindowEvent event;
  event.kind = WindowEventKind::CloseRequested;
  send_event(*w, event);
  if (runtime->find_window(label) != w) return false;
  if (event.close_prevented) return true;
  gtk_widget_destroy(widget);
  return false;
}

// The window manager's close (its close button, Alt+F4).
gboolean on_delete(GtkWidget* widget, GdkEvent*, gpointer data) {
  request_close(widget, static_cast<WebviewWindow*>(data));
  return TRUE;
}

// Another program destroyed the X window: a close by the system, which the
// host may prevent as any other. A window it keeps has lost its X window all
// the same, so it leaves the screen with it, and its next show makes a new one.
gboolean on_destroyed_from_outside(GtkWidget* widget, GdkEvent*, gpointer data) {
  if (!request_close(widget, static_cast<WebviewWindow*>(data))) return TRUE;
  const bool shown = gtk_widget_get_visible(widget);
  gtk_widget_hide(widget);
  gtk_widget_unrealize(widget);
  if (shown) gtk_widget_show(widget);
  return TRUE;
}

gboolean on_configure(GtkWidget* widget, GdkEventConfigure* configure, gpointer data) {
  auto* w = static_cast<WebviewWindow*>(data);
  int scale = window_scale(GTK_WINDOW(widget));
  int x = 0, y = 0;
  gtk_window_get_position(GTK_WINDOW(widget), &x, &y);
  PhysicalSize size{static_cast<std::uint32_t>(configure->width * scale), static_cast<std::uint32_t>(configure->height * scale)};
  PhysicalPosition position{x * scale, y * scale};
  bool first = !w->geometry_known;
  w->geometry_known = true;
  if (first || size.width != w->last_size.width || size.height != w->last_size.height) {
    w->last_size = size;
    WindowEvent event;
    event.kind = WindowEventKind::Resized;
    event.size = size;
    send_event(*w, event);
  }
  if (first || position.x != w->last_position.x || position.y != w->last_position.y) {
    w->last_position = position;
    WindowEvent event;
    event.kind = WindowEventKind::Moved;
    send_event(*w, event);
  }
  return FALSE;
}

GdkWindow* gdk_window_of(const WebviewWindow& w) { return gtk_widget_get_window(GTK_WIDGET(w.window)); }

// Whether the window holds the keyboard focus. GTK's is-active drops while any
// keyboard grab is active (our own shortcut's key grab among them: it reports
// a focus-out in grab mode), yet the keys still go to the window afterwards,
// so on X the server's input focus decides: the window or one of its children.
bool has_keyboard_focus(const WebviewWindow& w) {
  GdkWindow* gdk = gdk_window_of(w);
  if (!gdk || !GDK_IS_X11_WINDOW(gdk)) return gtk_window_is_active(w.window) != FALSE;
  GdkDisplay* display = gdk_window_get_display(gdk);
  Display* xdisplay = GDK_DISPLAY_XDISPLAY(display);
  const ::Window own = GDK_WINDOW_XID(gdk);
  ::Window focus = None;
  int revert = 0;
  XGetInputFocus(xdisplay, &focus, &revert);
  // With the focus following the pointer there is no focus window to ask.
  if (focus == None || focus == PointerRoot) return gtk_window_is_active(w.window) != FALSE;
  bool inside = false;
  gdk_x11_display_error_trap_push(display);
  while (focus != None) {
    if (focus == own) {
      inside = true;
      break;
    }
    ::Window root = None, parent = None, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(xdisplay, focus, &root, &parent, &children, &count)) break;
    if (children) XFree(children);
    if (parent == root) break;
    focus = parent;
  }
  gdk_x11_display_error_trap_pop_ignored(display);
  return inside;
}

// Reports focus changes only: a grab that leaves the focus where it was
// changes is-active twice and the focus not at all.
void on_active_changed(GObject*, GParamSpec*, gpointer data) {
  auto* w = static_cast<WebviewWindow*>(data);
  bool focused = has_keyboard_focus(*w);
  if (w->reported_focus == focused) return;
  w->reported_focus = focused;
  WindowEvent event;
  event.kind = WindowEventKind::Focused;
  event.focused = focused;
  send_event(*w, event);
}

// --- moving the window from the page's drag areas --------------------------------
//
// The page asks for a move on a press in a drag area. Starting the window
// manager's move right then takes the pointer from the page, which would never
// see the release or the second press of a double click; so the move starts
// only once the pointer, with the button still held, leaves the drag threshold.

guint button_mask(guint button) { return button >= 1 && button <= 5 ? GDK_BUTTON1_MASK << (button - 1) : 0; }

bool beyond_threshold(GtkWidget* widget, const WebviewWindow::Press& press, double x_root, double y_root) {
  return gtk_drag_check_threshold(widget, static_cast<int>(std::lround(press.x_root)), static_cast<int>(std::lround(press.y_root)),
                                  static_cast<int>(std::lround(x_root)), static_cast<int>(std::lround(y_root)));
}

void begin_move(WebviewWindow& w, guint32 time) {
  w.drag_armed = false;
  const auto& press = *w.last_press;
  // From where the button went down, so the window keeps its offset to the
  // pointer; the time is the latest event's, which the pointer grab accepts.
  gtk_window_begin_move_drag(w.window, static_cast<gint>(press.button), static_cast<gint>(std::lround(press.x_root)),
                             static_cast<gint>(std::lround(press.y_root)), time);
}

gboolean on_view_press(GtkWidget*, GdkEventButton* event, gpointer data) {
  auto* w = static_cast<WebviewWindow*>(data);
  // The second press of a double click arrives once more as a 2BUTTON_PRESS.
  if (event->type != GDK_BUTTON_PRESS) return FALSE;
  w->last_press = WebviewWindow::Press{event->button, event->time, event->x_root, event->y_root};
  w->drag_armed = false;
  return FALSE;
}

gboolean on_view_release(GtkWidget*, GdkEventButton* event, gpointer data) {
  auto* w = static_cast<WebviewWindow*>(data);
  if (w->last_press && event->button == w->last_press->button) w->drag_armed = false;
  return FALSE;
}

gboolean on_view_motion(GtkWidget* widget, GdkEventMotion* event, gpointer data) {
  auto* w = static_cast<WebviewWindow*>(data);
  if (!w->drag_armed || !w->last_press) return FALSE;
  if (!(event->state & button_mask(w->last_press->button))) {
    w->drag_armed = false;
    return FALSE;
  }
  if (beyond_threshold(widget, *w->last_press, event->x_root, event->y_root)) begin_move(*w, event->time);
  return FALSE;
}

// Arms the move for the press being held; it may already be past the threshold.
Result<void> arm_drag(WebviewWindow& w) {
  if (!gtk_widget_get_visible(GTK_WIDGET(w.window))) return fail("the window is not visible");
  GdkWindow* gdk = gdk_window_of(w);
  if (!gdk || !w.last_press) return fail("no mouse button is held on the window");
  GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_window_get_display(gdk)));
  GdkModifierType mask{};
  gdk_window_get_device_position(gdk, pointer, nullptr, nullptr, &mask);
  if (!(mask & button_mask(w.last_press->button))) return fail("no mouse button is held on the window");
  w.drag_armed = true;
  int x = 0, y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  if (beyond_threshold(GTK_WIDGET(w.view), *w.last_press, x, y)) {
    guint32 time = gtk_get_current_event_time();
    begin_move(w, time != GDK_CURRENT_TIME ? time : w.last_press->time);
  }
  return success();
}

// --- maximising --------------------------------------------------------------------

// How long a maximise or unmaximise asked for stands in for the window
// manager's state at most: one it refuses or never reports ends here.
constexpr gint64 kMaximizeRequestLifetimeUs = 1'000'000;

void request_maximized(WebviewWindow& w, bool maximized) {
  const auto& request = w.maximize_request;
  const bool before = request ? request->maximized : gtk_window_is_maximized(w.window) != FALSE;
  const int due = (request ? request->changes_due : 0) + (maximized != before ? 1 : 0);
  if (due == 0)
    w.maximize_request.reset();
  else
    w.maximize_request = WebviewWindow::MaximizeRequest{maximized, due, g_get_monotonic_time()};
  if (maximized)
    gtk_window_maximize(w.window);
  else
    gtk_window_unmaximize(w.window);
}

bool is_maximized(WebviewWindow& w) {
  if (auto& request = w.maximize_request) {
    if (g_get_monotonic_time() - request->asked_at < kMaximizeRequestLifetimeUs) return request->maximized;
    request.reset();
  }
  return gtk_window_is_maximized(w.window) != FALSE;
}

gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
  auto& request = static_cast<WebviewWindow*>(data)->maximize_request;
  if (request && (event->changed_mask & GDK_WINDOW_STATE_MAXIMIZED) && --request->changes_due <= 0) request.reset();
  return FALSE;
}

// The window manager's changes of the window (a maximise by keyboard, a snap,
// full screen) reach the host as a resize once GTK has taken the new state:
// the configure that carried the new size may have come before the state did,
// and whoever reads the state on that resize read the old one.
gboolean report_state_change(GtkWidget* widget, GdkEventWindowState* event, gpointer data) {
  constexpr auto kShapeOfWindow = GdkWindowState(GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN);
  if (!(event->changed_mask & kShapeOfWindow)) return FALSE;
  auto* w = static_cast<WebviewWindow*>(data);
  const int scale = window_scale(GTK_WINDOW(widget));
  WindowEvent resized;
  resized.kind = WindowEventKind::Resized;
  resized.size = {static_cast<std::uint32_t>(gtk_widget_get_allocated_width(widget) * scale),
                  static_cast<std::uint32_t>(gtk_widget_get_allocated_height(widget) * scale)};
  send_event(*w, resized);
  return FALSE;
}

void on_scale_changed(GObject*, GParamSpec*, gpointer data) {
  WindowEvent event;
  event.kind = WindowEventKind::ScaleFactorChanged;
  send_event(*static_cast<WebviewWindow*>(data), event);
}

void on_destroy(GtkWidget*, gpointer data) {
  auto* w = static_cast<WebviewWindow*>(data);
  WindowEvent event;
  event.kind = WindowEventKind::Destroyed;
  send_event(*w, event);
  w->runtime->forget_window(w->label);
}

void add_script(WebKitUserContentManager* content, const std::string& source, bool top_frame_only) {
  WebKitUserScript* script = webkit_user_script_new(
      source.c_str(), top_frame_only ? WEBKIT_USER_CONTENT_INJECT_TOP_FRAME : WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
}

// Whether WebKit would composite pages with a software GL renderer: there is
// no GPU render node, or Mesa is told to draw in software. Compositing then
// buys nothing and costs a great deal: a canvas-heavy page leaves hundreds of
// megabytes of layer memory in its web process, kept after it is gone.
bool renders_in_software() {
  if (const char* forced = g_getenv("LIBGL_ALWAYS_SOFTWARE"); forced && *forced && g_strcmp0(forced, "0") != 0) return true;
  GDir* nodes = g_dir_open("/dev/dri", 0, nullptr);
  if (!nodes) return true;
  bool render_node = false;
  while (const char* name = g_dir_read_name(nodes)) render_node = render_node || g_str_has_prefix(name, "renderD");
  g_dir_close(nodes);
  return !render_node;
}

// The web context every view shares, with the local origin and the page
// bridge's web process module; nothing when the bridge cannot be laid out.
Result<WebKitWebContext*> shared_context(GtkRuntime& runtime) {
  static WebKitWebContext* context = nullptr;
  if (!context) {
    WebKitWebContext* candidate = webkit_web_context_get_default();
    if (auto installed = install_web_process_modules(candidate); !installed) return installed.error();
    register_local_origin(candidate, runtime.config().assets);
    guard_downloads(runtime, candidate);
    context = candidate;
  }
  return context;
}


guint32 server_time(const WebviewWindow& w) {
  GdkWindow* window = gdk_window_of(w);
  if (window && GDK_IS_X11_WINDOW(window)) return gdk_x11_get_server_time(window);
  return GDK_CURRENT_TIME;
}

// The framework asks only about windows it knows to exist; one can be gone
// only when it went in the same turn of the loop.
Error no_window(std::string_view label) { return fail("window `" + std::string(label) + "` is gone"); }

}  // namespace

// A page's calls on their way end with the window (the page hears "the shell
// gave no answer"), and nothing of them reaches the handler afterwards.
WebviewWindow::~WebviewWindow() {
  for (const auto& channel : channels) channel->close();
  if (recovery.pending_source) g_source_remove(recovery.pending_source);
}

Result<std::unique_ptr<WebviewWindow>> build_webview_window(GtkRuntime& runtime, WindowConfig config) {
  const auto context = shared_context(runtime);
  if (!context) return context.error();
  auto w = std::make_unique<WebviewWindow>();
  w->runtime = &runtime;
  w->label = config.label;
  w->on_navigation = std::move(config.on_navigation);
  w->on_new_window = std::move(config.on_new_window);
  w->on_web_process_ended = std::move(config.on_web_process_ended);
  w->initial_uri = config.url;

  GtkWindow* window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  w->window = window;
  if (config.transparent) {
    if (GdkVisual* visual = gdk_screen_get_rgba_visual(gtk_widget_get_screen(GTK_WIDGET(window))))
      gtk_widget_set_visual(GTK_WIDGET(window), visual);
    gtk_widget_set_app_paintable(GTK_WIDGET(window), TRUE);
  }
  gtk_window_set_title(window, config.title.c_str());
  mark_application_window(window, runtime.config().identifier);
  gtk_window_set_decorated(window, config.decorations);
  gtk_window_set_keep_above(window, config.always_on_top);
  gtk_window_set_skip_taskbar_hint(window, config.skip_taskbar);
  gtk_window_set_skip_pager_hint(window, config.skip_taskbar);
  gtk_window_set_resizable(window, config.resizable);
  gtk_window_set_focus_on_map(window, config.focused);
  LogicalSize size = config.inner_size.value_or(LogicalSize{800, 600});
  int width = static_cast<int>(std::lround(size.width)), height = static_cast<int>(std::lround(size.height));
  gtk_window_set_default_size(window, width, height);
  if (config.min_inner_size) {
    GdkGeometry hints{};
    hints.min_width = static_cast<int>(std::lround(config.min_inner_size->width));
    hints.min_height = static_cast<int>(std::lround(config.min_inner_size->height));
    gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MIN_SIZE);
  }
  auto monitor = runtime.primary_monitor();
  double scale = monitor ? monitor.value().scale_factor : 1.0;
  if (config.position) {
    gtk_window_move(window, static_cast<int>(config.position->x / scale), static_cast<int>(config.position->y / scale));
  } else if (config.center && monitor) {
    // Centred in the primary monitor's work area, as the window's size says.
    const auto& area = monitor.value().work_area;
    gtk_window_move(window, static_cast<int>((area.position.x + area.size.width / 2.0) / scale - width / 2.0),
                    static_cast<int>((area.position.y + area.size.height / 2.0) / scale - height / 2.0));
  }

  // One content manager per view, for its scripts; calls arrive on the page
  // channels the view's web page hands over (on_user_message).
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  w->content = content;
  add_script(content, page_api_script(runtime.config().run_key), true);
  for (const auto& script : runtime.config().global_scripts) add_script(content, script, true);
  for (const auto& script : config.init_scripts) add_script(content, script.source, script.main_frame_only);
  add_frame_download_guard(content);

  // Each window's page has a web process of its own: one that is busy or
  // ends holds up no other window.
  w->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context.value(), "user-content-manager",
                                         content, nullptr));
  g_object_unref(content);  // the view holds it
  if (config.transparent) {
    GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(w->view, &clear);
    follow_page_shape_without_compositor(window, w->view);
  }
  g_signal_connect(w->view, "user-message-received", G_CALLBACK(on_user_message), w.get());
  g_signal_connect(w->view, "decide-policy", G_CALLBACK(on_decide_policy), w.get());
  g_signal_connect(w->view, "load-changed", G_CALLBACK(on_load_changed), w.get());
  connect_page_events(*w);
  // A script's window.open without a click reaches the new-window handler
  // like any other: nothing opens inside the program either way ("create"
  // answers no view), and the handler decides what the system gets.
  WebKitSettings* settings = webkit_web_view_get_settings(w->view);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, TRUE);
  static const bool software = renders_in_software();
  if (software) webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  g_signal_connect(w->view, "create", G_CALLBACK(on_create), w.get());
  g_signal_connect(w->view, "button-press-event", G_CALLBACK(on_view_press), w.get());
  g_signal_connect(w->view, "button-release-event", G_CALLBACK(on_view_release), w.get());
  g_signal_connect(w->view, "motion-notify-event", G_CALLBACK(on_view_motion), w.get());
  g_signal_connect(window, "delete-event", G_CALLBACK(on_delete), w.get());
  g_signal_connect(window, "destroy-event", G_CALLBACK(on_destroyed_from_outside), w.get());
  g_signal_connect(window, "window-state-event", G_CALLBACK(on_window_state), w.get());
  // After GtkWindow's own handler, which takes the new state.
  g_signal_connect_after(window, "window-state-event", G_CALLBACK(report_state_change), w.get());
  g_signal_connect(window, "configure-event", G_CALLBACK(on_configure), w.get());
  g_signal_connect(window, "notify::is-active", G_CALLBACK(on_active_changed), w.get());
  g_signal_connect(window, "notify::scale-factor", G_CALLBACK(on_scale_changed), w.get());
  g_signal_connect(window, "destroy", G_CALLBACK(on_destroy), w.get());

  // For a child that asks for no size at all GTK guesses 200 x 200, and a
  // window that cannot be resized never goes below its guess: the smallest
  // request keeps the window at the size it is given.
  gtk_widget_set_size_request(GTK_WIDGET(w->view), 1, 1);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(w->view));
  gtk_widget_show(GTK_WIDGET(w->view));
  if (config.visible) gtk_widget_show(GTK_WIDGET(window));
  webkit_web_view_load_uri(w->view, config.url.c_str());
  return w;
}

Result<void> GtkRuntime::window_op(std::string_view label, WindowOp op) {
  WebviewWindow* w = find_window(label);
  if (!w) return no_window(label);
  GtkWindow* window = w->window;
  switch (op) {
    case WindowOp::Minimize: gtk_window_iconify(window); break;
    case WindowOp::Unminimize: gtk_window_deiconify(window); break;
    case WindowOp::Maximize: request_maximized(*w, true); break;
    case WindowOp::Unmaximize: request_maximized(*w, false); break;
    case WindowOp::Show: gtk_widget_show(GTK_WIDGET(window)); break;
    case WindowOp::Hide: gtk_widget_hide(GTK_WIDGET(window)); break;
    case WindowOp::SetFocus:
      gtk_window_set_focus_on_map(window, TRUE);
      present_for_launch(window, hand_over_startup_id());
      gtk_window_present_with_time(window, server_time(*w));
      break;
    case WindowOp::StartDragging: return arm_drag(*w);
    case WindowOp::Destroy: gtk_widget_destroy(GTK_WIDGET(window)); break;
    case WindowOp::ShowWithoutActivating:
      // Never takes the keyboard focus, not on map and not on a click, and stays above.
      gtk_window_set_focus_on_map(window, FALSE);
      gtk_window_set_accept_focus(window, FALSE);
      gtk_window_set_keep_above(window, TRUE);
      gtk_widget_show(GTK_WIDGET(window));
      break;
  }
  return success();
}

Result<bool> GtkRuntime::window_query(std::string_view label, WindowQuery query) {
  WebviewWindow* w = find_window(label);
  if (!w) return no_window(label);
  GdkWindow* gdk = gdk_window_of(*w);
  GdkWindowState state = gdk ? gdk_window_get_state(gdk) : GdkWindowState(0);
  switch (query) {
    case WindowQuery::IsMaximized: return is_maximized(*w);
    case WindowQuery::IsFullScreen: return (state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
    case WindowQuery::IsFocused: return has_keyboard_focus(*w);
    case WindowQuery::IsMinimized: return (state & GDK_WINDOW_STATE_ICONIFIED) != 0;
    case WindowQuery::IsVisible: return gtk_widget_get_visible(GTK_WIDGET(w->window)) != FALSE;
  }
  return fail("unknown window query");
}

Result<void> GtkRuntime::request_user_attention(std::string_view label, std::optional<UserAttention> kind) {
  WebviewWindow* w = find_window(label);
  if (!w) return no_window(label);
  // X has one urgency flag: both kinds raise it, none withdraws it.
  gtk_window_set_urgency_hint(w->window, kind.has_value());
  return success();
}

Result<std::string> GtkRuntime::window_url(std::string_view label) {
  WebviewWindow* w = find_window(label);
  if (!w) return no_window(label);
  const char* uri = webkit_web_view_get_uri(w->view);
  return std::string(uri ? uri : "");
}

Result<void> GtkRuntime::navigate(std::string_view label, std::string_view url) {
  WebviewWindow* w = find_window(label);
  if (!w) return no_window(label);
  webkit_web_view_load_uri(w->view, std::string(url).c_str());
  return success();
}

Result<void> GtkRuntime::set_size(std::string_view label, PhysicalSize size) {
  WebviewWindow* w = find_window(label);
  if (!w) return no_window(label);
  int scale = window_scale(w->window);
  int width = std::max<int>(1, static_cast<int>(size.width) / scale);
  int height = std::max<int>(1, static_cast<int>(size.height) / scale);
  // A window that cannot be resized keeps at least its default size.
  if (!gtk_window_get_resizable(w->window)) gtk_window_set_default_size(w->window, width, height);
  gtk_window_resize(w->window, width, height);
  return success();
}

Result<void> GtkRuntime::set_position(std::string_view label, PhysicalPosition position) {
  WebviewWindow* w = find_window(label);
  if (!w) return no_window(label);
  int scale = window_scale(w->window);
  gtk_window_move(w->window, position.x / scale, position.y / scale);
  return success();
}

Result<void> GtkRuntime::set_always_on_top(std::string_view label, bool on_top) {
  WebviewWindow* w = find_window(label);
  if (!w) return no_window(label);
  gtk_window_set_keep_above(w->window, on_top);
  return success();
}

Result<double> GtkRuntime::scale_factor(std::string_view label) {
  WebviewWindow* w = find_window(label);
  if (!w) return no_window(label);
  return static_cast<double>(window_scale(w->window));
}

void deliver_event(WebKitWebView* view, std::string_view event, std::string_view payload_json) {
  // A checked event name and JSON text, which is also a valid script expression.
  const std::string script = "window.__shell && window.__shell.__deliver(\"" + std::string(event) + "\", " +
                             std::string(payload_json) + ");";
  webkit_web_view_evaluate_javascript(view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
}

Result<void> GtkRuntime::emit(std::optional<std::string> label, std::string_view event, std::string_view payload_json) {
  if (label) {
    WebviewWindow* w = find_window(*label);
    if (!w) return no_window(*label);
    deliver_event(w->view, event, payload_json);
  } else {
    for (const auto& [name, w] : windows_) deliver_event(w->view, event, payload_json);
  }
  return success();
}

std::string page_api_script(std::string_view run_key) {
  return embedded_text(builtin::page_scripts(), "/shell/page_api.js") + "(" + Json(std::string(run_key)).dump() + ");";
}

}  // namespace tessellane_desktop::shell::gtk
