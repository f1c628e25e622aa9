// X errors about our own windows that another program destroyed.
//
// Any client may destroy any window on the display (xdotool windowclose, a
// misbehaving window manager). Until GDK has read the DestroyNotify, GTK and
// cairo go on drawing into the window, and everything they do with it or with
// what they were making for it fails: BadWindow, BadDrawable, BadPixmap and
// BadGC, RENDER's BadPicture. Such an error names a resource that our own
// connection allocated and that no longer exists, which by itself says nothing
// is wrong with the program; yet GDK ends the program on any error that comes
// in outside one of its error traps.
//
// They are dropped where Xlib turns an error from the wire into an event, before
// any error handler: GDK swaps handlers in and out around each of its error
// traps, and an error that arrives while a trap's handler is in place (a trap
// synchronises with the server, which brings in every error pending) would
// never reach a handler of ours.
#include <X11/Xlibint.h>  // first: its min and max macros break the C++ headers
#undef min
#undef max

#include <X11/extensions/render.h>
#include <gdk/gdkx.h>

#include <array>
#include <initializer_list>

#include "shell/gtk/runtime_impl.h"

namespace tessellane_desktop::shell::gtk {
namespace {

using WireToError = Bool (*)(Display*, XErrorEvent*, xError*);

Display* gdk_xdisplay = nullptr;
// The conversions we stand in front of, by error code.
std::array<WireToError, 256> earlier{};

bool allocated_here(const Display* display, XID id) {
  return display->resource_mask != 0 && (id & ~display->resource_mask) == display->resource_base;
}

// False drops the error: no error handler hears of it.
Bool on_wire_error(Display* display, XErrorEvent* error, xError* wire) {
  if (display == gdk_xdisplay && allocated_here(display, error->resourceid)) return False;
  const WireToError next = earlier[error->error_code & 0xff];
  return next ? next(display, error, wire) : True;
}

}  // namespace

void install_x_error_filter() {
  GdkDisplay* display = gdk_display_get_default();
  if (gdk_xdisplay || !display || !GDK_IS_X11_DISPLAY(display)) return;
  gdk_xdisplay = GDK_DISPLAY_XDISPLAY(display);
  for (int code : {BadWindow, BadPixmap, BadDrawable, BadGC})
    earlier[code] = XESetWireToError(gdk_xdisplay, code, on_wire_error);
  int opcode = 0, first_event = 0, first_error = 0;
  if (XQueryExtension(gdk_xdisplay, "RENDER", &opcode, &first_event, &first_error)) {
    const int bad_picture = first_error + BadPicture;
    if (bad_picture < 256) earlier[bad_picture] = XESetWireToError(gdk_xdisplay, bad_picture, on_wire_error);
  }
}

}  // namespace tessellane_desktop::shell::gtk
