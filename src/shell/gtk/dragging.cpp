// Moving a window from its page's drag areas. The page asks for a move on a
// press in a drag area (WindowOp::StartDragging). Starting the window
// manager's move right then takes the pointer from the page, which would never
// see the release or the second press of a double click; so the move starts
// only once the pointer, with the button still held, leaves the drag threshold.
#include <cmath>

#include "shell/gtk/runtime_impl.h"

namespace tessellane_desktop::shell::gtk {
namespace {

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

}  // namespace

void connect_dragging(WebviewWindow& w) {
  g_signal_connect(w.view, "button-press-event", G_CALLBACK(on_view_press), &w);
  g_signal_connect(w.view, "button-release-event", G_CALLBACK(on_view_release), &w);
  g_signal_connect(w.view, "motion-notify-event", G_CALLBACK(on_view_motion), &w);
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

}  // namespace tessellane_desktop::shell::gtk
