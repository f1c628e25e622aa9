// Tray icons. In an X11 notification area (Xfce's panel; GNOME Shell's
// AppIndicator extension, through Xwayland) the icon is a GtkStatusIcon, which
// reports each button press and release as the click rules need: a left click
// there always reaches the program, while that extension opens the menu on a
// left click on a StatusNotifier item and activates it only on a double click.
// Where there is no such area, or where it is only a proxy that shows X11
// icons as StatusNotifier items and passes no clicks on (Plasma's), the icon is
// a StatusNotifierItem of the program's own, whose host reports left and middle
// clicks and shows the menu. With neither, the status icon docks once an area
// appears.
#include <X11/Xlib.h>
#include <gdk/gdkx.h>

#include "shell/gtk/runtime_impl.h"

G_GNUC_BEGIN_IGNORE_DEPRECATIONS

namespace tessellane_desktop::shell::gtk {

struct TrayIcons::Icon {
  RuntimeHost* host = nullptr;
  TrayConfig config;
  GtkStatusIcon* status_icon = nullptr;
  std::unique_ptr<StatusNotifierItem> item;
  GdkPixbuf* pixbuf = nullptr;
  GtkWidget* menu = nullptr;
  std::map<std::string, GtkMenuItem*, std::less<>> items;
  std::map<std::string, GtkCheckMenuItem*, std::less<>> check_items;

  ~Icon() {
    item.reset();
    if (status_icon) g_object_unref(status_icon);
    if (pixbuf) g_object_unref(pixbuf);
    if (menu) g_object_unref(menu);
  }
};

namespace {

bool x11_tray_host_present() {
  GdkDisplay* display = gdk_display_get_default();
  if (!display || !GDK_IS_X11_DISPLAY(display)) return false;
  Display* xdisplay = GDK_DISPLAY_XDISPLAY(display);
  const std::string name = "_NET_SYSTEM_TRAY_S" + std::to_string(DefaultScreen(xdisplay));
  return XGetSelectionOwner(xdisplay, XInternAtom(xdisplay, name.c_str(), False)) != None;
}

// Plasma's X11 notification area is xembedsniproxy: it shows an X11 icon but
// never passes a click on to it.
bool x11_tray_is_a_proxy() {
  const char* desktop = g_getenv("XDG_CURRENT_DESKTOP");
  if (!desktop) return false;
  gchar** names = g_strsplit(desktop, ":", -1);
  const bool plasma = g_strv_contains(names, "KDE");
  g_strfreev(names);
  return plasma;
}

bool use_status_notifier() {
  if (x11_tray_host_present() && !x11_tray_is_a_proxy()) return false;
  return StatusNotifierItem::host_present();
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
      icon.items[entry.id] = GTK_MENU_ITEM(item);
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

}  // namespace

TrayIcons::TrayIcons(RuntimeHost* host) : host_(host) {}

TrayIcons::~TrayIcons() = default;

Result<void> TrayIcons::create(TrayConfig config) {
  GdkPixbuf* pixbuf = decode_icon(config.icon);
  if (!pixbuf) return fail("the tray icon's image cannot be decoded");

  auto icon = std::make_unique<Icon>();
  icon->host = host_;
  icon->config = std::move(config);
  icon->menu = build_menu(*icon);
  icon->pixbuf = pixbuf;
  if (use_status_notifier()) {
    Icon* raw = icon.get();
    StatusNotifierItem::Setup setup;
    setup.id = icon->config.id;
    setup.icon = pixbuf;
    setup.tooltip = icon->config.tooltip;
    setup.menu = icon->config.menu;
    setup.on_click = [raw](guint button, ButtonState state) { report(*raw, TrayEventKind::Click, button, state); };
    // Chosen in the host's menu: as if chosen in the icon's own menu, which
    // keeps the check items' marks.
    setup.on_menu = [raw](const std::string& id) {
      if (auto it = raw->items.find(id); it != raw->items.end()) gtk_menu_item_activate(it->second);
    };
    setup.popup_menu = [raw] {
      if (!raw->config.menu.empty())
        gtk_menu_popup(GTK_MENU(raw->menu), nullptr, nullptr, nullptr, nullptr, 3, gtk_get_current_event_time());
    };
    icon->item = std::make_unique<StatusNotifierItem>(std::move(setup));
    if (auto started = icon->item->start(); !started) return started;
    for (auto& [id, check] : icon->check_items)
      g_signal_connect_data(check, "toggled", G_CALLBACK(+[](GtkCheckMenuItem* item, gpointer data) {
                              auto* raw = static_cast<Icon*>(g_object_get_data(G_OBJECT(item), "tess-icon"));
                              if (raw && raw->item) raw->item->set_checked(static_cast<const char*>(data),
                                                                            gtk_check_menu_item_get_active(item));
                            }),
                            g_strdup(id.c_str()), [](gpointer data, GClosure*) { g_free(data); }, GConnectFlags(0));
  } else {
    // Without any host yet, the status icon still docks once a tray appears.
    icon->status_icon = gtk_status_icon_new_from_pixbuf(pixbuf);
    gtk_status_icon_set_title(icon->status_icon, icon->config.tooltip.c_str());
    gtk_status_icon_set_tooltip_text(icon->status_icon, icon->config.tooltip.c_str());
    g_signal_connect(icon->status_icon, "button-press-event", G_CALLBACK(on_press), icon.get());
    g_signal_connect(icon->status_icon, "button-release-event", G_CALLBACK(on_release), icon.get());
    gtk_status_icon_set_visible(icon->status_icon, TRUE);
  }
  std::string id = icon->config.id;
  icons_.emplace(std::move(id), std::move(icon));
  return success();
}

bool TrayIcons::has(std::string_view id) const { return icons_.find(id) != icons_.end(); }

bool TrayIcons::shown(std::string_view id) const {
  auto it = icons_.find(id);
  if (it == icons_.end()) return false;
  const Icon& icon = *it->second;
  if (icon.item) return icon.item->shown();
  return icon.status_icon && gtk_status_icon_is_embedded(icon.status_icon);
}

Result<void> TrayIcons::set_tooltip(std::string_view id, std::string_view text) {
  auto it = icons_.find(id);
  if (it == icons_.end()) return fail("no tray icon with id `" + std::string(id) + "`");
  Icon& icon = *it->second;
  icon.config.tooltip = std::string(text);
  if (icon.status_icon) gtk_status_icon_set_tooltip_text(icon.status_icon, icon.config.tooltip.c_str());
  if (icon.item) icon.item->set_tooltip(icon.config.tooltip);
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
