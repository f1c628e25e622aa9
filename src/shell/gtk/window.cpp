// Webview windows: building one (its view, scripts and web context), and the
// window operations the framework asks for. What happens in a window lives
// beside it, a file a concept: page_calls.cpp (calls from its page and their
// answers, events to pages), navigation.cpp, dragging.cpp, window_state.cpp,
// page_events.cpp, downloads.cpp and transparency.cpp.
#include <gdk/gdkx.h>

#include <cmath>

#include "shell/gtk/runtime_impl.h"

namespace tessellane_desktop::shell::gtk {
namespace {

void add_script(WebKitUserContentManager* content, const std::string& source, bool top_frame_only) {
  WebKitUserScript* script = webkit_user_script_new(
      source.c_str(), top_frame_only ? WEBKIT_USER_CONTENT_INJECT_TOP_FRAME : WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
}

// Whether WebKit would composite pages with a software GL renderer: there is
// no GPU render node, or Mesa is told to draw in software. Compositing then
// buys nothing and costs a great deal: a canvas-heavy page leaves hundreds of
// megabytes of layer memory in its web process, kept after it is gone.
bool renders_in_software() {
  if (const char* forced = g_getenv("LIBGL_ALWAYS_SOFTWARE"); forced && *forced && g_strcmp0(forced, "0") != 0) return true;
  GDir* nodes = g_dir_open("/dev/dri", 0, nullptr);
  if (!nodes) return true;
  bool render_node = false;
  while (const char* name = g_dir_read_name(nodes)) render_node = render_node || g_str_has_prefix(name, "renderD");
  g_dir_close(nodes);
  return !render_node;
}

// The web context every view shares, with the local origin and the page
// bridge's web process module; nothing when the bridge cannot be laid out.
Result<WebKitWebContext*> shared_context(GtkRuntime& runtime) {
  static WebKitWebContext* context = nullptr;
  if (!context) {
    WebKitWebContext* candidate = webkit_web_context_get_default();
    if (auto installed = install_web_process_modules(candidate); !installed) return installed.error();
    register_local_origin(candidate, runtime.config().assets);
    guard_downloads(runtime, candidate);
    context = candidate;
  }
  return context;
}

guint32 server_time(const WebviewWindow& w) {
  GdkWindow* window = gdk_window_of(w);
  if (window && GDK_IS_X11_WINDOW(window)) return gdk_x11_get_server_time(window);
  return GDK_CURRENT_TIME;
}

}  // namespace

// A page's calls on their way end with the window (the page hears "the shell
// gave no answer"), and nothing of them reaches the handler afterwards.
WebviewWindow::~WebviewWindow() {
  for (const auto& channel : channels) channel->close();
  if (recovery.pending_source) g_source_remove(recovery.pending_source);
}

Result<std::unique_ptr<WebviewWindow>> build_webview_window(GtkRuntime& runtime, WindowConfig config) {
  const auto context = shared_context(runtime);
  if (!context) return context.error();
  auto w = std::make_unique<WebviewWindow>();
  w->runtime = &runtime;
  w->label = config.label;
  w->on_navigation = std::move(config.on_navigation);
  w->on_new_window = std::move(config.on_new_window);
  w->on_web_process_ended = std::move(config.on_web_process_ended);
  w->initial_uri = config.url;

  GtkWindow* window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  w->window = window;
  if (config.transparent) {
    if (GdkVisual* visual = gdk_screen_get_rgba_visual(gtk_widget_get_screen(GTK_WIDGET(window))))
      gtk_widget_set_visual(GTK_WIDGET(window), visual);
    gtk_widget_set_app_paintable(GTK_WIDGET(window), TRUE);
  }
  gtk_window_set_title(window, config.title.c_str());
  mark_application_window(window, runtime.config().identifier);
  gtk_window_set_decorated(window, config.decorations);
  gtk_window_set_keep_above(window, config.always_on_top);
  gtk_window_set_skip_taskbar_hint(window, config.skip_taskbar);
  gtk_window_set_skip_pager_hint(window, config.skip_taskbar);
  gtk_window_set_resizable(window, config.resizable);
  gtk_window_set_focus_on_map(window, config.focused);
  LogicalSize size = config.inner_size.value_or(LogicalSize{800, 600});
  int width = static_cast<int>(std::lround(size.width)), height = static_cast<int>(std::lround(size.height));
  gtk_window_set_default_size(window, width, height);
  if (config.min_inner_size) {
    GdkGeometry hints{};
    hints.min_width = static_cast<int>(std::lround(config.min_inner_size->width));
    hints.min_height = static_cast<int>(std::lround(config.min_inner_size->height));
    gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MIN_SIZE);
  }
  auto monitor = runtime.primary_monitor();
  double scale = monitor ? monitor.value().scale_factor : 1.0;
  if (config.position) {
    gtk_window_move(window, static_cast<int>(config.position->x / scale), static_cast<int>(config.position->y / scale));
  } else if (config.center && monitor) {
    // Centred in the primary monitor's work area, as the window's size says.
    const auto& area = monitor.value().work_area;
    gtk_window_move(window, static_cast<int>((area.position.x + area.size.width / 2.0) / scale - width / 2.0),
                    static_cast<int>((area.position.y + area.size.height / 2.0) / scale - height / 2.0));
  }

  // One content manager per view, for its scripts; calls arrive on the page
  // channels the view's web page hands over (on_user_message).
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  w->content = content;
  add_script(content, page_api_script(runtime.config().run_key), true);
  for (const auto& script : runtime.config().global_scripts) add_script(content, script, true);
  for (const auto& script : config.init_scripts) add_script(content, script.source, script.main_frame_only);
  add_frame_download_guard(content);

  // Each window's page has a web process of its own: one that is busy or
  // ends holds up no other window.
  w->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context.value(), "user-content-manager",
                                         content, nullptr));
  g_object_unref(content);  // the view holds it
  if (config.transparent) {
    GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(w->view, &clear);
    follow_page_shape_without_compositor(window, w->view);
  }
  static const bool software = renders_in_software();
  if (software)
    webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(w->view),
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  connect_page_calls(*w);
  connect_navigation(*w);
  connect_page_events(*w);
  connect_dragging(*w);
  connect_window_state(*w);

  // For a child that asks for no size at all GTK guesses 200 x 200, and a
  // window that cannot be resized never goes below its guess: the smallest
  // request keeps the window at the size it is given.
  gtk_widget_set_size_request(GTK_WIDGET(w->view), 1, 1);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(w->view));
  gtk_widget_show(GTK_WIDGET(w->view));
  if (config.visible) gtk_widget_show(GTK_WIDGET(window));
  webkit_web_view_load_uri(w->view, config.url.c_str());
  return w;
}

Result<void> GtkRuntime::window_op(std::string_view label, WindowOp op) {
  return with_window(label, [&](WebviewWindow& w) -> Result<void> {
    GtkWindow* window = w.window;
    switch (op) {
      case WindowOp::Minimize: gtk_window_iconify(window); break;
      case WindowOp::Unminimize: gtk_window_deiconify(window); break;
      case WindowOp::Maximize: request_maximized(w, true); break;
      case WindowOp::Unmaximize: request_maximized(w, false); break;
      case WindowOp::Show: gtk_widget_show(GTK_WIDGET(window)); break;
      case WindowOp::Hide: gtk_widget_hide(GTK_WIDGET(window)); break;
      case WindowOp::SetFocus:
        gtk_window_set_focus_on_map(window, TRUE);
        present_for_launch(window, hand_over_startup_id());
        gtk_window_present_with_time(window, server_time(w));
        break;
      case WindowOp::StartDragging: return arm_drag(w);
      case WindowOp::Destroy: gtk_widget_destroy(GTK_WIDGET(window)); break;
      case WindowOp::ShowWithoutActivating:
        // Never takes the keyboard focus, not on map and not on a click, and stays above.
        gtk_window_set_focus_on_map(window, FALSE);
        gtk_window_set_accept_focus(window, FALSE);
        gtk_window_set_keep_above(window, TRUE);
        gtk_widget_show(GTK_WIDGET(window));
        break;
    }
    return success();
  });
}

Result<bool> GtkRuntime::window_query(std::string_view label, WindowQuery query) {
  return with_window(label, [&](WebviewWindow& w) -> Result<bool> {
    GdkWindow* gdk = gdk_window_of(w);
    GdkWindowState state = gdk ? gdk_window_get_state(gdk) : GdkWindowState(0);
    switch (query) {
      case WindowQuery::IsMaximized: return is_maximized(w);
      case WindowQuery::IsFullScreen: return (state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
      case WindowQuery::IsFocused: return has_keyboard_focus(w);
      case WindowQuery::IsMinimized: return (state & GDK_WINDOW_STATE_ICONIFIED) != 0;
      case WindowQuery::IsVisible: return gtk_widget_get_visible(GTK_WIDGET(w.window)) != FALSE;
    }
    return fail("unknown window query");
  });
}

Result<void> GtkRuntime::request_user_attention(std::string_view label, std::optional<UserAttention> kind) {
  return with_window(label, [&](WebviewWindow& w) -> Result<void> {
    // X has one urgency flag: both kinds raise it, none withdraws it.
    gtk_window_set_urgency_hint(w.window, kind.has_value());
    return success();
  });
}

Result<std::string> GtkRuntime::window_url(std::string_view label) {
  return with_window(label, [&](WebviewWindow& w) -> Result<std::string> {
    const char* uri = webkit_web_view_get_uri(w.view);
    return std::string(uri ? uri : "");
  });
}

Result<void> GtkRuntime::navigate(std::string_view label, std::string_view url) {
  return with_window(label, [&](WebviewWindow& w) -> Result<void> {
    webkit_web_view_load_uri(w.view, std::string(url).c_str());
    return success();
  });
}

Result<void> GtkRuntime::set_size(std::string_view label, PhysicalSize size) {
  return with_window(label, [&](WebviewWindow& w) -> Result<void> {
    const int scale = window_scale(w.window);
    const int width = std::max<int>(1, static_cast<int>(size.width) / scale);
    const int height = std::max<int>(1, static_cast<int>(size.height) / scale);
    // A window that cannot be resized keeps at least its default size.
    if (!gtk_window_get_resizable(w.window)) gtk_window_set_default_size(w.window, width, height);
    gtk_window_resize(w.window, width, height);
    return success();
  });
}

Result<void> GtkRuntime::set_position(std::string_view label, PhysicalPosition position) {
  return with_window(label, [&](WebviewWindow& w) -> Result<void> {
    const int scale = window_scale(w.window);
    gtk_window_move(w.window, position.x / scale, position.y / scale);
    return success();
  });
}

Result<void> GtkRuntime::set_always_on_top(std::string_view label, bool on_top) {
  return with_window(label, [&](WebviewWindow& w) -> Result<void> {
    gtk_window_set_keep_above(w.window, on_top);
    return success();
  });
}

Result<double> GtkRuntime::scale_factor(std::string_view label) {
  return with_window(label, [&](WebviewWindow& w) -> Result<double> { return static_cast<double>(window_scale(w.window)); });
}

}  // namespace tessellane_desktop::shell::gtk
