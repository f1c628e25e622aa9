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
}

void name_program_class(const std::string& identifier) {
  // GTK's start-up sets the class to the name with a capital first letter.
  if (!identifier.empty()) gdk_set_program_class(identifier.c_str());
}

namespace {

// Where the program's actions are on the session bus, once published.
struct PublishedActions {
  std::string bus_name;
  std::string path;
};
PublishedActions published;

void on_realize(GtkWidget* widget, gpointer data) {
  GdkWindow* gdk = gtk_widget_get_window(widget);
  const char* identifier = static_cast<const char*>(data);
  if (!gdk || !GDK_IS_X11_WINDOW(gdk)) return;
  // The desktop entry's name, for the task managers that look for it rather
  // than guess from the class (GNOME Shell, Plasma).
  gdk_x11_window_set_utf8_property(gdk, "_GTK_APPLICATION_ID", identifier);
  gdk_x11_window_set_utf8_property(gdk, "_KDE_NET_WM_DESKTOP_FILE", identifier);
  // Where the desktop finds the program's "quit" (GNOME Shell's "Quit" on the
  // program in the dash and the overview).
  if (!published.path.empty()) {
    gdk_x11_window_set_utf8_property(gdk, "_GTK_UNIQUE_BUS_NAME", published.bus_name.c_str());
    gdk_x11_window_set_utf8_property(gdk, "_GTK_APPLICATION_OBJECT_PATH", published.path.c_str());
  }
}

}  // namespace

void mark_application_window(GtkWindow* window, const std::string& identifier) {
  if (identifier.empty()) return;
  g_signal_connect_data(window, "realize", G_CALLBACK(on_realize), g_strdup(identifier.c_str()),
                        [](gpointer data, GClosure*) { g_free(data); }, GConnectFlags(0));
}

void present_for_launch(GtkWindow* window, const std::string& startup_id) {
  if (startup_id.empty() || !gtk_widget_get_realized(GTK_WIDGET(window))) return;
  // On X11 the id names the launcher's startup sequence (and its time), which
  // the window manager then lets take the foreground; GTK ends the sequence.
  gtk_window_set_startup_id(window, startup_id.c_str());
}

void publish_quit_action(GtkRuntime& runtime, const std::string& identifier) {
  if (identifier.empty() || !published.path.empty()) return;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus) return;
  // The desktop's "Quit" ends the program as "Salir" does: the event loop
  // ends with code 0 and the exit stops the started services. Without it,
  // GNOME Shell would close the windows, which only puts the main window away.
  GSimpleActionGroup* actions = g_simple_action_group_new();
  GSimpleAction* quit = g_simple_action_new("quit", nullptr);
  g_signal_connect(quit, "activate", G_CALLBACK(+[](GSimpleAction*, GVariant*, gpointer data) {
                     static_cast<GtkRuntime*>(data)->request_exit(0);
                   }),
                   &runtime);
  g_action_map_add_action(G_ACTION_MAP(actions), G_ACTION(quit));
  g_object_unref(quit);
  std::string path = "/" + identifier;
  for (char& c : path)
    if (c == '.') c = '/';
    else if (c == '-') c = '_';
  if (g_dbus_connection_export_action_group(bus, path.c_str(), G_ACTION_GROUP(actions), nullptr) != 0) {
    published.bus_name = g_dbus_connection_get_unique_name(bus);
    published.path = path;
  }
  // Both live as long as the program.
}

}  // namespace tessellane_desktop::shell::gtk
