/*
 * Builds the program's desktop presence once the event loop is ready. set_up_app runs its steps in
 * a fixed order: the tray icon with its menu and click handlers, a detached screenshot-watcher
 * thread, the Ctrl+Alt+W shortcut, the main window with its init script and navigation handlers,
 * the WSL mode, and finally a detached supervisor thread. Every step that reaches outside the
 * shell goes through a SetUpSteps value, so tests can swap in their own functions while
 * real_set_up_steps binds the capture and backend ones. An early failure returns without undoing
 * the steps already done.
 */
#include "main/setup.h"

#include <memory>
#include <system_error>
#include <thread>
#include <utility>

#include "backend/mode.h"
#include "backend/supervisor.h"
#include "capture/quick_cards.h"
#include "capture/screenshot_watcher.h"
#include "capture/settings.h"
#include "main/handlers.h"
#include "common/init_script.h"
#include "common/names.h"
#include "common/threads.h"
#include "shell/url.h"
#include "shell/window.h"

namespace tessellane_desktop::main {

shell::TrayBuilder new_tray_builder() { return shell::TrayBuilder(std::string(common::kMainTray)); }

shell::TrayBuilder& set_tray_tooltip(shell::TrayBuilder& tray) { return tray.tooltip("Tessellane"); }

// Only the Check entry takes the flag as its mark. Every other entry is enabled and unchecked, and
// the two separators carry distinct ids.
std::vector<shell::MenuEntry> tray_menu(bool edit_captures) {
  using Kind = shell::MenuEntry::Kind;
  return {
      {Kind::Item, std::string(common::kMenuShow), "Mostrar Tessellane", true, false},
      {Kind::Separator, "separator-1", "", true, false},
      {Kind::Item, std::string(common::kMenuEditLatest), "Editar la última captura", true, false},
      {Kind::Check, std::string(common::kMenuEditEach), "Mostrar cada captura", true, edit_captures},
      {Kind::Separator, "separator-2", "", true, false},
      {Kind::Item, std::string(common::kMenuQuit), "Salir", true, false},
  };
}

// Each lambda forwards to the capture or backend function, keeping set_up_app free of direct calls
// to them.
SetUpSteps real_set_up_steps() {
  SetUpSteps steps;
  steps.read_edit_captures = [](const shell::AppHandle& app) { return capture::read_edit_captures(app); };
  steps.watch_screenshots = [](shell::AppHandle app) { capture::watch_screenshots(std::move(app)); };
  steps.decide_wsl_mode = [](const shell::AppHandle& app) { return backend::decide_wsl_mode(app); };
  steps.set_wsl_mode = [](bool wsl) { backend::set_wsl_mode(wsl); };
  steps.supervise_services = [](shell::AppHandle app) { backend::supervise_services(std::move(app)); };
  steps.spawn_detached = common::spawn_detached_thread;
  return steps;
}

namespace {

// The window's handlers hold the application weakly: the window lives inside
// the application, and a strong handle there would keep it alive forever.
shell::NavigationHandler navigation_guard(const shell::AppHandle& app) {
  // When the application is already gone, the lock yields nothing and the navigation is refused.
  return [weak = app.weak()](const shell::Url& url) {
    const auto strong = weak.lock();
    return strong && guard_navigation(*strong, url);
  };
}

shell::NewWindowHandler new_window_redirect(const shell::AppHandle& app) {
  // Without a live application nothing is opened outside, and the window is denied in every case.
  return [weak = app.weak()](const shell::Url& url) {
    if (const auto strong = weak.lock()) return redirect_new_window(*strong, url);
    return shell::NewWindowDecision::Deny;
  };
}

}  // namespace

shell::Result<void> set_up_app(const shell::AppHandle& handle) { return set_up_app(handle, real_set_up_steps()); }

shell::Result<void> set_up_app(const shell::AppHandle& handle, const SetUpSteps& steps) {
  // A local copy that the supervisor's lambda can take by move at the end, while the caller's
  // handle stays const.
  shell::AppHandle app = handle;

  // The tray first: window_attention finds it by id from the first call on.
  shell::TrayBuilder tray = new_tray_builder();
  const auto& icon = app.default_window_icon();
  // A missing icon ends the program here instead of coming back as an error.
  if (!icon) shell::fatal("app icon");
  tray.icon(*icon);
  set_tray_tooltip(tray);
  tray.menu(tray_menu(steps.read_edit_captures(app)))
      .menu_on_left_click(false);  // a left click shows the window instead
  // The tray's menu and click events are routed to handle_tray_menu and handle_tray_click in
  // handlers.
  if (auto built = std::move(tray).build(app, handle_tray_menu, handle_tray_click); !built) return built;

  // The lambda holds its own copy of the handle, and the thread is started through
  // steps.spawn_detached so tests can control it.
  common::spawn_detached_thread_or_die([app, watch = steps.watch_screenshots] { watch(app); }, steps.spawn_detached);

  // Another program may hold the hot key; the program works without it.
  (void)app.register_shortcut("ctrl+alt+w");

  shell::WebviewWindowBuilder main_window(std::string(common::kMainWindow), "index.html");
  main_window.title("Tessellane").inner_size(1440, 920).min_inner_size(900, 600).decorations(false).shadow(true);
  common::add_init_script(main_window);
  main_window.on_navigation(navigation_guard(app));
  main_window.on_new_window(new_window_redirect(app));
  // The main window is built only after its handlers are attached, so its first navigation is
  // already guarded.
  if (auto built = std::move(main_window).build(app); !built) return built.error();

  // Stored before the supervisor starts; it reads the mode without a lock.
  steps.set_wsl_mode(steps.decide_wsl_mode(app));

  // This is the handle's last use, so it moves into the thread; mutable lets the lambda move it on
  // into supervise.
  common::spawn_detached_thread_or_die(
      [app = std::move(app), supervise = steps.supervise_services]() mutable { supervise(std::move(app)); },
      steps.spawn_detached);
  return shell::success();
}

}  // namespace tessellane_desktop::main
