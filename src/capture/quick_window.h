#pragma once
// The quick window: built hidden by the watcher, placed at the bottom-left
// corner of the work area by the page's layout, and hidden shortly after the
// last card is gone.
#include <chrono>

#include "shell/app.h"
#include "shell/window.h"

namespace tessellane_desktop::capture {

// The quick window as the watcher creates it: hidden, frameless, transparent,
// above other windows, without focus or taskbar button. Its page has a web
// process of its own, so a busy web app holds up no card; when that process
// ends, the page comes back with every card not dismissed yet.
shell::Result<shell::Window> build_quick_window(const shell::AppHandle& app);

inline constexpr double kQuickWindowWidth = 272;

// Size and position of the quick window in logical pixels.
struct QuickWindowPlacement {
  shell::LogicalSize size;
  double x = 0, y = 0;
};
// 272 wide and as high as the page (rounded up) but no higher than the work
// area, its bottom-left corner on the work area's bottom-left corner.
QuickWindowPlacement quick_window_placement(double page_height, const shell::Monitor& monitor);

// Hides a window without waiting for the event loop.
void hide_window(const shell::Window& window);

// How long the auto-hide thread waits after the last dismissal.
inline constexpr std::chrono::milliseconds kAutoHideDelay{600};
// The auto-hide check: hides "quick" when no card is left and none waits.
void hide_quick_when_empty(const shell::AppHandle& app);
// Starts the auto-hide thread (detached): the pause, then the check; and,
// once the window is hidden, the release after kQuickWindowReleaseDelay.
void start_auto_hide(const shell::AppHandle& app);

// How long the quick window stays, hidden and without a card, before it is
// given back with its web process; the next card builds it anew.
inline constexpr std::chrono::seconds kQuickWindowReleaseDelay{30};
// Destroys "quick" when it is hidden and no card is left or waits. Runs on
// the event loop, so no card can arrive between the check and the destroy.
void release_quick_window_when_idle(const shell::AppHandle& app);

}  // namespace tessellane_desktop::capture
