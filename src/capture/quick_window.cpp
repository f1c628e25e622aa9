#include "capture/quick_window.h"

#include <cmath>
#include <mutex>
#include <thread>

#include "capture/quick_cards.h"
#include "common/init_script.h"
#include "common/local_navigation.h"
#include "common/threads.h"

namespace tessellane_desktop::capture {

shell::Result<shell::Window> build_quick_window(const shell::AppHandle& app) {
  shell::WebviewWindowBuilder builder("quick", "quick/quick.html");
  builder.title("Capturas \xC2\xB7 Tessellane")
      .inner_size(272, 180)
      .resizable(false)
      .visible(false)
      .transparent(true)
      .decorations(false)
      .always_on_top(true)
      .focused(false)
      .skip_taskbar(true)
      .shadow(false)
      // A small page that waits hidden most of the day: it runs in the main
      // window's web process rather than keeping one of its own.
      .share_web_process_with("main");
  common::with_init_script(builder);
  builder.on_navigation(common::guard_local_navigation);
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
  auto& quick = app.state<QuickCards>();
  // cards before pending, each under its own lock: the watcher fills them in
  // that order, so a card arriving meanwhile shows in at least one of them.
  {
    std::lock_guard lock(quick.cards_mutex);
    if (!quick.cards.empty()) return;
  }
  bool nothing_pending;
  {
    std::lock_guard lock(quick.pending_mutex);
    nothing_pending = quick.pending.empty();
  }
  if (!nothing_pending) return;
  if (auto window = app.get_window("quick")) hide_window(*window);
}

void start_auto_hide(const shell::AppHandle& app) {
  common::spawn_detached_thread_or_die([app] {
    std::this_thread::sleep_for(kAutoHideDelay);
    hide_quick_when_empty(app);
  });
}

}  // namespace tessellane_desktop::capture
