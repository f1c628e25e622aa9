// Tray icons. Where an X11 notification area exists a GtkStatusIcon is used:
// it reports each button press and release, which the program's click rules
// need. Where only a StatusNotifier host exists the icon goes through
// libayatana-appindicator, whose hosts deliver menu choices but no clicks.
#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <libayatana-appindicator/app-indicator.h>
#include <unistd.h>

#include <fstream>

#include "platform/env.h"
#include "shell/gtk/runtime_impl.h"

G_GNUC_BEGIN_IGNORE_DEPRECATIONS

namespace tessellane_desktop::shell::gtk {

struct TrayIcons::Icon {
  RuntimeHost* host = nullptr;
  TrayConfig config;
  GtkStatusIcon* status_icon = nullptr;
  AppIndicator* indicator = nullptr;
  GtkWidget* menu = nullptr;
  std::map<std::string, GtkCheckMenuItem*, std::less<>> check_items;
};

namespace {

bool x11_tray_host_present() {
  GdkDisplay* display = gdk_display_get_default();
  if (!display || !GDK_IS_X11_DISPLAY(display)) return false;
  Display* xdisplay = GDK_DISPLAY_XDISPLAY(display);
  std::string name = "_NET_SYSTEM_TRAY_S" + std::to_string(DefaultScreen(xdisplay));
  Atom selection = XInternAtom(xdisplay, name.c_str(), False);
  return XGetSelectionOwner(xdisplay, selection) != None;
}

bool status_notifier_host_present() {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus) return false;
  GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                                "NameHasOwner", g_variant_new("(s)", "org.kde.StatusNotifierWatcher"),
                                                G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 500, nullptr, nullptr);
  gboolean owned = FALSE;
  if (reply) {
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
  }
  g_object_unref(bus);
  return owned;
}

GdkPixbuf* decode_icon(const shell::Icon& icon) {
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  GdkPixbuf* pixbuf = nullptr;
  if (gdk_pixbuf_loader_write(loader, icon.png.data(), icon.png.size(), nullptr) && gdk_pixbuf_loader_close(loader, nullptr))
    pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
  else
    gdk_pixbuf_loader_close(loader, nullptr);
  if (pixbuf) g_object_ref(pixbuf);
  g_object_unref(loader);
  return pixbuf;
}

void on_menu_item(GtkMenuItem*, gpointer data) {
  // Runs after a check item's own handler: its mark is already flipped.
  auto* icon = static_cast<TrayIcons::Icon*>(g_object_get_data(G_OBJECT(data), "tess-icon"));
  const char* id = static_cast<const char*>(g_object_get_data(G_OBJECT(data), "tess-id"));
  if (icon && id) icon->host->on_menu_event(id);
}

GtkWidget* build_menu(TrayIcons::Icon& icon) {
  GtkWidget* menu = gtk_menu_new();
  for (const auto& entry : icon.config.menu) {
    GtkWidget* item = nullptr;
    switch (entry.kind) {
      case MenuEntry::Kind::Separator: item = gtk_separator_menu_item_new(); break;
      case MenuEntry::Kind::Item: item = gtk_menu_item_new_with_label(entry.text.c_str()); break;
      case MenuEntry::Kind::Check:
        item = gtk_check_menu_item_new_with_label(entry.text.c_str());
        gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), entry.checked);
        icon.check_items[entry.id] = GTK_CHECK_MENU_ITEM(item);
        break;
    }
    gtk_widget_set_sensitive(item, entry.enabled);
    if (entry.kind != MenuEntry::Kind::Separator) {
      g_object_set_data(G_OBJECT(item), "tess-icon", &icon);
      g_object_set_data_full(G_OBJECT(item), "tess-id", g_strdup(entry.id.c_str()), g_free);
      g_signal_connect(item, "activate", G_CALLBACK(on_menu_item), item);
    }
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
  }
  gtk_widget_show_all(menu);
  return g_object_ref_sink(menu);
}

MouseButton button_of(guint button) {
  return button == 3 ? MouseButton::Right : button == 2 ? MouseButton::Middle : MouseButton::Left;
}

void report(TrayIcons::Icon& icon, TrayEventKind kind, guint button, ButtonState state) {
  icon.host->on_tray_event(TrayIconEvent{icon.config.id, kind, button_of(button), state});
}

gboolean on_press(GtkStatusIcon*, GdkEventButton* event, gpointer data) {
  auto& icon = *static_cast<TrayIcons::Icon*>(data);
  if (event->type == GDK_BUTTON_PRESS)
    report(icon, TrayEventKind::Click, event->button, ButtonState::Down);
  else if (event->type == GDK_2BUTTON_PRESS)
    report(icon, TrayEventKind::DoubleClick, event->button, ButtonState::Down);
  return TRUE;
}

gboolean on_release(GtkStatusIcon* status_icon, GdkEventButton* event, gpointer data) {
  auto& icon = *static_cast<TrayIcons::Icon*>(data);
  report(icon, TrayEventKind::Click, event->button, ButtonState::Up);
  bool opens_menu = event->button == 3 || (event->button == 1 && icon.config.menu_on_left_click);
  if (opens_menu && icon.menu && !icon.config.menu.empty())
    gtk_menu_popup(GTK_MENU(icon.menu), nullptr, nullptr, gtk_status_icon_position_menu, status_icon, event->button,
                   event->time);
  return TRUE;
}

// The indicator names its icon by file: write it to the user's runtime folder.
std::optional<std::string> icon_file(const shell::Icon& icon, const std::string& id) {
  const auto folder = platform::private_runtime_folder();
  if (!folder) return std::nullopt;
  const std::string path = (*folder / ("tray-" + std::to_string(getpid()) + "-" + id + ".png")).string();
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(icon.png.data()), static_cast<std::streamsize>(icon.png.size()));
  if (!out) return std::nullopt;
  return path;
}

}  // namespace

TrayIcons::TrayIcons(RuntimeHost* host) : host_(host) {}

TrayIcons::~TrayIcons() {
  for (auto& [id, icon] : icons_) {
    if (icon->status_icon) g_object_unref(icon->status_icon);
    if (icon->indicator) g_object_unref(icon->indicator);
    if (icon->menu) g_object_unref(icon->menu);
  }
}

Result<void> TrayIcons::create(TrayConfig config) {
  GdkPixbuf* pixbuf = decode_icon(config.icon);
  if (!pixbuf) return fail("the tray icon's image cannot be decoded");

  auto icon = std::make_unique<Icon>();
  icon->host = host_;
  icon->config = std::move(config);
  icon->menu = build_menu(*icon);
  if (!x11_tray_host_present() && status_notifier_host_present()) {
    auto file = icon_file(icon->config.icon, icon->config.id);
    if (!file) {
      g_object_unref(pixbuf);
      return fail("cannot store the tray icon's image");
    }
    icon->indicator = app_indicator_new(icon->config.id.c_str(), file->c_str(), APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
    app_indicator_set_title(icon->indicator, icon->config.tooltip.c_str());
    app_indicator_set_menu(icon->indicator, GTK_MENU(icon->menu));
    app_indicator_set_status(icon->indicator, APP_INDICATOR_STATUS_ACTIVE);
  } else {
    // Without any host yet, the status icon still docks once a tray appears.
    icon->status_icon = gtk_status_icon_new_from_pixbuf(pixbuf);
    gtk_status_icon_set_title(icon->status_icon, icon->config.tooltip.c_str());
    gtk_status_icon_set_tooltip_text(icon->status_icon, icon->config.tooltip.c_str());
    g_signal_connect(icon->status_icon, "button-press-event", G_CALLBACK(on_press), icon.get());
    g_signal_connect(icon->status_icon, "button-release-event", G_CALLBACK(on_release), icon.get());
    gtk_status_icon_set_visible(icon->status_icon, TRUE);
  }
  g_object_unref(pixbuf);
  std::string id = icon->config.id;
  icons_.emplace(std::move(id), std::move(icon));
  return success();
}

bool TrayIcons::has(std::string_view id) const { return icons_.find(id) != icons_.end(); }

Result<void> TrayIcons::set_tooltip(std::string_view id, std::string_view text) {
  auto it = icons_.find(id);
  if (it == icons_.end()) return fail("no tray icon with id `" + std::string(id) + "`");
  Icon& icon = *it->second;
  icon.config.tooltip = std::string(text);
  if (icon.status_icon) gtk_status_icon_set_tooltip_text(icon.status_icon, icon.config.tooltip.c_str());
  if (icon.indicator) app_indicator_set_title(icon.indicator, icon.config.tooltip.c_str());
  return success();
}

Result<bool> TrayIcons::checked(std::string_view menu_id) const {
  for (const auto& [id, icon] : icons_)
    if (auto it = icon->check_items.find(menu_id); it != icon->check_items.end())
      return gtk_check_menu_item_get_active(it->second) != FALSE;
  return fail("no check item with id `" + std::string(menu_id) + "`");
}

}  // namespace tessellane_desktop::shell::gtk

G_GNUC_END_IGNORE_DEPRECATIONS
