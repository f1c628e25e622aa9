#include "capture/quick_window.h"

#include <cmath>
#include <thread>

#include "capture/quick_cards.h"
#include "common/init_script.h"
#include "common/names.h"
#include "common/local_navigation.h"
#include "common/threads.h"

namespace tessellane_desktop::capture {

shell::Result<shell::Window> build_quick_window(const shell::AppHandle& app) {
  shell::WebviewWindowBuilder builder(std::string(common::kQuickWindow), "quick/quick.html");
  builder.title("Capturas \xC2\xB7 Tessellane")
      .inner_size(272, 180)
      .resizable(false)
      .visible(false)
      .transparent(true)
      .decorations(false)
      .always_on_top(true)
      .focused(false)
      .skip_taskbar(true)
      .shadow(false);
  common::with_init_script(builder);
  builder.on_navigation(common::guard_local_navigation);
  builder.on_web_process_ended([weak = app.weak()] {
    if (const auto app = weak.lock()) app->state<QuickCards>().offer_all_again();
  });
  return std::move(builder).build(app);
}

QuickWindowPlacement quick_window_placement(double page_height, const shell::Monitor& monitor) {
  const double scale = monitor.scale_factor;
  const auto& work = monitor.work_area;
  const double work_height = work.size.height / scale;
  // fmin takes the other value when one is not a number.
  const double height = std::fmin(std::ceil(page_height), work_height);
  return {{kQuickWindowWidth, height}, work.position.x / scale, work.position.y / scale + work_height - height};
}

void hide_window(const shell::Window& window) { window.hide_async(); }

void hide_quick_when_empty(const shell::AppHandle& app) {
  if (!app.state<QuickCards>().idle()) return;
  if (auto window = app.get_window(common::kQuickWindow)) hide_window(*window);
}

void start_auto_hide(const shell::AppHandle& app) {
  // The thread holds the application by a weak handle: it outlives no one.
  common::spawn_detached_thread_or_die([weak = app.weak()] {
    std::this_thread::sleep_for(kAutoHideDelay);
    if (const auto app = weak.lock())
      hide_quick_when_empty(*app);
    else
      return;
    std::this_thread::sleep_for(kQuickWindowReleaseDelay);
    if (const auto app = weak.lock()) release_quick_window_when_idle(*app);
  });
}

void release_quick_window_when_idle(const shell::AppHandle& app) {
  app.run_on_main_thread([&app] {
    // The watcher records a card before it looks the window up, and looks it
    // up on the event loop: a card it records after this check finds no
    // window and builds one.
    if (!app.state<QuickCards>().idle()) return;
    const auto window = app.get_window(common::kQuickWindow);
    if (window && !window->is_visible().value_or(true)) (void)window->destroy();
  });
}

}  // namespace tessellane_desktop::capture
