// The tray icon as a StatusNotifierItem of the program's own on the session
// bus, with its menu as a DBusMenu. Hosts (GNOME's AppIndicator extension,
// Plasma, waybar, the Xfce panel) call Activate on a left click and
// SecondaryActivate on a middle click, and open the menu themselves on a
// right click: each arrives here as the click it stands for.
#include <libdbusmenu-glib/menuitem.h>
#include <libdbusmenu-glib/server.h>
#include <unistd.h>

#include <atomic>

#include "shell/gtk/runtime_impl.h"

namespace tessellane_desktop::shell::gtk {
namespace {

// The watcher's bus name doubles as its interface name in the calls below.
constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";
// Object paths this process exports; the Menu property points hosts at kMenuPath.
constexpr const char* kItemPath = "/StatusNotifierItem";
constexpr const char* kMenuPath = "/MenuBar";

// start registers the first interface from this description, so its method and property names are
// the ones on_method and on_property receive.
constexpr const char* kItemXml = R"xml(<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
    <method name="ProvideXdgActivationToken"><arg name="token" type="s" direction="in"/></method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
  </interface>
</node>)xml";

// IconPixmap: ARGB32 in network byte order, one image per size.
GVariant* icon_pixmaps(GdkPixbuf* icon) {
  // With no icon the array is empty; otherwise the icon is scaled to six square sizes, and any
  // size whose scaling fails is skipped.
  GVariantBuilder images;
  g_variant_builder_init(&images, G_VARIANT_TYPE("a(iiay)"));
  if (!icon) return g_variant_builder_end(&images);
  for (int size : {16, 22, 24, 32, 48, 64}) {
    GdkPixbuf* scaled = gdk_pixbuf_scale_simple(icon, size, size, GDK_INTERP_BILINEAR);
    if (!scaled) continue;
    // Pixels without alpha get an opaque alpha channel so every pixel is four bytes; both branches
    // hold one reference to rgba, dropped below.
    GdkPixbuf* rgba = gdk_pixbuf_get_has_alpha(scaled) ? g_object_ref(scaled) : gdk_pixbuf_add_alpha(scaled, FALSE, 0, 0, 0);
    const int stride = gdk_pixbuf_get_rowstride(rgba);
    const guchar* pixels = gdk_pixbuf_read_pixels(rgba);
    std::vector<guchar> argb(static_cast<std::size_t>(size) * size * 4);
    for (int y = 0; y < size; ++y)
      for (int x = 0; x < size; ++x) {
        // Rows are addressed by rowstride, which may exceed size*4. RGBA is reordered to A,R,G,B,
        // so (10,20,30,255) becomes (255,10,20,30).
        const guchar* in = pixels + y * stride + x * 4;
        guchar* out = argb.data() + (static_cast<std::size_t>(y) * size + x) * 4;
        out[0] = in[3];
        out[1] = in[0];
        out[2] = in[1];
        out[3] = in[2];
      }
    // g_variant_new_fixed_array copies the bytes, so argb may go out of scope after this.
    g_variant_builder_add(&images, "(ii@ay)", size, size,
                          g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb.data(), argb.size(), 1));
    g_object_unref(rgba);
    g_object_unref(scaled);
  }
  return g_variant_builder_end(&images);
}

// Reads the watcher's IsStatusNotifierHostRegistered with a one-second timeout and without
// auto-starting the watcher; no watcher, an error or a non-boolean value all count as no host.
bool watcher_has_host(GDBusConnection* bus) {
  GVariant* reply = g_dbus_connection_call_sync(
      bus, kWatcherName, kWatcherPath, "org.freedesktop.DBus.Properties", "Get",
      g_variant_new("(ss)", kWatcherName, "IsStatusNotifierHostRegistered"), G_VARIANT_TYPE("(v)"),
      G_DBUS_CALL_FLAGS_NO_AUTO_START, 1000, nullptr, nullptr);
  if (!reply) return false;
  GVariant* value = nullptr;
  g_variant_get(reply, "(v)", &value);
  const bool registered = g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(value);
  g_variant_unref(value);
  g_variant_unref(reply);
  return registered;
}

}  // namespace

// State shared by start, the D-Bus callbacks and the destructor; each id stays 0 until its
// registration succeeds.
struct StatusNotifierItem::Bus {
  GDBusConnection* connection = nullptr;
  guint object_id = 0;
  guint watch_id = 0;
  guint host_signal_id = 0;
  std::string service;
  DbusmenuServer* menu_server = nullptr;
  DbusmenuMenuitem* menu_root = nullptr;
  // The transparent comparator lets set_checked look up a string_view directly. The pointers are
  // not owned here; menu_root holds the items.
  std::map<std::string, DbusmenuMenuitem*, std::less<>> menu_items;
  // Set by an accepted RegisterStatusNotifierItem call, cleared when the watcher's name vanishes.
  bool registered = false;
};

bool StatusNotifierItem::host_present() {
  // Takes the session bus just for this query and drops the reference afterwards, so it works
  // before any item is started.
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus) return false;
  const bool present = watcher_has_host(bus);
  g_object_unref(bus);
  return present;
}

StatusNotifierItem::StatusNotifierItem(Setup setup) : setup_(std::move(setup)), bus_(std::make_unique<Bus>()) {}

StatusNotifierItem::~StatusNotifierItem() {
  // Without a connection start never got past its first step, so nothing else needs undoing.
  if (!bus_->connection) return;
  if (bus_->watch_id) g_bus_unwatch_name(bus_->watch_id);
  if (bus_->host_signal_id) g_dbus_connection_signal_unsubscribe(bus_->connection, bus_->host_signal_id);
  if (bus_->object_id) g_dbus_connection_unregister_object(bus_->connection, bus_->object_id);
  if (bus_->menu_server) g_object_unref(bus_->menu_server);
  if (bus_->menu_root) g_object_unref(bus_->menu_root);
  g_object_unref(bus_->connection);
}

void StatusNotifierItem::on_method(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                                   GVariant*, GDBusMethodInvocation* invocation, gpointer data) {
  auto* self = static_cast<StatusNotifierItem*>(data);
  // Every method gets an empty reply first, including Scroll and ProvideXdgActivationToken, which
  // are otherwise ignored.
  g_dbus_method_invocation_return_value(invocation, nullptr);
  // A host's click: the press and the release it stands for.
  auto click = [self](guint button) {
    self->setup_.on_click(button, ButtonState::Down);
    self->setup_.on_click(button, ButtonState::Up);
  };
  // Host requests map to button numbers: Activate 1, SecondaryActivate 2, ContextMenu 3.
  if (g_strcmp0(method, "Activate") == 0) {
    click(1);
  } else if (g_strcmp0(method, "SecondaryActivate") == 0) {
    click(2);
  } else if (g_strcmp0(method, "ContextMenu") == 0) {
    // Hosts that do not read the DBusMenu ask the item to show its menu.
    click(3);
    if (self->setup_.popup_menu) self->setup_.popup_menu();
  }
}

GVariant* StatusNotifierItem::on_property(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                          const gchar* name, GError**, gpointer data) {
  auto* self = static_cast<StatusNotifierItem*>(data);
  const std::string_view property = name;
  if (property == "Category") return g_variant_new_string("ApplicationStatus");
  if (property == "Id") return g_variant_new_string(self->setup_.id.c_str());
  // Title and the tooltip text both come from tooltip_, which is why set_tooltip signals both.
  if (property == "Title") return g_variant_new_string(self->tooltip_.c_str());
  if (property == "Status") return g_variant_new_string("Active");
  if (property == "WindowId") return g_variant_new_int32(0);
  if (property == "IconPixmap") return icon_pixmaps(self->setup_.icon);
  // ToolTip is (icon name, pixmaps, title, description); only the title is filled, with tooltip_.
  if (property == "ToolTip")
    return g_variant_new("(s@a(iiay)ss)", "", g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0),
                         self->tooltip_.c_str(), "");
  // False tells hosts that a left click is an Activate call rather than a request to open the
  // menu.
  if (property == "ItemIsMenu") return g_variant_new_boolean(FALSE);
  if (property == "Menu") return g_variant_new_object_path(kMenuPath);
  return g_variant_new_string("");  // the icon names: the image is given as pixels
}

Result<void> StatusNotifierItem::start() {
  GError* error = nullptr;
  // The connection reference taken here is released in the destructor.
  bus_->connection = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus_->connection) {
    std::string message = error ? error->message : "no session bus";
    g_clear_error(&error);
    return fail("cannot reach the session bus: " + message);
  }
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kItemXml, nullptr);
  // Static because the registration keeps pointing at the vtable; `this` is the user data for both
  // handlers, so the item must outlive the registration, which the destructor removes.
  static const GDBusInterfaceVTable vtable{on_method, on_property, nullptr, {}};
  bus_->object_id = g_dbus_connection_register_object(bus_->connection, kItemPath, node->interfaces[0], &vtable,
                                                      this, nullptr, &error);
  // The registration keeps its own reference to the interface info, so the node can be released
  // here.
  g_dbus_node_info_unref(node);
  if (!bus_->object_id) {
    std::string message = error ? error->message : "unknown error";
    g_clear_error(&error);
    return fail("cannot publish the tray icon: " + message);
  }
  // The menu exists before any watcher is contacted, so a host that follows the Menu property
  // finds it.
  build_menu();

  // The name the StatusNotifierItem protocol asks items to take; hosts find the item by it.
  static std::atomic<int> serial{0};
  // The process id plus a counter keeps several items in one process apart: the first item of
  // process 4242 asks for org.kde.StatusNotifierItem-4242-1.
  bus_->service = "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-" + std::to_string(++serial);
  GVariant* owned = g_dbus_connection_call_sync(
      bus_->connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
      g_variant_new("(su)", bus_->service.c_str(), 4u /* DO_NOT_QUEUE */), G_VARIANT_TYPE("(u)"),
      G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
  if (owned) g_variant_unref(owned);
  // When the name request fails, the connection's unique name is what gets registered with the
  // watcher.
  if (!owned) bus_->service = g_dbus_connection_get_unique_name(bus_->connection);

  // (Re-)register whenever a watcher appears: a panel that restarts forgets its items.
  bus_->watch_id = g_bus_watch_name_on_connection(
      bus_->connection, kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
      [](GDBusConnection*, const gchar*, const gchar*, gpointer data) { static_cast<StatusNotifierItem*>(data)->register_with_watcher(); },
      [](GDBusConnection*, const gchar*, gpointer data) { static_cast<StatusNotifierItem*>(data)->bus_->registered = false; },
      this, nullptr);
  return success();
}

// Synchronous call with a two-second timeout; registered records only whether the watcher accepted
// it, and the error is discarded.
void StatusNotifierItem::register_with_watcher() {
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(
      bus_->connection, kWatcherName, kWatcherPath, kWatcherName, "RegisterStatusNotifierItem",
      g_variant_new("(s)", bus_->service.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, &error);
  bus_->registered = reply != nullptr;
  if (reply) g_variant_unref(reply);
  g_clear_error(&error);
}

// Needs an accepted registration and a watcher reporting a host; the watcher is asked on every
// call.
bool StatusNotifierItem::shown() const { return bus_->registered && watcher_has_host(bus_->connection); }

// Builds a flat one-level menu in the order of setup_.menu; separators carry only their type.
void StatusNotifierItem::build_menu() {
  bus_->menu_server = dbusmenu_server_new(kMenuPath);
  bus_->menu_root = dbusmenu_menuitem_new();
  for (const auto& entry : setup_.menu) {
    DbusmenuMenuitem* item = dbusmenu_menuitem_new();
    if (entry.kind == MenuEntry::Kind::Separator) {
      dbusmenu_menuitem_property_set(item, DBUSMENU_MENUITEM_PROP_TYPE, "separator");
    } else {
      dbusmenu_menuitem_property_set(item, DBUSMENU_MENUITEM_PROP_LABEL, entry.text.c_str());
      dbusmenu_menuitem_property_set_bool(item, DBUSMENU_MENUITEM_PROP_ENABLED, entry.enabled);
      if (entry.kind == MenuEntry::Kind::Check) {
        dbusmenu_menuitem_property_set(item, DBUSMENU_MENUITEM_PROP_TOGGLE_TYPE, DBUSMENU_MENUITEM_TOGGLE_CHECK);
        dbusmenu_menuitem_property_set_int(item, DBUSMENU_MENUITEM_PROP_TOGGLE_STATE,
                                           entry.checked ? DBUSMENU_MENUITEM_TOGGLE_STATE_CHECKED
                                                         : DBUSMENU_MENUITEM_TOGGLE_STATE_UNCHECKED);
      }
      // The entry id rides on the item as owned data, freed along with the item, so the shared
      // activation callback can tell which entry was chosen.
      g_object_set_data_full(G_OBJECT(item), "tess-id", g_strdup(entry.id.c_str()), g_free);
      g_signal_connect(item, DBUSMENU_MENUITEM_SIGNAL_ITEM_ACTIVATED,
                       G_CALLBACK(+[](DbusmenuMenuitem* chosen, guint, gpointer data) {
                         auto* self = static_cast<StatusNotifierItem*>(data);
                         const char* id = static_cast<const char*>(g_object_get_data(G_OBJECT(chosen), "tess-id"));
                         if (id) self->setup_.on_menu(id);
                       }),
                       this);
      // A repeated id keeps only the last item in the map; separators are never entered, so
      // set_checked cannot reach them.
      bus_->menu_items[entry.id] = item;
    }
    dbusmenu_menuitem_child_append(bus_->menu_root, item);
    g_object_unref(item);  // the root holds it
  }
  dbusmenu_server_set_root(bus_->menu_server, bus_->menu_root);
}

void StatusNotifierItem::set_checked(std::string_view id, bool checked) {
  // Unknown ids are ignored.
  if (auto it = bus_->menu_items.find(id); it != bus_->menu_items.end())
    dbusmenu_menuitem_property_set_int(it->second, DBUSMENU_MENUITEM_PROP_TOGGLE_STATE,
                                       checked ? DBUSMENU_MENUITEM_TOGGLE_STATE_CHECKED
                                               : DBUSMENU_MENUITEM_TOGGLE_STATE_UNCHECKED);
}

void StatusNotifierItem::set_tooltip(std::string_view text) {
  // The text is stored even before start, so the first property read picks it up; signals go out
  // only once a connection exists.
  tooltip_ = std::string(text);
  if (!bus_->connection) return;
  // A null destination broadcasts each signal to every listener on the bus.
  for (const char* signal : {"NewTitle", "NewToolTip"})
    g_dbus_connection_emit_signal(bus_->connection, nullptr, kItemPath, "org.kde.StatusNotifierItem", signal, nullptr,
                                  nullptr);
}

}  // namespace tessellane_desktop::shell::gtk
