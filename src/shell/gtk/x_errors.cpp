// X errors about our own windows that another program destroyed.
//
// Any client may destroy any window on the display (xdotool windowclose, a
// misbehaving window manager). Until GDK has read the DestroyNotify, GTK and
// cairo go on drawing into the window, and everything they do with it or with
// what they were making for it fails: BadWindow, BadDrawable, BadPixmap and
// BadGC, RENDER's BadPicture. Such an error names a resource that our own
// connection allocated and that no longer exists, which by itself says nothing
// is wrong with the program: GDK's handler, which ends the program on any
// error it did not expect, never sees these. Every other error goes to it.
#include <X11/Xlib.h>
#include <X11/extensions/render.h>
#include <gdk/gdkx.h>

#include "shell/gtk/runtime_impl.h"

namespace tessellane_desktop::shell::gtk {
namespace {

XErrorHandler gdk_handler = nullptr;
Display* gdk_display = nullptr;
int render_bad_picture = -1;  // RENDER's BadPicture on GDK's connection, when there is RENDER

// Whether `id` was allocated by this connection. Xlib.h leaves the base and the
// mask of the connection's resource ids unnamed (private3 and private4);
// Xlibint.h, which names them, cannot be included in C++.
bool allocated_here(Display* display, XID id) {
  const auto* d = reinterpret_cast<_XPrivDisplay>(display);
  const XID base = d->private3, mask = d->private4;
  return mask != 0 && (id & ~mask) == base;
}

bool resource_gone(Display* display, const XErrorEvent& error) {
  switch (error.error_code) {
    case BadWindow:
    case BadDrawable:
    case BadPixmap:
    case BadGC:
      break;
    default:
      if (display != gdk_display || render_bad_picture < 0 || error.error_code != render_bad_picture) return false;
  }
  return allocated_here(display, error.resourceid);
}

int on_x_error(Display* display, XErrorEvent* error) {
  if (error && resource_gone(display, *error)) return 0;
  return gdk_handler ? gdk_handler(display, error) : 0;
}

}  // namespace

void install_x_error_filter() {
  GdkDisplay* display = gdk_display_get_default();
  if (gdk_handler || !display || !GDK_IS_X11_DISPLAY(display)) return;
  gdk_display = GDK_DISPLAY_XDISPLAY(display);
  int opcode = 0, first_event = 0, first_error = 0;
  if (XQueryExtension(gdk_display, "RENDER", &opcode, &first_event, &first_error))
    render_bad_picture = first_error + BadPicture;
  gdk_handler = XSetErrorHandler(on_x_error);
}

}  // namespace tessellane_desktop::shell::gtk
