// Global shortcuts; on X11 as passive key grabs on the root window. Grabbing the key
// ourselves (rather than through a binding library) gives both the press and
// the release, so a held key reports one press: the server's detectable
// autorepeat sends repeated presses without releases between them, and those
// are recognised and dropped.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <gdk/gdkx.h>

#include "shell/gtk/runtime_impl.h"

namespace tessellane_desktop::shell::gtk {

struct GlobalShortcuts::Grab {
  RuntimeHost* host = nullptr;
  Accelerator accelerator;
  KeyCode keycode = 0;
  unsigned modifiers = 0;
  bool held = false;
};

namespace {

// Caps Lock and Num Lock (and Scroll Lock, usually Mod5) must not matter.
constexpr unsigned kLockMasks[] = {0, LockMask, Mod2Mask, LockMask | Mod2Mask, Mod5Mask, Mod5Mask | LockMask,
                                   Mod5Mask | Mod2Mask, Mod5Mask | LockMask | Mod2Mask};

KeySym keysym_of(const std::string& key) {
  if (key.empty()) return NoSymbol;
  // X names: "w", "F5", "space", "Return", "Escape"...
  std::string capitalised = key;
  capitalised[0] = static_cast<char>(g_ascii_toupper(capitalised[0]));
  std::string upper = key;
  for (char& c : upper) c = static_cast<char>(g_ascii_toupper(c));
  for (const std::string& name : {key, capitalised, upper})
    if (KeySym sym = XStringToKeysym(name.c_str()); sym != NoSymbol) return sym;
  return NoSymbol;
}

GdkFilterReturn on_x_event(GdkXEvent* native, GdkEvent*, gpointer data) {
  auto* grabs = static_cast<std::vector<std::unique_ptr<GlobalShortcuts::Grab>>*>(data);
  auto* event = static_cast<XEvent*>(native);
  if (event->type != KeyPress && event->type != KeyRelease) return GDK_FILTER_CONTINUE;
  const unsigned relevant = ControlMask | ShiftMask | Mod1Mask | Mod4Mask;
  for (auto& grab : *grabs) {
    if (event->xkey.keycode != grab->keycode || (event->xkey.state & relevant) != grab->modifiers) {
      // A release arrives with the modifiers still down or already up.
      if (!(event->type == KeyRelease && grab->held && event->xkey.keycode == grab->keycode)) continue;
    }
    if (event->type == KeyPress) {
      if (grab->held) return GDK_FILTER_REMOVE;  // autorepeat while held
      grab->held = true;
      grab->host->on_shortcut(grab->accelerator, ShortcutState::Pressed);
    } else if (grab->held) {
      grab->held = false;
      grab->host->on_shortcut(grab->accelerator, ShortcutState::Released);
    }
    return GDK_FILTER_REMOVE;
  }
  return GDK_FILTER_CONTINUE;
}

}  // namespace

GlobalShortcuts::GlobalShortcuts(RuntimeHost* host, const RuntimeConfig& config) : host_(host) {
  if (KdeShortcuts::available())
    desktop_service_ = std::make_unique<KdeShortcuts>(host, config.identifier, config.product_name);
}

GlobalShortcuts::~GlobalShortcuts() {
  GdkDisplay* display = gdk_display_get_default();
  if (!display || !GDK_IS_X11_DISPLAY(display) || grabs_.empty()) return;
  Display* xdisplay = GDK_DISPLAY_XDISPLAY(display);
  Window root = DefaultRootWindow(xdisplay);
  for (const auto& grab : grabs_)
    for (unsigned lock : kLockMasks) XUngrabKey(xdisplay, grab->keycode, grab->modifiers | lock, root);
  gdk_window_remove_filter(gdk_get_default_root_window(), on_x_event, &grabs_);
}

Result<void> GlobalShortcuts::add(const Accelerator& accelerator) {
  // A key the service refuses is still grabbed: it then works at least while
  // one of the program's windows has the focus.
  if (desktop_service_)
    if (auto added = desktop_service_->add(accelerator)) return added;
  return grab_key(accelerator);
}

Result<void> GlobalShortcuts::grab_key(const Accelerator& accelerator) {
  GdkDisplay* display = gdk_display_get_default();
  if (!display || !GDK_IS_X11_DISPLAY(display)) return fail("global shortcuts need an X11 display");
  Display* xdisplay = GDK_DISPLAY_XDISPLAY(display);
  KeySym sym = keysym_of(accelerator.key);
  KeyCode keycode = sym == NoSymbol ? 0 : XKeysymToKeycode(xdisplay, sym);
  if (!keycode) return fail("unknown key `" + accelerator.key + "` in shortcut `" + accelerator.text + "`");
  unsigned modifiers = (accelerator.ctrl ? ControlMask : 0) | (accelerator.alt ? Mod1Mask : 0) |
                       (accelerator.shift ? ShiftMask : 0) | (accelerator.super ? Mod4Mask : 0);
  Window root = DefaultRootWindow(xdisplay);
  gdk_x11_display_error_trap_push(display);
  for (unsigned lock : kLockMasks) XGrabKey(xdisplay, keycode, modifiers | lock, root, False, GrabModeAsync, GrabModeAsync);
  XSync(xdisplay, False);
  if (gdk_x11_display_error_trap_pop(display) != 0) {
    // Another program holds the key: give back what we did get.
    gdk_x11_display_error_trap_push(display);
    for (unsigned lock : kLockMasks) XUngrabKey(xdisplay, keycode, modifiers | lock, root);
    gdk_x11_display_error_trap_pop_ignored(display);
    return fail("shortcut `" + accelerator.text + "` is taken by another program");
  }
  Bool supported = False;
  XkbSetDetectableAutoRepeat(xdisplay, True, &supported);
  if (grabs_.empty()) gdk_window_add_filter(gdk_get_default_root_window(), on_x_event, &grabs_);
  auto grab = std::make_unique<Grab>();
  grab->host = host_;
  grab->accelerator = accelerator;
  grab->keycode = keycode;
  grab->modifiers = modifiers;
  grabs_.push_back(std::move(grab));
  return success();
}

}  // namespace tessellane_desktop::shell::gtk
