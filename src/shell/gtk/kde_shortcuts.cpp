// Global shortcuts through KDE Plasma's shortcut service (kglobalaccel, which
// KWin runs on Wayland). On a Wayland desktop no client sees keys meant for
// another, and an X11 key grab through Xwayland only hears them while an X11
// window has the focus; the desktop's own service hears them everywhere. The
// user can change or remove the shortcut in Plasma's settings like any other.
#include "shell/gtk/runtime_impl.h"

namespace tessellane_desktop::shell::gtk {
namespace {

// Every call to the shortcut service goes to this well-known name, path and interface; the press
// and release signals come instead from the component interface, on the object path that
// getComponent returns.
constexpr const char* kService = "org.kde.kglobalaccel";
constexpr const char* kPath = "/kglobalaccel";
constexpr const char* kInterface = "org.kde.KGlobalAccel";
constexpr const char* kComponentInterface = "org.kde.kglobalaccel.Component";

// kglobalaccel's flags for setShortcut.
constexpr guint32 kIsDefault = 1;
// Passed on the second setShortcut, after kIsDefault on the first, so the key becomes the one in
// use and not only the default.
constexpr guint32 kSetPresent = 2;

// The accelerator as Qt's key code (modifiers | key); 0 for a key without one here.
gint32 qt_key_code(const Accelerator& accelerator) {
  const std::string& key = accelerator.key;
  gint32 code = 0;
  // A single letter or digit is its uppercased character code, so "a" and "A" both give 65 ('A').
  if (key.size() == 1 && g_ascii_isalnum(key[0])) {
    code = g_ascii_toupper(key[0]);
  } else if (key.size() >= 2 && key[0] == 'f' && g_ascii_isdigit(key[1])) {
    // atoi reads the digits after the 'f'. For "f12", n is 12 and the code is 0x01000030 + 11.
    // "f0" or "f36" leave the code at 0.
    const int n = std::atoi(key.c_str() + 1);
    if (n >= 1 && n <= 35) code = 0x01000030 + n - 1;
  } else if (key == "space") {
    code = 0x20;
  } else if (key == "escape") {
    code = 0x01000000;
  } else if (key == "tab") {
    code = 0x01000001;
  } else if (key == "return" || key == "enter") {
    code = 0x01000004;
  }
  // An unknown key returns 0 before any modifier bit is added, so a modifier alone never yields a
  // nonzero code.
  if (code == 0) return 0;
  // Each modifier ORs in its own bit, so Ctrl+Shift+A gives 'A' | 0x02000000 | 0x04000000.
  if (accelerator.shift) code |= 0x02000000;
  if (accelerator.ctrl) code |= 0x04000000;
  if (accelerator.alt) code |= 0x08000000;
  if (accelerator.super) code |= 0x10000000;
  return code;
}

// A one-element int32 array, which is the "ai" key list that setShortcut takes. It is floating, so
// the "@ai" in the caller's g_variant_new takes it.
GVariant* keys_variant(gint32 code) {
  return g_variant_new_fixed_array(G_VARIANT_TYPE_INT32, &code, 1, sizeof code);
}

// Synchronous, with a 3-second timeout, and it never starts the service. Any failure returns null,
// which callers read as a refusal; the caller owns a non-null reply.
GVariant* call(GDBusConnection* bus, const char* method, GVariant* args, const GVariantType* reply_type) {
  return g_dbus_connection_call_sync(bus, kService, kPath, kInterface, method, args, reply_type,
                                     G_DBUS_CALL_FLAGS_NO_AUTO_START, 3000, nullptr, nullptr);
}

}  // namespace

// Heap-allocated so its address, given to both signal subscriptions as user data, stays fixed
// while bindings_ grows.
struct KdeShortcuts::Binding {
  RuntimeHost* host = nullptr;
  Accelerator accelerator;
  std::string action;
  guint pressed_id = 0;
  guint released_id = 0;
};

// True only under Wayland and only when the service's name has an owner on the session bus; a
// failed or timed-out query counts as not owned.
bool KdeShortcuts::available() {
  const char* wayland = g_getenv("WAYLAND_DISPLAY");
  if (!wayland || !*wayland) return false;  // on X11 the key grab hears every key
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus) return false;
  GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "NameHasOwner", g_variant_new("(s)", kService),
                                                G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 1000, nullptr, nullptr);
  gboolean owned = FALSE;
  if (reply) {
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
  }
  g_object_unref(bus);
  return owned;
}

KdeShortcuts::KdeShortcuts(RuntimeHost* host, std::string component, std::string component_name)
    : host_(host), component_(std::move(component)), component_name_(std::move(component_name)) {}

// Both subscriptions are removed before the unique_ptrs in bindings_ free the Binding each
// callback was handed.
KdeShortcuts::~KdeShortcuts() {
  for (const auto& binding : bindings_) {
    if (binding->pressed_id) g_dbus_connection_signal_unsubscribe(bus_, binding->pressed_id);
    if (binding->released_id) g_dbus_connection_signal_unsubscribe(bus_, binding->released_id);
  }
  if (bus_) g_object_unref(bus_);
}

// The id is four strings: component, action, component display name and shortcut text. The
// floating strv is consumed by the "@as" in each caller's g_variant_new.
GVariant* KdeShortcuts::action_id(const Binding& binding) const {
  const char* parts[] = {component_.c_str(), binding.action.c_str(), component_name_.c_str(),
                         binding.accelerator.text.c_str()};
  return g_variant_new_strv(parts, 4);
}

Result<void> KdeShortcuts::add(const Accelerator& accelerator) {
  const gint32 code = qt_key_code(accelerator);
  if (!code) return fail("the desktop's shortcut service knows no key `" + accelerator.key + "`");
  // The bus is taken on the first add and held until the destructor.
  if (!bus_) bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus_) return fail("no session bus");

  auto binding = std::make_unique<Binding>();
  binding->host = host_;
  binding->accelerator = accelerator;
  // The action is named by the accelerator's text, so adding the same text twice registers the
  // same action id.
  binding->action = accelerator.text;
  GVariant* registered = call(bus_, "doRegister", g_variant_new("(@as)", action_id(*binding)), nullptr);
  if (!registered) return fail("the desktop's shortcut service refused the shortcut");
  g_variant_unref(registered);
  // The default first, then the shortcut in use: a user's own choice for it,
  // kept by the service, wins over ours.
  if (GVariant* set = call(bus_, "setShortcut", g_variant_new("(@as@aiu)", action_id(*binding), keys_variant(code), kIsDefault),
                           G_VARIANT_TYPE("(ai)")))
    g_variant_unref(set);
  GVariant* active = call(bus_, "setShortcut", g_variant_new("(@as@aiu)", action_id(*binding), keys_variant(code), kSetPresent),
                          G_VARIANT_TYPE("(ai)"));
  if (!active) return fail("the desktop's shortcut service refused the shortcut");
  // The reply lists the keys the service actually bound; an empty list means another program holds
  // that key.
  GVariant* keys = g_variant_get_child_value(active, 0);
  const gsize count = g_variant_n_children(keys);
  g_variant_unref(keys);
  g_variant_unref(active);
  if (count == 0) return fail("shortcut `" + accelerator.text + "` is taken by another program");

  GVariant* component = call(bus_, "getComponent", g_variant_new("(s)", component_.c_str()), G_VARIANT_TYPE("(o)"));
  if (!component) return fail("the desktop's shortcut service has no component for the program");
  const char* path = nullptr;
  g_variant_get(component, "(&o)", &path);
  // A lambda with no captures, so it converts to the plain callback pointer. Child 1 of the signal
  // is read as the action name; signals for other actions of the same component are skipped. Any
  // signal other than globalShortcutPressed counts as a release.
  auto on_signal = [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* signal,
                      GVariant* parameters, gpointer data) {
    auto* binding = static_cast<Binding*>(data);
    const char* action = nullptr;
    g_variant_get_child(parameters, 1, "&s", &action);
    if (g_strcmp0(action, binding->action.c_str()) != 0) return;
    binding->host->on_shortcut(binding->accelerator, g_strcmp0(signal, "globalShortcutPressed") == 0
                                                         ? ShortcutState::Pressed
                                                         : ShortcutState::Released);
  };
  // No destroy notify is given: the Binding stays alive in bindings_ until the destructor
  // unsubscribes.
  binding->pressed_id = g_dbus_connection_signal_subscribe(bus_, kService, kComponentInterface, "globalShortcutPressed",
                                                           path, nullptr, G_DBUS_SIGNAL_FLAGS_NONE, on_signal,
                                                           binding.get(), nullptr);
  binding->released_id = g_dbus_connection_signal_subscribe(bus_, kService, kComponentInterface, "globalShortcutReleased",
                                                            path, nullptr, G_DBUS_SIGNAL_FLAGS_NONE, on_signal,
                                                            binding.get(), nullptr);
  g_variant_unref(component);
  bindings_.push_back(std::move(binding));
  return success();
}

}  // namespace tessellane_desktop::shell::gtk
