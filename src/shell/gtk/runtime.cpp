// The runtime's life: the event loop, posting work to it, exit and restart,
// the single-instance hand-over and the monitors.
#include <glib-unix.h>
#include <spawn.h>
#include <unistd.h>

#include <cstdio>
#include <csignal>

#include "platform/env.h"
#include "shell/gtk/runtime_impl.h"

extern char** environ;

namespace tessellane_desktop::shell {

std::unique_ptr<Runtime> make_gtk_runtime() { return std::make_unique<gtk::GtkRuntime>(); }

namespace gtk {

GtkRuntime::GtkRuntime() : main_thread_(std::this_thread::get_id()) {}

GtkRuntime::~GtkRuntime() = default;

void GtkRuntime::configure(const RuntimeConfig& config, RuntimeHost* host) {
  config_ = config;
  host_ = host;
  main_thread_ = std::this_thread::get_id();
}

Result<bool> GtkRuntime::acquire_single_instance() {
  using platform::SingleInstance;
  auto acquired = SingleInstance::acquire(config_.identifier, SingleInstance::this_process(),
                                          platform::single_instance_folders());
  // Said only when something is off: a folder passed over, an instance that did not answer.
  for (const auto& problem : acquired.problems) std::fprintf(stderr, "single instance: %s\n", problem.message.c_str());
  switch (acquired.start) {
    case SingleInstance::Start::HandedOver:
    case SingleInstance::Start::Unreached:
      return false;
    case SingleInstance::Start::NoLock:
      return fail("no folder can hold the single-instance lock");
    case SingleInstance::Start::First:
      break;
  }
  single_instance_ = std::move(acquired.instance);
  for (const int fd : single_instance_->listen_fds()) {
    g_unix_fd_add(fd, G_IO_IN,
                  [](int fd, GIOCondition, gpointer data) -> gboolean {
                    auto* self = static_cast<GtkRuntime*>(data);
                    if (auto hand_over = self->single_instance_->accept_one(fd); hand_over && self->host_) {
                      // Whatever the handler brings to the front goes there with the later start's id.
                      self->hand_over_startup_id_ = std::move(hand_over->startup_id);
                      self->host_->on_second_instance(std::move(hand_over->args), std::move(hand_over->cwd));
                      self->hand_over_startup_id_.clear();
                    }
                    return G_SOURCE_CONTINUE;
                  },
                  this);
  }
  return true;
}

bool GtkRuntime::is_main_thread() const { return std::this_thread::get_id() == main_thread_; }

void GtkRuntime::post(std::function<void()> job) {
  auto* heap = new std::function<void()>(std::move(job));
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      heap, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

bool GtkRuntime::ensure_gtk() {
  if (gtk_ready_) return true;
  choose_display_backend(config_.identifier);
  if (!gtk_init_check(nullptr, nullptr)) return false;
  gtk_ready_ = true;
  name_program_class(config_.identifier);
  install_x_error_filter();
  publish_quit_action(*this, config_.identifier);
  if (config_.default_window_icon && !config_.default_window_icon->png.empty()) {
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    const auto& png = config_.default_window_icon->png;
    if (gdk_pixbuf_loader_write(loader, png.data(), png.size(), nullptr) && gdk_pixbuf_loader_close(loader, nullptr)) {
      if (GdkPixbuf* icon = gdk_pixbuf_loader_get_pixbuf(loader)) gtk_window_set_default_icon(icon);
    }
    g_object_unref(loader);
  }
  return true;
}

int GtkRuntime::run() {
  main_thread_ = std::this_thread::get_id();
  if (!ensure_gtk()) {
    std::fprintf(stderr, "cannot open the display\n");
    return 101;
  }
  if (exit_requested_) return exit_code_;
  auto on_signal = [](gpointer data) -> gboolean {
    static_cast<GtkRuntime*>(data)->request_exit(0);
    return G_SOURCE_CONTINUE;
  };
  // The ways a desktop asks a program to end: its session closing (SIGTERM,
  // SIGHUP when its terminal goes) and Ctrl+C in a terminal.
  guint sigint = g_unix_signal_add(SIGINT, on_signal, this);
  guint sigterm = g_unix_signal_add(SIGTERM, on_signal, this);
  guint sighup = g_unix_signal_add(SIGHUP, on_signal, this);
  post([this] {
    if (host_ && !exit_requested_) host_->on_ready();
  });
  loop_running_ = true;
  if (!exit_requested_) gtk_main();
  loop_running_ = false;
  g_source_remove(sigint);
  g_source_remove(sigterm);
  g_source_remove(sighup);
  return exit_code_;
}

void GtkRuntime::request_exit(int code) {
  if (!is_main_thread()) {
    post([this, code] { request_exit(code); });
    return;
  }
  if (exit_requested_.exchange(true)) return;
  exit_code_ = code;
  if (loop_running_ && gtk_main_level() > 0) gtk_main_quit();
}

void GtkRuntime::restart() {
  // The new process must find the lock free, so give it up first.
  if (single_instance_) single_instance_->release();
  platform::HandOver self = platform::SingleInstance::this_process();
  std::vector<char*> argv;
  for (auto& arg : self.args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, argv.data(), environ) != 0)
    std::fprintf(stderr, "restart failed: cannot start a new instance\n");
  std::fflush(nullptr);
  _exit(0);
}

WebviewWindow* GtkRuntime::find_window(std::string_view label) const {
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second.get();
}

WebviewWindow* GtkRuntime::find_window(const WebKitWebView* view) const {
  for (const auto& [label, w] : windows_)
    if (w->view == view) return w.get();
  return nullptr;
}

bool GtkRuntime::has_window(std::string_view label) const { return find_window(label) != nullptr; }

void GtkRuntime::forget_window(const std::string& label) {
  auto it = windows_.find(label);
  if (it == windows_.end()) return;
  // Keep the record alive until the destroy signal has finished with it.
  WebviewWindow* record = it->second.release();
  windows_.erase(it);
  g_idle_add(
      [](gpointer data) -> gboolean {
        delete static_cast<WebviewWindow*>(data);
        return G_SOURCE_REMOVE;
      },
      record);
}

Result<void> GtkRuntime::create_window(WindowConfig config) {
  if (!ensure_gtk()) return fail("cannot open the display");
  auto built = build_webview_window(*this, std::move(config));
  if (!built) return built.error();
  std::string label = built.value()->label;
  windows_.emplace(label, std::move(built).value());
  return success();
}

void GtkRuntime::hide_async(std::string_view label) {
  // On the loop the window hides at once. Left for a later turn of the loop,
  // the hide would come after a show asked for in this one and undo it: the
  // quick page that loads again reports no height, then its cards' at once,
  // and its cards stayed hidden.
  auto hide = [this, label = std::string(label)] {
    if (auto* w = find_window(label)) gtk_widget_hide(GTK_WIDGET(w->window));
  };
  if (is_main_thread())
    hide();
  else
    post(std::move(hide));
}

int window_scale(GtkWindow* window) { return std::max(1, gtk_widget_get_scale_factor(GTK_WIDGET(window))); }

Result<Monitor> GtkRuntime::primary_monitor() {
  if (!ensure_gtk()) return fail("cannot open the display");
  GdkDisplay* display = gdk_display_get_default();
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  // Without a primary set through RandR, the first monitor is the primary one.
  if (!monitor && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
  if (!monitor) return fail("no monitor");
  int scale = std::max(1, gdk_monitor_get_scale_factor(monitor));
  GdkRectangle whole{}, work{};
  gdk_monitor_get_geometry(monitor, &whole);
  gdk_monitor_get_workarea(monitor, &work);
  auto physical = [scale](const GdkRectangle& r) {
    return PhysicalRect{{r.x * scale, r.y * scale},
                        {static_cast<std::uint32_t>(r.width * scale), static_cast<std::uint32_t>(r.height * scale)}};
  };
  return Monitor{physical(whole), physical(work), static_cast<double>(scale)};
}

Result<void> GtkRuntime::create_tray(TrayConfig config) {
  if (!ensure_gtk()) return fail("cannot open the display");
  if (!trays_) trays_ = std::make_unique<TrayIcons>(host_);
  return trays_->create(std::move(config));
}

bool GtkRuntime::has_tray(std::string_view id) const { return trays_ && trays_->has(id); }

bool GtkRuntime::tray_shown(std::string_view id) const { return trays_ && trays_->shown(id); }

Result<void> GtkRuntime::update_tray_tooltip(std::string_view id, std::string_view text) {
  if (!trays_) return fail("no tray icon with id `" + std::string(id) + "`");
  return trays_->set_tooltip(id, text);
}

Result<bool> GtkRuntime::menu_item_checked(std::string_view id) {
  if (!trays_) return fail("no menu item with id `" + std::string(id) + "`");
  return trays_->checked(id);
}

Result<void> GtkRuntime::register_shortcut(const Accelerator& accelerator) {
  if (!ensure_gtk()) return fail("cannot open the display");
  if (!shortcuts_) shortcuts_ = std::make_unique<GlobalShortcuts>(host_, config_);
  return shortcuts_->add(accelerator);
}

}  // namespace gtk
}  // namespace tessellane_desktop::shell
