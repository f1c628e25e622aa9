// A window's state and what it tells the host of it: its size and place,
// the keyboard focus, maximising as asked and as the window manager does it,
// close requests, and its end.
#include <gdk/gdkx.h>

#include "shell/gtk/runtime_impl.h"

namespace tessellane_desktop::shell::gtk {
namespace {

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

// How long a maximise or unmaximise asked for stands in for the window
// manager's state at most: one it refuses or never reports ends here.
constexpr gint64 kMaximizeRequestLifetimeUs = 1'000'000;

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

}  // namespace

void connect_window_state(WebviewWindow& w) {
  GtkWindow* window = w.window;
  g_signal_connect(window, "delete-event", G_CALLBACK(on_delete), &w);
  g_signal_connect(window, "destroy-event", G_CALLBACK(on_destroyed_from_outside), &w);
  g_signal_connect(window, "window-state-event", G_CALLBACK(on_window_state), &w);
  // After GtkWindow's own handler, which takes the new state.
  g_signal_connect_after(window, "window-state-event", G_CALLBACK(report_state_change), &w);
  g_signal_connect(window, "configure-event", G_CALLBACK(on_configure), &w);
  g_signal_connect(window, "notify::is-active", G_CALLBACK(on_active_changed), &w);
  g_signal_connect(window, "notify::scale-factor", G_CALLBACK(on_scale_changed), &w);
  g_signal_connect(window, "destroy", G_CALLBACK(on_destroy), &w);
}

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

}  // namespace tessellane_desktop::shell::gtk
