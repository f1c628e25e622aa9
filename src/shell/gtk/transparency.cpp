// Transparent windows on a screen without a compositor. There, an X window's
// transparent pixels are not blended with what is behind it: they show as
// black (or as the raw colour of a half-transparent shadow). Such a window is
// cut to what its page paints solid instead: the window's shape follows the
// page's opaque pixels, read back from the view, whenever the page repaints
// or the window changes size. With a compositor (also one that starts later)
// the window keeps its whole rectangle and blends as usual.
#include "shell/gtk/runtime_impl.h"

namespace tessellane_desktop::shell::gtk {
namespace {

// A pixel at least this opaque belongs to the shape: the card's body does,
// its soft shadow and its faint outline do not.
constexpr unsigned kSolidAlpha = 128;
// Repaints come in bursts (animations); the shape follows at most this often.
constexpr guint kFollowIntervalMs = 50;
// After the window shows, the shape is read back steadily for this long: the
// page's entrance animation need not repaint through the view's own drawing.
constexpr gint64 kFollowAfterShowUs = 1'500'000;

struct PageShape {
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  guint timer = 0;
  bool snapshot_running = false;
  bool again = false;  // a repaint came while a snapshot was being taken
  gint64 steady_until = 0;  // monotonic time
  cairo_region_t* applied = nullptr;

  ~PageShape() {
    if (timer) g_source_remove(timer);
    if (applied) cairo_region_destroy(applied);
  }
};

bool composited(GtkWidget* window) { return gdk_screen_is_composited(gtk_widget_get_screen(window)) != FALSE; }

cairo_region_t* solid_region(cairo_surface_t* image, int scale) {
  cairo_region_t* region = cairo_region_create();
  if (cairo_surface_get_type(image) != CAIRO_SURFACE_TYPE_IMAGE ||
      cairo_image_surface_get_format(image) != CAIRO_FORMAT_ARGB32)
    return region;
  cairo_surface_flush(image);
  const int width = cairo_image_surface_get_width(image), height = cairo_image_surface_get_height(image);
  const int stride = cairo_image_surface_get_stride(image);
  const unsigned char* data = cairo_image_surface_get_data(image);
  for (int y = 0; y < height; ++y) {
    const auto* row = reinterpret_cast<const guint32*>(data + static_cast<std::size_t>(y) * stride);
    int x = 0;
    while (x < width) {
      while (x < width && (row[x] >> 24) < kSolidAlpha) ++x;
      const int start = x;
      while (x < width && (row[x] >> 24) >= kSolidAlpha) ++x;
      if (x > start) {
        cairo_rectangle_int_t run{start / scale, y / scale, std::max(1, (x - start) / scale), 1};
        cairo_region_union_rectangle(region, &run);
      }
    }
  }
  return region;
}

void apply(PageShape& shape, cairo_region_t* region) {
  if (shape.applied && cairo_region_equal(shape.applied, region)) {
    cairo_region_destroy(region);
    return;
  }
  if (shape.applied) cairo_region_destroy(shape.applied);
  shape.applied = region;
  gtk_widget_shape_combine_region(shape.window, region);
}

void schedule(PageShape& shape);

void on_snapshot(GObject* source, GAsyncResult* result, gpointer data) {
  GtkWidget* window = GTK_WIDGET(data);
  cairo_surface_t* image = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
  auto* shape = static_cast<PageShape*>(g_object_get_data(G_OBJECT(window), "tess-page-shape"));
  if (shape && !gtk_widget_in_destruction(window)) {
    shape->snapshot_running = false;
    if (image && !composited(window)) apply(*shape, solid_region(image, window_scale(GTK_WINDOW(window))));
    if (shape->again || g_get_monotonic_time() < shape->steady_until) {
      shape->again = false;
      schedule(*shape);
    }
  }
  if (image) cairo_surface_destroy(image);
  g_object_unref(window);
}

gboolean take_snapshot(gpointer data) {
  auto* shape = static_cast<PageShape*>(data);
  shape->timer = 0;
  if (composited(shape->window) || !gtk_widget_get_visible(shape->window)) return G_SOURCE_REMOVE;
  shape->snapshot_running = true;
  webkit_web_view_get_snapshot(shape->view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_TRANSPARENT_BACKGROUND,
                               nullptr, on_snapshot, g_object_ref(shape->window));
  return G_SOURCE_REMOVE;
}

void schedule(PageShape& shape) {
  if (composited(shape.window)) return;
  if (shape.snapshot_running) {
    shape.again = true;
    return;
  }
  if (!shape.timer) shape.timer = g_timeout_add(kFollowIntervalMs, take_snapshot, &shape);
}

void on_page_drawn(GtkWidget*, cairo_t*, gpointer data) { schedule(*static_cast<PageShape*>(data)); }

void on_size(GtkWidget*, GdkRectangle*, gpointer data) { schedule(*static_cast<PageShape*>(data)); }

// Until the page has painted, nothing of the window shows.
void on_map(GtkWidget*, gpointer data) {
  auto& shape = *static_cast<PageShape*>(data);
  if (composited(shape.window)) return;
  if (!shape.applied) apply(shape, cairo_region_create());
  shape.steady_until = g_get_monotonic_time() + kFollowAfterShowUs;
  schedule(shape);
}

void on_composited_changed(GdkScreen*, gpointer data) {
  auto& shape = *static_cast<PageShape*>(data);
  if (composited(shape.window)) {
    if (shape.applied) cairo_region_destroy(shape.applied);
    shape.applied = nullptr;
    gtk_widget_shape_combine_region(shape.window, nullptr);
  } else {
    schedule(shape);
  }
}

}  // namespace

void follow_page_shape_without_compositor(GtkWindow* window, WebKitWebView* view) {
  auto* shape = new PageShape{GTK_WIDGET(window), view};
  g_object_set_data_full(G_OBJECT(window), "tess-page-shape", shape, [](gpointer data) {
    auto* gone = static_cast<PageShape*>(data);
    g_signal_handlers_disconnect_by_data(gtk_widget_get_screen(gone->window), gone);
    delete gone;
  });
  g_signal_connect_after(view, "draw", G_CALLBACK(on_page_drawn), shape);
  g_signal_connect(window, "size-allocate", G_CALLBACK(on_size), shape);
  g_signal_connect(window, "map", G_CALLBACK(on_map), shape);
  g_signal_connect(gtk_widget_get_screen(GTK_WIDGET(window)), "composited-changed", G_CALLBACK(on_composited_changed), shape);
}

}  // namespace tessellane_desktop::shell::gtk
