// What the desktop session is and how the program presents itself to it: the
// display connection it takes, and the application id its windows carry.
//
// Where a Wayland session also offers X11 (Xwayland: GNOME, KDE Plasma, sway
// all run it), the program connects through X11. Its small card window must be
// placed at a corner of the work area, kept above other windows and never take
// the keyboard focus, and its main window must be raised when the user asks;
// X11 lets a client ask for all of that and the full window managers grant it,
// while a Wayland client can ask for none of it. GDK_BACKEND, when set, still
// decides, as for every GTK program.
#include <gdk/gdkx.h>

#include "shell/gtk/runtime_impl.h"

namespace tessellane_desktop::shell::gtk {

void choose_display_backend(const std::string& identifier) {
  gdk_set_allowed_backends("x11,*");
  if (identifier.empty()) return;
  // The X11 class (WM_CLASS) and the Wayland app id both come from here, and
  // desktops match them to the installed desktop entry of the same name.
  g_set_prgname(identifier.c_str());
  gdk_set_program_class(identifier.c_str());
}

namespace {

void on_realize(GtkWidget* widget, gpointer data) {
  GdkWindow* gdk = gtk_widget_get_window(widget);
  const char* identifier = static_cast<const char*>(data);
  if (!gdk || !GDK_IS_X11_WINDOW(gdk)) return;
  // The desktop entry's name, for the task managers that look for it rather
  // than guess from the class (GNOME Shell, Plasma).
  gdk_x11_window_set_utf8_property(gdk, "_GTK_APPLICATION_ID", identifier);
  gdk_x11_window_set_utf8_property(gdk, "_KDE_NET_WM_DESKTOP_FILE", identifier);
}

}  // namespace

void mark_application_window(GtkWindow* window, const std::string& identifier) {
  if (identifier.empty()) return;
  g_signal_connect_data(window, "realize", G_CALLBACK(on_realize), g_strdup(identifier.c_str()),
                        [](gpointer data, GClosure*) { g_free(data); }, GConnectFlags(0));
}

}  // namespace tessellane_desktop::shell::gtk
